#include "host/capture/output_file.h"

#include <cerrno>
#include <cstring>

namespace host {

OutputFile::~OutputFile() {
    if (file_)
        std::fclose(file_);
}

bool OutputFile::open(const std::string& path, std::string* error) {
    if (file_)
        std::fclose(file_);
    path_ = path;
    error_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void OutputFile::recordError() {
    if (error_.empty())
        error_ = path_ + ": " + std::strerror(errno);
}

bool OutputFile::write(const void* data, size_t size) {
    if (!file_ || failed())
        return false;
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
    if (written && std::fseek(file_, 0, SEEK_END) != 0) {
        recordError();
        return false;
    }
    return written;
}

bool OutputFile::close(std::string* error) {
    if (file_) {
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

}  // namespace host
