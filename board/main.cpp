// build/board: boots an image file on the board emulator.
//
//   board [options] FILE
//
// Boots FILE, an ELF executable (or, with --raw ADDRESS, a raw image placed
// and entered at ADDRESS), and runs until the machine halts, faults or
// reaches the instruction limit. The console text goes to standard output
// as the UART received it; a one-line summary of the stop goes to standard
// error.
//
// Exit status: 0 the kernel was entered; 1 halted without entering it;
// 2 fault; 3 instruction limit; 64 usage or file error.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "board/elf.hpp"

namespace {

constexpr int exit_kernel_entered = 0;
constexpr int exit_halted = 1;
constexpr int exit_fault = 2;
constexpr int exit_limit = 3;
constexpr int exit_usage = 64;

constexpr uint64_t default_instruction_limit = 20000000000ull;

// The defaults named in this text are not tied to the code: a change to default_instruction_limit,
// to the addresses set in main or to those in board::options has to be repeated here.
const char usage_text[] =
    "usage: board [options] FILE\n"
    "  boots FILE, an ELF executable, on the board emulator\n"
    "  --raw ADDRESS        FILE is a raw image, placed and entered at ADDRESS\n"
    "  --args A0,A1,A2,A3   the boot monitor's arguments (default 0,0,0,0)\n"
    "  --status V           CP0 Status at entry (default 0x0040ff07)\n"
    "  --config V           CP0 Config at entry (default 0x80000082)\n"
    "  --busy N             line status reads that report busy before each character\n"
    "  --link ADDRESS       where the loader runs after moving itself (default 0x81800000)\n"
    "  --kernel ADDRESS     the kernel's entry (default 0x80060000)\n"
    "  --stop-at-kernel     stop when the kernel is entered\n"
    "  --limit N            stop after N instructions (default 20000000000; 0: no limit)\n"
    "  --trace              print the platform events and the stop to standard error\n"
    "exit status: 0 kernel entered (however the run ended after it), 1 halted before it,\n"
    "  2 fault, 3 instruction limit, 64 usage or file error\n";

// Ends the process, so callers need no error path after it. An empty message prints the usage text
// alone.
[[noreturn]] void usage(const std::string &message) {
    if (!message.empty())
        fprintf(stderr, "board: %s\n", message.c_str());
    fputs(usage_text, stderr);
    exit(exit_usage);
}

uint64_t number(const char *text, const char *what, uint64_t max) {
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8 and 10 is ten.
    const unsigned long long value = strtoull(text, &end, 0);
    // Empty text is tested by itself because it leaves *end at the terminator, like a good number.
    // strtoull would accept a leading minus and negate, turning -1 into the largest 64-bit value.
    // *end catches trailing characters, as in 12k.
    if (!*text || *text == '-' || *end || errno || value > max)
        usage(std::string("bad ") + what + " \"" + text + "\"");
    return value;
}

uint32_t word(const char *text, const char *what) { return uint32_t(number(text, what, 0xFFFFFFFF)); }

// Appends to *bytes, which may hold part of the file when a read error makes the result false.
bool read_file(const char *path, std::vector<uint8_t> *bytes) {
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before the file is closed.
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The value stands before the register for mtc0 and after it for mfc0, so the arrow follows the
// way the data moved.
void print_event(const board::platform_event &e) {
    switch (e.kind) {
    case board::platform_event::cache:
        fprintf(stderr, "board: %08x cache 0x%02x, %08x\n", e.pc, e.cache_op, e.address);
        break;
    case board::platform_event::sync:
        fprintf(stderr, "board: %08x sync\n", e.pc);
        break;
    case board::platform_event::ehb:
        fprintf(stderr, "board: %08x ehb\n", e.pc);
        break;
    case board::platform_event::mtc0:
        fprintf(stderr, "board: %08x mtc0 %08x -> cp0 %u,%u\n", e.pc, e.value, e.cp0_reg, e.cp0_sel);
        break;
    case board::platform_event::mfc0:
        fprintf(stderr, "board: %08x mfc0 cp0 %u,%u -> %08x\n", e.pc, e.cp0_reg, e.cp0_sel, e.value);
        break;
    }
}

}  // namespace

int main(int argc, char **argv) {
    board::options options;
    bool raw = false, stop_at_kernel = false, trace = false;
    uint32_t raw_address = 0;
    uint32_t link = 0x81800000, kernel = 0x80060000;
    // board::options starts with 0, which means no limit, so a program that loops without halting
    // would never end the run. --limit 0 brings that back.
    options.instruction_limit = default_instruction_limit;
    const char *path = nullptr;

    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i onto it, so the loop's own step then passes it; call
        // it once per option. It does not look at what it takes: in "--status --trace" the value
        // is "--trace", which number then rejects for its minus.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--raw") {
            raw = true;
            raw_address = word(value(), "address");
        } else if (arg == "--args") {
            std::string list = value();
            size_t start = 0;
            for (int n = 0; n < 4; n++) {
                const size_t comma = list.find(',', start);
                // The first three values need a comma after them and the fourth must have none:
                // 1,2,3 fails at n = 2 and 1,2,3,4,5 at n = 3.
                if ((n < 3) != (comma != std::string::npos))
                    usage("--args needs four values separated by commas");
                // For the fourth value comma is npos, and the huge length makes substr run to the
                // end of the list.
                options.args[n] = word(list.substr(start, comma - start).c_str(), "argument");
                start = comma + 1;
            }
        } else if (arg == "--status") {
            options.status = word(value(), "Status");
        } else if (arg == "--config") {
            options.config = word(value(), "Config");
        } else if (arg == "--busy") {
            options.uart_busy_reads = word(value(), "count");
        } else if (arg == "--link") {
            link = word(value(), "address");
        } else if (arg == "--kernel") {
            kernel = word(value(), "address");
        } else if (arg == "--stop-at-kernel") {
            stop_at_kernel = true;
        } else if (arg == "--limit") {
            options.instruction_limit = number(value(), "count", UINT64_MAX);
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--help") {
            fputs(usage_text, stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here: it is taken as the name of a file, not as standard
            // input.
            usage("unknown option " + arg);
        } else if (path) {
            usage("more than one file");
        } else {
            path = argv[i];
        }
    }
    if (!path)
        usage("no file");

    std::vector<uint8_t> file;
    if (!read_file(path, &file)) {
        fprintf(stderr, "board: cannot read %s: %s\n", path, strerror(errno));
        return exit_usage;
    }

    uint32_t entry = raw_address;
    // The ELF file is parsed here, ahead of load_elf, because the entry address decides stop_hit,
    // and the options must be complete when the machine is constructed.
    if (!raw) {
        board::elf_image image;
        std::string error;
        if (!board::parse_elf(file, &image, &error)) {
            fprintf(stderr, "board: %s: %s\n", path, error.c_str());
            return exit_usage;
        }
        entry = image.entry;
    }
    // The entry itself counts as a hit of the kernel's address when the image
    // is entered there: then the kernel is entered at the 2nd hit.
    const uint32_t kernel_hit = entry == kernel ? 2 : 1;
    options.code_aliases = {link};
    options.stop_address = kernel;
    // With 0 the board only counts arrivals and the run goes on into the kernel. With
    // --stop-at-kernel and an image entered at the kernel address itself, stop_hit is 2, so the
    // run is not stopped before its first instruction.
    options.stop_hit = stop_at_kernel ? kernel_hit : 0;

    board::run_result result;
    // Declared outside the try block because the console text and the events are read from it
    // after the run.
    std::unique_ptr<board::machine> machine;
    try {
        machine = std::make_unique<board::machine>(options);
        if (raw) {
            machine->load_raw(raw_address, file);
        } else {
            std::string error;
            // The returned entry address doubles as the success flag: 0 means that nothing was
            // loaded and error holds the reason.
            if (!machine->load_elf(file, &error)) {
                fprintf(stderr, "board: %s: %s\n", path, error.c_str());
                return exit_usage;
            }
        }
        result = machine->run(entry);
    } catch (const std::exception &e) {
        fprintf(stderr, "board: %s: %s\n", path, e.what());
        return exit_usage;
    }

    const std::string text = machine->console_text();
    // Written by length, since console text may contain zero bytes that would end a %s. It comes
    // out in one piece after the run, and the flush puts it ahead of the summary when both streams
    // share a terminal.
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);

    if (trace) {
        for (const board::platform_event &e : machine->platform_events())
            print_event(e);
    }
    // Judged by the number of arrivals, not by the stop reason: a kernel that is entered and then
    // faults still gives exit status 0. When the image starts at the kernel address, the first
    // arrival is that start and does not suffice.
    const bool entered = result.address_hits >= kernel_hit;
    const board::registers &r = result.regs;
    fprintf(stderr,
            "board: %s at pc %08x: a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x, %llu instructions, kernel %s%s%s\n",
            board::to_string(result.reason), r.pc, r.a0, r.a1, r.a2, r.a3, r.sp,
            (unsigned long long)result.instructions, entered ? "entered" : "not entered",
            result.fault.empty() ? "" : ": ", result.fault.c_str());
    if (trace)
        fprintf(stderr, "board: t9=%08x ra=%08x status=%08x config=%08x, kernel address %08x reached %u times\n",
                r.t9, r.ra, r.status, r.config, kernel, result.address_hits);

    if (entered)
        return exit_kernel_entered;
    switch (result.reason) {
    case board::stop_reason::halted: return exit_halted;
    case board::stop_reason::instruction_limit: return exit_limit;
    // This is the fault case. address_reached does not come this far, because a stop at the
    // stop_hit-th arrival has already made entered true.
    default: return exit_fault;
    }
}
