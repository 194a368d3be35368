// Shared set-up of the fuzz targets: a fresh emulated PC and a scratch directory as the current
// directory, made once per process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/vga.h"
#include "video/video.h"

namespace fuzzsupport {

inline void setUpOnce() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    platform::machine().reset(*platform::findProfile("fast"));
    platform::resetVga();
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    // A memory-backed directory where there is one: the inputs are written as files.
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/bmfuzz-XXXXXX" : "/tmp/bmfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::abort();
    }
    static std::string directory = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
}

// Writes the input as a file in the scratch directory.
inline void writeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
}

}  // namespace fuzzsupport
