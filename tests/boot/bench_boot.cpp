// Boot figures for the demo image: the boot's emulated instruction count
// beside the decoder's own, instructions per kernel byte, the deepest stack
// use, and the image's code and strings size.
//
//   bench-boot PREFIX    (PREFIX.bin, PREFIX.syms, PREFIX-linked.elf)
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "tests/host/symbol_list.hpp"

namespace {

using bytes = std::vector<uint8_t>;

std::string run_command(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The address right after the delay slot of boot_main's call of LzmaDecode:
// where the decoder returns to.
uint32_t decoder_return_address(const std::string &elf) {
    std::istringstream listing(run_command("mips-linux-gnu-objdump -d --no-show-raw-insn " + elf));
    std::string line;
    while (std::getline(listing, line)) {
        if (line.find("jal") != std::string::npos && line.find("<LzmaDecode>") != std::string::npos)
            return uint32_t(std::stoul(line, nullptr, 16)) + 8;
    }
    return 0;
}

board::run_result boot(const bytes &raw, uint32_t stop, uint32_t hit) {
    board::options options;
    options.code_aliases = {0x81800000};
    options.stop_address = stop;
    options.stop_hit = hit;
    options.instruction_limit = 20000000000ull;
    board::machine m(options);
    m.load_raw(0x80060000, raw);
    return m.run(0x80060000);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bench-boot PREFIX\n");
        return 64;
    }
    const std::string prefix = argv[1];
    std::ifstream in(prefix + ".bin", std::ios::binary);
    const bytes raw((std::istreambuf_iterator<char>(in)), {});
    auto symbols = tests::read_symbols(prefix + ".syms");
    const uint32_t link = 0x81800000;
    const uint32_t code = symbols["payload_start"] - link;  // code and strings

    std::string sizes = run_command("mips-linux-gnu-size -A " + prefix + "-linked.elf");
    uint32_t text = 0, strings = 0;
    std::istringstream table(sizes);
    std::string name, address;
    uint32_t size;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        if (fields >> name >> size >> address) {
            if (name == ".text")
                text = size;
            if (name == ".rodata")
                strings = size;
        }
    }
    // The strings area runs from the code's end to payload_start: the
    // strings with the zero bytes that pad the last one to a word.
    printf("image: code %u bytes + strings area %u bytes (%u in strings) = %u, payload %u bytes\n", text,
           code - text, strings, code, symbols["image_end"] - symbols["payload_start"]);

    const uint32_t decoder_entry = symbols["LzmaDecode"];
    const uint32_t decoder_return = decoder_return_address(prefix + "-linked.elf");
    if (!decoder_entry || !decoder_return) {
        fprintf(stderr, "bench-boot: cannot find LzmaDecode and its return in %s\n", prefix.c_str());
        return 1;
    }
    const auto at_decoder = boot(raw, decoder_entry, 1);
    const auto after_decoder = boot(raw, decoder_return, 1);
    const auto at_kernel = boot(raw, 0x80060000, 2);
    if (at_decoder.reason != board::stop_reason::address_reached ||
        after_decoder.reason != board::stop_reason::address_reached ||
        at_kernel.reason != board::stop_reason::address_reached) {
        fprintf(stderr, "bench-boot: the boot did not reach the kernel\n");
        return 1;
    }
    // The kernel size from the header: bytes 5-8 of the payload.
    const uint32_t p = symbols["payload_start"] - link;
    const uint32_t kernel = raw[p + 5] | raw[p + 6] << 8 | raw[p + 7] << 16 | uint32_t(raw[p + 8]) << 24;
    const uint64_t decoder = after_decoder.instructions - at_decoder.instructions;
    printf("boot: %llu instructions to the kernel entry; decoder %llu (%.1f%%); %.2f decoder instructions "
           "per kernel byte (%u bytes)\n",
           (unsigned long long)at_kernel.instructions, (unsigned long long)decoder,
           100.0 * double(decoder) / double(at_kernel.instructions), double(decoder) / kernel, kernel);
    printf("boot: %llu instructions before the decoder, %llu after it\n",
           (unsigned long long)at_decoder.instructions,
           (unsigned long long)(at_kernel.instructions - after_decoder.instructions));
    return 0;
}
