/*
 * Emulates the display hardware on the one state block that pc() owns, so each function here acts
 * on the same memory, DAC and mode. Port reads and writes act at the current virtual time and then
 * charge their own cost to the machine's clock. Changes to memory or the DAC are not sent on as
 * they happen: Scanout::runEvent picks them up at the next display start, compares them with its
 * snapshot and passes the frame to the sink.
 */
#include "platform/vga.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"

namespace platform {

namespace {

Vga& instance() {
    return pc().vga;
}

// One ring of 24 hues through blue, magenta, red, yellow, green and cyan, with the five levels
// low..high of one intensity and saturation.
void addHueRing(uint8_t* out, const std::array<uint8_t, 5>& l) {
    const uint8_t lo = l[0], hi = l[4];
    auto put = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        out[i * 3] = r;
        out[i * 3 + 1] = g;
        out[i * 3 + 2] = b;
    };
    // Each run ends on its corner colour and the next starts one step past it, so no hue occurs
    // twice. With levels 0, 16, 31, 47, 63, entry 4 is magenta (63, 0, 63) and entry 5 is (63, 0,
    // 47).
    for (int i = 0; i < 5; ++i)
        put(i, l[size_t(i)], lo, hi);  // blue -> magenta
    for (int i = 5; i < 9; ++i)
        put(i, hi, lo, l[size_t(8 - i)]);  // -> red
    for (int i = 9; i < 13; ++i)
        put(i, hi, l[size_t(i - 8)], lo);  // -> yellow
    for (int i = 13; i < 17; ++i)
        put(i, l[size_t(16 - i)], hi, lo);  // -> green
    for (int i = 17; i < 21; ++i)
        put(i, lo, hi, l[size_t(i - 16)]);  // -> cyan
    // Stops at l[1], since l[0] would repeat the blue of entry 0.
    for (int i = 21; i < 24; ++i)
        put(i, lo, l[size_t(24 - i)], hi);  // -> blue
}

std::array<uint8_t, kPaletteBytes> makeBiosPalette() {
    std::array<uint8_t, kPaletteBytes> p{};
    static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c)
            p[size_t(i * 3 + c)] = ega[i][c];
    }
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c)
            p[size_t((16 + i) * 3 + c)] = greys[i];
    }
    // Three intensities (top level 63, 28, 16) with three saturations each; the higher the lowest
    // level, the paler the ring.
    static const std::array<uint8_t, 5> rings[9] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // Ring r starts at entry 32 + 24r, so the last one fills 224 to 247.
    for (int r = 0; r < 9; ++r)
        addHueRing(p.data() + (32 + r * 24) * 3, rings[r]);
    // 248..255 stay black.
    return p;
}

}  // namespace

Vga& vga() {
    return instance();
}

Scanout& scanout() {
    return pc().scanout;
}

void Scanout::reset() {
    nextFrame_ = 0;
    haveLast_ = false;
}

void Scanout::runEvent(uint64_t now) {
    const Vga& v = instance();
    Frame f;
    f.number = nextFrame_++;
    f.timeNs = now;
    // The frame points at the live memory and DAC, not at the snapshot.
    f.vram = v.memory;
    f.dac = v.dac;
    f.graphics = v.mode == kModeGraphics;
    if (f.graphics) {
        // haveLast_ is tested first because the snapshot means nothing until a graphics frame has
        // filled it. Text frames skip all this and keep the default changed = true.
        f.changed = !haveLast_ || std::memcmp(lastMemory_, v.memory, kFrameBytes) != 0 ||
                    std::memcmp(lastDac_, v.dac, kPaletteBytes) != 0;
        if (f.changed) {
            std::memcpy(lastMemory_, v.memory, kFrameBytes);
            std::memcpy(lastDac_, v.dac, kPaletteBytes);
            haveLast_ = true;
        }
    }
    machine().sink().frame(f);
}

void resetVga() {
    Vga& v = instance();
    std::memset(v.memory, 0, sizeof v.memory);
    std::memset(v.dac, 0, sizeof v.dac);
    v.mode = kModeText;
    v.writeIndex = 0;
    v.component = 0;
}

const uint8_t* biosDefaultPalette() {
    // Built on the first call and kept, so the returned pointer stays valid.
    static const std::array<uint8_t, kPaletteBytes> palette = makeBiosPalette();
    return palette.data();
}

uint8_t* dosLinear(uint32_t address) {
    if (address != kVgaMemoryAddress) {
        std::fprintf(stderr, "bmdemo: unmapped linear address %05Xh\n", unsigned(address));
        std::abort();
    }
    return instance().memory;
}

uint8_t inp(uint16_t port) {
    Vga& v = instance();
    Machine& m = machine();
    const uint64_t at = m.now();  // a read takes effect when it starts
    m.spendIo();
    if (port == kPortInputStatus1)
        return inRetrace(at) ? kRetraceBit : 0;
    if (port == kPortDacWriteIndex)
        return v.writeIndex;
    return 0xFF;
}

// Has the effect of calling inp in a loop until the retrace bit equals `set`, without making each
// call. If the bit already matches, only one read is charged.
void pollRetraceUntil(bool set) {
    Machine& m = machine();
    const uint64_t start = m.now();
    const uint64_t step = m.profile().ioCycleNs;
    uint64_t t = start;
    // Between two edges every read gives the same answer: go from edge to edge, each time to the
    // first read at or after it.
    while (inRetrace(t) != set)
        t = firstPollAtOrAfter(start, step, nextRetraceEdge(t));
    m.advanceTo(t);
    // The successful read's own cost, spent after its sampling time just as in inp.
    m.spendIo();
}

void outp(uint16_t port, uint8_t value) {
    Vga& v = instance();
    if (port == kPortDacWriteIndex) {
        v.writeIndex = value;
        // A new index drops a half-written colour; the next data byte is red again.
        v.component = 0;
    } else if (port == kPortDacData) {
        // Only six bits are kept, so FFh is stored as 3Fh. After index 10, three writes fill bytes
        // 30 to 32 and leave the index at 11.
        v.dac[v.writeIndex * 3 + v.component] = value & 0x3F;
        if (++v.component == 3) {
            v.component = 0;
            ++v.writeIndex;  // wraps at 256
        }
    }
    machine().spendIo();
}

void biosSetMode(int mode) {
    Vga& v = instance();
    v.mode = mode;
    scanout().forgetLastFrame();
    v.writeIndex = 0;
    v.component = 0;
    // A switch to text mode leaves video memory and the DAC as they were.
    if (mode == kModeGraphics) {
        std::memset(v.memory, 0, sizeof v.memory);
        std::memcpy(v.dac, biosDefaultPalette(), sizeof v.dac);
    }
    consoleModeChanged(mode);
    machine().modeChanged(mode);
    // Charged last, when mode, memory and palette already agree.
    if (mode == kModeGraphics)
        machine().spendVideoBytes(sizeof v.memory);
}

}  // namespace platform
