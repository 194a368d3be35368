#include "host/capture/frame_runs.h"

#include <cstring>

#include "base/screen_sizes.h"
#include "platform/vga.h"

namespace platform {

FrameRecorder::FrameRecorder(std::function<void(const FrameRun&)> onRunEnd, bool keepRuns)
    : onRunEnd_(std::move(onRunEnd)), keepRuns_(keepRuns) {}

void FrameRecorder::frameShown(const FrameView& frame) {
    ++framesSeen_;
    if (open_ && frame.number == uint64_t(current_.number) + current_.count &&
        std::memcmp(current_.vram.data(), frame.vram, kFrameBytes) == 0 &&
        std::memcmp(current_.dac.data(), frame.dac, kPaletteBytes) == 0) {
        ++current_.count;
        return;
    }
    finish();
    open_ = true;
    current_.timeNs = frame.timeNs;
    current_.number = uint32_t(frame.number);
    current_.count = 1;
    std::memcpy(current_.dac.data(), frame.dac, kPaletteBytes);
    std::memcpy(current_.vram.data(), frame.vram, kFrameBytes);
}

void FrameRecorder::modeChanged(int mode, uint64_t now) {
    (void)mode, (void)now;
    finish();
}

void FrameRecorder::traceLine(uint64_t t, const std::string& line) {
    (void)t;
    trace_.push_back(line);
}

void FrameRecorder::finish() {
    if (!open_)
        return;
    open_ = false;
    if (onRunEnd_)
        onRunEnd_(current_);
    if (keepRuns_)
        runs_.push_back(current_);
}

}  // namespace platform
