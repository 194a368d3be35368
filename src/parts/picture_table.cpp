/*
 * Fills a caller's table with frame-sized heap buffers and later empties it, so a released entry
 * reads as null.
 */
#include "parts/picture_table.h"

#include "base/screen_sizes.h"
#include "runtime/heap.h"

void takePictureTable(uint8_t** table, int count, const char* what) {
    for (int k = 0; k < count; ++k)
        table[k] = takeMemory(kFrameBytes, what);
}

void releasePictureTable(uint8_t** table, int count) {
    for (int k = 0; k < count; ++k) {
        releaseMemory(table[k]);
        table[k] = nullptr;
    }
}
