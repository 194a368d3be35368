#include "platform/player/dmf.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "platform/player/player.h"

namespace platform {
namespace {

constexpr size_t kHeaderBytes = 66;

// A bounds-checked little-endian reader over a byte range. Every read past the end fails
// without touching memory and leaves the reader failed for good.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool failed() const { return failed_; }
    size_t remaining() const { return failed_ ? 0 : size_ - pos_; }
    const uint8_t* here() const { return data_ + pos_; }

    bool skip(size_t n) {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    uint8_t u8() {
        if (!need(1))
            return 0;
        return data_[pos_++];
    }
    uint16_t u16() {
        if (!need(2))
            return 0;
        uint16_t v = le::read16(data_ + pos_);
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        if (!need(4))
            return 0;
        uint32_t v = le::read32(data_ + pos_);
        pos_ += 4;
        return v;
    }

  private:
    bool need(size_t n) {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

bool sameId(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// The order list: loop start, loop end, then 16-bit pattern numbers to the end of the chunk.
int readSequence(Reader chunk, DmfModule* out) {
    out->loopStart = chunk.u16();
    out->loopEnd = chunk.u16();
    if (chunk.failed())
        return kLoadDiskRead;
    out->orders.clear();
    while (chunk.remaining() >= 2)
        out->orders.push_back(chunk.u16());
    return kLoadOk;
}

// One pattern's rows. Only the global track is kept; the note tracks' fields are stepped over
// so the next row is read in step. A track whose data runs out has no more data in the
// pattern (the rest of its rows are empty), as the players of the format read it.
void readPatternRows(Reader data, DmfPattern* pattern) {
    std::vector<uint32_t> counters(size_t(pattern->tracks) + 1, 0);
    for (uint32_t row = 0; row < pattern->rows; ++row) {
        for (size_t track = 0; track < counters.size(); ++track) {
            if (counters[track] > 0) {
                --counters[track];
                continue;
            }
            uint8_t info = data.u8();
            if (info & 0x80)
                counters[track] = data.u8();
            if (track == 0) {
                uint8_t effect = info & 0x3F;
                if (effect != 0) {
                    uint8_t parameter = data.u8();
                    if (data.failed())
                        return;
                    pattern->globals.push_back({uint16_t(row), effect, parameter});
                }
            } else {
                size_t fields = 0;
                if (info & 0x40)
                    fields += 1;  // instrument
                if (info & 0x20)
                    fields += 1;  // note
                if (info & 0x10)
                    fields += 1;  // volume
                if (info & 0x08)
                    fields += 2;  // instrument effect
                if (info & 0x04)
                    fields += 2;  // note effect
                if (info & 0x02)
                    fields += 2;  // volume effect
                data.skip(fields);
            }
            if (data.failed())
                return;
        }
    }
}

int readPatterns(Reader chunk, DmfModule* out) {
    uint16_t count = chunk.u16();
    out->channels = chunk.u8();
    if (chunk.failed())
        return kLoadDiskRead;
    out->patterns.clear();
    out->patterns.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        DmfPattern pattern;
        pattern.tracks = chunk.u8();
        pattern.beat = chunk.u8();
        pattern.rows = chunk.u16();
        uint32_t length = chunk.u32();
        if (chunk.failed() || length > chunk.remaining())
            return kLoadDiskRead;
        readPatternRows(Reader(chunk.here(), length), &pattern);
        chunk.skip(length);
        out->patterns.push_back(std::move(pattern));
    }
    return kLoadOk;
}

// Sample headers. The data itself comes in SMPD; here only the sizes and flags matter.
int readSampleHeaders(Reader chunk, uint8_t version, size_t patternBytes, DmfModule* out) {
    uint8_t count = chunk.u8();
    if (chunk.failed())
        return kLoadDiskRead;
    out->sampleBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t nameLength = chunk.u8();
        chunk.skip(nameLength);
        uint32_t length = chunk.u32();
        chunk.skip(4 + 4);  // loop start, loop end
        chunk.skip(2);      // middle-C rate
        chunk.skip(1);      // volume
        uint8_t flags = chunk.u8();
        if (version >= 8)
            chunk.skip(8);  // library file name
        chunk.skip(6);
        if (chunk.failed())
            return kLoadDiskRead;
        if (flags & 0x80)
            return kLoadSampleInLibrary;
        out->sampleBytes += length;
        if (patternBytes + out->sampleBytes > kPlayerMemoryBytes)
            return kLoadNoPlayerMemory;
    }
    return kLoadOk;
}

// Sample data: a byte count and the bytes for each sample, all within the chunk.
int readSampleData(Reader chunk) {
    while (chunk.remaining() > 0) {
        uint32_t length = chunk.u32();
        if (chunk.failed() || !chunk.skip(length))
            return kLoadDiskRead;
    }
    return kLoadOk;
}

}  // namespace

int readDmf(const uint8_t* data, size_t size, DmfModule* out) {
    if (data == nullptr)
        return kLoadDiskRead;
    // A file that does not begin as a module says so even when it is shorter than a header.
    static constexpr uint8_t kMagic[4] = {'D', 'D', 'M', 'F'};
    if (std::memcmp(data, kMagic, std::min<size_t>(size, 4)) != 0)
        return kLoadNotDdmf;
    if (size > 4 && (data[4] < 6 || data[4] > 8))
        return kLoadBadVersion;
    if (size < kHeaderBytes)
        return kLoadDiskRead;
    uint8_t version = data[4];

    DmfModule module;
    module.version = version;
    Reader file(data + kHeaderBytes, size - kHeaderBytes);
    bool haveSequence = false;
    bool havePatterns = false;
    size_t patternBytes = 0;
    for (;;) {
        if (file.remaining() < 4)
            return kLoadDiskRead;  // no closing "ENDE"
        if (sameId(file.here(), "ENDE"))
            break;
        const uint8_t* id = file.here();
        file.skip(4);
        uint32_t length = file.u32();
        if (file.failed() || length > file.remaining())
            return kLoadDiskRead;
        Reader chunk(file.here(), length);
        int status = kLoadOk;
        if (sameId(id, "SEQU")) {
            status = readSequence(chunk, &module);
            haveSequence = true;
        } else if (sameId(id, "PATT")) {
            patternBytes = length;
            if (patternBytes > kPlayerMemoryBytes)
                return kLoadNoPlayerMemory;
            status = readPatterns(chunk, &module);
            havePatterns = true;
        } else if (sameId(id, "SMPI")) {
            status = readSampleHeaders(chunk, version, patternBytes, &module);
        } else if (sameId(id, "SMPD")) {
            status = readSampleData(chunk);
        }
        if (status != kLoadOk)
            return status;
        file.skip(length);
    }
    if (!haveSequence || !havePatterns || module.orders.empty())
        return kLoadDiskRead;
    for (uint16_t order : module.orders) {
        if (order >= module.patterns.size())
            return kLoadDiskRead;
    }
    if (out != nullptr)
        *out = std::move(module);
    return kLoadOk;
}

}  // namespace platform
