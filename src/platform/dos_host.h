// DOS's half for the host, the tools and the tests: the terminal, the console capture and the
// key script, the keys the show read, file look-up, the heap's and the files' counts, and the
// reset at program start. The show sees only platform/dos.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace platform {

// ---- Console ----
// The error (an errno value) of the first write to standard output that failed, or 0.
int consoleOutputError();
std::string cp437ToUtf8(std::string_view text);
// The bytes dosReadKey has returned since program start, in order. A replay of the run scripts
// them (scriptKeys), so that the program reads what it read before, whoever typed it.
std::string dosKeysRead();
// A mode change clears the terminal, as the BIOS did (only when standard output is a terminal).
void consoleModeChanged(int mode);
// Puts the terminal back as it was; safe to call more than once and from any exit path.
void restoreTerminal();
// Test support: capture console output into a string, and take keys from a string.
void captureConsole(std::string* sink);  // nullptr: back to standard output
void scriptKeys(std::string_view keys);  // end of the string is the end of input
void stopScriptingKeys();
// A host that has no terminal (the browser) reads keys through its own function, which returns
// the key (0..255) or -1 for the end of input. nullptr: the terminal or pipe again.
void setKeyReader(int (*reader)());

// ---- Files ----
// Resolves a DOS name in the current directory, ignoring ASCII case (an exact match wins).
// Returns the path to open, or "" if there is none. Names with a path separator find nothing.
// Only regular files count: a directory, FIFO or device of that name is not a data file.
std::string findDosFile(std::string_view name);
long dosTell(int handle);
int dosOpenHandleCount();  // for tests: files must not stay open

// ---- Heap ----
// For tests: the blocks the heap holds.
size_t dosHeapBlockCount();
// Test support: let the next `count` allocations succeed and refuse the ones after (-1: all).
void limitAllocations(long count);

// Program start: closes every file the show left open, takes back every block of the heap,
// allows every allocation again and forgets the keys read (the terminal, the console capture
// and scripted keys belong to the host and stay).
void dosReset();

}  // namespace platform
