// Instructions per output byte of the loader's decoder and of the LZMA SDK
// 9.22 decoder on the board emulator, both built with the same cross flags.
//
//   bench_mips OURS.bin SDK922.bin PAYLOAD.bin PAYLOAD.lzma
//
// Each program (tests/lzma/bench_mips_*.cpp behind bench_mips_entry.S) is
// loaded raw at its link address, the LZMA-alone file and an output buffer
// are placed in RAM, and the machine runs from the entry to the halt loop.
// The count covers everything the program executes: its entry, the
// workspace set-up and the decoding. Both outputs are checked against
// PAYLOAD.bin.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.hpp"

namespace {

constexpr uint32_t program_address = 0x80010000;  // tests/lzma/bench_mips.ld
constexpr uint32_t file_address = 0x80100000;
constexpr uint32_t output_address = 0x80800000;
constexpr uint32_t ram_size = 64u << 20;

std::vector<uint8_t> read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_mips: cannot read %s\n", path);
        std::exit(1);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Instructions the program took to decode the file; exits on any failure.
uint64_t run(const char *name, const std::vector<uint8_t> &program, const std::vector<uint8_t> &file,
             const std::vector<uint8_t> &expected)
{
    board::options options;
    options.ram_size = ram_size;
    options.args[0] = file_address;
    options.args[1] = (uint32_t)file.size();
    options.args[2] = output_address;
    options.args[3] = (uint32_t)expected.size();
    board::machine machine(options);
    machine.load_raw(program_address, program);
    machine.load_raw(file_address, file);
    board::run_result result = machine.run(program_address);
    if (result.reason != board::stop_reason::halted) {
        std::fprintf(stderr, "bench_mips: %s: stopped (%s) at pc %08x %s\n", name,
                     board::to_string(result.reason), result.regs.pc, result.fault.c_str());
        std::exit(1);
    }
    if (result.regs.a0 != 0 || result.regs.a2 != expected.size()) {
        std::fprintf(stderr, "bench_mips: %s: decoder result %u, %u bytes written of %zu\n", name,
                     result.regs.a0, result.regs.a2, expected.size());
        std::exit(1);
    }
    if (machine.read_memory(output_address, (uint32_t)expected.size()) != expected) {
        std::fprintf(stderr, "bench_mips: %s: output differs from the payload\n", name);
        std::exit(1);
    }
    return result.instructions;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_mips OURS.bin SDK922.bin PAYLOAD.bin PAYLOAD.lzma\n");
        return 2;
    }
    const std::vector<uint8_t> ours = read_file(argv[1]);
    const std::vector<uint8_t> sdk922 = read_file(argv[2]);
    const std::vector<uint8_t> expected = read_file(argv[3]);
    const std::vector<uint8_t> file = read_file(argv[4]);
    if (file_address + file.size() > output_address ||
        output_address - board::ram_base + expected.size() > ram_size) {
        std::fprintf(stderr, "bench_mips: payload too large for the emulated layout\n");
        return 1;
    }

    const uint64_t ours_count = run("ours", ours, file, expected);
    const uint64_t sdk922_count = run("9.22", sdk922, file, expected);
    const double ours_per_byte = (double)ours_count / expected.size();
    const double sdk922_per_byte = (double)sdk922_count / expected.size();
    std::printf("mips payload: %zu bytes from %zu compressed; ours %llu instructions, 9.22 %llu\n",
                expected.size(), file.size(), (unsigned long long)ours_count,
                (unsigned long long)sdk922_count);
    std::printf("mips: ours %.2f instr/byte, 9.22 %.2f instr/byte, ratio %.3f\n", ours_per_byte,
                sdk922_per_byte, ours_per_byte / sdk922_per_byte);
    return 0;
}
