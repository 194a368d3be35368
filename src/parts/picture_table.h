// The picture tables of the parts: one zeroed 64000-byte buffer per entry, taken from the heap
// when a part starts and released before it returns.
#pragma once

#include <cstdint>

// Takes a buffer for each entry of `table`, in index order (takeMemory: when the heap refuses
// one, the program ends with a message naming `what`).
void takePictureTable(uint8_t** table, int count, const char* what);
// Releases the buffers in index order and empties the entries.
void releasePictureTable(uint8_t** table, int count);
