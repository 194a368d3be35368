#include "host/capture/output_file.h"

#include <cerrno>
#include <cstring>

namespace host {

bool closeOutputFile(std::FILE*& file, const std::string& path, std::string& error,
                     std::string* out) {
    if (file) {
        if (std::fclose(file) != 0 && error.empty())
            error = path + ": " + std::strerror(errno);
        file = nullptr;
    }
    if (!error.empty()) {
        *out = error;
        return false;
    }
    return true;
}

}  // namespace host
