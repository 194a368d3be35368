#include "host/web/page_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/show_clock.h"
#include "host/capture/scanout.h"
#include "host/capture/screenshot_name.h"
#include "host/osd/osd_render.h"
#include "host/transport/transport.h"
#include "host/web/web_host.h"
#include "platform/vga.h"

// The page's side (bindings.js, Module.bmHost).
// clang-format off
EM_JS(double, bm_now_ms, (), { return performance.now(); });
// Yields to the browser for `ms`, or until input comes (when `wake`).
EM_ASYNC_JS(void, bm_wait, (double ms, int wake), { await Module.bmHost.wait(ms, !!wake); });
EM_JS(int, bm_take_command, (), { return Module.bmHost.takeCommand(); });
EM_JS(double, bm_command_value, (), { return Module.bmHost.commandValue(); });
// The key of the command taken last (a key command), as KeyboardEvent.key names it.
EM_JS(int, bm_command_key, (char* out, int size), {
    return stringToUTF8(Module.bmHost.commandKey(), out, size);
});
EM_JS(void, bm_mode, (int mode), { Module.bmHost.mode(mode); });
// The measured interval of the page's animation frames as a rate; 0 while not known or hidden.
EM_JS(double, bm_refresh_hz, (), { return Module.bmHost.refreshHz(); });
// Hands the page frame `number` (RGBA; none: the picture on the canvas stays) to draw at the
// next animation frame; returns once it is drawn, as a present returns at vsync (at once while
// the page is hidden).
EM_ASYNC_JS(void, bm_present, (const uint8_t* rgba, int bytes, double number, double seconds), {
    await Module.bmHost.present(rgba ? HEAPU8.subarray(rgba, rgba + bytes) : null, number, seconds);
});
// The on-screen display: an RGBA image (none: nothing shown) and its text.
EM_JS(void, bm_osd,
      (const uint8_t* rgba, int width, int height, const char* text, int positionTop), {
    Module.bmHost.osd(rgba ? HEAPU8.subarray(rgba, rgba + width * height * 4) : null, width,
                      height, UTF8ToString(text), positionTop);
});
EM_JS(void, bm_status, (const char* part, double seconds, const char* clock, const char* title,
                        int state, int pausedBy, int volume, int muted), {
    Module.bmHost.status(UTF8ToString(part), seconds, UTF8ToString(clock), UTF8ToString(title),
                         state, pausedBy, volume, !!muted);
});
EM_JS(void, bm_landed, (double frame, double seconds), { Module.bmHost.landed(frame, seconds); });
EM_JS(int, bm_fullscreen, (), { return Module.bmHost.fullscreen() ? 1 : 0; });
EM_JS(void, bm_screenshot, (const char* name), { Module.bmHost.screenshot(UTF8ToString(name)); });
// The sound's position: running (0/1), frames handed over, frames played, latency in ms.
EM_JS(void, bm_audio_position, (double* out), {
    const p = Module.bmHost.audioPosition();
    const at = out >> 3;
    HEAPF64[at] = p.running ? 1 : 0;
    HEAPF64[at + 1] = p.pushed;
    HEAPF64[at + 2] = p.played;
    HEAPF64[at + 3] = p.latencyMs;
});
EM_JS(void, bm_audio_push, (const float* stereo, int frames), {
    Module.bmHost.audioPush(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + 2 * frames));
});
EM_JS(void, bm_audio_pause, (int paused), { Module.bmHost.audioPause(!!paused); });
EM_JS(void, bm_audio_clear, (), { Module.bmHost.audioClear(); });
// clang-format on

namespace host {

namespace {

// The page's commands (protocol.js numbers them the same way). Values: seconds for kSeekBy
// (negative back) and kSeekTime, the part's index in the show's order for kSeekPart, the
// modifiers for kKey (1 Shift, 2 Alt, 4 Control, 8 repeated; the key is bm_command_key's),
// percent for kSetVolume. kPause and kPlay are an outer page's "pause" and "play".
enum PageCommand {
    kNone = 0,
    kTogglePause = 1,
    kStep = 2,
    kQuit = 3,
    kSeekBy = 4,
    kSeekTime = 5,
    kSeekPart = 6,
    kPreviousPart = 7,
    kNextPart = 8,
    kFromStart = 9,
    kKey = 10,
    kSetVolume = 11,
    kPause = 12,
    kPlay = 13,
    kHidden = 14,
    kShown = 15,
    kRefreshChanged = 16,
};

// Those that are a transport command without a value, and those that are an input of their own.
using Command = TransportCommand::Kind;
using Input = PlaybackInput::Kind;
constexpr std::pair<int, Command> kPlainCommands[] = {{kTogglePause, Command::TogglePause},
                                                      {kPause, Command::Pause},
                                                      {kPlay, Command::Play},
                                                      {kStep, Command::Step},
                                                      {kPreviousPart, Command::PreviousPart},
                                                      {kNextPart, Command::NextPart},
                                                      {kFromStart, Command::FromStart}};
constexpr std::pair<int, Input> kPlainInputs[] = {{kQuit, Input::Quit},
                                                  {kHidden, Input::Hidden},
                                                  {kShown, Input::Shown},
                                                  {kRefreshChanged, Input::DisplayChanged}};

// The on-screen display's image: scaled by the page to the picture's rectangle.
constexpr int kOsdWidth = 640;
constexpr int kOsdHeight = 480;

uint64_t secondsToNs(double seconds) {
    return seconds > 0 && seconds < 1e9 ? uint64_t(seconds * 1e9) : 0;
}

}  // namespace

void showPageMode(int mode) {
    flushWebConsole();
    bm_mode(mode);
}

PageBackend::PageBackend(bool audio) : audio_(audio), rgba_(kFramePixels * 4) {}

void PageBackend::replayStarted() {
    replaying_ = true;
}

void PageBackend::wentLive(const TransportEffect& effect) {
    replaying_ = false;
    if (!effect.landed)
        return;  // live from program start: the page is as it began
    // A seek's replay printed the set-up's text again: it is not shown again.
    if (effect.afterSeek)
        webConsoleText().clear();
    mode_ = -1;
    showMode(platform::vga().mode);
}

void PageBackend::showMode(int mode) {
    if (mode == mode_) {
        flushWebConsole();
        return;
    }
    mode_ = mode;
    showPageMode(mode);
}

void PageBackend::flush() {
    if (statusWanted_) {
        statusWanted_ = false;
        const PlaybackStatus& s = status_;
        const int state = s.state == PlaybackStatus::State::Seeking  ? 0
                          : s.state == PlaybackStatus::State::Paused ? 2
                                                                     : 1;
        bm_status(s.partName.c_str(), double(s.showNs) / 1e9,
                  showClock(s.showNs, 0, ClockRounding::Down).c_str(), s.title.c_str(), state,
                  (s.userPaused ? 1 : 0) | (s.autoPaused ? 2 : 0), s.volume, s.muted ? 1 : 0);
    }
    if (osdWanted_) {
        osdWanted_ = false;
        if (osd_.empty()) {
            bm_osd(nullptr, 0, 0, "", 0);
        } else {
            renderOsd(osd_, kOsdWidth, kOsdHeight, &osdPixels_);
            bm_osd(osdPixels_.data(), kOsdWidth, kOsdHeight, osd_.text().c_str(),
                   osdPositionTop(kOsdWidth, kOsdHeight));
        }
    }
}

uint64_t PageBackend::realNs() {
    return uint64_t(std::max(0.0, bm_now_ms()) * 1e6);
}

void PageBackend::waitUntil(uint64_t untilNs, bool wakeOnInput) {
    flush();
    const uint64_t now = realNs();
    bm_wait(untilNs > now ? double(untilNs - now) / 1e6 : 0.0, wakeOnInput ? 1 : 0);
}

bool PageBackend::nextInput(PlaybackInput* input) {
    const int c = bm_take_command();
    if (c == kNone)
        return false;
    const double value = bm_command_value();
    *input = PlaybackInput{};
    input->kind = Input::Command;
    for (const auto& [page, command] : kPlainCommands) {
        if (c == page)
            input->command = TransportCommand::of(command);
    }
    for (const auto& [page, kind] : kPlainInputs) {
        if (c == page)
            input->kind = kind;
    }
    if (c == kKey) {
        const int bits = value >= 0 && value < 16 ? int(value) : 0;
        char name[64];
        bm_command_key(name, int(sizeof name));
        *input = {Input::Key,      name,           (bits & 1) != 0, (bits & 2) != 0,
                  (bits & 4) != 0, (bits & 8) != 0};
    } else if (c == kSetVolume) {
        input->kind = Input::SetVolume;
        input->percent = value >= 0 && value <= 100 ? int(value) : 0;
    } else if (c == kSeekBy) {
        input->command = TransportCommand::seekBy(secondsToNs(std::abs(value)), value < 0);
    } else if (c == kSeekTime) {
        input->command = TransportCommand::seekTime(secondsToNs(value));
    } else if (c == kSeekPart) {
        input->command = TransportCommand::seekPart(value >= 0 && value < 1e6 ? int(value) : -1);
    }
    return true;
}

bool PageBackend::openPicture(std::string* error) {
    (void)error;
    if (!replaying_)
        showMode(platform::kModeGraphics);
    return true;
}

void PageBackend::closePicture() {
    osd_ = OsdScene{};
    osdWanted_ = true;
    flush();
    if (!replaying_)
        showMode(platform::kModeText);
}

DisplayRefresh PageBackend::refresh() {
    return DisplayRefresh{bm_refresh_hz(), false};
}

void PageBackend::present(const QueuedFrame& frame, bool changed) {
    flush();
    if (changed) {
        // One 32-bit store a pixel, from the palette as RGBA words (WebAssembly is
        // little-endian: red is the word's low byte).
        uint8_t rgb[kPaletteBytes];
        dacToRgb(frame.dac.data(), rgb);
        uint32_t palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = uint32_t(rgb[3 * i]) | uint32_t(rgb[3 * i + 1]) << 8 |
                         uint32_t(rgb[3 * i + 2]) << 16 | 0xff000000u;
        for (size_t i = 0; i < kFramePixels; ++i) {
            const uint32_t c = palette[frame.vram[i]];
            std::memcpy(&rgba_[4 * i], &c, 4);
        }
    }
    bm_present(changed ? rgba_.data() : nullptr, int(rgba_.size()), double(frame.number),
               double(frame.timeNs) / 1e9);
}

void PageBackend::showOsd(const OsdScene& scene) {
    if (scene == osd_)
        return;
    osd_ = scene;
    osdWanted_ = true;
}

void PageBackend::compose() {
    // The display is a layer of its own over the canvas: it is handed over at the next yield.
}

void PageBackend::landed(const QueuedFrame& frame) {
    flush();  // the status of the new place first
    bm_landed(double(frame.number), double(frame.timeNs) / 1e9);
}

AudioPosition PageBackend::audioPosition() {
    double p[4];
    bm_audio_position(p);
    AudioPosition position;
    position.running = p[0] != 0;
    position.pushed = p[1];
    position.played = p[2];  // the page fills in between the worklet's reports itself
    position.latencyMs = p[3];
    return position;
}

void PageBackend::queueAudio(const float* stereo, size_t frames) {
    bm_audio_push(stereo, int(frames));
}

void PageBackend::pauseAudio(bool paused) {
    bm_audio_pause(paused ? 1 : 0);
}

void PageBackend::clearAudio() {
    bm_audio_clear();
}

void PageBackend::showStatus(const PlaybackStatus& status) {
    status_ = status;
    statusWanted_ = true;
}

PlaybackBackend::Fullscreen PageBackend::toggleFullscreen() {
    return bm_fullscreen() ? Fullscreen::On : Fullscreen::Off;
}

bool PageBackend::screenshot(const QueuedFrame& frame, std::string* saved) {
    *saved = screenshotName(frame.timeNs, frame.number);
    bm_screenshot(saved->c_str());
    return true;
}

}  // namespace host
