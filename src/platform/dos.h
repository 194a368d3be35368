// DOS as the show sees it: the console (code page 437 out, one key in), data files by their DOS
// names (case-insensitive, read-only), the heap that owns every block it hands out, and program
// exit. What the host, the tools and the tests call besides is in platform/dos_host.h.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// ---- Console ----
// Prints code page 437 bytes on standard output as UTF-8 (control characters unchanged).
void dosPrint(std::string_view text);
// Reads one key without echo and without Enter: a raw terminal, or one byte of a pipe.
// Returns the byte (0..255), or -1 at the end of input. Every key read is kept (dos_host.h).
int dosReadKey();

// ---- Files ----
// Opens a regular file for reading only, never blocking; costs the profile's open latency.
// Returns a handle, or -1 (as DOS would for a missing file) for anything else.
int dosOpen(const char* name);
// Reads up to `bytes`; costs bytes / disk bandwidth. Returns the bytes read (0 at end, or on a
// bad handle).
size_t dosRead(int handle, void* buffer, size_t bytes);
// whence: 0 from the start, 1 from the current position, 2 from the end. Returns the new
// position, or -1.
long dosSeek(int handle, long offset, int whence);
void dosClose(int handle);

// ---- Heap ----
// A zeroed block, or nullptr when the heap refuses it. The heap owns the block until dosFree or
// the reset takes it back.
void* dosAllocate(size_t bytes);
// Takes a block back. nullptr, or anything the heap does not hold (never handed out, or taken
// back already), is refused and changes nothing, as DOS refuses a block it does not know.
void dosFree(void* block);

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
