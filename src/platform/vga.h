// The emulated VGA: 64 KiB of video memory, the DAC behind ports 3C8h/3C9h, input status 1 at
// 3DAh following the mode-13h frame timing, and the BIOS mode set of interrupt 10h.
#pragma once

#include <cstdint>

#include "base/screen_sizes.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace platform {

constexpr uint32_t kVgaMemoryBytes = 65536;

struct Vga {
    uint8_t memory[kVgaMemoryBytes];
    uint8_t dac[kPaletteBytes];  // 256 x (red, green, blue), 6-bit
    int mode = kModeText;
    uint8_t writeIndex = 0;
    uint8_t component = 0;  // 0 red, 1 green, 2 blue
};

// The display's scan-out, a device of the clock: at each frame's display start it takes video
// memory and the DAC as they are and hands that frame to the sink, having compared it with the
// frame before (the one comparison every output relies on).
class Scanout : public Device {
  public:
    uint64_t nextEventNs() const override { return frameStartNs(nextFrame_); }
    void runEvent(uint64_t now) override;
    // Program start: frame 0 next, nothing shown before it.
    void reset();
    // A mode change: the next frame counts as changed whatever it holds.
    void forgetLastFrame() { haveLast_ = false; }

  private:
    uint64_t nextFrame_ = 0;
    bool haveLast_ = false;
    uint8_t lastMemory_[kFrameBytes];
    uint8_t lastDac_[kPaletteBytes];
};

Vga& vga();
Scanout& scanout();
void resetVga();

// The BIOS default 256-colour palette: 16 EGA colours, 16 greys, 216 hue ramps, 8 blacks.
const uint8_t* biosDefaultPalette();

}  // namespace platform
