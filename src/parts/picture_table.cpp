#include "parts/picture_table.h"

#include "music/music.h"
#include "show/exit.h"
#include "video/video.h"

void takePictureTable(uint8_t** table, int count, const char* what) {
    for (int k = 0; k < count; ++k) {
        releaseMemory(table[k]);
        table[k] = nullptr;
        table[k] = takeMemory(kFrameBytes, what);
    }
}

void releasePictureTable(uint8_t** table, int count) {
    for (int k = 0; k < count; ++k) {
        releaseMemory(table[k]);
        table[k] = nullptr;
    }
}
