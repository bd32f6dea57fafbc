// Builds the decoder benchmarks' payload: real big-endian MIPS code as a
// router kernel would carry it, compressed the way the image's payload is.
//
//   bench_payload SIZE OUT.bin OUT.lzma
//
// The big-endian MIPS ELF files and ar archives found directly in the cross
// toolchain's library directories, in sorted path order, are concatenated and
// cut (or repeated) to SIZE bytes: OUT.bin. OUT.lzma is its LZMA-alone file
// with lc 1, lp 2, pb 2, an 8 MiB dictionary, the exact size in the header
// and no end-of-stream marker.
#include <dirent.h>
#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char *const library_directories[] = {
    "/usr/mips-linux-gnu/lib",
    "/usr/lib/gcc-cross/mips-linux-gnu",  // one subdirectory per compiler version
};

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A big-endian MIPS ELF file, or an ar archive (of MIPS objects here).
bool is_mips_code(const std::vector<uint8_t> &data)
{
    if (data.size() >= 20 && std::memcmp(data.data(), "\177ELF", 4) == 0)
        return data[5] == 2 && data[18] == 0 && data[19] == 8;  // MSB, EM_MIPS
    return data.size() >= 8 && std::memcmp(data.data(), "!<arch>\n", 8) == 0;
}

void list_regular_files(const std::string &dir, std::vector<std::string> *files)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))  // symbolic links would repeat a library
            files->push_back(path);
    }
    closedir(d);
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_payload SIZE OUT.bin OUT.lzma\n");
        return 2;
    }
    const size_t size = std::strtoul(argv[1], nullptr, 0);

    std::vector<std::string> files;
    list_regular_files(library_directories[0], &files);
    // The compiler version directories hold the libraries; their include/
    // and plugin/ subdirectories are skipped by not descending further.
    {
        std::vector<std::string> versions;
        DIR *d = opendir(library_directories[1]);
        if (d) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    versions.push_back(std::string(library_directories[1]) + "/" + e->d_name);
            closedir(d);
        }
        for (const std::string &v : versions)
            list_regular_files(v, &files);
    }
    std::sort(files.begin(), files.end());

    std::vector<uint8_t> code;
    size_t used_files = 0;
    for (const std::string &path : files) {
        std::vector<uint8_t> data = read_file(path);
        if (is_mips_code(data)) {
            code.insert(code.end(), data.begin(), data.end());
            used_files++;
        }
    }
    if (code.empty() || size == 0) {
        std::fprintf(stderr, "bench_payload: no MIPS libraries found in the cross toolchain\n");
        return 1;
    }
    std::vector<uint8_t> payload;
    payload.reserve(size);
    while (payload.size() < size)
        payload.insert(payload.end(), code.begin(),
                       code.begin() + std::min(code.size(), size - payload.size()));

    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) {
        std::fprintf(stderr, "bench_payload: no LZMA preset 6\n");
        return 1;
    }
    options.lc = 1;
    options.lp = 2;
    options.pb = 2;
    options.dict_size = 8u << 20;
    options.ext_flags = 0;  // no end-of-stream marker: the header holds the size
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    std::vector<uint8_t> file(13 + payload.size() + payload.size() / 2 + 4096);
    file[0] = (uint8_t)((options.pb * 5 + options.lp) * 9 + options.lc);
    for (int i = 0; i < 4; i++)
        file[1 + i] = (uint8_t)(options.dict_size >> (8 * i));
    for (int i = 0; i < 8; i++)
        file[5 + i] = (uint8_t)((uint64_t)payload.size() >> (8 * i));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
        std::fprintf(stderr, "bench_payload: liblzma refused the encoder settings\n");
        return 1;
    }
    stream.next_in = payload.data();
    stream.avail_in = payload.size();
    stream.next_out = file.data() + 13;
    stream.avail_out = file.size() - 13;
    lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    file.resize(13 + stream.total_out);
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END) {
        std::fprintf(stderr, "bench_payload: compression failed (%d)\n", (int)ret);
        return 1;
    }

    if (!write_file(argv[2], payload) || !write_file(argv[3], file)) {
        std::fprintf(stderr, "bench_payload: cannot write %s or %s\n", argv[2], argv[3]);
        std::remove(argv[2]);
        std::remove(argv[3]);
        return 1;
    }
    std::printf("bench_payload: %zu bytes of MIPS code from %zu files -> %zu bytes compressed\n",
                payload.size(), used_files, file.size());
    return 0;
}
