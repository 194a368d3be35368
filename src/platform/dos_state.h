// What DOS holds for the program: its open files and the heap's test limit. One of them belongs
// to the Pc (platform/computer.h); the console and the terminal are the host's and stay in
// dos.cpp.
#pragma once

#include <cstdio>
#include <vector>

namespace platform {

struct OpenFile {
    std::FILE* file = nullptr;  // nullptr: the handle is free
};

struct DosState {
    std::vector<OpenFile> openFiles;  // by handle
    long allocationsLeft = -1;        // -1: every allocation succeeds
};

}  // namespace platform
