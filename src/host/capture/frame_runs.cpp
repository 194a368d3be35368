/*
 * Merges consecutive unchanged graphics frames into one open run, copying the palette and video
 * memory only when a run starts. The run is passed on when a frame that does not fit, a mode event
 * or a call to finish() ends it, so the last run needs that final call.
 */
#include "host/capture/frame_runs.h"

#include <cstring>

#include "base/screen_sizes.h"
#include "host/capture/outputs.h"

namespace host {

FrameRecorder::FrameRecorder(std::function<void(const FrameRun&)> onRunEnd, bool keepRuns)
    : onRunEnd_(std::move(onRunEnd)), keepRuns_(keepRuns) {}

void FrameRecorder::frame(const platform::Frame& frame) {
    if (!frame.graphics)
        return;
    ++framesSeen_;
    // With a run at frame 100 and count 3, only an unchanged frame 103 extends it.
    if (open_ && frame.number == uint64_t(current_.number) + current_.count && !frame.changed) {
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

void FrameRecorder::event(const platform::ShowEvent& event) {
    if (event.kind == platform::ShowEvent::Kind::Mode)
        finish();
    trace_.push_back(traceLine(event));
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

}  // namespace host
