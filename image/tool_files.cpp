/*
 * Wraps POSIX file calls and strtoull so that failures come back as values, not exceptions or exit
 * codes. The functions are independent of each other, and each file function closes its descriptor
 * before returning. Error text is built from errno straight after the failing call, before close
 * or unlink can change it.
 */
#include "image/tool_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tool_files {

ReadResult read_file(const std::string &path, uint64_t limit) {
    ReadResult result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = std::string("cannot open: ") + std::strerror(errno);
        return result;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        result.error = std::string("cannot stat: ") + std::strerror(errno);
        close(fd);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = "is a directory, not a file";
        close(fd);
        return result;
    }
    // st_size is only relied on for regular files; pipes and devices are held to the limit while
    // reading.
    if (S_ISREG(info.st_mode) && uint64_t(info.st_size) > limit) {
        result.too_large_size = uint64_t(info.st_size);
        close(fd);
        return result;
    }
    // Read up to one byte past the limit, so a file that grows or is not a
    // regular file is still held to it.
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = std::string("cannot read: ") + std::strerror(errno);
            close(fd);
            return result;
        }
        // An empty file ends here at once, giving empty bytes with no error, so callers must tell
        // outcomes apart by error and too_large_size.
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > limit) {
            result.too_large_size = bytes.size();
            close(fd);
            return result;
        }
    }
    close(fd);
    result.bytes = std::move(bytes);
    return result;
}

std::string write_file(const std::string &path, std::span<const uint8_t> bytes) {
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
    std::string error;
    // mkstemp makes the file private; give it the usual mode under the umask.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) error = std::string("cannot set its mode: ") + std::strerror(errno);
    size_t done = 0;
    // write may take only part of the data, so done advances by what was accepted.
    while (error.empty() && done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            error = std::string("cannot write: ") + std::strerror(errno);
        } else {
            done += size_t(put);
        }
    }
    // Closing can report a delayed write error, so it comes before the rename; an earlier error is
    // kept.
    if (close(fd) != 0 && error.empty()) error = std::string("cannot write: ") + std::strerror(errno);
    if (error.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        error = std::string("cannot rename the temporary file over it: ") + std::strerror(errno);
    if (!error.empty()) unlink(temporary.c_str());
    return error;
}

bool parse_number(const char *text, uint32_t &value) {
    // strtoull would accept a minus sign and wrap the value: -18446744073709551615 would come out
    // as 1.
    if (*text == '\0' || *text == '-' || *text == '+') return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix decide, so 0x10 gives 16. Text without digits leaves end at its
    // start, where *end is not the terminator, and is refused.
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
    value = uint32_t(parsed);
    return true;
}

}  // namespace tool_files
