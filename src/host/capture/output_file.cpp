/*
 * Writes each output to a temporary file beside its target and renames it over the target at the
 * end, so an existing file stays whole until then. StagedFile deals with the names, the creation
 * and the rename; OutputFile adds a buffered stream and remembers the first error. The staged
 * paths are also copied into a fixed table, from which removeStagedFiles() can delete them without
 * a lock or memory allocation.
 */
#include "host/capture/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// What a file that is not a regular one is, for the message that refuses it.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The temporary files staged now, copied where removeStagedFiles reads them without a lock: a
// slot is taken by its flag, written, then marked ready; a run has a handful of outputs.
constexpr int kSlots = 32;
struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 ready
    std::atomic<pid_t> writer{-1};
    char path[PATH_MAX];
};
Slot slots[kSlots];

// Returns -1 when the path is too long or every slot is taken. The file can still be used then,
// but removeStagedFiles() will not find it.
int registerStaged(const std::string& path) {
    // A path of exactly PATH_MAX characters is refused too, as the terminating zero needs a byte.
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        // Only one caller can change a free slot from 0 to 1. While it is 1, removeStagedFiles()
        // skips it and so never reads a half-copied path.
        if (slots[i].state.compare_exchange_strong(expected, 1)) {
            // Clears the process left by the slot's previous user, which would otherwise be killed
            // in this file's name.
            slots[i].writer.store(-1);
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            // Set last, because 2 tells removeStagedFiles() that the path is complete.
            slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void unregisterStaged(int slot) {
    if (slot >= 0)
        slots[slot].state.store(0);
}

}  // namespace

void removeStagedFiles() {
    for (Slot& slot : slots) {
        if (slot.state.load() != 2)
            continue;
        // The writer is killed and waited for before the unlink, so it has ended when its file
        // goes. Only positive numbers are accepted, since kill() takes 0 and -1 to mean many
        // processes.
        if (const pid_t writer = slot.writer.load(); writer > 0) {
            ::kill(writer, SIGKILL);
            int status;
            ::waitpid(writer, &status, 0);
        }
        ::unlink(slot.path);
    }
}

void StagedFile::setWriter(pid_t pid) {
    if (slot_ >= 0)
        slots[slot_].writer.store(pid);
}

std::string temporaryNameFor(const std::string& path, int attempt) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // For process 1234, "out/a.wav" gives "out/.a.wav.bmdemo-1234", and attempt 2 adds "-2". The
    // same folder is used because rename() cannot move a file between file systems.
    std::string temporary = folder + "." + name + ".bmdemo-" + std::to_string(::getpid());
    if (attempt > 0)
        temporary += "-" + std::to_string(attempt);
    return temporary;
}

int StagedFile::create(const std::string& path, std::string* error) {
    // A file still staged from an earlier create() is removed first, so one object never holds
    // two.
    discard();
    path_ = path;
    target_ = path;
    struct stat st;
    if (path.empty()) {
        *error = path + ": " + std::strerror(ENOENT);
        return -1;
    }
    // stat() follows links, so the checks below apply to what a link points to.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = path + ": " + std::strerror(EISDIR);
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = path + ": " + kindOf(st.st_mode) + ", not a regular file";
            return -1;
        }
        // A link to a file is written through: the file it names is the one replaced.
        struct stat link;
        char resolved[PATH_MAX];
        // Only the target changes; path_ keeps the name the caller gave, for use in messages.
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
            ::realpath(path.c_str(), resolved))
            target_ = resolved;
    } else if (errno != ENOENT) {
        *error = path + ": " + std::strerror(errno);
        return -1;
    }
    // Only a name already in use leads to another attempt, up to number 100; any other error ends
    // the search at once.
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = temporaryNameFor(target_, attempt);
        // O_EXCL makes the call fail if the name exists, so a file left by another run is never
        // overwritten. O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary_ = temporary;
            slot_ = registerStaged(temporary_);
            return fd;
        }
        if (errno != EEXIST || attempt == 100) {
            *error = path + ": " + std::strerror(errno);
            return -1;
        }
    }
}

bool StagedFile::putInPlace(std::string* error) {
    if (temporary_.empty())
        return true;
    // rename() puts the new file in the old one's place in one step: a reader sees the one or
    // the other, never a part.
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    unregisterStaged(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

// Can be called repeatedly: after the first call there is no slot and no name left to act on.
void StagedFile::discard() {
    unregisterStaged(slot_);
    slot_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

OutputFile::~OutputFile() {
    if (file_)
        std::fclose(file_);
}

bool OutputFile::open(const std::string& path, std::string* error) {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    error_.clear();
    const int fd = staged_.create(path, error);
    if (fd < 0)
        return false;
    // From here the stream owns the descriptor and fclose() closes it. If fdopen() fails, the
    // descriptor must be closed separately.
    file_ = fdopen(fd, "wb");
    if (!file_) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        staged_.discard();
        return false;
    }
    return true;
}

void OutputFile::recordError() {
    // Later failures often follow from the first, so only the first reason is kept.
    if (error_.empty())
        error_ = path() + ": " + std::strerror(errno);
}

bool OutputFile::write(const void* data, size_t size) {
    if (!file_ || failed())
        return false;
    // The stream is buffered, so success here does not mean the bytes reached the file; a full
    // disk may show up only in close().
    if (std::fwrite(data, 1, size, file_) != size) {
        recordError();
        return false;
    }
    return true;
}

bool OutputFile::writeAt(long offset, const void* data, size_t size) {
    if (!file_ || failed())
        return false;
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        recordError();
        return false;
    }
    const bool written = write(data, size);
    // Returns to the end so that the next write() appends instead of overwriting what follows the
    // patched bytes.
    if (written && std::fseek(file_, 0, SEEK_END) != 0) {
        recordError();
        return false;
    }
    return written;
}

bool OutputFile::close(std::string* error) {
    if (file_) {
        // fclose() flushes the remaining bytes, so this is the last point at which a write can
        // fail.
        if (std::fclose(file_) != 0)
            recordError();
        file_ = nullptr;
    }
    if (!error_.empty()) {
        *error = error_;
        return false;
    }
    return true;
}

bool OutputFile::putInPlace(std::string* error) {
    std::string ignored;
    // Closes a stream that is still open, so that its buffered bytes are in the file before the
    // rename. After any write error the temporary file is removed and the target is left alone.
    if (file_ && !close(&ignored)) {
        *error = error_;
        staged_.discard();
        return false;
    }
    if (failed()) {
        *error = error_;
        staged_.discard();
        return false;
    }
    return staged_.putInPlace(error);
}

// The result of fclose() does not matter here, as the contents are thrown away.
void OutputFile::discard() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    staged_.discard();
}

}  // namespace host
