// Shared set-up of the asset fuzz targets: a fresh emulated PC, and a scratch directory (memory
// backed where there is one) that is the current directory while an input is tried, since the
// loaders open files by their DOS names there.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/vga.h"
#include "video/video.h"

namespace fuzzsupport {

struct Directories {
    int started = -1;  // where the fuzzer runs: corpus paths are relative to it
    int scratch = -1;
    std::string scratchPath;
};

inline Directories& directories() {
    static Directories dirs;
    return dirs;
}

// Called from LLVMFuzzerInitialize, before libFuzzer reads its flags. A crash input is written
// into the current directory, which is the scratch directory while an input runs, so the place
// for crash inputs is made absolute: the directory the fuzzer was started in, unless the command
// line names one.
inline void initialize(int* argc, char*** argv) {
    char started[PATH_MAX];
    if (getcwd(started, sizeof started) == nullptr) {
        std::abort();
    }
    static std::vector<std::string> strings;
    static std::vector<char*> arguments;
    bool prefixGiven = false;
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        const std::string flag = "-artifact_prefix=";
        if (argument.rfind(flag, 0) == 0) {
            prefixGiven = true;
            if (argument.size() > flag.size() && argument[flag.size()] != '/') {
                argument = flag + started + "/" + argument.substr(flag.size());
            }
        }
        strings.push_back(argument);
    }
    if (!prefixGiven) {
        strings.push_back(std::string("-artifact_prefix=") + started + "/");
    }
    for (std::string& s : strings) {
        arguments.push_back(s.data());
    }
    arguments.push_back(nullptr);
    *argc = int(strings.size());
    *argv = arguments.data();

    platform::machine().reset(*platform::findProfile("fast"));
    platform::resetVga();
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);

    Directories& dirs = directories();
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/bmfuzz-XXXXXX" : "/tmp/bmfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    dirs.scratchPath = pattern;
    dirs.started = open(".", O_RDONLY | O_DIRECTORY);
    dirs.scratch = open(pattern.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirs.started < 0 || dirs.scratch < 0) {
        std::abort();
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directories().scratchPath, ignored);
    });
}

// The scratch directory is the current directory while one of these lives.
class InScratch {
  public:
    InScratch() {
        if (fchdir(directories().scratch) != 0) {
            std::abort();
        }
    }
    ~InScratch() {
        if (fchdir(directories().started) != 0) {
            std::abort();
        }
    }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;
};

// Writes the input as a file in the current directory.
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

// Each fuzz target is one source file that includes this header once.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::initialize(argc, argv);
    return 0;
}
