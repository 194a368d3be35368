// The show's only view of the emulated PC: free functions, as a port layer of a DOS program
// would give them. Time and what the show's work costs, the VGA's ports, memory and BIOS mode
// set, DOS (console, files, heap, exit) and the module player. No type of the PC itself is
// visible from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "platform/player/player.h"

namespace platform {

// ---- Time ----
// Virtual time: ns since program start.
uint64_t now();
// What the show's own work costs: per-pixel work in 486 cycles, bulk writes to video memory and
// copies or fills in system memory by their size.
void spendCycles(uint64_t cycles486);
void spendVideoBytes(size_t bytes);
void spendMemoryBytes(size_t bytes);

// ---- The VGA ----
constexpr uint32_t kVgaMemoryAddress = 0xA0000;
constexpr int kModeText = 0x03;
constexpr int kModeGraphics = 0x13;
constexpr uint16_t kPortDacWriteIndex = 0x3C8;
constexpr uint16_t kPortDacData = 0x3C9;
constexpr uint16_t kPortInputStatus1 = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;

// The flat address space of the extender: only video memory is mapped (any other address is a
// programming error and aborts).
uint8_t* dosLinear(uint32_t address);
// Port I/O; each access costs one I/O cycle of the profile.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// Reads port 3DAh again and again until the retrace bit is `set`, as a poll loop does: returns
// after the read that saw it, with time moved straight there on the reads' grid.
void pollRetraceUntil(bool set);
// Interrupt 10h, function 00h: mode 13h clears video memory and loads the BIOS default palette;
// mode 03h is text mode (the terminal).
void biosSetMode(int mode);
// The mode the VGA is in.
int biosMode();

// ---- The show's events (the trace) ----
// A part of the main sequence begins or ends.
void showPartEvent(std::string_view name, bool begin);
// A part begins or ends waiting for the sync value `value` (`gaveUp` only on an end).
void showCueWait(int value, bool begin, bool gaveUp);
// The program ends with `status`.
void showExit(int status);

// ---- Program start ----
// The show's own half of the PC's reset, the values of its globals: the PC calls it each time it
// returns to program start, after DOS has taken back every block of the heap. The show
// registers it once.
void setProgramReset(void (*reset)());

}  // namespace platform
