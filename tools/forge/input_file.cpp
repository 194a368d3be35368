/*
 * Loads one regular file whole into memory under a byte limit. The path is opened first and the
 * checks run on that descriptor, so the file checked is the file read. The size from fstat rejects
 * large files early and sizes the buffer, but the read loop counts for itself and decides the
 * final length.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace forge {

bool readInputFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                   std::string* error) {
    bytes->clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; what was opened is checked next.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path +
                 (S_ISDIR(st.st_mode) ? ": is a directory, not a file" : ": is not a regular file");
        close(fd);
        return false;
    }
    const std::string tooBig = path + ": more than " + std::to_string(maxBytes) +
                               " bytes, too big to be one of the show's files";
    if (uint64_t(st.st_size) > maxBytes) {
        *error = tooBig;
        close(fd);
        return false;
    }
    // The file may still grow while it is read: read no more than one byte past the limit.
    bytes->resize(size_t(st.st_size) + 1);
    size_t total = 0;
    for (;;) {
        // The buffer is full but the end of the file is not yet seen. Growth stops at maxBytes +
        // 1: with a limit of 10000 and a file reported as 0 bytes, the sizes go 1, 4098, 10001. A
        // total of 10001 then proves the file too long.
        if (total == bytes->size()) {
            if (total > maxBytes)
                break;
            bytes->resize(std::min(maxBytes + 1, total * 2 + 4096));
        }
        const ssize_t n = read(fd, bytes->data() + total, bytes->size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = path + ": " + std::strerror(errno);
            close(fd);
            bytes->clear();
            return false;
        }
        if (n == 0)
            break;
        total += size_t(n);
    }
    close(fd);
    if (total > maxBytes) {
        *error = tooBig;
        bytes->clear();
        return false;
    }
    bytes->resize(total);
    return true;
}

}  // namespace forge
