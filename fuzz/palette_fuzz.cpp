// Any bytes as a raw palette file: at most 768 bytes taken, exactly as they are, and the rest of
// the palette left alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/pcx.h"
#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/dos_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::InScratch inScratch;
    fuzzsupport::writeFile("fuzz.pal", data, size);
    uint8_t palette[768];
    std::memset(palette, 0xA5, sizeof palette);
    const size_t read = readPaletteFile("FUZZ.PAL", palette);
    const size_t expected = size < 768 ? size : 768;
    if (read != expected || std::memcmp(palette, data, read) != 0) {
        std::abort();
    }
    for (size_t i = read; i < 768; ++i) {
        if (palette[i] != 0xA5) {
            std::abort();
        }
    }
    if (platform::dosOpenHandleCount() != 0) {
        std::abort();
    }
    return 0;
}
