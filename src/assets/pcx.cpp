// The PCX picture loader and raw palette files.
//
// The show's pictures are 256-colour, one-plane ZSoft PCX files: a 128-byte header, run-length
// encoded rows, and a 769-byte trailer (marker 12 and 256 RGB entries of 8 bits). The data size is
// taken as the file length minus header and trailer, whether or not the trailer is there, and at
// most two bytes for each pixel of the destination.
#include "assets/pcx.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "assets/pcx_decode.h"
#include "base/bytes.h"
#include "base/screen_sizes.h"
#include "platform/pc.h"
#include "runtime/exit.h"

namespace pcx {

namespace {

// 486 cycles per stored pixel: fetch, test the code bits, store, step the row position.
constexpr uint64_t kCyclesPerPixel = 6;

int16_t readSigned16(const uint8_t* bytes) {
    return int16_t(le::read16(bytes));
}

}  // namespace

Geometry readGeometry(const uint8_t header[kHeaderBytes]) {
    const int64_t yMin = readSigned16(header + 6);
    const int64_t yMax = readSigned16(header + 10);
    const int64_t planes = header[65];
    const int64_t bytesPerLine = readSigned16(header + 66);
    return Geometry{yMax - yMin + 1, planes * bytesPerLine};
}

size_t decodeData(const uint8_t* data, size_t dataBytes, Geometry geometry, uint8_t* destination,
                  size_t destinationBytes) {
    if (geometry.height <= 0 || geometry.rowLength <= 0) {
        return 0;
    }
    // Row y, column x is stored at y * rowLength + x, and x wraps into the next row at the row
    // length, so the output position simply counts up to height * rowLength. Past the end of the
    // destination nothing more can be stored, so decoding stops there as well.
    const uint64_t pictureBytes = uint64_t(geometry.height) * uint64_t(geometry.rowLength);
    const size_t limit = size_t(std::min<uint64_t>(pictureBytes, destinationBytes));
    size_t position = 0;
    size_t p = 0;
    while (position < limit && p < dataBytes) {
        const uint8_t code = data[p++];
        if (code < 0xC0) {
            destination[position++] = code;
            continue;
        }
        const size_t count = code & 0x3F;
        if (count == 0) {
            continue;  // C0h: a run of nothing; the next byte is a code again
        }
        if (p >= dataBytes) {
            break;  // the run's value is missing: the data is used up
        }
        const uint8_t value = data[p++];
        const size_t stored = std::min(count, limit - position);
        std::memset(destination + position, value, stored);
        position += stored;
    }
    platform::spendCycles(kCyclesPerPixel * position);
    return position;
}

void convertPalette(const uint8_t* trailerPalette, size_t bytes, uint8_t* palette) {
    for (size_t i = 0; i < bytes && i < kPaletteBytes; ++i) {
        palette[i] = uint8_t(trailerPalette[i] >> 2);
    }
}

size_t decodeFile(const uint8_t* file, size_t length, uint8_t* destination, size_t destinationBytes,
                  uint8_t* palette) {
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, file, std::min(length, kHeaderBytes));
    size_t stored = 0;
    if (length > kHeaderBytes + kTrailerBytes) {
        // As much data as loadPcx reads from a file.
        const size_t dataBytes =
            std::min(length - kHeaderBytes - kTrailerBytes, kMaxBytesPerPixel * destinationBytes);
        stored = decodeData(file + kHeaderBytes, dataBytes, readGeometry(header), destination,
                            destinationBytes);
    }
    if (length >= kTrailerBytes && file[length - kTrailerBytes] == kPaletteMarker) {
        convertPalette(file + length - kTrailerBytes + 1, kTrailerBytes - 1, palette);
    }
    return stored;
}

}  // namespace pcx

int loadPcx(const char* fileName, uint8_t* destination, size_t destinationBytes, uint8_t* palette) {
    const int handle = platform::dosOpen(fileName);
    if (handle < 0) {
        return 0;
    }
    // A file shorter than the header leaves the missing fields 0: nothing to decode then.
    uint8_t header[pcx::kHeaderBytes] = {};
    platform::dosRead(handle, header, sizeof header);

    const long length = platform::dosSeek(handle, 0, 2);
    // The most data a picture for the destination needs: every pixel a run of its own, two
    // bytes. Reading no more keeps a huge file from costing memory or disk time (only a file
    // padded with empty runs could have reached further).
    const long dataBytes =
        std::min(length - long(pcx::kHeaderBytes + pcx::kTrailerBytes),
                 long(std::min<size_t>(pcx::kMaxBytesPerPixel * destinationBytes, LONG_MAX)));
    if (dataBytes > 0) {
        platform::dosSeek(handle, long(pcx::kHeaderBytes), 0);
        auto* data = static_cast<uint8_t*>(platform::dosAllocate(size_t(dataBytes)));
        if (data == nullptr) {
            platform::dosClose(handle);
            exitWithMessage("Input Memory alloc failed !!!\n\n");
        }
        const size_t read = platform::dosRead(handle, data, size_t(dataBytes));
        pcx::decodeData(data, read, pcx::readGeometry(header), destination, destinationBytes);
        platform::dosFree(data);
    }

    if (length >= long(pcx::kTrailerBytes) &&
        platform::dosSeek(handle, length - long(pcx::kTrailerBytes), 0) >= 0) {
        uint8_t marker = 0;
        if (platform::dosRead(handle, &marker, 1) == 1 && marker == pcx::kPaletteMarker) {
            uint8_t trailer[pcx::kTrailerBytes - 1];
            const size_t read = platform::dosRead(handle, trailer, sizeof trailer);
            pcx::convertPalette(trailer, read, palette);
        }
    }
    platform::dosClose(handle);
    return 1;
}

size_t readPaletteFile(const char* fileName, uint8_t* palette) {
    const int handle = platform::dosOpen(fileName);
    if (handle < 0) {
        return 0;
    }
    uint8_t bytes[kPaletteBytes];
    size_t total = 0;
    while (total < sizeof bytes) {
        const size_t read = platform::dosRead(handle, bytes + total, sizeof bytes - total);
        if (read == 0) {
            break;
        }
        total += read;
    }
    platform::dosClose(handle);
    std::memcpy(palette, bytes, total);
    return total;
}
