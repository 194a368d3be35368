// The browser host: the show compiled to WebAssembly, in a web page.
//
// In the page's test mode the show runs unpaced and hands its frame digest and audio digest to
// the page, as the headless host under Node (node_main.cpp) writes them to files.
// Otherwise it runs paced: the PC's sink hands every frame to the page's canvas when
// the page's clock reaches its display start, sends the music to an AudioWorklet and yields to
// the browser (Asyncify) while virtual time is ahead of the clock. Text mode is the page's text
// panel; the set-up's keys come from it. The page's keys are commands to the transport
// (host/transport/), as the window's are: a seek resets the PC and replays the show up to its
// target in this same instance, the set-up answered with the keys it read the first time.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/screen_sizes.h"
#include "base/show_clock.h"
#include "host/capture/scanout.h"
#include "host/capture/screenshot_name.h"
#include "host/capture/wav.h"
#include "host/input/keys.h"
#include "host/options.h"
#include "host/osd/osd.h"
#include "host/osd/osd_render.h"
#include "host/osd/volume.h"
#include "host/part_titles.h"
#include "host/playback/player_actions.h"
#include "host/run_record.h"
#include "host/show_reset.h"
#include "host/transport/frame_queue.h"
#include "host/transport/media_clock.h"
#include "host/transport/run_loop.h"
#include "host/transport/transport.h"
#include "host/web/web_host.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"
#include "platform/vga.h"
#include "show/show.h"

// The page's side of the host: Module.bmHost, made by the page's bindings.js.
// clang-format off
EM_JS(void, bm_console, (const char* text, int length), {
    Module.bmHost.console(UTF8ToString(text, length));
});
EM_JS(void, bm_mode, (int mode), { Module.bmHost.mode(mode); });
EM_JS(void, bm_present, (const uint8_t* rgba, int bytes), {
    Module.bmHost.present(HEAPU8.subarray(rgba, rgba + bytes));
});
EM_JS(int, bm_take_key, (), { return Module.bmHost.takeKey(); });
// Yields to the browser until a key or a command comes, the page is shown again, or `ms` pass.
EM_ASYNC_JS(void, bm_wait_input, (int ms), { await Module.bmHost.waitInput(ms); });
EM_JS(int, bm_page_hidden, (), { return Module.bmHost.hidden() ? 1 : 0; });
EM_JS(void, bm_wants_key, (int wanted), { Module.bmHost.wantsKey(wanted); });
EM_JS(int, bm_take_command, (), { return Module.bmHost.takeCommand(); });
EM_JS(double, bm_command_value, (), { return Module.bmHost.commandValue(); });
// The key of the command taken last (a key command), as KeyboardEvent.key names it.
EM_JS(int, bm_command_key, (char* out, int size), {
    return stringToUTF8(Module.bmHost.commandKey(), out, size);
});
// The keys the program acts on (one name a line): the page keeps the browser from acting on them.
EM_JS(void, bm_bound_keys, (const char* names), {
    Module.bmHost.boundKeys(UTF8ToString(names));
});
// The on-screen display: an RGBA image (no bytes: nothing shown) and its text.
EM_JS(void, bm_osd,
      (const uint8_t* rgba, int width, int height, const char* text, int positionTop), {
    Module.bmHost.osd(rgba ? HEAPU8.subarray(rgba, rgba + width * height * 4) : null, width,
                      height, UTF8ToString(text), positionTop);
});
EM_JS(void, bm_volume, (double gain, int level, int muted), {
    Module.bmHost.volume(gain, level, muted);
});
EM_JS(void, bm_fullscreen, (), { Module.bmHost.fullscreen(); });
EM_JS(void, bm_screenshot, (const char* name), { Module.bmHost.screenshot(UTF8ToString(name)); });
EM_JS(double, bm_audio_latency_ms, (), { return Module.bmHost.audioLatencyMs(); });
EM_JS(void, bm_audio_reset, (), { Module.bmHost.audioReset(); });
EM_JS(double, bm_wall_ms, (), { return performance.now(); });
EM_JS(int, bm_audio_available, (), { return Module.bmHost.audioAvailable() ? 1 : 0; });
EM_JS(void, bm_audio_push, (const float* stereo, int frames), {
    Module.bmHost.audioPush(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + 2 * frames));
});
EM_JS(double, bm_audio_pushed, (), { return Module.bmHost.audioPushed(); });
EM_JS(double, bm_audio_played, (), { return Module.bmHost.audioPlayed(); });
EM_JS(void, bm_audio_pause, (int paused), { Module.bmHost.audioPause(paused); });
EM_JS(void, bm_status,
      (const char* part, double seconds, const char* clock, const char* title, int live), {
    Module.bmHost.status(UTF8ToString(part), seconds, UTF8ToString(clock), UTF8ToString(title),
                         live);
});
// The seek bar's marks: each titled part's first call and its span, then the show's length.
EM_JS(void, bm_titled_part, (const char* title, int firstCall, double begin, double end), {
    Module.bmHost.titledPart(UTF8ToString(title), firstCall, begin, end);
});
EM_JS(void, bm_show_length, (double seconds), { Module.bmHost.showLength(seconds); });
EM_JS(int, bm_audio_running, (), { return Module.bmHost.audioRunning() ? 1 : 0; });
// The show is over and the program waits for a seek (it plays from there) or to be quit; once
// a seek is taken it plays again.
EM_JS(void, bm_show_over, (int status), { Module.bmHost.over(status); });
EM_JS(void, bm_show_again, (), { Module.bmHost.again(); });
// The program cannot run as asked (its message is on standard error): it ends.
EM_JS(void, bm_failed, (), { Module.bmHost.failed(); });
EM_JS(void, bm_show_end, (int status, const char* digest, int length, const char* audio,
                          double audioFrames, double frames), {
    Module.bmHost.showEnd(status, UTF8ToString(digest, length), UTF8ToString(audio),
                          audioFrames, frames);
});
// clang-format on

namespace {

// The show's console text goes to the page's text panel, and a mode change to the page.
void writeTextPanel(const char* text, size_t size) {
    bm_console(text, int(size));
}

void showMode(int mode) {
    bm_mode(mode);
}

// The set-up's keys, typed in the text panel. The program yields to the browser until one comes.
int readTypedKey() {
    host::flushWebConsole();
    bm_wants_key(1);
    int key;
    while ((key = bm_take_key()) < 0)
        bm_wait_input(1000);
    bm_wants_key(0);
    return key;
}

// The page's commands (protocol.js numbers them the same way).
enum Command {
    kNone = 0,
    kPause = 1,
    kStep = 2,
    kQuit = 3,
    kSeekBy = 4,    // value: seconds, negative back
    kSeekTime = 5,  // value: seconds of show time
    kSeekPart = 6,  // value: the part's index in the show's order
    kPreviousPart = 7,
    kNextPart = 8,
    kFromStart = 9,
    kKey = 10,        // a key (bm_command_key); value: 1 Shift, 2 Alt, 4 Control, 8 repeated
    kSetVolume = 11,  // value: percent
};

// The on-screen display's image: scaled by the page to the picture's rectangle.
constexpr int kOsdWidth = 640;
constexpr int kOsdHeight = 480;
// How often the display is looked at while playing.
constexpr uint64_t kOsdIntervalNs = 15'000'000;
constexpr uint64_t kOsdFiguresIntervalNs = 500'000'000;

constexpr uint64_t kPaceStepNs = 4'000'000;  // how often the clock is looked at
constexpr uint64_t kLeadNs = 80'000'000;     // how far virtual time may run ahead of the clock
// Hidden, nothing is drawn: the show runs ahead to kLeadNs and then sleeps until only this much
// sound is left, in a few long sleeps rather than one per frame.
constexpr uint64_t kHiddenLowNs = 20'000'000;
constexpr int kPausedCheckMs = 250;  // paused, how often the page is looked at without a command
// Replaying, how often the page gets its turn (its messages and keys come in then): a seek asked
// meanwhile replaces the one under way.
constexpr uint64_t kReplayLookNs = 50'000'000;
constexpr int kPendingFrames = 8;

uint64_t secondsToNs(double seconds) {
    return seconds > 0 ? uint64_t(seconds * 1e9) : 0;
}

// The paced host of the page: draws frames, queues the sound, and hands the page's commands to
// the transport, carrying out what it decides.
class PageHost : public platform::Sink {
  public:
    PageHost(host::Transport* transport, bool audio) : transport_(*transport), audioWanted_(audio) {
        anchorWall(0);
        std::string names;
        for (std::string_view key : host::boundKeys())
            names += std::string(key) + "\n";
        bm_bound_keys(names.c_str());
        bm_volume(volume_.gain(), volume_.level(), volume_.muted());
    }

    // Every frame (and every event) paces the show to the page's clock and takes the page's
    // commands; frames of mode 13h wait to be drawn when their time comes.
    void frame(const platform::Frame& frame) override {
        tick(frame.timeNs);
        if (frame.graphics)
            frameShown(frame);
    }

    void event(const platform::ShowEvent& event) override {
        tick(event.t);
        if (event.kind == platform::ShowEvent::Kind::Mode)
            modeChanged(event.value, event.t);
        else if (event.kind == platform::ShowEvent::Kind::Part)
            partEvent(event.name, event.begin, event.t);
    }

    void alarm(uint64_t now) override {
        const host::TransportEffect effect = transport_.alarm(now);
        if (effect.goLive)
            wentLive(effect);
        armAlarm();
    }

    void armAlarm() const { platform::machine().setAlarm(transport_.nextAlarm()); }

    // The run reached its start (at program start, --start, or a seek's target).
    void wentLive(const host::TransportEffect& effect) {
        if (!effect.landed)
            return;  // live from program start: the page is as it began
        const uint64_t now = effect.liveNs;
        anchorWall(now);
        nextPaceNs_ = now;
        media_.audioStops();
        // A seek's replay printed the set-up's text again: it is not shown again.
        if (effect.afterSeek)
            host::webConsoleText().clear();
        host::flushWebConsole();
        bm_mode(platform::vga().mode);
        if (transport_.paused())
            bm_audio_pause(1);
        status(now);
        osd_.seek(realNs());
        updateOsd(true);
    }

    // A replay begins: nothing is presented or heard until it reaches its target.
    void replayStarted() {
        frames_.clear();
        media_.audioStops();
        bm_audio_reset();
    }

    void audio(uint64_t t, const float* stereo, size_t frames) override {
        if (!transport_.live() || transport_.paused())
            return;
        // Sound the browser has not let start yet (no key or click so far) is not heard: the
        // page counts it as played at once, so it cannot pace the show; the wall clock does,
        // until the device runs.
        if (!media_.audioFlowing() && bm_audio_running())
            media_.audioStarts(t, bm_audio_pushed());
        bm_audio_push(stereo, int(frames));
    }

    bool wantsAudio() const override { return audioWanted_ && transport_.live(); }

  private:
    void tick(uint64_t now) {
        if (!transport_.live()) {
            // Replaying: as fast as the show goes, unseen and unheard, with a look at the
            // commands now and then.
            if (realNs() >= nextReplayLookNs_) {
                emscripten_sleep(0);
                nextReplayLookNs_ = realNs() + kReplayLookNs;
                handleCommands(now);
            }
            return;
        }
        transport_.advanced(now);
        if (transport_.stepWanted())
            return;  // the machine runs on to its next frame
        if (now < nextPaceNs_)
            return;
        nextPaceNs_ = now + kPaceStepNs;
        for (;;) {
            handleCommands(now);
            if (transport_.paused()) {
                if (transport_.stepWanted())
                    return;
                // Nothing moves until a command comes or the display fades: the page sleeps
                // until then.
                redrawIfStale();
                updateOsd(true);
                bm_wait_input(osd_.waitMs(realNs(), kPausedCheckMs));
                continue;
            }
            uint64_t at = clock(now);
            presentDue(at);
            updateOsd(false);
            if (now / 250'000'000 != lastStatus_) {
                lastStatus_ = now / 250'000'000;
                sendStatus(now, 1);
            }
            if (now <= at + kLeadNs)
                return;
            // Ahead of the clock: sleep once, until the next frame is due (hidden: until the
            // sound needs more).
            const bool hidden = bm_page_hidden() != 0;
            uint64_t wait = now - at - (hidden ? kHiddenLowNs : kLeadNs);
            if (!hidden && !frames_.empty())
                wait =
                    std::min(wait, frames_.front().timeNs > at ? frames_.front().timeNs - at : 0);
            emscripten_sleep(unsigned(std::clamp<uint64_t>(wait / 1'000'000, 1, 50)));
        }
    }

    // Tells the page where the show is: the part call, the show time `ns` (in seconds, and as
    // the title's m:ss), the page's title (the window's) and the state (0 seeking, 1 live, 2
    // paused).
    void sendStatus(uint64_t ns, int state) {
        const std::string title =
            host::showTitleLine(transport_.position().part, ns, state == 2, volume_.muted());
        bm_status(part_.c_str(), double(ns) / 1e9, showClock(ns, 0, ClockRounding::Down).c_str(),
                  title.c_str(), state);
    }

    // The page's status: the part, the show time on screen, and 0 seeking, 1 live, 2 paused.
    void status(uint64_t now) {
        if (batching_) {
            statusWanted_ = true;
            statusAt_ = now;
            return;
        }
        const int state = !transport_.live() ? 0 : transport_.paused() ? 2 : 1;
        sendStatus(state == 1 ? now : transport_.showTime(), state);
    }

    void frameShown(const platform::Frame& frame) {
        if (!transport_.live())
            return;
        if (frames_.push(frame))  // when full, the oldest had no chance to be drawn
            ++dropped_;
        if (transport_.paused() && transport_.stepWanted())
            presentStep();
    }

    void modeChanged(int mode, uint64_t now) {
        if (!transport_.live())
            return;  // the page learns the mode when the replay reaches its target
        if (mode != platform::kModeGraphics) {
            osdScene_ = host::OsdScene{};
            bm_osd(nullptr, 0, 0, "", 0);
            // Let the last frames have their time on screen before the text panel comes back.
            while (!frames_.empty()) {
                uint64_t last = frames_.back().timeNs;
                uint64_t at = clock(now);
                presentDue(at);
                if (at >= last)
                    break;
                emscripten_sleep(unsigned(std::clamp<uint64_t>((last - at) / 1'000'000, 1, 50)));
            }
            presentDue(now);
            transport_.pictureCleared();
        }
        frames_.clear();
        host::flushWebConsole();
        bm_mode(mode);
    }

    void partEvent(std::string_view name, bool begin, uint64_t now) {
        if (!begin) {
            const host::TransportEffect effect = transport_.partEnd(now);
            if (effect.goLive)
                wentLive(effect);
            return;
        }
        part_ = std::string(name);
        const host::TransportEffect effect = transport_.partBegin(now, name);
        if (effect.goLive)
            wentLive(effect);
        else
            sendStatus(now, transport_.live() ? 1 : 0);
    }

    static uint64_t realNs() { return uint64_t(std::max(0.0, bm_wall_ms()) * 1e6); }

    void anchorWall(uint64_t ns) { media_.anchor(ns, realNs()); }

    // The page's clock on the virtual time line: the music being heard while it plays, the
    // wall clock otherwise; it never runs ahead of the show.
    uint64_t clock(uint64_t now) {
        host::MediaClock::Audio reading;
        const host::MediaClock::Audio* audio = nullptr;
        if (media_.audioFlowing()) {
            reading.played = bm_audio_played();
            reading.pushed = bm_audio_pushed();
            audio = &reading;
        }
        return media_.at(now, realNs(), audio);
    }

    // Draws `p` unless the canvas shows that picture already; hidden, nothing is drawn and the
    // picture is drawn when the page is shown again.
    void draw(const host::QueuedFrame& p) {
        if (drawnValid_ && !stale_ && p.vram == drawnVram_ && p.dac == drawnDac_)
            return;
        if (bm_page_hidden()) {
            stale_ = true;
            return;
        }
        stale_ = false;
        drawnValid_ = true;
        drawnVram_ = p.vram;
        drawnDac_ = p.dac;
        uint8_t rgb[kPaletteBytes];
        host::dacToRgb(p.dac.data(), rgb);
        for (size_t i = 0; i < host::kFramePixels; ++i) {
            const uint8_t* c = rgb + 3 * p.vram[i];
            rgba_[4 * i] = c[0];
            rgba_[4 * i + 1] = c[1];
            rgba_[4 * i + 2] = c[2];
            rgba_[4 * i + 3] = 255;
        }
        bm_present(rgba_.data(), int(rgba_.size()));
    }

    void redrawIfStale() {
        if (stale_ && frames_.shown())
            draw(*frames_.shown());
    }

    // Draws the newest frame whose time has come; older due frames are skipped.
    void presentDue(uint64_t at) {
        const host::FrameQueue::Due due = frames_.takeDue(at);
        if (!due.frame)
            return;
        dropped_ += due.overtaken;
        presentRate_.tick(realNs());
        draw(*due.frame);
        transport_.presented(due.frame->timeNs);
    }

    // Shows the next frame while paused, as the transport asked.
    void presentStep() {
        const host::QueuedFrame& p = frames_.takeFront();
        presentRate_.tick(realNs());
        draw(p);
        transport_.stepShown(p.timeNs);
        status(p.timeNs);
    }

    host::TransportCommand commandOf(int c, double value) const {
        using Command = host::TransportCommand;
        using Kind = Command::Kind;
        switch (c) {
            case kPause:
                return Command::of(Kind::TogglePause);
            case kStep:
                return Command::of(Kind::Step);
            case kSeekBy:
                return Command::seekBy(secondsToNs(value < 0 ? -value : value), value < 0);
            case kSeekTime:
                return Command::seekTime(secondsToNs(value));
            case kSeekPart:
                return Command::seekPart(value >= 0 && value < 1e6 ? int(value) : -1);
            case kPreviousPart:
                return Command::of(Kind::PreviousPart);
            case kNextPart:
                return Command::of(Kind::NextPart);
            case kFromStart:
                return Command::of(Kind::FromStart);
            default:
                return Command::of(Kind::Quit);
        }
    }

    // The page's commands, to the transport; a seek unwinds the show (see platform::ProgramExit)
    // once all of them are read, and the run loop replays it up to the target. A key goes
    // through the keys' table shared with the window.
    //
    // The commands that came together are carried out together: the page's status and the
    // on-screen display are made once, for where they leave the show (a flood of seeks is one
    // seek, as the transport keeps only the last).
    void handleCommands(uint64_t now) {
        batching_ = true;
        try {
            for (int c; (c = bm_take_command()) != kNone;) {
                const double value = bm_command_value();
                if (c == kKey)
                    handleKey(now, value);
                else if (c == kSetVolume)
                    setVolume(value >= 0 && value <= 1000 ? int(value) : 0);
                else
                    carryOut(transport_.command(commandOf(c, value)), now);
            }
        } catch (...) {
            batching_ = false;  // quit: the show ends here
            throw;
        }
        batching_ = false;
        if (statusWanted_) {
            statusWanted_ = false;
            status(statusAt_);
        }
        if (osdWanted_) {
            osdWanted_ = false;
            updateOsd(true);
        }
        if (transport_.pendingSeek())
            throw platform::ProgramExit{0, true};
    }

  public:
    // After the show's end: waits for a seek, which the show then plays from (as any player
    // does); the volume keys work meanwhile, and the other commands are not for a show that is
    // over. Nullopt when the program is to end (quit, or another instance takes over).
    std::optional<host::SeekTarget> seekAfterEnd() {
        using TKind = host::TransportCommand::Kind;
        for (;;) {
            for (int c; (c = bm_take_command()) != kNone;) {
                const double value = bm_command_value();
                if (c == kQuit)
                    return std::nullopt;
                if (c == kSetVolume) {
                    setVolume(value >= 0 && value <= 1000 ? int(value) : 0);
                    continue;
                }
                host::TransportCommand command = commandOf(c, value);
                if (c == kKey) {
                    const host::HostAction action = keyAction(value);
                    if (action.kind == host::HostAction::Kind::Quit)
                        return std::nullopt;
                    if (host::applyPlayerAction(action, &volume_, &osd_, realNs())) {
                        volumeHeard();
                        continue;
                    }
                    if (action.kind != host::HostAction::Kind::Transport)
                        continue;
                    command = action.command;
                }
                switch (command.kind) {
                    case TKind::SeekBy:
                    case TKind::SeekTime:
                    case TKind::SeekPart:
                    case TKind::PreviousPart:
                    case TKind::NextPart:
                    case TKind::FromStart:
                        transport_.command(command);
                        break;
                    default:
                        break;
                }
            }
            if (transport_.pendingSeek())
                return transport_.takeSeek();
            bm_wait_input(1000);
        }
    }

  private:
    // The key of the command taken last, with its modifiers (1 Shift, 2 Alt, 4 Control, 8
    // repeated), as the keys' table shared with the window reads it.
    static host::HostAction keyAction(double value) {
        const int modifiers = value >= 0 && value < 16 ? int(value) : 0;
        char name[64];
        bm_command_key(name, int(sizeof name));
        host::KeyPress press;
        press.key = name;
        press.shift = (modifiers & 1) != 0;
        press.alt = (modifiers & 2) != 0;
        press.ctrl = (modifiers & 4) != 0;
        press.repeat = (modifiers & 8) != 0;
        return host::actionOfKey(press);
    }

    void handleKey(uint64_t now, double value) {
        const host::HostAction action = keyAction(value);
        using Kind = host::HostAction::Kind;
        if (host::applyPlayerAction(action, &volume_, &osd_, realNs())) {
            if (action.kind == Kind::VolumeUp || action.kind == Kind::VolumeDown ||
                action.kind == Kind::Mute)
                volumeHeard();
            if (action.kind == Kind::ToggleInfo)
                nextFiguresNs_ = 0;
            updateOsd(true);
            return;
        }
        switch (action.kind) {
            case Kind::None:
                return;
            case Kind::Transport:
                carryOut(transport_.command(action.command), now);
                break;
            case Kind::Quit:
                carryOut(transport_.command({host::TransportCommand::Kind::Quit}), now);
                break;
            case Kind::Fullscreen:
                bm_fullscreen();
                break;
            case Kind::Screenshot:
                if (const host::QueuedFrame* shown = frames_.shown())
                    bm_screenshot(host::screenshotName(shown->timeNs, shown->number).c_str());
                break;
            default:
                break;
        }
        updateOsd(true);
    }

    void setVolume(int percent) {
        volume_.set(percent);
        volumeChanged();
    }

    void volumeChanged() {
        osd_.volume(realNs(), volume_.level(), volume_.muted());
        volumeHeard();
        updateOsd(true);
    }

    // The page plays at the volume as it now stands, and its title says "(muted)" when so.
    void volumeHeard() {
        bm_volume(volume_.gain(), volume_.level(), volume_.muted());
        status(transport_.showTime());
    }

    // What a command decided, as the page's picture and sound.
    void carryOut(const host::TransportDecision& d, uint64_t now) {
        if (d.quit) {
            platform::playerStop();
            platform::playerShutdown();
            throw platform::ProgramExit{0};
        }
        if (d.paused) {
            pausedClock_ = clock(now);
            bm_audio_pause(1);
            status(now);
            osd_.pause(realNs());
        }
        if (d.resumed) {
            bm_audio_pause(0);
            // The music takes up again from a fresh base once the device runs: from the
            // picture's time when the picture moved on without it.
            media_.audioStops();
            anchorWall(d.resumeFromPicture ? transport_.showTime() : pausedClock_);
            status(now);
            osd_.resume(realNs());
        }
        if (d.stepNow) {
            // One frame on, in silence; the music takes up again from there on resume.
            media_.audioStops();
            if (!frames_.empty())
                presentStep();
        }
        if (d.seek)
            osd_.seek(realNs());
        updateOsd(true);
    }

    // Draws the display anew when what it shows has changed, and hands it to the page.

    void updateOsd(bool now) {
        if (batching_ && now) {
            osdWanted_ = true;
            return;
        }
        const uint64_t real = realNs();
        if (!now && real < nextOsdNs_)
            return;
        nextOsdNs_ = real + kOsdIntervalNs;
        if (platform::vga().mode != platform::kModeGraphics)
            return;
        if (real >= nextFiguresNs_) {
            nextFiguresNs_ = real + kOsdFiguresIntervalNs;
            figures_.framesPerSecond = presentRate_.perSecond(real);
            figures_.framesDropped = dropped_;
            figures_.audio = audioWanted_ && bm_audio_running();
            figures_.audioLatencyMs = figures_.audio ? bm_audio_latency_ms() : 0;
        }
        const host::OsdScene scene = host::composeOsd(osd_.view(real), host::osdPlaceOf(transport_),
                                                      figures_, host::keyHelp());
        if (scene == osdScene_)
            return;
        osdScene_ = scene;
        if (scene.empty()) {
            bm_osd(nullptr, 0, 0, "", 0);
            return;
        }
        host::renderOsd(scene, kOsdWidth, kOsdHeight, &osdPixels_);
        bm_osd(osdPixels_.data(), kOsdWidth, kOsdHeight, scene.text().c_str(),
               host::osdPositionTop(kOsdWidth, kOsdHeight));
    }

    host::Transport& transport_;
    bool audioWanted_;
    uint64_t nextPaceNs_ = 0;
    uint64_t nextReplayLookNs_ = 0;
    // Carrying out the commands that came together: the status and the display wait for the end.
    bool batching_ = false;
    bool statusWanted_ = false;
    uint64_t statusAt_ = 0;
    bool osdWanted_ = false;
    uint64_t lastStatus_ = UINT64_MAX;
    uint64_t pausedClock_ = 0;
    std::string part_;

    host::FrameQueue frames_{kPendingFrames};
    std::vector<uint8_t> rgba_ = std::vector<uint8_t>(host::kFramePixels * 4);
    // The picture on the canvas, and whether a newer one was skipped while the page was hidden.
    bool drawnValid_ = false;
    bool stale_ = false;
    std::array<uint8_t, kFrameBytes> drawnVram_{};
    std::array<uint8_t, kPaletteBytes> drawnDac_{};

    host::MediaClock media_;  // the music being heard while it plays, the wall clock otherwise

    host::Volume volume_;
    host::Osd osd_;
    host::OsdScene osdScene_;  // what the page shows
    std::vector<uint8_t> osdPixels_;
    uint64_t nextOsdNs_ = 0;
    host::RateMeter presentRate_;
    uint64_t dropped_ = 0;
    host::OsdFigures figures_;
    uint64_t nextFiguresNs_ = 0;
};

// Tells the page the titled parts' spans and the show's length (for its seek bar), from one
// quiet run of the whole show: a fraction of a second, before the set-up is shown. The timeline
// is the module's whatever the set-up's answers are; typed answers are not known yet, so the run
// takes the usual ones, as the native host's length measurement does.
std::vector<host::PartSpan> sendPartTimes(const host::WebOptions& o) {
    host::RunRecorder run;
    std::string console;
    host::runShowQuietly(*platform::findProfile(o.machine), o.setup.empty() ? "25" : o.setup, &run,
                         &console);
    const uint64_t length = platform::machine().now();
    platform::captureConsole(&host::webConsoleText());
    for (const host::RunRecorder::TitledSpan& span : run.titledSpans()) {
        if (!span.ended)
            break;  // the quiet run ended early (set-up keys that end the program)
        bm_titled_part(span.title, int(titledPart(span.index).firstCall), double(span.begin) / 1e9,
                       double(span.end) / 1e9);
    }
    bm_show_length(double(length) / 1e9);
    return run.callSpans();
}

// The paced run: live from program start or from --start, and again after every seek, replaying
// up to its target with the set-up answered by the keys the first run read.
int runPaced(const host::WebOptions& o, const host::When& start) {
    const bool audio = bm_audio_available() != 0;
    // Without Web Audio the show runs silently and says so, as on a PC without its card.
    platform::playerSetAudioDeviceAvailable(audio);
    const std::vector<host::PartSpan> known = sendPartTimes(o);
    host::resetWebMachine(o);
    host::Transport transport{int(showPartCount()), host::titleStarts()};
    transport.knowParts(known);
    PageHost page(&transport, audio);
    std::optional<host::SeekTarget> target;
    if (start.kind == host::When::Kind::Time)
        target = host::SeekTarget{host::SeekTarget::Kind::Time, start.ns, 0};
    if (start.kind == host::When::Kind::Part)
        target = host::SeekTarget{host::SeekTarget::Kind::PartBegin, 0, start.part};
    if (!o.setup.empty())
        platform::scriptKeys(o.setup);
    else
        platform::setKeyReader(readTypedKey);
    // The page is the sink (it tells the page about mode changes itself).
    struct Runs : host::RunHost {
        PageHost& page;
        explicit Runs(PageHost& p) : page(p) {}
        platform::Sink* sink() override { return &page; }
        void runBegins(const host::TransportEffect& begun) override {
            if (begun.goLive)
                page.wentLive(begun);
            else
                page.replayStarted();
        }
    } runs(page);
    const platform::Profile& profile = *platform::findProfile(o.machine);
    int status = host::runReplays(transport, profile, target, runs);
    // Over, the show waits for a seek and plays again from there, with the set-up's keys of the
    // run before; quit, it ends.
    while (transport.state() != host::TransportState::Ending) {
        if (!transport.everLive()) {
            // --start after the show's end, as the native program says it.
            host::flushWebConsole();
            std::fprintf(stderr, "bmdemo: the show ended at %s, before --start %s\n",
                         showClock(platform::machine().now(), 1, ClockRounding::Nearest).c_str(),
                         o.start.c_str());
            bm_failed();
            status = host::kWebStatusHostError;
            break;
        }
        host::flushWebConsole();  // the closing lines
        bm_show_over(status);
        const std::optional<host::SeekTarget> seek = page.seekAfterEnd();
        if (!seek)
            break;
        bm_show_again();
        const std::string keys = platform::dosKeysRead();
        platform::machine().setSink(nullptr);
        host::resetWebMachine(o);
        platform::scriptKeys(keys);
        status = host::runReplays(transport, profile, seek, runs);
    }
    platform::machine().setSink(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    host::setWebConsoleOutput(writeTextPanel);
    host::WebOptions o;
    host::When start;
    // The page's data set is packed in at /data.
    if (!host::startWebHost(argc, argv, "/data", &o, &start)) {
        bm_failed();
        return host::kWebStatusHostError;
    }
    if (o.unpaced) {
        const host::UnpacedRun run = host::runUnpaced(o, {true, nullptr, showMode});
        bm_show_end(run.status, run.frameDigest.data(), int(run.frameDigest.size()),
                    host::audioDigestHex(run.audioDigest).c_str(), double(run.audioFrames),
                    double(run.frames));
        return run.status;
    }
    int status = runPaced(o, start);
    host::flushWebConsole();
    bm_show_end(status, "", 0, "", 0, 0);
    return status;
}
