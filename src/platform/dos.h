// DOS as the show sees it: the console (code page 437 out, one key in, every key read kept),
// data files by their DOS names (case-insensitive, read-only), the heap that owns every block it
// hands out, and program exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- Console ----
// Prints code page 437 bytes on standard output as UTF-8 (control characters unchanged).
void dosPrint(std::string_view text);
// The error (an errno value) of the first write to standard output that failed, or 0.
int consoleOutputError();
std::string cp437ToUtf8(std::string_view text);
// Reads one key without echo and without Enter: a raw terminal, or one byte of a pipe.
// Returns the byte (0..255), or -1 at the end of input.
int dosReadKey();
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
// Opens a regular file for reading only, never blocking; costs the profile's open latency.
// Returns a handle, or -1 (as DOS would for a missing file) for anything else.
int dosOpen(const char* name);
// Reads up to `bytes`; costs bytes / disk bandwidth. Returns the bytes read (0 at end, or on a
// bad handle).
size_t dosRead(int handle, void* buffer, size_t bytes);
// whence: 0 from the start, 1 from the current position, 2 from the end. Returns the new
// position, or -1.
long dosSeek(int handle, long offset, int whence);
long dosTell(int handle);
void dosClose(int handle);
int dosOpenHandleCount();  // for tests: files must not stay open

// ---- Heap ----
// A zeroed block, or nullptr when the heap refuses it (see limitAllocations). The heap owns the
// block until dosFree or the reset takes it back.
void* dosAllocate(size_t bytes);
// Takes a block back. nullptr, or anything the heap does not hold (never handed out, or taken
// back already), is refused and changes nothing, as DOS refuses a block it does not know.
void dosFree(void* block);
// For tests: the blocks the heap holds.
size_t dosHeapBlockCount();
// Test support: let the next `count` allocations succeed and refuse the ones after (-1: all).
void limitAllocations(long count);

// Program start: closes every file the show left open, takes back every block of the heap,
// allows every allocation again and forgets the keys read (the terminal, the console capture
// and scripted keys belong to the host and stay).
void dosReset();

// ---- Exit ----
// The one exception of the program, and the only way out of the middle of the show: thrown by
// dosExit (the show ends itself) and by the host's sink inside the clock (the window closed,
// Ctrl+C, --end, and with `restart` a seek, which replays the show); caught only by runProgram,
// the show's entry, which returns the status.
struct ProgramExit {
    int status = 0;
    bool restart = false;  // the host starts the show again (it knows where to)
};
// Ends the program: unwinds to the program entry, which finishes the outputs and returns the
// status.
[[noreturn]] void dosExit(int status);

}  // namespace platform
