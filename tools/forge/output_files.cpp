#include "output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/dos_names.h"
#include "host/output_paths.h"

namespace forge {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
    return std::strerror(error);
}

// Writes all of `bytes` to `fd`; 0, or the errno of the write that failed.
int writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        done += size_t(n);
    }
    return 0;
}

// Creates a new file for `name` in `dir` under a name of its own: hidden, and with no data
// file's extension, so that neither the show nor a later run takes it for a data file. O_EXCL
// never opens what is there already, a symbolic link included. -1 with errno when it cannot.
int createTemporary(const std::string& dir, const std::string& name, std::string* path) {
    for (int attempt = 0;; ++attempt) {
        *path = dir + "/." + name + ".bmforge-" + std::to_string(::getpid());
        if (attempt > 0) {
            *path += "-" + std::to_string(attempt);
        }
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100) {
            return fd;
        }
    }
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

bool regularFileId(const std::string& path, FileId* id) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    *id = {st.st_dev, st.st_ino};
    return true;
}

std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : resolved.string();
}

}  // namespace

bool writeForgeSet(const ForgeSet& set, const std::string& dir, std::string* error) {
    struct Written {
        std::string temporary, final;
    };
    std::vector<Written> written;
    const auto removeFrom = [&](size_t first) {
        for (size_t i = first; i < written.size(); ++i) {
            ::unlink(written[i].temporary.c_str());
        }
    };
    for (const auto& [name, bytes] : set.files()) {
        const std::string final = dir + "/" + name;
        std::string temporary;
        const int fd = createTemporary(dir, name, &temporary);
        if (fd < 0) {
            *error = "cannot write " + final + ": " + reason(errno);
            removeFrom(0);
            return false;
        }
        written.push_back({temporary, final});
        int failure = writeAll(fd, bytes);
        // A file system may report a failed write only when the file is closed.
        if (::close(fd) != 0 && failure == 0) {
            failure = errno;
        }
        if (failure != 0) {
            *error = "cannot write " + final + ": " + reason(failure);
            removeFrom(0);
            return false;
        }
    }
    // rename() replaces whatever has the name, a symbolic link itself included.
    for (size_t i = 0; i < written.size(); ++i) {
        if (::rename(written[i].temporary.c_str(), written[i].final.c_str()) != 0) {
            *error = "cannot write " + written[i].final + ": " + reason(errno);
            removeFrom(i);
            return false;
        }
    }
    return true;
}

bool isDataFileOf(const std::string& dataDir, const std::string& path) {
    std::vector<FileId> ids;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dataDir.c_str())) {
        while (const struct dirent* entry = ::readdir(d)) {
            FileId id;
            if (host::isDataFileName(entry->d_name) &&
                regularFileId(dataDir + "/" + entry->d_name, &id)) {
                ids.push_back(id);
                names.push_back(dosNameKey(entry->d_name));
            }
        }
        ::closedir(d);
    }
    FileId id;
    if (regularFileId(path, &id)) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        return false;  // a folder or a device: writing it fails on its own
    }
    const fs::path created(resolvedPath(path));
    return created.parent_path().string() == resolvedPath(dataDir) &&
           std::find(names.begin(), names.end(), dosNameKey(created.filename().string())) !=
               names.end();
}

}  // namespace forge
