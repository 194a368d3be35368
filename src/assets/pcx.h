// PCX pictures (256 colours, run-length encoded, palette trailer) and raw palette files.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes a PCX file into `destination` (at most `destinationBytes` are written; pixels beyond
// are dropped) and its palette, shifted to 6 bits, into `palette` when the trailer is there.
// Returns 1 when the file was opened, 0 when it cannot be. No memory for the data ends the
// program with "Input Memory alloc failed !!!".
int loadPcx(const char* fileName, uint8_t* destination, size_t destinationBytes, uint8_t* palette);
// Reads up to 768 bytes of a raw palette file into `palette`; bytes the file does not provide
// stay as they were. Returns the number of bytes read (0 when the file cannot be opened).
size_t readPaletteFile(const char* fileName, uint8_t* palette);
