// The playback engine's host in the tests: a virtual display (a fixed refresh, with or without
// presents that wait for it, or a variable one), a virtual sound device that plays at 48 kHz and
// reports its position sample for sample, input at given real times, and a real clock that moves
// only when the engine waits (or the show spends time). With it, a run of the show that the test
// drives (ShowRun) plays through the engine exactly as the window's would, minutes in moments.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/playback/backend.h"
#include "host/playback/playback.h"
#include "host/transport/transport.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sink.h"

namespace bmtest {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000 * kMs;
constexpr int kRate = 48'000;
constexpr double kShowFrameNs = 1e9 / platform::kFramesPerSecond;

// Sound whose samples say which audio frame of the show they are (counted from virtual time 0;
// stored as k + 1 so that silence, 0 and 0, is none), exact through the volume's gain of 1.
inline void encodeSample(uint64_t k, float* lr) {
    const uint64_t v = k + 1;
    lr[0] = float(v >> 12) / 16384.0f;
    lr[1] = float(v & 4095) / 4096.0f;
}
inline std::optional<uint64_t> decodeSample(const float* lr) {
    if (lr[0] == 0 && lr[1] == 0)
        return std::nullopt;
    const uint64_t v =
        uint64_t(std::lround(lr[0] * 16384.0)) << 12 | uint64_t(std::lround(lr[1] * 4096.0));
    return v - 1;
}

struct VirtualDisplay {
    double hz = 0;                 // 0: no refresh known (the engine uses its timer)
    bool variable = false;         // shows each present at once
    bool vsync = true;             // a present waits for the next refresh
    uint64_t phaseNs = 3'100'000;  // when the first refresh comes on the real clock
    double reportedHz = 0;         // what the display says of itself (0: hz)
};

class FakeBackend : public host::PlaybackBackend {
  public:
    VirtualDisplay display;
    bool sound = true;
    uint64_t presentCostNs = 300'000;  // drawing a frame
    bool stopNow = false;              // interrupted()
    uint64_t stallUntil = 0;           // the sound device plays nothing before this real time
    // Stalls the sound device from now for `ns` of real time.
    void stallDevice(uint64_t ns) {
        stallStart_ = real_;
        stallUntil = real_ + ns;
    }

    struct Present {
        uint64_t real = 0;
        uint64_t number = 0;
        uint64_t timeNs = 0;
        bool heard = false;  // heardNs: the show's time of the sound heard as it was presented
        uint64_t heardNs = 0;
    };
    std::vector<Present> presents;
    int composes = 0;
    int clears = 0;
    bool open = false;
    std::vector<std::pair<uint64_t, host::PlaybackInput>> inputs;  // at real times, in order

    // The real clock moves on (the device plays meanwhile).
    void advanceTo(uint64_t t) {
        if (t <= real_)
            return;
        if (sound && !paused_ && t > stallUntil) {
            // A stalled device (its thread got no processor) plays nothing until the stall
            // ends, and then catches up with the real clock at once, as a device's thread does.
            const uint64_t from = real_ < stallUntil ? tick(stallStart_) : tick(real_);
            const uint64_t to = tick(t);
            for (uint64_t i = from; i < to; ++i) {
                if (queue_.empty())
                    break;
                queue_.pop_front();
                ++played_;
            }
        }
        real_ = t;
    }
    void spend(uint64_t ns) { advanceTo(real_ + ns); }
    void say(uint64_t atReal, host::PlaybackInput input) {
        inputs.emplace_back(atReal, std::move(input));
    }
    void press(uint64_t atReal, const std::string& key) {
        host::PlaybackInput input;
        input.key = key;
        say(atReal, input);
    }
    void happen(uint64_t atReal, host::PlaybackInput::Kind kind) {
        host::PlaybackInput input;
        input.kind = kind;
        say(atReal, input);
    }
    // The show time of the sound being heard now, if any.
    std::optional<uint64_t> heardNow() const {
        if (!sound || paused_ || queue_.empty())
            return std::nullopt;
        const std::optional<uint64_t> k = decodeSample(queue_.front().data());
        if (!k)
            return std::nullopt;
        return uint64_t(double(*k) * 1e9 / kRate);
    }
    bool soundPaused() const { return paused_; }

    uint64_t realNs() override { return real_; }
    void waitUntil(uint64_t untilNs, bool wakeOnInput) override {
        if (wakeOnInput && nextInput_ < inputs.size() && inputs[nextInput_].first < untilNs)
            untilNs = inputs[nextInput_].first;
        advanceTo(untilNs);
    }
    bool interrupted() override { return stopNow; }
    bool nextInput(host::PlaybackInput* input) override {
        if (nextInput_ >= inputs.size() || inputs[nextInput_].first > real_)
            return false;
        *input = inputs[nextInput_++].second;
        return true;
    }
    bool openPicture(std::string*) override {
        open = true;
        return true;
    }
    void closePicture() override { open = false; }
    host::DisplayRefresh refresh() override {
        return {display.reportedHz > 0 ? display.reportedHz : display.hz, display.variable};
    }
    void present(const host::QueuedFrame& frame, bool) override {
        spend(presentCostNs);
        if (display.vsync && display.hz > 0 && !display.variable)
            advanceTo(nextRefresh(real_));
        Present p;
        p.real = real_;
        p.number = frame.number;
        p.timeNs = frame.timeNs;
        if (const std::optional<uint64_t> heard = heardNow()) {
            p.heard = true;
            p.heardNs = *heard;
        }
        presents.push_back(p);
    }
    void showOsd(const host::OsdScene&) override {}
    void compose() override { ++composes; }
    bool audioAvailable() const override { return sound; }
    host::AudioPosition audioPosition() override {
        // The position as it is, sample for sample (a real device's blocks are its backend's to
        // fill in).
        host::AudioPosition p;
        p.running = sound;
        p.pushed = double(pushed_);
        p.played = double(played_);
        p.latencyMs = double(queue_.size()) * 1e3 / kRate;
        return p;
    }
    void queueAudio(const float* stereo, size_t frames) override {
        for (size_t i = 0; i < frames; ++i)
            queue_.push_back({stereo[2 * i], stereo[2 * i + 1]});
        pushed_ += frames;
    }
    void pauseAudio(bool paused) override { paused_ = paused; }
    void clearAudio() override {
        played_ += queue_.size();
        queue_.clear();
        ++clears;
    }

    // The first refresh at or after `t`.
    uint64_t nextRefresh(uint64_t t) const {
        const double period = 1e9 / display.hz;
        if (t <= display.phaseNs)
            return display.phaseNs;
        const double k = std::ceil(double(t - display.phaseNs) / period - 1e-9);
        return display.phaseNs + uint64_t(std::llround(k * period));
    }

  private:
    // The device's sample clock: audio frame ticks of the real clock.
    static uint64_t tick(uint64_t realNs) { return uint64_t(double(realNs) * kRate / 1e9); }

    uint64_t real_ = 0;
    uint64_t stallStart_ = 0;
    size_t nextInput_ = 0;
    std::deque<std::array<float, 2>> queue_;
    uint64_t pushed_ = 0, played_ = 0;
    bool paused_ = false;
};

// The show as the PC hands it to its sink, for the engine: frames at 70.086 Hz from program
// start, its sound in blocks of 1024 frames from `soundFromNs`, parts beginning at given times,
// the clock's alarm for the transport; and around it the run loop, which replays the show from
// the start towards a seek's target.
class ShowRun {
  public:
    ShowRun(FakeBackend* backend, host::Transport* transport, host::Playback* playback)
        : backend_(*backend), transport_(*transport), playback_(*playback) {}

    struct Part {
        uint64_t beginNs;
        const char* name;
    };
    std::vector<Part> parts;
    uint64_t soundFromNs = 500 * kMs;
    uint64_t replayFrameCostNs = 30'000;  // a replay runs about 400 times as fast as real time
    int landings = 0;                     // replays that reached their target
    uint64_t landedNs = 0;
    int status = -1;  // of the last run
    bool quitByProgramExit = false;
    // Called before each frame is handed over (frame number, whether a replay runs).
    std::function<void(uint64_t, bool)> beforeFrame;

    // Runs the show up to `endNs` of virtual time (then it switches to text mode), from the
    // start or replaying towards `target`, and again after every seek.
    void run(uint64_t endNs, std::optional<host::SeekTarget> target = std::nullopt) {
        for (;;) {
            const host::TransportEffect begun = transport_.beginRun(target ? &*target : nullptr);
            if (begun.goLive)
                playback_.wentLive(begun);
            else
                playback_.replayStarted();
            try {
                play(endNs);
                status = 0;
                return;
            } catch (const platform::ProgramExit& exit) {
                status = exit.status;
                if (!exit.restart) {
                    quitByProgramExit = true;
                    return;
                }
            }
            target = transport_.takeSeek();
            if (!target)
                return;
        }
    }

  private:
    void live(const host::TransportEffect& effect) {
        if (!effect.goLive)
            return;
        if (effect.landed) {
            ++landings;
            landedNs = effect.liveNs;
        }
        playback_.wentLive(effect);
    }

    void play(uint64_t endNs) {
        platform::ShowEvent mode;
        mode.kind = platform::ShowEvent::Kind::Mode;
        mode.value = platform::kModeGraphics;
        playback_.event(mode);
        size_t part = 0;
        uint64_t sample = 0;
        std::vector<float> chunk(1024 * 2);
        for (uint64_t n = 0;; ++n) {
            const uint64_t t = platform::frameStartNs(n);
            if (t > endNs)
                break;
            while (transport_.nextAlarm() <= t)
                live(transport_.alarm(transport_.nextAlarm()));
            for (; part < parts.size() && parts[part].beginNs <= t; ++part) {
                if (part > 0)
                    live(transport_.partEnd(parts[part].beginNs));
                live(transport_.partBegin(parts[part].beginNs, parts[part].name));
            }
            for (;; sample += 1024) {
                const uint64_t at = soundFromNs + sample * 1'000'000'000ull / kRate;
                if (at > t)
                    break;
                if (!playback_.wantsAudio())
                    continue;
                const uint64_t first = at * kRate / 1'000'000'000ull;
                for (uint64_t i = 0; i < 1024; ++i)
                    encodeSample(first + i, &chunk[2 * i]);
                playback_.audio(at, chunk.data(), 1024);
            }
            if (transport_.replaying())
                backend_.spend(replayFrameCostNs);
            if (beforeFrame)
                beforeFrame(n, transport_.replaying());
            platform::Frame frame;
            frame.number = n;
            frame.timeNs = t;
            frame.vram = vram_.data();
            frame.dac = dac_.data();
            frame.graphics = true;
            frame.changed = true;
            playback_.frame(frame);
        }
        mode.value = 3;
        mode.t = endNs;
        playback_.event(mode);
    }

    FakeBackend& backend_;
    host::Transport& transport_;
    host::Playback& playback_;
    std::vector<uint8_t> vram_ = std::vector<uint8_t>(kFrameBytes);
    std::vector<uint8_t> dac_ = std::vector<uint8_t>(kPaletteBytes);
};

}  // namespace bmtest
