#include "host/window/window.h"

#include <SDL.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "base/screen_sizes.h"
#include "host/capture/png.h"
#include "host/capture/scanout.h"
#include "host/capture/screenshot_name.h"
#include "host/interrupt.h"
#include "host/window/key_names.h"
#include "host/window/osd_layer.h"
#include "host/window/part_probe.h"
#include "host/window/sdl_audio.h"
#include "host/window/x11_display.h"
#include "platform/machine.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxUpscale = 8;
constexpr int kDefaultScale = 3;
// The screen as a 4:3 monitor showed it: its width by three quarters of it (pixels 1 : 1.2).
constexpr int kShownHeight = kScreenWidth * 3 / 4;
constexpr int kShotWidth = 960;
constexpr int kShotHeight = 720;

uint64_t nowNs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// The window whose display connection is watched (one at a time: Xlib's handler is the
// process's).
WindowBackend* watchedWindow = nullptr;
void (*loseWatchedDisplay)(WindowBackend*) = nullptr;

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

std::string windowEventLogPath(const std::string& startDir) {
    const char* name = std::getenv("BM_WINDOW_EVENTS");
    if (!name || !*name)
        return "";
    // Relative to where the program was started, like every output.
    return name[0] == '/' ? name : (startDir.empty() ? "." : startDir) + "/" + name;
}

struct WindowBackend::Impl {
    Options options;
    bool closed = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frameTexture = nullptr;     // 320 x 200, streaming
    SDL_Texture* upscaledTexture = nullptr;  // 320k x 200k, render target
    int upscaleX = 0, upscaleY = 0;
    bool framed = false;  // the frame texture holds a frame
    bool fullscreen = false;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kFramePixels);
    OsdScene scene;  // the display as the engine last gave it
    OsdLayer osdLayer;
    std::string title;
    std::string screenshotDir = ".";
    EventLog* log = nullptr;
    PartProbe partProbe;
    bool keyRepeating = false;  // the last key went down again by the keyboard's repeat

    SdlAudio audio;
    // The window was exposed since it opened, and the engine was told it is minimised or hidden.
    bool exposed = false;
    bool hiddenSaid = false;

    // The display went away: the host finishes the outputs, and SDL is not called again.
    bool displayLost = false;
    bool watchingX11 = false;  // a broken X connection comes to loseDisplay
    std::function<int()> finishAfterDisplayLost;
    std::thread::id mainThread;

    void line(const char* what) {
        if (log)
            log->line("%s t=%llu", what, (unsigned long long)log->now);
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
        line("display lost");
        const int status = finishAfterDisplayLost ? finishAfterDisplayLost() : kStatusDisplayLost;
        if (log)
            log->close();
        _exit(status);
    }

    // ---- The window ----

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
            line(setFullscreen(true) == Fullscreen::On ? "fullscreen on"
                                                       : "fullscreen unavailable");
        SDL_ShowWindow(window);
        // With the refresh known the renderer waits for it (the engine presents on it).
        Uint32 rendererFlags = SDL_RENDERER_TARGETTEXTURE;
        if (refreshHz() > 0)
            rendererFlags |= SDL_RENDERER_PRESENTVSYNC;
        renderer = SDL_CreateRenderer(window, -1, rendererFlags);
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
        SDL_StartTextInput();  // the character keys act by what they type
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
        framed = false;
        exposed = hiddenSaid = false;
        scene = OsdScene{};
        title.clear();
        SDL_ShowCursor(SDL_ENABLE);
    }

    // The refresh rate of the window's display (or BM_DISPLAY_REFRESH); 0 when not known.
    double refreshHz() const {
        if (const char* forced = std::getenv("BM_DISPLAY_REFRESH"); forced && *forced) {
            const double hz = std::strtod(forced, nullptr);
            return std::isfinite(hz) && hz > 0 && hz < 1000 ? hz : 0;
        }
        SDL_DisplayMode mode;
        const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0)
            return 0;
        return mode.refresh_rate > 0 ? double(mode.refresh_rate) : 0;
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

    // Enlarges the frame texture into the upscaled one, made anew when the picture's size asks
    // for other factors (or `always`).
    void upscale(const SDL_Rect& rect, bool always) {
        const UpscaleFactors k = upscaleFactors(rect.w, rect.h);
        const bool same = k.x == upscaleX && k.y == upscaleY && upscaledTexture;
        if (!same) {
            if (upscaledTexture)
                SDL_DestroyTexture(upscaledTexture);
            upscaledTexture =
                SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                  kScreenWidth * k.x, kScreenHeight * k.y);
            upscaleX = upscaledTexture ? k.x : 0;
            upscaleY = upscaledTexture ? k.y : 0;
            if (!upscaledTexture)
                return;
            SDL_SetTextureScaleMode(upscaledTexture, SDL_ScaleModeLinear);
        }
        if (!same || always) {
            SDL_SetRenderTarget(renderer, upscaledTexture);
            SDL_RenderCopy(renderer, frameTexture, nullptr, nullptr);
            SDL_SetRenderTarget(renderer, nullptr);
        }
    }

    // The picture as it stands with the display over it.
    void compose() {
        if (!renderer)
            return;
        const SDL_Rect rect = pictureRect();
        if (framed)
            upscale(rect, false);
        osdLayer.show(renderer, scene, rect.w, rect.h);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (framed)
            SDL_RenderCopy(renderer, upscaledTexture ? upscaledTexture : frameTexture, nullptr,
                           &rect);
        osdLayer.draw(renderer, rect);
        SDL_RenderPresent(renderer);
    }

    // Full screen on or off. Where it cannot happen (X without a window manager), the window
    // stays as it is: SDL would take the request as done and draw for the screen's size into the
    // unchanged window.
    Fullscreen setFullscreen(bool on) {
        if (on && !fullscreenPossible(window)) {
            std::fprintf(stderr,
                         "bmdemo: full screen needs a window manager; the window stays as it is\n");
            fullscreen = false;
            return Fullscreen::Unavailable;
        }
        fullscreen = on;
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return on ? Fullscreen::On : Fullscreen::Off;
    }
};

WindowBackend::WindowBackend() : impl_(std::make_unique<Impl>()) {}

WindowBackend::~WindowBackend() {
    close();
}

bool WindowBackend::open(const Options& options, std::string* error) {
    Impl& w = *impl_;
    w.options = options;
    w.fullscreen = options.fullscreen;
    // Before the display library starts any thread; without a display it is stopped again.
    if (const platform::Profile* profile = platform::findProfile(options.machine))
        w.partProbe.start(*profile, options.setupKeys);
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
        w.partProbe.stop();
        return false;
    }
    // SDL falls back to drivers that show nothing when no real display answers.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        *error = std::string("no display: SDL found only its '") + (driver ? driver : "none") +
                 "' video driver; use --headless to run without a window";
        SDL_Quit();
        w.partProbe.stop();
        return false;
    }
    // Xlib's own handler for a broken connection calls exit() from inside the show; the host's
    // ends the run with its outputs finished.
    w.mainThread = std::this_thread::get_id();
    watchedWindow = this;
    loseWatchedDisplay = [](WindowBackend* window) { window->impl_->loseDisplay(); };
    w.watchingX11 = watchX11Connection([] { loseWatchedDisplay(watchedWindow); });
    w.audio.open();
    return true;
}

void WindowBackend::close() {
    Impl& w = *impl_;
    if (w.closed)
        return;
    w.closed = true;
    if (w.displayLost)
        return;
    // Taking the window down waits for the display server: one that does not answer must not
    // keep a signal from ending the run (see breakDisplayConnection).
    watchBlockingCalls(true);
    w.audio.close();
    w.destroyWindow();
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

void WindowBackend::setScreenshotDir(const std::string& dir) {
    impl_->screenshotDir = dir.empty() ? "." : dir;
}

void WindowBackend::setEventLog(EventLog* log) {
    impl_->log = log;
}

void WindowBackend::onDisplayLost(std::function<int()> finish) {
    impl_->finishAfterDisplayLost = std::move(finish);
}

// ---- Time and input ----

uint64_t WindowBackend::realNs() {
    return nowNs();
}

void WindowBackend::waitUntil(uint64_t untilNs, bool wakeOnInput) {
    uint64_t now = nowNs();
    if (untilNs <= now)
        return;
    if (wakeOnInput && SDL_WasInit(SDL_INIT_VIDEO)) {
        // SDL waits in whole milliseconds; the rest is slept.
        const int ms = int(std::min<uint64_t>((untilNs - now) / 1'000'000, 1'000'000));
        if (ms > 0 && SDL_WaitEventTimeout(nullptr, ms))
            return;
        now = nowNs();
        if (untilNs <= now)
            return;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(untilNs - now));
}

bool WindowBackend::interrupted() {
    return interruptStatus() != 0;
}

bool WindowBackend::nextInput(PlaybackInput* input) {
    Impl& w = *impl_;
    using Kind = PlaybackInput::Kind;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        *input = PlaybackInput{};
        switch (event.type) {
            case SDL_QUIT:
                input->kind = Kind::Quit;
                return true;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        input->kind = Kind::Quit;
                        return true;
                    case SDL_WINDOWEVENT_EXPOSED:
                        w.exposed = true;
                        input->kind = Kind::Exposed;
                        return true;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        input->kind = Kind::Exposed;
                        return true;
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        // (Making the renderer hides and shows the window once: before it is
                        // first exposed, hiding is not the user's.)
                        if (w.hiddenSaid ||
                            (event.window.event == SDL_WINDOWEVENT_HIDDEN && !w.exposed))
                            break;
                        w.hiddenSaid = true;
                        input->kind = Kind::Hidden;
                        return true;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        if (!w.hiddenSaid)
                            break;
                        w.hiddenSaid = false;
                        input->kind = Kind::Shown;
                        return true;
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                        input->kind = Kind::DisplayChanged;
                        return true;
                    default:
                        break;
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                // The textures lost what they held: the frame is drawn into them again.
                if (w.framed) {
                    SDL_UpdateTexture(w.frameTexture, nullptr, w.pixels.data(), kScreenWidth * 4);
                    w.upscale(w.pictureRect(), true);
                }
                input->kind = Kind::Exposed;
                return true;
            case SDL_KEYDOWN: {
                // A named key (an arrow, Space, Enter, a function key) acts as it goes down; a
                // character key acts by the character it types, which the text input gives
                // right after.
                w.keyRepeating = event.key.repeat != 0;
                input->key = keyNameOf(event.key.keysym);
                if (input->key.empty())
                    break;
                const uint16_t mod = event.key.keysym.mod;
                input->shift = (mod & KMOD_SHIFT) != 0;
                input->alt = (mod & KMOD_ALT) != 0;
                input->ctrl = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
                input->repeat = w.keyRepeating;
                return true;
            }
            case SDL_TEXTINPUT: {
                input->key = keyNameOfText(event.text.text);
                if (input->key.empty())
                    break;
                const SDL_Keymod mod = SDL_GetModState();
                input->shift = (mod & KMOD_SHIFT) != 0;
                input->alt = (mod & KMOD_ALT) != 0;
                input->ctrl = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
                input->repeat = w.keyRepeating;
                return true;
            }
            default:
                break;
        }
    }
    return false;
}

bool WindowBackend::takeKnownParts(std::vector<PartSpan>* parts) {
    std::optional<std::vector<PartSpan>> known = impl_->partProbe.poll();
    if (!known)
        return false;
    *parts = std::move(*known);
    return true;
}

// ---- The picture ----

bool WindowBackend::openPicture(std::string* error) {
    Impl& w = *impl_;
    if (w.window)
        return true;
    if (!w.createWindow(error)) {
        w.destroyWindow();
        return false;
    }
    return true;
}

void WindowBackend::closePicture() {
    impl_->destroyWindow();
}

DisplayRefresh WindowBackend::refresh() {
    DisplayRefresh r;
    r.hz = impl_->refreshHz();
    return r;  // SDL does not say whether the display's refresh is variable
}

void WindowBackend::present(const QueuedFrame& frame, bool changed) {
    Impl& w = *impl_;
    if (!w.renderer)
        return;
    if (changed || !w.framed) {
        scanOutXrgb(frame.vram.data(), frame.dac.data(), w.pixels.data());
        SDL_UpdateTexture(w.frameTexture, nullptr, w.pixels.data(), kScreenWidth * 4);
        w.framed = true;
        w.upscale(w.pictureRect(), true);
    }
    w.compose();
}

void WindowBackend::showOsd(const OsdScene& scene) {
    impl_->scene = scene;
}

void WindowBackend::compose() {
    impl_->compose();
}

// ---- The sound ----

bool WindowBackend::audioAvailable() const {
    return impl_->audio.available();
}

AudioPosition WindowBackend::audioPosition() {
    return impl_->audio.position();
}

void WindowBackend::queueAudio(const float* stereo, size_t frames) {
    impl_->audio.queue(stereo, frames);
}

void WindowBackend::pauseAudio(bool paused) {
    impl_->audio.pause(paused);
}

void WindowBackend::clearAudio() {
    impl_->audio.clear();
}

// ---- The window's own ----

void WindowBackend::showStatus(const PlaybackStatus& status) {
    Impl& w = *impl_;
    if (!w.window || status.title == w.title)
        return;
    w.title = status.title;
    SDL_SetWindowTitle(w.window, w.title.c_str());
}

PlaybackBackend::Fullscreen WindowBackend::toggleFullscreen() {
    Impl& w = *impl_;
    if (!w.window) {
        w.fullscreen = !w.fullscreen;
        return w.fullscreen ? Fullscreen::On : Fullscreen::Off;
    }
    return w.setFullscreen(!(SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP));
}

bool WindowBackend::screenshot(const QueuedFrame& frame, std::string* saved) {
    std::vector<uint8_t> rgb(kFrameRgbBytes);
    scanOutRgb(frame.vram.data(), frame.dac.data(), rgb.data());
    std::vector<uint8_t> scaled(size_t(kShotWidth) * kShotHeight * 3);
    scaleTo43(rgb.data(), scaled.data(), kShotWidth, kShotHeight);
    // Named by the show time and the frame; a file of an earlier run is never replaced.
    std::string error;
    const auto png = [&](std::FILE* file, const std::string& name, std::string* reason) {
        return writePngRgb(file, name, scaled.data(), kShotWidth, kShotHeight, reason);
    };
    if (!saveScreenshot(impl_->screenshotDir, frame.timeNs, frame.number, png, saved, &error)) {
        std::fprintf(stderr, "bmdemo: cannot save the screenshot: %s\n", printable(error).c_str());
        return false;
    }
    std::fprintf(stderr, "bmdemo: screenshot %s\n", printable(*saved).c_str());
    return true;
}

}  // namespace host
