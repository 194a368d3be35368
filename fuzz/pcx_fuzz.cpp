// Any bytes as a PCX file: decoded from memory and through the file loader, which must agree, stay
// inside the destination and give a 6-bit palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/pcx.h"
#include "assets/pcx_decode.h"
#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/dos_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::InScratch inScratch;
    // The destination size comes from the input's last byte, so that small and odd sizes are
    // tried as well as a whole frame; the heap blocks are exact, for the address sanitizer.
    const size_t destinationBytes =
        size > 0 && data[size - 1] < 0x80 ? size_t(data[size - 1]) * 37 : kFrameBytes;
    std::vector<uint8_t> fromMemory(destinationBytes, 0xEE);
    std::vector<uint8_t> fromFile(destinationBytes, 0xEE);
    uint8_t paletteFromMemory[768];
    uint8_t paletteFromFile[768];
    std::memset(paletteFromMemory, 0xFF, sizeof paletteFromMemory);
    std::memset(paletteFromFile, 0xFF, sizeof paletteFromFile);

    pcx::decodeFile(data, size, fromMemory.data(), fromMemory.size(), paletteFromMemory);
    fuzzsupport::writeFile("fuzz.dat", data, size);
    if (loadPcx("fuzz.dat", fromFile.data(), fromFile.size(), paletteFromFile) != 1) {
        std::abort();
    }
    if (fromMemory != fromFile || std::memcmp(paletteFromMemory, paletteFromFile, 768) != 0) {
        std::abort();
    }
    // Either the whole palette was read, shifted to 6 bits, or it was left alone.
    const bool read = paletteFromFile[0] != 0xFF;
    for (uint8_t value : paletteFromFile) {
        if (read ? value > 63 : value != 0xFF) {
            std::abort();
        }
    }
    if (platform::dosOpenHandleCount() != 0) {
        std::abort();
    }
    return 0;
}
