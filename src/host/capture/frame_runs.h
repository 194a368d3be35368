// Collects the frames shown in mode 13h into runs of identical frames (the frame log's
// records), and the trace lines. A frame joins the run when it follows it and the scan-out
// found it unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/screen_sizes.h"
#include "platform/sink.h"

namespace host {

struct FrameRun {
    uint64_t timeNs = 0;  // display start of the run's first frame
    uint32_t number = 0;  // that frame's number
    uint32_t count = 0;   // consecutive identical frames
    std::array<uint8_t, kPaletteBytes> dac{};
    std::vector<uint8_t> vram = std::vector<uint8_t>(kFrameBytes);
};

class FrameRecorder : public platform::Sink {
  public:
    // `onRunEnd` receives each run when it ends; with `keepRuns` the runs are also kept.
    explicit FrameRecorder(std::function<void(const FrameRun&)> onRunEnd = {},
                           bool keepRuns = true);
    void frame(const platform::Frame& frame) override;
    // A mode change ends the run; every event is kept as its trace line.
    void event(const platform::ShowEvent& event) override;
    // Ends the run in progress (at a mode change and at program end).
    void finish();

    const std::vector<FrameRun>& runs() const { return runs_; }
    const std::vector<std::string>& traceLines() const { return trace_; }
    // Frames shown so far, the run in progress included.
    uint64_t framesSeen() const { return framesSeen_; }

  private:
    std::function<void(const FrameRun&)> onRunEnd_;
    bool keepRuns_;
    bool open_ = false;
    FrameRun current_;
    std::vector<FrameRun> runs_;
    std::vector<std::string> trace_;
    uint64_t framesSeen_ = 0;
};

}  // namespace host
