#include "host/window/window.h"

#include <SDL.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/screen_sizes.h"
#include "host/capture/png.h"
#include "host/capture/scanout.h"
#include "host/capture/screenshot_name.h"
#include "host/capture/wav.h"
#include "host/input/keys.h"
#include "host/interrupt.h"
#include "host/osd/osd.h"
#include "host/osd/volume.h"
#include "host/part_titles.h"
#include "host/playback/player_actions.h"
#include "host/transport/frame_queue.h"
#include "host/transport/media_clock.h"
#include "host/window/key_names.h"
#include "host/window/osd_layer.h"
#include "host/window/part_probe.h"
#include "host/window/x11_display.h"
#include "platform/dos.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"
#include "platform/vga.h"
#include "show/show.h"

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
// How often the window looks at its events while paused (and reports that it is paused).
constexpr int kPausedTickMs = 100;
// How often the on-screen display is looked at while playing (while paused: when it changes),
// and how often the figures of its info block are taken anew.
constexpr auto kOsdInterval = std::chrono::milliseconds(10);
constexpr auto kOsdFiguresInterval = std::chrono::milliseconds(500);
// How often the title is brought up to date.
constexpr auto kTitleInterval = std::chrono::milliseconds(100);
// How often window events are read.
constexpr auto kEventInterval = std::chrono::milliseconds(10);
constexpr int kDefaultScale = 3;
// The screen as a 4:3 monitor showed it: its width by three quarters of it (pixels 1 : 1.2).
constexpr int kShownHeight = kScreenWidth * 3 / 4;
// How many frames may wait for their time (the lead holds about six).
constexpr size_t kQueuedFrames = 16;
constexpr size_t kAudioFrameBytes = sizeof(float) * 2;

uint64_t framesToNs(uint64_t frames) {
    return frames * 1'000'000'000ull / kAudioRate;
}
uint64_t nsToFrames(uint64_t ns) {
    return ns * kAudioRate / 1'000'000'000ull;
}

// The window whose display connection is watched (one at a time: Xlib's handler is the
// process's).
WindowHost* watchedWindow = nullptr;

// The socket of the watched window's display connection (-1 when there is none), and whether
// the watchdog broke it because the host was stuck in a call the display server never answered.
std::atomic<int> displaySocket{-1};
std::atomic<bool> displayBroken{false};

// Called by the interrupt's watchdog (on its own thread) when a signal was not acted on in
// time: a call blocked on a display server that does not answer (stopped, frozen) fails, and
// the broken connection ends the run as a lost display does, with the outputs finished.
void breakDisplayConnection() {
    const int socket = displaySocket.load();
    if (socket < 0)
        return;
    displayBroken = true;
    shutdown(socket, SHUT_RDWR);
}

}  // namespace

// Each direction is enlarged by the smallest whole factor that reaches the picture's size, so
// the linear filter only ever shrinks and the texture is no larger than that needs.
UpscaleFactors upscaleFactors(int pictureWidth, int pictureHeight) {
    UpscaleFactors k;
    k.x = std::clamp((pictureWidth + kScreenWidth - 1) / kScreenWidth, 1, kMaxUpscale);
    k.y = std::clamp((pictureHeight + kScreenHeight - 1) / kScreenHeight, 1, kMaxUpscale);
    return k;
}

struct WindowHost::Impl {
    Options options;
    WindowStats stats;
    bool closed = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frameTexture = nullptr;     // 320 x 200, streaming
    SDL_Texture* upscaledTexture = nullptr;  // 320k x 200k, render target
    int upscaleX = 0, upscaleY = 0;
    bool fullscreen = false;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kFramePixels);

    FrameQueue frames{kQueuedFrames};  // waiting for their time, and the one on screen
    // The picture on screen is from before a replay: the next frame is drawn even when the scan-out
    // found it equal to the (unseen) frame before it.
    bool pictureStale = false;

    // Audio.
    SDL_AudioDeviceID device = 0;
    uint64_t audioBaseNs = 0;  // virtual time of the first frame queued since the base
    uint64_t audioFramesSinceBase = 0;
    MediaClock media;  // the audio device while the music flows, the wall clock otherwise
    uint32_t lastQueuedBytes = 0;  // to see when the device takes the next block
    Clock::time_point lastQueueChange;
    std::vector<float> audioBuffer;

    uint64_t nextPaceNs = 0;
    // The audio clock against the wall clock, first and last reading (for the drift figure).
    struct ClockReading {
        uint64_t ns = 0;
        Clock::time_point real;
    };
    bool audioClockSeen = false;
    ClockReading firstAudioClock, lastAudioClock;
    Clock::time_point nextEvents = Clock::now();
    bool keyRepeating = false;  // the last key went down again by the keyboard's repeat

    // The player's state is the transport's; the window carries out what it decides.
    Transport* transport = nullptr;
    std::string screenshotDir = ".";
    uint64_t pausedClock = 0;  // the clock when the sound stopped for a pause
    Volume volume;
    uint64_t lastNow = 0;
    std::string title;
    Clock::time_point nextTitle = Clock::now();
    std::FILE* events = nullptr;

    // The on-screen display: drawn into a texture of the picture's size, blended over the
    // picture when presenting (never into a frame the outputs see).
    Osd osd;
    OsdLayer osdLayer;
    // The bands of the texture that hold something: only they are blended over the picture
    // (a renderer without a graphics card blends every pixel it is given).
    Clock::time_point nextOsd = Clock::now();
    RateMeter presentRate;
    OsdFigures figures;
    Clock::time_point nextFigures = Clock::now();
    // The whole show's parts for the display's bar, learnt beside the show.
    PartProbe partProbe;

    // The display went away: the host finishes the outputs, and SDL is not called again.
    bool displayLost = false;
    bool watchingX11 = false;  // a broken X connection comes to loseDisplay
    std::function<int()> finishAfterDisplayLost;
    std::thread::id mainThread;

    void report(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!events)
            return;
        va_list args;
        va_start(args, format);
        std::vfprintf(events, format, args);
        va_end(args);
        std::fputc('\n', events);
        std::fflush(events);
    }

    // The connection to the display broke (called from Xlib's handler, which must not return):
    // the outputs are finished where the show stands and the process ends.
    [[noreturn]] void loseDisplay() {
        static std::atomic<bool> ending{false};
        // Once (finishing the outputs does not touch the display, but a second break must not
        // finish them twice).
        if (ending.exchange(true))
            _exit(kStatusDisplayLost);
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "bmdemo: the display%s%s %s; the outputs are finished as they stood\n",
                     name && *name ? " " : "", printable(name ? name : "").c_str(),
                     displayBroken ? "does not answer" : "went away");
        // The connection is gone: nothing is left to break, and the host now acts on any signal.
        setInterruptBreaker(nullptr);
        displaySocket = -1;
        watchBlockingCalls(false);
        if (interruptStatus() != 0)
            acknowledgeInterrupt();
        // Only the thread that runs the show calls SDL's video; on any other the show's state
        // cannot be touched.
        if (std::this_thread::get_id() != mainThread)
            _exit(kStatusDisplayLost);
        displayLost = true;
        report("display lost t=%llu", (unsigned long long)lastNow);
        const int status = finishAfterDisplayLost ? finishAfterDisplayLost() : kStatusDisplayLost;
        if (events) {
            std::fclose(events);
            events = nullptr;
        }
        _exit(status);
    }

    static uint64_t realNs(Clock::time_point t) {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    }

    void anchorWall(uint64_t ns) { media.anchor(ns, realNs(Clock::now())); }

    // The real clock on the virtual time line: what is being heard and seen now.
    uint64_t clock(uint64_t now) {
        const Clock::time_point realNow = Clock::now();
        MediaClock::Audio reading;
        const MediaClock::Audio* audio = nullptr;
        if (device && media.audioFlowing()) {
            const uint32_t queued = SDL_GetQueuedAudioSize(device);
            if (queued != lastQueuedBytes) {
                lastQueuedBytes = queued;
                lastQueueChange = realNow;
            }
            reading.pushed = double(audioFramesSinceBase);
            reading.played = double(audioFramesSinceBase - queued / kAudioFrameBytes);
            // The queue shrinks a device block at a time; between blocks the wall clock fills
            // in, up to one block.
            const uint64_t since = uint64_t(
                std::chrono::duration_cast<std::chrono::nanoseconds>(realNow - lastQueueChange)
                    .count());
            reading.fillNs = std::min(since, framesToNs(kAudioDeviceFrames));
            audio = &reading;
        }
        const uint64_t at = media.at(now, realNs(realNow), audio);
        if (media.ranDry()) {
            ++stats.underruns;  // the queue ran dry
        } else if (audio) {
            if (!audioClockSeen) {
                audioClockSeen = true;
                firstAudioClock = {at, realNow};
            }
            lastAudioClock = {at, realNow};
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
                while (scale > 1 && (kScreenWidth * scale > mode.w * 9 / 10 ||
                                     kShownHeight * scale > mode.h * 9 / 10)) {
                    --scale;
                }
            }
        }
        // Made hidden, so that it can be full screen before it is first shown.
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
        window = SDL_CreateWindow("bmdemo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  kScreenWidth * scale, kShownHeight * scale, flags);
        if (!window) {
            *error = std::string("cannot open the window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window, kScreenWidth, kShownHeight);
        if (watchingX11) {
            // From here a signal still ends the run when the display server stops answering.
            displaySocket = x11ConnectionSocket(window);
            setInterruptBreaker(breakDisplayConnection);
        }
        if (fullscreen)
            setFullscreen(true);
        SDL_ShowWindow(window);
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
        if (!renderer) {
            *error = std::string("cannot draw into the window: ") + SDL_GetError();
            return false;
        }
        frameTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
        if (!frameTexture) {
            *error = std::string("cannot create the frame texture: ") + SDL_GetError();
            return false;
        }
        SDL_SetTextureScaleMode(frameTexture, SDL_ScaleModeNearest);
        SDL_ShowCursor(SDL_DISABLE);
        SDL_StartTextInput();  // the character keys act by what they type (see handleKey)
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        return true;
    }

    void destroyWindow() {
        osdLayer.release();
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
        upscaleX = upscaleY = 0;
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

    bool prepareUpscale(const SDL_Rect& rect) {
        const UpscaleFactors k = upscaleFactors(rect.w, rect.h);
        if (k.x == upscaleX && k.y == upscaleY && upscaledTexture)
            return true;
        if (upscaledTexture)
            SDL_DestroyTexture(upscaledTexture);
        upscaledTexture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                              kScreenWidth * k.x, kScreenHeight * k.y);
        if (!upscaledTexture)
            return false;
        SDL_SetTextureScaleMode(upscaledTexture, SDL_ScaleModeLinear);
        upscaleX = k.x;
        upscaleY = k.y;
        return true;
    }

    void draw(const QueuedFrame& frame) {
        if (!renderer)
            return;
        scanOutXrgb(frame.vram.data(), frame.dac.data(), pixels.data());
        SDL_UpdateTexture(frameTexture, nullptr, pixels.data(), kScreenWidth * 4);
        pictureStale = false;
        SDL_Rect rect = pictureRect();
        if (prepareUpscale(rect)) {
            SDL_SetRenderTarget(renderer, upscaledTexture);
            SDL_RenderCopy(renderer, frameTexture, nullptr, nullptr);
            SDL_SetRenderTarget(renderer, nullptr);
        }
        updateOsd(true);
        compose();
    }

    // The picture on screen (the frame's texture as it stands) with the display over it.
    void compose() {
        if (!renderer)
            return;
        SDL_Rect rect = pictureRect();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (frames.shown())
            SDL_RenderCopy(renderer, upscaledTexture ? upscaledTexture : frameTexture, nullptr,
                           &rect);
        osdLayer.draw(renderer, rect);
        SDL_RenderPresent(renderer);
    }

    // ---- The on-screen display ----

    static uint64_t realNsNow() { return realNs(Clock::now()); }

    // The host's figures for the info block, taken anew now and then so that they can be read.
    const OsdFigures& osdFigures() {
        const Clock::time_point realNow = Clock::now();
        if (realNow >= nextFigures) {
            nextFigures = realNow + kOsdFiguresInterval;
            figures.framesPerSecond = presentRate.perSecond(realNs(realNow));
            figures.framesDropped = stats.framesDropped;
            figures.audio = device != 0;
            if (device) {
                // What waits in the queue, and the device's own block.
                const uint64_t queued = SDL_GetQueuedAudioSize(device) / kAudioFrameBytes;
                figures.audioLatencyMs = double(framesToNs(queued + kAudioDeviceFrames)) / 1e6;
            }
        }
        return figures;
    }

    // Draws the display anew into its texture when what it shows has changed (or the picture's
    // size did); true when it did, and the window then needs composing. Unless `now`, it looks
    // at most every kOsdInterval.
    bool updateOsd(bool now = false) {
        if (!renderer || !transport)
            return false;
        const Clock::time_point realNow = Clock::now();
        if (!now && realNow < nextOsd)
            return false;
        nextOsd = realNow + kOsdInterval;
        const OsdView view = osd.view(realNs(realNow));
        const OsdScene scene =
            view.info ? composeOsd(view, osdPlaceOf(*transport), osdFigures(), keyHelp())
                      : composeOsd(view, osdPlaceOf(*transport), figures, keyHelp());
        const SDL_Rect rect = pictureRect();
        const bool wasTransient =
            osdLayer.scene().positionAlpha > 0 || osdLayer.scene().volumeAlpha > 0;
        if (!osdLayer.show(renderer, scene, rect.w, rect.h))
            return false;
        if (wasTransient && scene.positionAlpha == 0 && scene.volumeAlpha == 0)
            report("osd faded t=%llu", (unsigned long long)lastNow);
        return true;
    }

    void redraw() {
        if (const QueuedFrame* shown = frames.shown())
            draw(*shown);
    }

    // The display changed by itself or by a key: the window shows it now.
    void refreshOsd() {
        if (updateOsd(true))
            compose();
    }

    // Draws the latest frame whose time has come; frames overtaken by it are dropped.
    void presentDue(uint64_t at) {
        const bool onScreen = frames.shown() != nullptr;
        const FrameQueue::Due due = frames.takeDue(at);
        if (!due.frame)
            return;
        stats.framesDropped += due.overtaken;
        const QueuedFrame& frame = *due.frame;
        transport->presented(frame.timeNs);
        presentRate.tick(realNsNow());
        // A frame identical to the one on screen needs no drawing (runs of identical frames
        // are common: pictures held, waits for cues).
        if (onScreen && !due.changed && !pictureStale) {
            ++stats.framesUnchanged;
        } else {
            draw(frame);
            ++stats.framesPresented;
        }
        report("present frame=%llu t=%llu", (unsigned long long)frame.number,
               (unsigned long long)frame.timeNs);
        stats.maxLatenessNs = std::max(stats.maxLatenessNs, at - frame.timeNs);
        stats.sumLatenessNs += at - frame.timeNs;
    }

    // Full screen on or off. Where it cannot happen (X without a window manager), the window
    // stays as it is: SDL would take the request as done and draw for the screen's size into the
    // unchanged window.
    void setFullscreen(bool on) {
        if (on && !fullscreenPossible(window)) {
            std::fprintf(stderr,
                         "bmdemo: full screen needs a window manager; the window stays as it is\n");
            report("fullscreen unavailable t=%llu", (unsigned long long)lastNow);
            fullscreen = false;
            return;
        }
        fullscreen = on;
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        report("fullscreen %s t=%llu", on ? "on" : "off", (unsigned long long)lastNow);
    }

    void toggleFullscreen() {
        if (!window) {
            fullscreen = !fullscreen;
            return;
        }
        setFullscreen(!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP));
        redraw();
    }

    // Handles window events (at most every kEventInterval unless `now`); returns false when
    // the user closed the window or asked to quit. The seek keys among the events read count on
    // from one another; the last one's seek is then asked for (the show is unwound for it: see
    // platform::ProgramExit).
    bool pumpEvents(bool now = false) {
        Clock::time_point realNow = Clock::now();
        if (!now && realNow < nextEvents)
            return true;
        nextEvents = realNow + kEventInterval;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    report("quit t=%llu", (unsigned long long)lastNow);
                    transport->command({TransportCommand::Kind::Quit});
                    return false;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                        report("quit t=%llu", (unsigned long long)lastNow);
                        transport->command({TransportCommand::Kind::Quit});
                        return false;
                    }
                    if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        redraw();
                    }
                    break;
                case SDL_KEYDOWN:
                    // Keys never reach the show: they are the host's.
                    if (!handleKey(event.key))
                        return false;
                    break;
                case SDL_TEXTINPUT:
                    if (!handleText(event.text))
                        return false;
                    break;
                default:
                    break;
            }
        }
        if (std::optional<std::vector<PartSpan>> parts = partProbe.poll())
            transport->knowParts(*parts);
        if (transport->pendingSeek())
            throw platform::ProgramExit{0, true};  // the run loop replays up to the target
        return true;
    }

    // A named key (an arrow, Space, Enter, a function key) acts as it goes down; a character key
    // acts by the character it types, which SDL's text input gives right after, so that the
    // keyboard's layout decides which key is "?" or ".".
    bool handleKey(const SDL_KeyboardEvent& key) {
        keyRepeating = key.repeat != 0;
        const std::string name = keyNameOf(key.keysym);
        if (name.empty())
            return true;
        return handlePress(name, key.keysym.mod, keyRepeating);
    }
    bool handleText(const SDL_TextInputEvent& text) {
        const std::string name = keyNameOfText(text.text);
        if (name.empty())
            return true;
        return handlePress(name, SDL_GetModState(), keyRepeating);
    }

    // One key press, through the keys' table shared with the page; false for quit.
    bool handlePress(const std::string& name, uint16_t mod, bool repeat) {
        KeyPress press;
        press.key = name;
        press.shift = (mod & KMOD_SHIFT) != 0;
        press.alt = (mod & KMOD_ALT) != 0;
        press.ctrl = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
        press.repeat = repeat;
        const HostAction action = actionOfKey(press);
        const unsigned long long t = lastNow;
        const uint64_t realNow = realNsNow();
        using Kind = HostAction::Kind;
        if (applyPlayerAction(action, &volume, &osd, realNow)) {
            // The volume's and the display's own: the window's title and its event lines follow.
            if (action.kind == Kind::VolumeUp || action.kind == Kind::VolumeDown) {
                report("key volume %d t=%llu", volume.level(), t);
                updateTitle(true);
            } else if (action.kind == Kind::Mute) {
                report("key mute %s t=%llu", volume.muted() ? "on" : "off", t);
                updateTitle(true);
            } else if (action.kind == Kind::ToggleOsd) {
                report("key osd %s t=%llu", osd.alwaysOn() ? "on" : "off", t);
            } else if (action.kind == Kind::ToggleInfo) {
                nextFigures = Clock::now();
                report("key info t=%llu", t);
            } else {
                report("key help t=%llu", t);
            }
            refreshOsd();
            return true;
        }
        switch (action.kind) {
            case Kind::Quit:
                report("key quit t=%llu", t);
                transport->command({TransportCommand::Kind::Quit});
                return false;
            case Kind::Transport:
                carryOut(transport->command(action.command));
                break;
            case Kind::Screenshot:
                screenshot();
                break;
            case Kind::Fullscreen:
                toggleFullscreen();
                break;
            default:
                break;
        }
        refreshOsd();
        return true;
    }

    // What a command decided, as the window's picture and sound.
    void carryOut(const TransportDecision& d) {
        const uint64_t realNow = realNsNow();
        if (d.paused) {
            osd.pause(realNow);
            soundPaused();
        }
        if (d.resumed) {
            osd.resume(realNow);
            soundResumed(d.resumeFromPicture);
        }
        if (d.seek)
            osd.seek(realNow);
        if (d.stepNow && !frames.empty())
            presentStep();  // one is waiting; else the machine runs on to its next frame
        if (d.seek && d.seek->kind == SeekTarget::Kind::Time) {
            report("key seek time=%llu from=%llu", (unsigned long long)d.seek->ns,
                   (unsigned long long)d.fromNs);
        } else if (d.seek) {
            report("key seek part=%d name=%s from=%llu", d.seek->part,
                   showPartName(size_t(d.seek->part)), (unsigned long long)d.fromNs);
        }
    }

    void soundPaused() {
        pausedClock = clock(lastNow);
        if (device)
            SDL_PauseAudioDevice(device, 1);
        report("key pause t=%llu frame=%llu", (unsigned long long)lastNow,
               (unsigned long long)(frames.shown() ? frames.shown()->number : 0));
        updateTitle(true);
    }

    void soundResumed(bool fromPicture) {
        if (fromPicture) {
            // The picture moved on without the sound: start the sound again from the picture's
            // time.
            if (device) {
                SDL_ClearQueuedAudio(device);
                media.audioStops();
            }
            anchorWall(transport->showTime());
        } else {
            anchorWall(pausedClock);
        }
        if (device) {
            lastQueueChange = Clock::now();
            SDL_PauseAudioDevice(device, 0);
        }
        nextPaceNs = 0;
        report("key resume t=%llu", (unsigned long long)lastNow);
        updateTitle(true);
    }

    // Shows the next frame while paused, as the transport asked.
    void presentStep() {
        const QueuedFrame& next = frames.takeFront();
        draw(next);
        ++stats.framesPresented;
        transport->stepShown(next.timeNs);
        report("step frame=%llu t=%llu", (unsigned long long)next.number,
               (unsigned long long)next.timeNs);
        updateTitle(true);
    }

    void screenshot() {
        const QueuedFrame* shown = frames.shown();
        if (!shown) {
            std::fprintf(stderr, "bmdemo: no picture to save yet\n");
            return;
        }
        std::vector<uint8_t> rgb(kFrameRgbBytes);
        scanOutRgb(shown->vram.data(), shown->dac.data(), rgb.data());
        std::vector<uint8_t> scaled(size_t(kShotWidth) * kShotHeight * 3);
        scaleTo43(rgb.data(), scaled.data(), kShotWidth, kShotHeight);
        // Named by the show time and the frame; a file of an earlier run is never replaced.
        std::string path, error;
        const auto png = [&](std::FILE* file, const std::string& name, std::string* reason) {
            return writePngRgb(file, name, scaled.data(), kShotWidth, kShotHeight, reason);
        };
        if (saveScreenshot(screenshotDir, shown->timeNs, shown->number, png, &path, &error)) {
            std::fprintf(stderr, "bmdemo: screenshot %s\n", printable(path).c_str());
            report("screenshot %s", path.c_str());
        } else {
            std::fprintf(stderr, "bmdemo: cannot save the screenshot: %s\n",
                         printable(error).c_str());
        }
    }

    static constexpr int kShotWidth = 960;
    static constexpr int kShotHeight = 720;

    void updateTitle(bool force = false) {
        if (!window)
            return;
        Clock::time_point realNow = Clock::now();
        if (!force && realNow < nextTitle)
            return;
        nextTitle = realNow + kTitleInterval;
        const std::string text = showTitleLine(transport->position().part, transport->showTime(),
                                               transport->paused(), volume.muted());
        if (title != text) {
            title = text;
            SDL_SetWindowTitle(window, text.c_str());
        }
    }

    // ---- Audio ----

    // Looking for a device, the sound libraries (SDL, ALSA under it) write lines of their own to
    // standard error, a screenful when there is no sound card. Unless BMDEMO_DEBUG_AUDIO is set
    // (to anything but 0) they go to /dev/null while the device is opened, and a device that
    // cannot be opened is one line of ours; the show then plays silently.
    bool openAudio() {
        const char* debugAudio = std::getenv("BMDEMO_DEBUG_AUDIO");
        const bool quiet = !debugAudio || !*debugAudio || std::strcmp(debugAudio, "0") == 0;
        int savedStderr = -1;
        if (quiet) {
            std::fflush(stderr);
            savedStderr = dup(STDERR_FILENO);
            if (std::FILE* null = std::fopen("/dev/null", "w")) {
                dup2(fileno(null), STDERR_FILENO);
                std::fclose(null);
            }
        }
        std::string reason;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            reason = SDL_GetError();
        } else {
            SDL_AudioSpec want{}, have{};
            want.freq = kAudioRate;
            want.format = AUDIO_F32SYS;
            want.channels = 2;
            want.samples = kAudioDeviceFrames;
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (!device) {
                reason = SDL_GetError();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
        }
        if (savedStderr >= 0) {
            dup2(savedStderr, STDERR_FILENO);
            ::close(savedStderr);
        }
        if (!device) {
            std::fprintf(stderr, "bmdemo: sound device unavailable, playing silently\n");
            if (!quiet)
                std::fprintf(stderr, "bmdemo: %s\n", reason.c_str());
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
        std::vector<float> silence(size_t(std::min<uint64_t>(frames, kAudioRate)) * 2, 0.0f);
        while (frames > 0) {
            uint64_t n = std::min<uint64_t>(frames, silence.size() / 2);
            SDL_QueueAudio(device, silence.data(), uint32_t(n * kAudioFrameBytes));
            audioFramesSinceBase += n;
            frames -= n;
        }
    }

    // A chunk whose first sample plays at virtual time `chunkStart`.
    void queueAudio(const float* stereo, size_t frames, uint64_t chunkStart) {
        if (!device || frames == 0)
            return;
        const uint64_t now = platform::machine().now();
        size_t skip = 0;
        if (!media.audioFlowing() || SDL_GetQueuedAudioSize(device) == 0) {
            // The queue is empty: the chunk starts playing about now. Line it up with what is
            // on screen, with silence before it or by leaving out what is already late.
            uint64_t at = clock(now);
            media.audioStarts(at, 0);
            audioBaseNs = at;
            audioFramesSinceBase = 0;
            lastQueuedBytes = 0;
            lastQueueChange = Clock::now();
            if (chunkStart > at) {
                queueSilence(nsToFrames(chunkStart - at));
            } else {
                skip = std::min<size_t>(frames, size_t(nsToFrames(at - chunkStart)));
            }
        } else {
            // A chunk that starts well after the queued audio ends follows a pause.
            uint64_t queuedEnd = audioBaseNs + framesToNs(audioFramesSinceBase);
            if (chunkStart > queuedEnd + kAudioGapNs)
                queueSilence(nsToFrames(chunkStart - queuedEnd));
        }
        const size_t n = frames - skip;
        if (n == 0)
            return;
        audioBuffer.resize(n * 2);
        const float gain = volume.gain();
        for (size_t i = 0; i < n * 2; ++i) {
            audioBuffer[i] = std::clamp(stereo[skip * 2 + i] * gain, -1.0f, 1.0f);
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
    impl_->volume.set(options.volume);
    if (const char* name = std::getenv("BM_WINDOW_EVENTS"); name && *name) {
        // Relative to where the program was started, like every output.
        std::string path = name[0] == '/' ? name : impl_->screenshotDir + "/" + name;
        impl_->events = std::fopen(path.c_str(), "w");
        if (!impl_->events) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    // Before the display library starts any thread; without a display it is stopped again.
    if (const platform::Profile* profile = platform::findProfile(options.machine))
        impl_->partProbe.start(*profile, options.setupKeys);
    // The host handles Ctrl+C itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // Wayland finds its display's socket in XDG_RUNTIME_DIR (unless WAYLAND_DISPLAY is a full
    // path or a socket is handed over). Without it SDL's try of Wayland can only fail, and the
    // Wayland library says so on standard error before the host's own line: only X11 is tried.
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return !value || !*value;
    };
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (unset("SDL_VIDEODRIVER") && unset("XDG_RUNTIME_DIR") && unset("WAYLAND_SOCKET") &&
        !(wayland && wayland[0] == '/'))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *error = std::string("no display: ") + SDL_GetError() +
                 "; use --headless to run without a window";
        impl_->partProbe.stop();
        return false;
    }
    // SDL falls back to drivers that show nothing when no real display answers.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        *error = std::string("no display: SDL found only its '") + (driver ? driver : "none") +
                 "' video driver; use --headless to run without a window";
        SDL_Quit();
        impl_->partProbe.stop();
        return false;
    }
    // Xlib's own handler for a broken connection calls exit() from inside the show; the host's
    // ends the run with its outputs finished.
    impl_->mainThread = std::this_thread::get_id();
    watchedWindow = this;
    impl_->watchingX11 = watchX11Connection([] { watchedWindow->impl_->loseDisplay(); });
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
    if (!impl_->displayLost) {
        // Taking the window down waits for the display server: one that does not answer must
        // not keep a signal from ending the run (see breakDisplayConnection).
        watchBlockingCalls(true);
        impl_->closeAudio();
        impl_->destroyWindow();
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_Quit();
        setInterruptBreaker(nullptr);
        displaySocket = -1;
        if (watchedWindow == this) {
            unwatchX11Connection();
            watchedWindow = nullptr;
        }
        watchBlockingCalls(false);
    }
    if (impl_->events) {
        impl_->report("closed");
        std::fclose(impl_->events);
        impl_->events = nullptr;
    }
}

void WindowHost::drive(Transport* transport) {
    impl_->transport = transport;
}

void WindowHost::setScreenshotDir(const std::string& dir) {
    impl_->screenshotDir = dir.empty() ? "." : dir;
}

void WindowHost::onDisplayLost(std::function<int()> finish) {
    impl_->finishAfterDisplayLost = std::move(finish);
}

void WindowHost::replayStarted() {
    Impl& w = *impl_;
    w.frames.clear();
    w.pictureStale = true;
    if (w.device) {
        SDL_ClearQueuedAudio(w.device);
        w.media.audioStops();
    }
}

void WindowHost::replayReached(uint64_t now) {
    Impl& w = *impl_;
    w.lastNow = now;
    w.anchorWall(now);
    w.nextPaceNs = 0;
    w.osd.seek(Impl::realNsNow());
    w.report("live t=%llu", (unsigned long long)now);
}

bool WindowHost::wantsAudio() const {
    return impl_->device != 0 && !impl_->transport->replaying();
}

void WindowHost::frame(const platform::Frame& frame) {
    pace(frame.timeNs);
    if (frame.graphics)
        frameShown(frame);
}

void WindowHost::event(const platform::ShowEvent& event) {
    if (event.kind == platform::ShowEvent::Kind::Mode)
        modeChanged(event.value, event.t);
}

void WindowHost::pace(uint64_t now) {
    Impl& w = *impl_;
    w.lastNow = now;
    Transport& transport = *w.transport;
    transport.advanced(now);
    if (transport.replaying()) {
        // The keys are read during a replay too: a seek replaces the one under way, and
        // quitting or closing the window ends the program at once.
        if (!w.pumpEvents()) {
            closedByUser_ = true;
            throw platform::ProgramExit{0};
        }
        return;
    }
    if (now < w.nextPaceNs)
        return;
    w.nextPaceNs = now + kPaceStepNs;
    for (;;) {
        if (!w.pumpEvents(transport.paused() && !transport.stepWanted())) {
            closedByUser_ = true;
            throw platform::ProgramExit{0};
        }
        if (interruptStatus())
            return;  // the interrupt sink ends the show
        if (transport.paused()) {
            if (transport.stepWanted()) {
                w.nextPaceNs = 0;
                return;  // the machine runs on to its next frame
            }
            // Virtual time stands still: wait for the next event, saying so now and then; the
            // display is drawn when it changes (a fade), without spinning.
            w.updateTitle();
            w.refreshOsd();
            w.report("paused t=%llu", (unsigned long long)now);
            SDL_WaitEventTimeout(nullptr, w.osd.waitMs(w.realNsNow(), kPausedTickMs));
            continue;
        }
        uint64_t at = w.clock(now);
        w.presentDue(at);
        if (w.updateOsd())
            w.compose();
        w.updateTitle();
        if (now <= at + kLeadNs)
            return;
        uint64_t wake = now - kLeadNs;
        if (!w.frames.empty())
            wake = std::min(wake, w.frames.front().timeNs);
        w.sleepNs(wake > at ? wake - at : 0);
    }
}

void WindowHost::frameShown(const platform::Frame& frame) {
    Impl& w = *impl_;
    if (w.transport->replaying())
        return;
    ++w.stats.framesShown;
    if (w.frames.push(frame))
        ++w.stats.framesDropped;
    if (w.transport->paused() && w.transport->stepWanted())
        w.presentStep();
}

void WindowHost::modeChanged(int mode, uint64_t now) {
    Impl& w = *impl_;
    if (mode == platform::kModeGraphics) {
        if (!w.window && !w.createWindow(&failure_)) {
            w.destroyWindow();
            throw platform::ProgramExit{2};
        }
        w.report("window t=%llu", (unsigned long long)now);
        return;
    }
    // Back to text mode: let the last frames have their time on screen, then close.
    while (!w.frames.empty()) {
        uint64_t last = w.frames.back().timeNs;
        uint64_t at = w.clock(now);
        if (at >= last || interruptStatus())
            break;
        if (!w.pumpEvents())
            break;
        w.presentDue(at);
        w.sleepNs(last - at);
    }
    w.presentDue(now);
    w.frames.clear();
    w.frames.forgetShown();
    w.transport->pictureCleared();
    w.destroyWindow();
}

void WindowHost::audio(uint64_t t, const float* stereo, size_t frames) {
    impl_->queueAudio(stereo, frames, t);
}

}  // namespace host
