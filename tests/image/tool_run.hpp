// Helpers for tests that run the image tools as the build does: a scratch
// directory, whole-file reads and writes, and a tool run that keeps stderr.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifndef IMAGE_TOOLS_DIR
#define IMAGE_TOOLS_DIR "build"
#endif

extern char **environ;

namespace tool_run {

inline std::string tool(const std::string &name) { return std::string(IMAGE_TOOLS_DIR) + "/" + name; }

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "image-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }
    // The names of the files in the directory.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto &entry : std::filesystem::directory_iterator(path_))
            result.insert(entry.path().filename().string());
        return result;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

struct RunResult {
    int exit_code;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments; stdout and stderr go to files in
// scratch and are returned.
inline RunResult run(const std::vector<std::string> &argv, const ScratchDir &scratch) {
    const std::string out_path = scratch / ".run-stdout";
    const std::string err_path = scratch / ".run-stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    RunResult result{-1, "", ""};
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    } else {
        result.err = "cannot start " + argv[0];
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto out = read_bytes(out_path);
    const auto err = read_bytes(err_path);
    result.out.assign(out.begin(), out.end());
    result.err += std::string(err.begin(), err.end());
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

// Deterministic bytes that compress like a kernel image more or less does:
// 1,024 zero bytes, then runs of repeated text mixed with noise.
inline std::vector<uint8_t> kernel_like(size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(size, 0);
    uint32_t x = seed;
    static const char text[] = "mips32r2 big-endian kernel image text and data ";
    for (size_t i = 1024; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = (x >> 28) < 5 ? uint8_t(x >> 16) : uint8_t(text[i % (sizeof text - 1)]);
    }
    return bytes;
}

}  // namespace tool_run
