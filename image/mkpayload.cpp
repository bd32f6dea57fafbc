// mkpayload: compresses the kernel image into the payload stream.
//
//   mkpayload [--lc N --lp N --pb N --dict BYTES --preset N --extreme]
//             [--end-marker] KERNEL OUT
//
// Writes to OUT one LZMA-alone stream of the kernel image KERNEL: properties
// byte, dictionary size, the kernel's exact length, then the LZMA data.
// Defaults: lc 1, lp 2, pb 2, an 8 MiB dictionary, liblzma preset 6 for the
// match finder and effort. The data end where the declared size is reached;
// --end-marker adds an end-of-stream marker after them (the loader stops at
// the declared size and never reads it). The header declares the dictionary
// size rounded up to 2^n or 2^n + 2^(n-1). Numbers are decimal or 0x-prefixed.
//
// Before OUT is written the stream is decoded again with the loader's own
// decoder and compared with the kernel image. An empty kernel image, one too
// large for the room below the running loader, settings the loader or the
// encoder refuses, an unreadable file and a failed check are refused with a
// one-line message; OUT is then not written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/payload.hpp"
#include "image/tool_files.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: mkpayload [--lc N] [--lp N] [--pb N] [--dict BYTES] [--preset N] "
                 "[--extreme] [--end-marker] KERNEL OUT\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    payload::Settings settings;
    int arg = 1;
    while (arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0') {
        const std::string option = argv[arg];
        uint32_t *number = nullptr;
        if (option == "--lc") number = &settings.lc;
        else if (option == "--lp") number = &settings.lp;
        else if (option == "--pb") number = &settings.pb;
        else if (option == "--dict") number = &settings.dictionary_size;
        else if (option == "--preset") number = &settings.preset;
        else if (option == "--extreme") settings.extreme = true;
        else if (option == "--end-marker") settings.end_marker = true;
        else return usage();
        if (number) {
            if (arg + 1 >= argc) return usage();
            if (!tool_files::parse_number(argv[arg + 1], *number)) {
                std::fprintf(stderr, "mkpayload: %s '%s' is not a 32-bit number\n",
                             option.c_str(), argv[arg + 1]);
                return 1;
            }
            ++arg;
        }
        ++arg;
    }
    if (argc - arg != 2) return usage();
    const std::string kernel_path = argv[arg];
    const std::string out_path = argv[arg + 1];

    const std::string settings_error = payload::settings_error(settings);
    if (!settings_error.empty()) {
        std::fprintf(stderr, "mkpayload: %s: %s\n", kernel_path.c_str(), settings_error.c_str());
        return 1;
    }

    const tool_files::ReadResult kernel =
        tool_files::read_file(kernel_path, payload::kernel_image_size_limit);
    if (!kernel.error.empty()) {
        std::fprintf(stderr, "mkpayload: %s: %s\n", kernel_path.c_str(), kernel.error.c_str());
        return 1;
    }
    if (kernel.too_large_size) {
        std::fprintf(stderr,
                     "mkpayload: %s: kernel image is %llu bytes, more than the %u bytes that fit "
                     "from 0x%08X below the loader at 0x%08X\n",
                     kernel_path.c_str(), static_cast<unsigned long long>(*kernel.too_large_size),
                     payload::kernel_image_size_limit, memory_map::kernel_load_address,
                     memory_map::loader_link_address);
        return 1;
    }
    if (kernel.bytes.empty()) {
        std::fprintf(stderr, "mkpayload: %s: kernel image is empty (it must hold 1 to %u bytes)\n",
                     kernel_path.c_str(), payload::kernel_image_size_limit);
        return 1;
    }

    const payload::EncodeResult encoded = payload::encode(kernel.bytes, settings);
    if (!encoded.error.empty()) {
        std::fprintf(stderr, "mkpayload: %s: %s\n", kernel_path.c_str(), encoded.error.c_str());
        return 1;
    }
    const std::string check_error = payload::check(encoded.stream, kernel.bytes);
    if (!check_error.empty()) {
        std::fprintf(stderr, "mkpayload: %s: %s\n", kernel_path.c_str(), check_error.c_str());
        return 1;
    }
    const std::string write_error = tool_files::write_file(out_path, encoded.stream);
    if (!write_error.empty()) {
        std::fprintf(stderr, "mkpayload: %s: %s\n", out_path.c_str(), write_error.c_str());
        return 1;
    }
    return 0;
}
