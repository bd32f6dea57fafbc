// mkelf: wraps the raw image in the image file that the boot monitor loads.
//
//   mkelf [--load ADDRESS] RAW OUT
//
// RAW is the raw image (the loader's code, strings and payload, startup at
// its first byte); OUT receives the ELF file with the raw image as its one
// loadable segment at ADDRESS (default 0x80060000), entered at its first
// byte. ADDRESS is decimal or 0x-prefixed hexadecimal. A load address where
// the start-up's copy to the link address would overwrite the loaded image
// is refused, as is an empty raw image; on any failure OUT is not written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/elf_image.hpp"
#include "image/tool_files.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: mkelf [--load ADDRESS] RAW OUT\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t load_address = elf_image::default_load_address;
    int arg = 1;
    while (arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0') {
        const std::string option = argv[arg];
        if (option == "--load" && arg + 1 < argc) {
            if (!tool_files::parse_number(argv[arg + 1], load_address)) {
                std::fprintf(stderr, "mkelf: load address '%s' is not a 32-bit number\n",
                             argv[arg + 1]);
                return 1;
            }
            arg += 2;
        } else {
            return usage();
        }
    }
    if (argc - arg != 2) return usage();
    const std::string raw_path = argv[arg];
    const std::string out_path = argv[arg + 1];

    // No raw image whose copy fits below 4 GiB reaches 2 GiB; a larger file
    // is measured, not read, and refused below.
    const tool_files::ReadResult raw = tool_files::read_file(raw_path, 0x80000000u);
    if (!raw.error.empty()) {
        std::fprintf(stderr, "mkelf: %s: %s\n", raw_path.c_str(), raw.error.c_str());
        return 1;
    }
    const uint64_t size = raw.too_large_size ? *raw.too_large_size : raw.bytes.size();
    const std::string error = elf_image::layout_error(size, load_address);
    if (!error.empty()) {
        std::fprintf(stderr, "mkelf: %s: %s\n", raw_path.c_str(), error.c_str());
        return 1;
    }
    const std::vector<uint8_t> file = elf_image::build(raw.bytes, load_address);
    const std::string write_error = tool_files::write_file(out_path, file);
    if (!write_error.empty()) {
        std::fprintf(stderr, "mkelf: %s: %s\n", out_path.c_str(), write_error.c_str());
        return 1;
    }
    return 0;
}
