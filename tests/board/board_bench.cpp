// Emulated instructions per second: register-only code and a range
// decoder's mix of loads and stores (BOARD_TEST_DIR/bench.elf).
#include <stdio.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.hpp"

// Runs one ELF program in the board emulator once per table row, times each run and prints the
// emulated instructions per second. The selector and pass count reach the program as args[0] and
// args[1]. Each row gets a fresh machine, so no state carries over. An unreadable file, a failed
// load or a stop other than a halt ends the program with status 1.
int main() {
    const std::string path = std::string(BOARD_TEST_DIR) + "/bench.elf";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
    // A file that cannot be opened also yields an empty vector.
    if (elf.empty()) {
        fprintf(stderr, "board_bench: cannot read %s\n", path.c_str());
        return 1;
    }
    struct loop {
        const char *name;
        uint32_t selector, passes;
    };
    for (const loop &l : {loop{"registers only", 0, 50000000}, loop{"loads and stores", 1, 4000000}}) {
        board::options options;
        options.args[0] = l.selector;
        options.args[1] = l.passes;
        board::machine m(options);
        std::string error;
        const uint32_t entry = m.load_elf(elf, &error);
        if (!entry) {
            fprintf(stderr, "board_bench: %s\n", error.c_str());
            return 1;
        }
        // Timing starts after the load, so only execution is measured.
        const auto start = std::chrono::steady_clock::now();
        const board::run_result r = m.run(entry);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.reason != board::stop_reason::halted) {
            fprintf(stderr, "board_bench: %s: %s %s\n", l.name, board::to_string(r.reason), r.fault.c_str());
            return 1;
        }
        printf("board: %-17s %11llu instructions in %6.3f s: %7.1f million instructions/s\n", l.name,
               (unsigned long long)r.instructions, seconds, r.instructions / seconds / 1e6);
    }
    return 0;
}
