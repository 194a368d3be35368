#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "host/interrupt.h"
#include "host/scanout.h"
#include "host/wav.h"
#include "platform/dos.h"
#include "platform/player.h"
#include "platform/vga.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How far virtual time may run ahead of the real clock: the audio queue holds about this much.
constexpr uint64_t kLeadNs = 80'000'000;
// The shortest sleep; anything shorter is not worth a system call.
constexpr uint64_t kMinSleepNs = 1'000'000;
// Audio frames the device takes at a time.
constexpr int kAudioDeviceFrames = 480;  // 10 ms
// A chunk that starts this much after the queued audio ends follows a pause in the music.
constexpr uint64_t kAudioGapNs = 10'000'000;
constexpr int kMaxUpscale = 8;
// The machine reports every advance of time, however small; the host looks at the clock only
// when virtual time has moved on by this much (or a frame is waiting).
constexpr uint64_t kPaceStepNs = 1'000'000;
// How often window events are read.
constexpr auto kEventInterval = std::chrono::milliseconds(10);
constexpr int kDefaultScale = 3;
constexpr size_t kAudioFrameBytes = sizeof(float) * 2;

uint64_t framesToNs(uint64_t frames) {
    return frames * 1'000'000'000ull / kAudioRate;
}
uint64_t nsToFrames(uint64_t ns) {
    return ns * kAudioRate / 1'000'000'000ull;
}

struct PendingFrame {
    uint64_t timeNs = 0;
    std::array<uint8_t, 64000> vram;
    std::array<uint8_t, 768> dac;
};

}  // namespace

struct WindowHost::Impl {
    Options options;
    WindowStats stats;
    bool closed = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frameTexture = nullptr;     // 320 x 200, streaming
    SDL_Texture* upscaledTexture = nullptr;  // 320k x 200k, render target
    int upscale = 0;
    bool fullscreen = false;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kFramePixels);

    std::deque<std::unique_ptr<PendingFrame>> pending;
    std::vector<std::unique_ptr<PendingFrame>> spare;
    std::unique_ptr<PendingFrame> lastPresented;

    // Audio.
    SDL_AudioDeviceID device = 0;
    uint64_t audioBaseNs = 0;  // virtual time of the first frame queued since the base
    uint64_t audioFramesSinceBase = 0;
    bool audioFlowing = false;     // the queue has held music since the base was set
    uint32_t lastQueuedBytes = 0;  // to see when the device takes the next block
    Clock::time_point lastQueueChange;
    std::vector<float> audioBuffer;
    uint64_t lastAudioNow = UINT64_MAX;

    uint64_t nextPaceNs = 0;
    // The audio clock against the wall clock, first and last reading (for the drift figure).
    struct ClockReading {
        uint64_t ns = 0;
        Clock::time_point real;
    };
    bool audioClockSeen = false;
    ClockReading firstAudioClock, lastAudioClock;
    Clock::time_point nextEvents = Clock::now();

    // The wall clock: virtual time wallNs at real time wallReal.
    uint64_t wallNs = 0;
    Clock::time_point wallReal = Clock::now();

    uint64_t wallClock() const {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wallReal);
        return wallNs + uint64_t(std::max<int64_t>(0, elapsed.count()));
    }

    void anchorWall(uint64_t ns) {
        wallNs = ns;
        wallReal = Clock::now();
    }

    // The real clock on the virtual time line: what is being heard and seen now.
    uint64_t clock(uint64_t now) {
        if (device && audioFlowing) {
            uint32_t queued = SDL_GetQueuedAudioSize(device);
            if (queued > 0) {
                Clock::time_point realNow = Clock::now();
                if (queued != lastQueuedBytes) {
                    lastQueuedBytes = queued;
                    lastQueueChange = realNow;
                }
                uint64_t played = audioFramesSinceBase - queued / kAudioFrameBytes;
                uint64_t at = audioBaseNs + framesToNs(played);
                // The queue shrinks a device block at a time; between blocks the wall clock
                // fills in, up to one block.
                uint64_t since = uint64_t(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(realNow - lastQueueChange)
                        .count());
                at += std::min(since, framesToNs(kAudioDeviceFrames));
                at = std::min(at, now);
                anchorWall(at);
                if (!audioClockSeen) {
                    audioClockSeen = true;
                    firstAudioClock = {at, realNow};
                }
                lastAudioClock = {at, realNow};
                return at;
            }
            // The queue ran dry: carry on with the wall clock from where the audio ended.
            audioFlowing = false;
            ++stats.underruns;
            anchorWall(std::min(audioBaseNs + framesToNs(audioFramesSinceBase), now));
        }
        uint64_t at = wallClock();
        if (at > now) {
            // The show fell behind (it was waiting for a key, or the host was slow): the clock
            // waits for it instead of racing ahead.
            anchorWall(now);
            at = now;
        }
        return at;
    }

    uint64_t sleeps = 0, sleptNs = 0;
    void sleepNs(uint64_t ns) {
        ns = std::clamp<uint64_t>(ns, kMinSleepNs, 50'000'000);
        ++sleeps;
        sleptNs += ns;
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }

    // ---- Video ----

    bool createWindow(std::string* error) {
        int scale = options.scale;
        if (scale == 0) {
            scale = kDefaultScale;
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                while (scale > 1 &&
                       (320 * scale > mode.w * 9 / 10 || 240 * scale > mode.h * 9 / 10)) {
                    --scale;
                }
            }
        }
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (fullscreen)
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow("bmdemo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  320 * scale, 240 * scale, flags);
        if (!window) {
            *error = std::string("cannot open the window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window, 320, 240);
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
        if (!renderer) {
            *error = std::string("cannot draw into the window: ") + SDL_GetError();
            return false;
        }
        frameTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
        if (!frameTexture) {
            *error = std::string("cannot create the frame texture: ") + SDL_GetError();
            return false;
        }
        SDL_SetTextureScaleMode(frameTexture, SDL_ScaleModeNearest);
        SDL_ShowCursor(SDL_DISABLE);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        return true;
    }

    void destroyWindow() {
        if (upscaledTexture)
            SDL_DestroyTexture(upscaledTexture);
        if (frameTexture)
            SDL_DestroyTexture(frameTexture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        upscaledTexture = frameTexture = nullptr;
        renderer = nullptr;
        window = nullptr;
        upscale = 0;
        SDL_ShowCursor(SDL_ENABLE);
    }

    // The window's 4:3 rectangle, centred, letterboxed.
    SDL_Rect pictureRect() const {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        SDL_Rect r;
        if (int64_t(w) * 3 > int64_t(h) * 4) {
            r.h = h;
            r.w = h * 4 / 3;
        } else {
            r.w = w;
            r.h = w * 3 / 4;
        }
        r.x = (w - r.w) / 2;
        r.y = (h - r.h) / 2;
        return r;
    }

    // The whole factor by which the frame is first enlarged with nearest-neighbour sampling:
    // the smallest one that is at least as large as the picture, so the linear filter only
    // ever shrinks it.
    bool prepareUpscale(const SDL_Rect& rect) {
        int k = std::max((rect.w + kFrameWidth - 1) / kFrameWidth,
                         (rect.h + kFrameHeight - 1) / kFrameHeight);
        k = std::clamp(k, 1, kMaxUpscale);
        if (k == upscale && upscaledTexture)
            return true;
        if (upscaledTexture)
            SDL_DestroyTexture(upscaledTexture);
        upscaledTexture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                              kFrameWidth * k, kFrameHeight * k);
        if (!upscaledTexture)
            return false;
        SDL_SetTextureScaleMode(upscaledTexture, SDL_ScaleModeLinear);
        upscale = k;
        return true;
    }

    void draw(const PendingFrame& frame) {
        if (!renderer)
            return;
        scanOutXrgb(frame.vram.data(), frame.dac.data(), pixels.data());
        SDL_UpdateTexture(frameTexture, nullptr, pixels.data(), kFrameWidth * 4);
        SDL_Rect rect = pictureRect();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        if (prepareUpscale(rect)) {
            SDL_SetRenderTarget(renderer, upscaledTexture);
            SDL_RenderCopy(renderer, frameTexture, nullptr, nullptr);
            SDL_SetRenderTarget(renderer, nullptr);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, upscaledTexture, nullptr, &rect);
        } else {
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, frameTexture, nullptr, &rect);
        }
        SDL_RenderPresent(renderer);
    }

    void redraw() {
        if (lastPresented)
            draw(*lastPresented);
    }

    // Draws the latest frame whose time has come; frames overtaken by it are dropped.
    void presentDue(uint64_t at) {
        std::unique_ptr<PendingFrame> due;
        while (!pending.empty() && pending.front()->timeNs <= at) {
            if (due) {
                ++stats.framesDropped;
                spare.push_back(std::move(due));
            }
            due = std::move(pending.front());
            pending.pop_front();
        }
        if (!due)
            return;
        // A frame identical to the one on screen needs no drawing (runs of identical frames
        // are common: pictures held, waits for cues).
        if (lastPresented && due->vram == lastPresented->vram && due->dac == lastPresented->dac) {
            ++stats.framesUnchanged;
        } else {
            draw(*due);
            ++stats.framesPresented;
        }
        stats.maxLatenessNs = std::max(stats.maxLatenessNs, at - due->timeNs);
        stats.sumLatenessNs += at - due->timeNs;
        if (lastPresented)
            spare.push_back(std::move(lastPresented));
        lastPresented = std::move(due);
    }

    void toggleFullscreen() {
        if (!window) {
            fullscreen = !fullscreen;
            return;
        }
        fullscreen = !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        redraw();
    }

    // Handles window events (at most every kEventInterval unless `now`); returns false when
    // the user closed the window.
    bool pumpEvents(bool now = false) {
        Clock::time_point realNow = Clock::now();
        if (!now && realNow < nextEvents)
            return true;
        nextEvents = realNow + kEventInterval;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    return false;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                        return false;
                    if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        redraw();
                    }
                    break;
                case SDL_KEYDOWN:
                    // Keys never reach the show; Alt+Enter is the host's.
                    if ((event.key.keysym.sym == SDLK_RETURN ||
                         event.key.keysym.sym == SDLK_KP_ENTER) &&
                        (event.key.keysym.mod & KMOD_ALT) && !event.key.repeat) {
                        toggleFullscreen();
                    }
                    break;
                default:
                    break;
            }
        }
        return true;
    }

    // ---- Audio ----

    bool openAudio() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        SDL_AudioSpec want{}, have{};
        want.freq = kAudioRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kAudioDeviceFrames;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void closeAudio() {
        if (!device)
            return;
        SDL_CloseAudioDevice(device);
        device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void queueSilence(uint64_t frames) {
        std::vector<float> silence(size_t(std::min<uint64_t>(frames, 48000)) * 2, 0.0f);
        while (frames > 0) {
            uint64_t n = std::min<uint64_t>(frames, silence.size() / 2);
            SDL_QueueAudio(device, silence.data(), uint32_t(n * kAudioFrameBytes));
            audioFramesSinceBase += n;
            frames -= n;
        }
    }

    void queueAudio(const float* stereo, size_t frames, uint64_t now) {
        if (!device || frames == 0)
            return;
        const uint64_t chunkStart = now > framesToNs(frames) ? now - framesToNs(frames) : 0;
        size_t skip = 0;
        if (!audioFlowing || SDL_GetQueuedAudioSize(device) == 0) {
            // The queue is empty: the chunk starts playing about now. Line it up with what is
            // on screen, with silence before it or by leaving out what is already late.
            uint64_t at = clock(now);
            audioFlowing = true;
            audioBaseNs = at;
            audioFramesSinceBase = 0;
            lastQueuedBytes = 0;
            lastQueueChange = Clock::now();
            if (chunkStart > at) {
                queueSilence(nsToFrames(chunkStart - at));
            } else {
                skip = std::min<size_t>(frames, size_t(nsToFrames(at - chunkStart)));
            }
        } else if (now != lastAudioNow) {
            // Chunks delivered at the same moment are one stretch of music; otherwise a chunk
            // that starts well after the queued audio ends follows a pause.
            uint64_t queuedEnd = audioBaseNs + framesToNs(audioFramesSinceBase);
            if (chunkStart > queuedEnd + kAudioGapNs)
                queueSilence(nsToFrames(chunkStart - queuedEnd));
        }
        lastAudioNow = now;
        const size_t n = frames - skip;
        if (n == 0)
            return;
        audioBuffer.resize(n * 2);
        for (size_t i = 0; i < n * 2; ++i) {
            audioBuffer[i] = std::clamp(stereo[skip * 2 + i], -1.0f, 1.0f);
        }
        SDL_QueueAudio(device, audioBuffer.data(), uint32_t(n * kAudioFrameBytes));
        audioFramesSinceBase += n;
        stats.audioFramesQueued += n;
    }
};

WindowHost::WindowHost() : impl_(std::make_unique<Impl>()) {}

WindowHost::~WindowHost() {
    close();
}

const WindowStats& WindowHost::stats() const {
    return impl_->stats;
}

bool WindowHost::open(const Options& options, std::string* error) {
    impl_->options = options;
    impl_->fullscreen = options.fullscreen;
    // The host handles Ctrl+C itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *error = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    impl_->stats.audioDevice = impl_->openAudio();
    if (!impl_->stats.audioDevice)
        platform::playerSetAudioDeviceAvailable(false);
    impl_->anchorWall(0);
    return true;
}

void WindowHost::close() {
    if (!impl_ || impl_->closed)
        return;
    impl_->closed = true;
    if (std::getenv("BM_WINDOW_STATS")) {
        const WindowStats& s = impl_->stats;
        std::fprintf(stderr,
                     "window: %llu shown %llu presented %llu unchanged %llu dropped, %llu sleeps "
                     "%.3f s, audio "
                     "%llu frames %llu underruns\n",
                     (unsigned long long)s.framesShown, (unsigned long long)s.framesPresented,
                     (unsigned long long)s.framesUnchanged, (unsigned long long)s.framesDropped,
                     (unsigned long long)impl_->sleeps, double(impl_->sleptNs) / 1e9,
                     (unsigned long long)s.audioFramesQueued, (unsigned long long)s.underruns);
        uint64_t presents = s.framesPresented + s.framesUnchanged;
        std::fprintf(stderr, "window: frames late by %.2f ms on average, %.2f ms at most\n",
                     presents ? double(s.sumLatenessNs) / double(presents) / 1e6 : 0.0,
                     double(s.maxLatenessNs) / 1e6);
        if (impl_->audioClockSeen) {
            const auto& a = impl_->firstAudioClock;
            const auto& b = impl_->lastAudioClock;
            double audio = double(b.ns - a.ns) / 1e9;
            double real = std::chrono::duration<double>(b.real - a.real).count();
            std::fprintf(stderr,
                         "window: audio clock %.3f s over %.3f s of wall clock (%+.1f ms)\n", audio,
                         real, (audio - real) * 1e3);
        }
    }
    impl_->closeAudio();
    impl_->destroyWindow();
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_Quit();
}

bool WindowHost::wantsAudio() const {
    return impl_->device != 0;
}

void WindowHost::timeAdvanced(uint64_t now) {
    Impl& w = *impl_;
    if (now < w.nextPaceNs)
        return;
    w.nextPaceNs = now + kPaceStepNs;
    for (;;) {
        if (!w.pumpEvents()) {
            closedByUser_ = true;
            throw platform::ProgramExit{0};
        }
        if (interruptStatus())
            return;  // the interrupt observer ends the show
        uint64_t at = w.clock(now);
        w.presentDue(at);
        if (now <= at + kLeadNs)
            return;
        uint64_t wake = now - kLeadNs;
        if (!w.pending.empty())
            wake = std::min(wake, w.pending.front()->timeNs);
        w.sleepNs(wake > at ? wake - at : 0);
    }
}

void WindowHost::frameShown(const platform::FrameView& frame) {
    Impl& w = *impl_;
    ++w.stats.framesShown;
    std::unique_ptr<PendingFrame> copy;
    if (!w.spare.empty()) {
        copy = std::move(w.spare.back());
        w.spare.pop_back();
    } else {
        copy = std::make_unique<PendingFrame>();
    }
    copy->timeNs = frame.timeNs;
    std::memcpy(copy->vram.data(), frame.vram, 64000);
    std::memcpy(copy->dac.data(), frame.dac, 768);
    w.pending.push_back(std::move(copy));
}

void WindowHost::modeChanged(int mode, uint64_t now) {
    Impl& w = *impl_;
    if (mode == platform::kModeGraphics) {
        if (!w.window && !w.createWindow(&failure_)) {
            w.destroyWindow();
            throw platform::ProgramExit{2};
        }
        return;
    }
    // Back to text mode: let the last frames have their time on screen, then close.
    while (!w.pending.empty()) {
        uint64_t last = w.pending.back()->timeNs;
        uint64_t at = w.clock(now);
        if (at >= last || interruptStatus())
            break;
        if (!w.pumpEvents())
            break;
        w.presentDue(at);
        w.sleepNs(last - at);
    }
    w.presentDue(now);
    w.pending.clear();
    w.lastPresented.reset();
    w.destroyWindow();
}

void WindowHost::audio(const float* stereo, size_t frames) {
    impl_->queueAudio(stereo, frames, platform::machine().now());
}

}  // namespace host
