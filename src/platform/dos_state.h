// What DOS holds for the program, as part of the Pc (platform/computer.h): its open files, its
// heap and the keys the program has read. The console and the terminal are the host's and stay
// in dos.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {

struct OpenFile {
    std::FILE* file = nullptr;  // nullptr: the handle is free
};

struct DosState {
    std::vector<OpenFile> openFiles;  // by handle
    // Every block the heap has handed out and not taken back. The heap owns them all: the reset
    // gives back whatever the program still held.
    std::unordered_set<void*> heapBlocks;
    long allocationsLeft = -1;  // -1: every allocation succeeds
    std::string keysRead;       // every key the program has read, in order
};

}  // namespace platform
