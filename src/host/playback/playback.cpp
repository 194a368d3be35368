#include "host/playback/playback.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/capture/wav.h"
#include "host/input/keys.h"
#include "host/osd/osd.h"
#include "host/osd/volume.h"
#include "host/part_titles.h"
#include "host/playback/player_actions.h"
#include "host/playback/refresh_grid.h"
#include "host/transport/frame_queue.h"
#include "host/transport/media_clock.h"
#include "host/transport/transport.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/player/player_host.h"
#include "show/show.h"

namespace host {

namespace {

using ull = unsigned long long;

// How long a frame of the show lasts (70.086 Hz).
constexpr double kFrameNs = 1e9 / platform::kFramesPerSecond;

uint64_t framesToNs(double frames) {
    return frames > 0 ? uint64_t(frames * 1e9 / kAudioRate) : 0;
}
uint64_t nsToFrames(uint64_t ns) {
    return ns * kAudioRate / 1'000'000'000ull;
}

// The simplest ratio f:r (r up to 16) nearest to `ratio`, as "f:r".
// A key press as the keys' table reads it (it names the input's key: valid while the input is).
KeyPress pressOf(const PlaybackInput& input) {
    KeyPress press;
    press.key = input.key;
    press.shift = input.shift;
    press.alt = input.alt;
    press.ctrl = input.ctrl;
    press.repeat = input.repeat;
    return press;
}

std::string ratioText(double ratio) {
    int bestF = 0, bestR = 1;
    double bestError = 1e9;
    for (int r = 1; r <= 16; ++r) {
        const int f = int(std::lround(ratio * r));
        const double error = std::abs(ratio - double(f) / r);
        if (error + 1e-9 < bestError) {
            bestError = error;
            bestF = f;
            bestR = r;
        }
    }
    return std::to_string(bestF) + ":" + std::to_string(bestR);
}

}  // namespace

// ---- The event lines ----

bool EventLog::open(const std::string& path, std::string* error) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void EventLog::close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void EventLog::line(const char* format, ...) {
    if (!file_)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fputc('\n', file_);
    std::fflush(file_);
}

// ---- The engine ----

struct Playback::Impl {
    Impl(PlaybackBackend& b, Transport& t) : backend(b), transport(t) {}

    PlaybackBackend& backend;
    Transport& transport;
    EventLog log;
    PlaybackStats stats;
    bool printStats = false;
    bool finished = false;
    bool quit = false;
    std::string failure;

    // The picture.
    bool pictureOpen = false;
    FrameQueue frames{kQueuedFrames};  // waiting for their time, and the one on screen
    // The picture on screen is from before a replay: the next frame is drawn even when the
    // scan-out found it equal to the (unseen) frame before it.
    bool pictureStale = false;
    // A replay landed and its first frame is not presented yet: that frame is shown even when
    // the clock is past it by then (a host too busy to play the sound on time), never left out.
    bool landing = false;
    // A seek or a step is under way: the backend hears of the next frame presented, where it
    // landed.
    bool tellLanded = false;

    // The clock and the sound.
    MediaClock media;
    uint64_t lastNow = 0;
    uint64_t nextPaceNs = 0;
    uint64_t pausedClock = 0;  // the clock when the sound stopped for a pause
    uint64_t audioBaseNs = 0;  // virtual time of the device's frame audioBaseFrame
    double audioBaseFrame = 0;
    std::vector<float> audioBuffer;
    Volume volume;
    // The media clock against the real clock, first and last reading (the drift figure).
    bool audioClockSeen = false;
    uint64_t firstAudioNs = 0, firstAudioReal = 0, lastAudioNs = 0, lastAudioReal = 0;

    // The display's refresh and the grid of refresh times.
    DisplayRefresh refresh;
    bool onGrid = false;  // a fixed refresh is known: frames are presented on its grid
    RefreshGrid grid;

    // The on-screen display, the figures and the host's status.
    Osd osd;
    OsdScene scene;  // what the backend was given
    bool sceneGiven = false;
    RateMeter presentRate;
    OsdFigures figures;
    uint64_t nextOsdNs = 0, nextFiguresNs = 0, nextStatusNs = 0, nextInputNs = 0;
    PlaybackStatus status;
    bool statusGiven = false;
    uint64_t framesAdvanced = 0;  // the show's frames that passed on screen (shown or left out)
    uint64_t cadenceRefreshes = 0, cadenceAdvanced = 0;  // at the last figures
    double offsetNs = 0;                                 // the picture's from the sound, smoothed
    bool offsetSeen = false;

    uint64_t real() { return backend.realNs(); }

    // ---- The clock ----

    void anchorWall(uint64_t ns) { media.anchor(ns, real()); }

    // The real clock on the virtual time line: what is being heard and seen now.
    uint64_t clock(uint64_t now, uint64_t realNow) {
        MediaClock::Audio reading;
        const MediaClock::Audio* audio = nullptr;
        if (backend.audioAvailable() && media.audioFlowing()) {
            const AudioPosition position = backend.audioPosition();
            reading.pushed = position.pushed;
            reading.played = position.played;
            reading.fillNs = position.fillNs;
            audio = &reading;
        }
        const uint64_t at = media.at(now, realNow, audio);
        if (media.ranDry()) {
            ++stats.underruns;
        } else if (audio) {
            if (!audioClockSeen) {
                audioClockSeen = true;
                firstAudioNs = at;
                firstAudioReal = realNow;
            }
            lastAudioNs = at;
            lastAudioReal = realNow;
        }
        return at;
    }

    void sleepUntil(uint64_t wake) {
        const uint64_t realNow = real();
        if (wake <= realNow)
            return;
        const uint64_t ns = std::min(wake - realNow, kMaxSleepNs);
        ++stats.sleeps;
        stats.sleptNs += ns;
        backend.waitUntil(realNow + ns, false);
    }

    // The grid and the refreshes' virtual times start again (after a pause, a seek, a stall).
    void restartGrid() { grid.restart(); }

    void learnRefresh() {
        refresh = backend.refresh();
        onGrid = refresh.hz > 0 && !refresh.variable;
        grid.reset(onGrid ? uint64_t(std::llround(1e9 / refresh.hz)) : 0);
        log.line("display hz=%g variable=%d pacing=%s t=%llu", refresh.hz, refresh.variable ? 1 : 0,
                 onGrid ? "refresh" : "timer", (ull)lastNow);
    }

    // ---- Presenting ----

    // The newest frame due by `select` is presented, at `at` on the virtual time line; those it
    // overtook are left out. Returns whether one was.
    bool presentDue(uint64_t select, uint64_t at, uint64_t slotNs) {
        const uint64_t before = frames.shown() ? frames.shown()->number : 0;
        const bool onScreen = frames.shown() != nullptr;
        if (landing && !frames.empty())
            select = std::min(select, frames.front().timeNs);
        const FrameQueue::Due due = frames.takeDue(select);
        if (!due.frame)
            return false;
        landing = false;
        stats.framesDropped += due.overtaken;
        const QueuedFrame& frame = *due.frame;
        framesAdvanced += onScreen && frame.number > before ? frame.number - before : 1;
        transport.presented(frame.timeNs);
        const uint64_t realNow = real();
        presentRate.tick(realNow);
        // A frame identical to the one on screen needs no drawing (runs of identical frames are
        // common: pictures held, waits for cues).
        const bool changed = !onScreen || due.changed || pictureStale;
        updateOsd(realNow, true);
        backend.present(frame, changed);
        pictureStale = false;
        landedOn(frame);
        if (changed)
            ++stats.framesPresented;
        else
            ++stats.framesUnchanged;
        log.line("present frame=%llu t=%llu at=%llu", (ull)frame.number, (ull)frame.timeNs,
                 (ull)at);
        const uint64_t late = at > frame.timeNs ? at - frame.timeNs : 0;
        stats.maxLatenessNs = std::max(stats.maxLatenessNs, late);
        stats.sumLatenessNs += late;
        noteOffset(at, slotNs);
        return true;
    }

    // The picture's offset from the sound at a present or refresh at `at`, lasting `slotNs` on
    // screen: the middle of that time against the middle of the frame's own.
    void noteOffset(uint64_t at, uint64_t slotNs) {
        const QueuedFrame* shown = frames.shown();
        if (!shown)
            return;
        const double offset =
            double(at) + double(slotNs) / 2 - (double(shown->timeNs) + kFrameNs / 2);
        offsetNs = offsetSeen ? offsetNs + (offset - offsetNs) / 64 : offset;
        offsetSeen = true;
    }

    // Presents what is due at real time `realNow` (the clock at `at`); returns the real time the
    // next present is due (UINT64_MAX: nothing waits).
    uint64_t presentTick(uint64_t at, uint64_t realNow) {
        if (!onGrid) {
            // On a timer: each frame on its own time.
            presentDue(at, at, uint64_t(kFrameNs));
            if (frames.empty())
                return UINT64_MAX;
            const uint64_t due = frames.front().timeNs;
            return due > at ? realNow + (due - at) : realNow;
        }
        const uint64_t wake = grid.wakeAt(realNow);
        if (realNow < wake)
            return wake;
        const RefreshGrid::Refresh refresh = grid.take(realNow, at);
        const uint64_t period = grid.periodNs();
        ++stats.refreshes;
        const uint64_t before = real();
        // The frame on screen in the middle of the refresh's time on screen.
        bool drew = presentDue(refresh.virtualNs + period / 2, refresh.virtualNs, period);
        if (!drew) {
            if (frames.shown())
                ++stats.repeats;
            noteOffset(refresh.virtualNs, period);
            drew = updateOsd(before, true);
            if (drew)
                backend.compose();
        }
        grid.presented(refresh, drew, before, real() - before);
        return grid.wakeAt(real());
    }

    // Shows the next frame while paused, as the transport asked.
    void presentStep() {
        const QueuedFrame& next = frames.takeFront();
        landing = false;
        updateOsd(real(), true);
        backend.present(next, true);
        pictureStale = false;
        ++stats.framesPresented;
        transport.stepShown(next.timeNs);
        log.line("step frame=%llu t=%llu", (ull)next.number, (ull)next.timeNs);
        updateStatus(real(), true);
        landedOn(next);
    }

    void landedOn(const QueuedFrame& frame) {
        if (!tellLanded)
            return;
        tellLanded = false;
        backend.landed(frame);
    }

    // ---- Pacing ----

    // Virtual time has reached `now`: the engine presents what is due and sleeps while the show
    // is far enough ahead of the clock; it returns when the show may run on.
    void pace(uint64_t now) {
        lastNow = now;
        log.now = now;
        transport.advanced(now);
        if (transport.replaying()) {
            // As fast as the show goes, unseen and unheard, with a look at the input now and
            // then: a seek replaces the one under way, quitting ends at once.
            const uint64_t realNow = real();
            if (realNow >= nextInputNs) {
                backend.waitUntil(realNow, true);
                nextInputNs = real() + kReplayInputIntervalNs;
                readInput(true);
            }
            return;
        }
        if (now < nextPaceNs)
            return;
        nextPaceNs = now + kPaceStepNs;
        for (;;) {
            readInput(transport.paused() && !transport.stepWanted());
            if (backend.interrupted())
                return;  // the host's interrupt sink ends the show
            if (transport.paused()) {
                if (transport.stepWanted()) {
                    nextPaceNs = 0;
                    return;  // the machine runs on to its next frame
                }
                waitPaused(now);
                continue;
            }
            const uint64_t realNow = real();
            const uint64_t at = clock(now, realNow);
            // A present that waits for the display holds the show up: the show first runs on
            // to its lead, unless the refresh would pass meanwhile.
            if (onGrid && grid.locked() && now <= at + kLeadNs &&
                realNow < grid.wakeAt(realNow) + grid.periodNs() / 2)
                return;
            const uint64_t next = presentTick(at, realNow);
            if (!onGrid && updateOsd(realNow, false))
                backend.compose();
            updateStatus(realNow, false);
            if (now <= at + kLeadNs)
                return;
            // Ahead of the clock: sleep until the next present, or until the lead has shrunk.
            sleepUntil(std::min(next, realNow + (now - kLeadNs - at)));
        }
    }

    // Virtual time stands still: wait for input, saying so now and then; the display is drawn
    // when it changes (a fade), without spinning.
    void waitPaused(uint64_t now) {
        const uint64_t realNow = real();
        updateStatus(realNow, false);
        if (updateOsd(realNow, true))
            backend.compose();
        log.line("paused t=%llu", (ull)now);
        const uint64_t change = osd.nextChangeNs(realNow);
        const uint64_t tick = backend.pausedTickNs() ? backend.pausedTickNs() : kPausedTickNs;
        backend.waitUntil(std::min(change, realNow + tick), true);
    }

    // Back to text mode: the last frames have their time on screen before the picture goes.
    void drain(uint64_t now) {
        while (!frames.empty() && !transport.replaying()) {
            const uint64_t last = frames.back().timeNs;
            const uint64_t realNow = real();
            const uint64_t at = clock(now, realNow);
            if (at >= last || backend.interrupted())
                break;
            readInput(false);
            const uint64_t next = presentTick(at, realNow);
            sleepUntil(std::min(next, realNow + (last - at)));
        }
        presentDue(now, now, uint64_t(kFrameNs));
    }

    void modeChanged(int mode, uint64_t now) {
        lastNow = now;
        log.now = now;
        if (mode == platform::kModeGraphics) {
            if (!pictureOpen) {
                if (!backend.openPicture(&failure))
                    throw platform::ProgramExit{2};
                pictureOpen = true;
                sceneGiven = false;
                log.line("window t=%llu", (ull)now);
                learnRefresh();
            }
            return;
        }
        if (!pictureOpen)
            return;
        drain(now);
        frames.clear();
        frames.forgetShown();
        transport.pictureCleared();
        pictureOpen = false;
        backend.closePicture();
    }

    void frameShown(const platform::Frame& frame) {
        if (transport.replaying() || !transport.live())
            return;
        ++stats.framesShown;
        if (frames.push(frame))
            ++stats.framesDropped;  // the oldest waiting frame had no chance to be drawn
        if (transport.paused() && transport.stepWanted())
            presentStep();
    }

    // ---- The sound ----

    void queueSilence(uint64_t count) {
        std::vector<float> silence(size_t(std::min<uint64_t>(count, kAudioRate)) * 2, 0.0f);
        while (count > 0) {
            const uint64_t n = std::min<uint64_t>(count, silence.size() / 2);
            backend.queueAudio(silence.data(), size_t(n));
            count -= n;
        }
    }

    // A chunk whose first sample plays at virtual time `chunkStart`.
    void queueAudio(const float* stereo, size_t count, uint64_t chunkStart) {
        if (!backend.audioAvailable() || count == 0 || transport.replaying() || !transport.live() ||
            transport.paused())
            return;
        const AudioPosition position = backend.audioPosition();
        size_t skip = 0;
        if (position.running && (!media.audioFlowing() || position.played >= position.pushed)) {
            // The device holds nothing: the chunk starts playing about now. Line it up with
            // what is on screen, with silence before it or by leaving out what is already late.
            const uint64_t at = clock(lastNow, real());
            media.audioStarts(at, position.pushed);
            audioBaseNs = at;
            audioBaseFrame = position.pushed;
            if (chunkStart > at)
                queueSilence(nsToFrames(chunkStart - at));
            else
                skip = std::min<size_t>(count, size_t(nsToFrames(at - chunkStart)));
        } else if (position.running) {
            // A chunk that starts well after the queued sound ends follows a pause in the music.
            const uint64_t queuedEnd = audioBaseNs + framesToNs(position.pushed - audioBaseFrame);
            if (chunkStart > queuedEnd + kAudioGapNs)
                queueSilence(nsToFrames(chunkStart - queuedEnd));
        }
        // (A device that may not play yet counts what it is given as played at once: the wall
        // clock paces until it runs.)
        const size_t n = count - skip;
        if (n == 0)
            return;
        audioBuffer.resize(n * 2);
        const float gain = volume.gain();
        for (size_t i = 0; i < n * 2; ++i)
            audioBuffer[i] = std::clamp(stereo[skip * 2 + i] * gain, -1.0f, 1.0f);
        backend.queueAudio(audioBuffer.data(), n);
        stats.audioFramesQueued += n;
    }

    void soundPaused(const char* who) {
        pausedClock = clock(lastNow, real());
        if (backend.audioAvailable())
            backend.pauseAudio(true);
        restartGrid();
        log.line("%s pause t=%llu frame=%llu", who, (ull)lastNow,
                 (ull)(frames.shown() ? frames.shown()->number : 0));
        updateStatus(real(), true);
    }

    void soundResumed(bool fromPicture, const char* who) {
        if (fromPicture) {
            // The picture moved on without the sound: the sound starts again from the picture's
            // time.
            if (backend.audioAvailable())
                backend.clearAudio();
            media.audioStops();
            anchorWall(transport.showTime());
        } else {
            anchorWall(pausedClock);
        }
        if (backend.audioAvailable())
            backend.pauseAudio(false);
        nextPaceNs = 0;
        restartGrid();
        log.line("%s resume t=%llu", who, (ull)lastNow);
        updateStatus(real(), true);
    }

    // ---- Input ----

    // Reads the input that came in (at most every kInputIntervalNs unless `now`). A seek asked
    // for unwinds the show once all of it is read (see platform::ProgramExit).
    void readInput(bool now) {
        const uint64_t realNow = real();
        if (!now && realNow < nextInputNs)
            return;
        nextInputNs = realNow + kInputIntervalNs;
        PlaybackInput input;
        while (backend.nextInput(&input))
            handleInput(input);
        std::vector<PartSpan> parts;
        if (backend.takeKnownParts(&parts))
            transport.knowParts(parts);
        if (transport.pendingSeek())
            throw platform::ProgramExit{0, true};  // the run loop replays up to the target
    }

    [[noreturn]] void quitNow(const char* line) {
        log.line("%s t=%llu", line, (ull)lastNow);
        transport.command(TransportCommand::of(TransportCommand::Kind::Quit));
        quit = true;
        throw platform::ProgramExit{0};
    }

    void handleInput(const PlaybackInput& input) {
        using Kind = PlaybackInput::Kind;
        using Command = TransportCommand::Kind;
        switch (input.kind) {
            case Kind::Key: {
                handlePress(pressOf(input));
                break;
            }
            case Kind::Command:
                if (input.command.kind == Command::Quit)
                    quitNow("quit");
                carryOut(transport.command(input.command), "key");
                refreshOsd();
                break;
            case Kind::SetVolume:
                volume.set(input.percent);
                osd.volume(real(), volume.level(), volume.muted());
                log.line("key volume %d t=%llu", volume.level(), (ull)lastNow);
                updateStatus(real(), true);
                refreshOsd();
                break;
            case Kind::Quit:
                quitNow("quit");
            case Kind::Exposed:
                if (pictureOpen)
                    backend.compose();
                break;
            case Kind::Hidden:
                carryOut(transport.command(TransportCommand::of(Command::AutoPause)), "auto");
                break;
            case Kind::Shown:
                carryOut(transport.command(TransportCommand::of(Command::AutoResume)), "auto");
                if (pictureOpen)
                    backend.compose();
                break;
            case Kind::DisplayChanged:
                if (pictureOpen)
                    learnRefresh();
                break;
        }
    }

    // One key press, through the keys' table shared by every host.
    void handlePress(const KeyPress& press) {
        const HostAction action = actionOfKey(press);
        const ull t = lastNow;
        using Kind = HostAction::Kind;
        if (applyPlayerAction(action, &volume, &osd, real())) {
            // The volume's and the display's own: the host's status and the event lines follow.
            if (action.kind == Kind::VolumeUp || action.kind == Kind::VolumeDown) {
                log.line("key volume %d t=%llu", volume.level(), t);
                updateStatus(real(), true);
            } else if (action.kind == Kind::Mute) {
                log.line("key mute %s t=%llu", volume.muted() ? "on" : "off", t);
                updateStatus(real(), true);
            } else if (action.kind == Kind::ToggleOsd) {
                log.line("key osd %s t=%llu", osd.alwaysOn() ? "on" : "off", t);
            } else if (action.kind == Kind::ToggleInfo) {
                nextFiguresNs = 0;
                log.line("key info t=%llu", t);
            } else {
                log.line("key help t=%llu", t);
            }
            refreshOsd();
            return;
        }
        switch (action.kind) {
            case Kind::Quit:
                quitNow("key quit");
            case Kind::Transport:
                carryOut(transport.command(action.command), "key");
                break;
            case Kind::Screenshot:
                screenshot();
                break;
            case Kind::Fullscreen:
                fullscreen();
                break;
            default:
                break;
        }
        refreshOsd();
    }

    // What a command decided, as the picture and the sound.
    void carryOut(const TransportDecision& d, const char* who) {
        const uint64_t realNow = real();
        if (d.paused) {
            osd.pause(realNow);
            soundPaused(who);
        }
        if (d.resumed) {
            osd.resume(realNow);
            soundResumed(d.resumeFromPicture, who);
        }
        if (d.seek)
            osd.seek(realNow);
        if (d.stepNow)
            tellLanded = true;
        if (d.stepNow && !frames.empty())
            presentStep();  // one is waiting; else the machine runs on to its next frame
        if (d.seek && d.seek->kind == SeekTarget::Kind::Time) {
            log.line("key seek time=%llu from=%llu", (ull)d.seek->ns, (ull)d.fromNs);
        } else if (d.seek) {
            log.line("key seek part=%d name=%s from=%llu", d.seek->part,
                     showPartName(size_t(d.seek->part)), (ull)d.fromNs);
        }
    }

    void screenshot() {
        const QueuedFrame* shown = frames.shown();
        if (!shown) {
            std::fprintf(stderr, "bmdemo: no picture to save yet\n");
            return;
        }
        std::string saved;
        if (backend.screenshot(*shown, &saved))
            log.line("screenshot %s", saved.c_str());
    }

    void fullscreen() {
        const PlaybackBackend::Fullscreen result = backend.toggleFullscreen();
        using F = PlaybackBackend::Fullscreen;
        log.line("fullscreen %s t=%llu",
                 result == F::On    ? "on"
                 : result == F::Off ? "off"
                                    : "unavailable",
                 (ull)lastNow);
        if (pictureOpen)
            backend.compose();
    }

    // ---- The on-screen display and the status ----

    // The host's figures for the info block, taken anew now and then so that they can be read.
    const OsdFigures& figuresAt(uint64_t realNow) {
        if (realNow < nextFiguresNs)
            return figures;
        nextFiguresNs = realNow + kOsdFiguresIntervalNs;
        figures.framesPerSecond = presentRate.perSecond(realNow);
        figures.framesDropped = stats.framesDropped;
        figures.repeats = stats.repeats;
        const AudioPosition position =
            backend.audioAvailable() ? backend.audioPosition() : AudioPosition{};
        figures.audio = backend.audioAvailable() && position.running;
        figures.audioLatencyMs = figures.audio ? position.latencyMs : 0;
        figures.refreshHz = refresh.hz;
        figures.variableRefresh = refresh.variable;
        if (onGrid && stats.refreshes > cadenceRefreshes) {
            figures.cadence = ratioText(double(framesAdvanced - cadenceAdvanced) /
                                        double(stats.refreshes - cadenceRefreshes));
        } else if (!onGrid) {
            figures.cadence.clear();
        }
        cadenceRefreshes = stats.refreshes;
        cadenceAdvanced = framesAdvanced;
        figures.offsetMs = offsetNs / 1e6;
        return figures;
    }

    // Hands the display to the backend when what it shows has changed; true when it did (the
    // backend then needs composing unless a frame is presented). Unless `now`, it looks at most
    // every kOsdIntervalNs.
    bool updateOsd(uint64_t realNow, bool now) {
        if (!pictureOpen)
            return false;
        if (!now && realNow < nextOsdNs)
            return false;
        nextOsdNs = realNow + kOsdIntervalNs;
        const OsdView view = osd.view(realNow);
        const OsdScene next = composeOsd(view, osdPlaceOf(transport),
                                         view.info ? figuresAt(realNow) : figures, keyHelp());
        if (sceneGiven && next == scene)
            return false;
        const bool wasTransient = scene.positionAlpha > 0 || scene.volumeAlpha > 0;
        scene = next;
        sceneGiven = true;
        backend.showOsd(scene);
        if (wasTransient && scene.positionAlpha == 0 && scene.volumeAlpha == 0)
            log.line("osd faded t=%llu", (ull)lastNow);
        return true;
    }

    // The display changed by a key: the picture shows it now.
    void refreshOsd() {
        if (updateOsd(real(), true))
            backend.compose();
    }

    void updateStatus(uint64_t realNow, bool now) {
        if (!now && realNow < nextStatusNs)
            return;
        nextStatusNs = realNow + kStatusIntervalNs;
        PlaybackStatus s;
        s.state = transport.replaying() || !transport.live() ? PlaybackStatus::State::Seeking
                  : transport.paused()                       ? PlaybackStatus::State::Paused
                                                             : PlaybackStatus::State::Playing;
        s.part = transport.position().part;
        s.partName = transport.position().name;
        s.showNs = transport.showTime();
        s.userPaused = transport.userPaused();
        s.autoPaused = transport.autoPaused();
        s.title = showTitleLine(s.part, s.showNs, transport.paused(), volume.muted());
        s.volume = volume.level();
        s.muted = volume.muted();
        s.gain = volume.gain();
        if (statusGiven && s == status)
            return;
        status = s;
        statusGiven = true;
        backend.showStatus(status);
    }

    void printFigures() const {
        const PlaybackStats& s = stats;
        std::fprintf(stderr,
                     "window: %llu shown %llu presented %llu unchanged %llu dropped, %llu sleeps "
                     "%.3f s, audio %llu frames %llu underruns\n",
                     (ull)s.framesShown, (ull)s.framesPresented, (ull)s.framesUnchanged,
                     (ull)s.framesDropped, (ull)s.sleeps, double(s.sleptNs) / 1e9,
                     (ull)s.audioFramesQueued, (ull)s.underruns);
        const uint64_t presents = s.framesPresented + s.framesUnchanged;
        std::fprintf(stderr, "window: frames late by %.2f ms on average, %.2f ms at most\n",
                     presents ? double(s.sumLatenessNs) / double(presents) / 1e6 : 0.0,
                     double(s.maxLatenessNs) / 1e6);
        std::fprintf(stderr, "window: %s, %llu refreshes, %llu repeats\n",
                     onGrid ? "presented on the display's refresh" : "presented on a timer",
                     (ull)s.refreshes, (ull)s.repeats);
        if (audioClockSeen) {
            const double audio = double(lastAudioNs - firstAudioNs) / 1e9;
            const double wall = double(lastAudioReal - firstAudioReal) / 1e9;
            std::fprintf(stderr,
                         "window: audio clock %.3f s over %.3f s of wall clock (%+.1f ms)\n", audio,
                         wall, (audio - wall) * 1e3);
        }
    }
};

Playback::Playback(PlaybackBackend* backend, Transport* transport)
    : impl_(std::make_unique<Impl>(*backend, *transport)) {}

Playback::~Playback() {
    finish();
}

bool Playback::start(const PlaybackSettings& settings, std::string* error) {
    Impl& p = *impl_;
    p.volume.set(settings.volume);
    p.printStats = settings.stats;
    if (!settings.eventLogPath.empty() && !p.log.open(settings.eventLogPath, error))
        return false;
    if (!p.backend.audioAvailable())
        platform::playerSetAudioDeviceAvailable(false);
    p.anchorWall(0);
    return true;
}

void Playback::finish() {
    Impl& p = *impl_;
    if (p.finished)
        return;
    p.finished = true;
    if (p.printStats)
        p.printFigures();
    if (p.log.isOpen()) {
        p.log.line("closed");
        p.log.close();
    }
}

void Playback::replayStarted() {
    Impl& p = *impl_;
    p.frames.clear();
    p.pictureStale = true;
    p.landing = false;
    p.tellLanded = false;
    if (p.backend.audioAvailable())
        p.backend.clearAudio();
    p.media.audioStops();
    p.restartGrid();
    p.updateStatus(p.real(), true);
}

void Playback::wentLive(const TransportEffect& effect) {
    Impl& p = *impl_;
    if (!effect.landed)
        return;  // live from program start: nothing was unseen
    const uint64_t now = effect.liveNs;
    p.lastNow = now;
    p.log.now = now;
    p.anchorWall(now);
    p.nextPaceNs = 0;
    p.restartGrid();
    p.landing = true;
    if (p.transport.paused() && p.backend.audioAvailable())
        p.backend.pauseAudio(true);
    p.osd.seek(p.real());
    p.tellLanded = true;
    p.log.line("live t=%llu", (ull)now);
    p.updateStatus(p.real(), true);
}

std::optional<SeekTarget> Playback::seekAfterEnd() {
    Impl& p = *impl_;
    using Kind = PlaybackInput::Kind;
    using Command = TransportCommand::Kind;
    const auto isSeek = [](const TransportCommand& c) {
        return c.kind == Command::SeekBy || c.kind == Command::SeekTime ||
               c.kind == Command::SeekPart || c.kind == Command::PreviousPart ||
               c.kind == Command::NextPart || c.kind == Command::FromStart;
    };
    for (;;) {
        PlaybackInput input;
        while (p.backend.nextInput(&input)) {
            TransportCommand command = input.command;
            if (input.kind == Kind::Key) {
                const HostAction action = actionOfKey(pressOf(input));
                if (action.kind == HostAction::Kind::Quit) {
                    p.quit = true;
                    return std::nullopt;
                }
                if (applyPlayerAction(action, &p.volume, &p.osd, p.real())) {
                    p.updateStatus(p.real(), true);
                    continue;
                }
                if (action.kind != HostAction::Kind::Transport)
                    continue;
                command = action.command;
            } else if (input.kind == Kind::SetVolume) {
                p.volume.set(input.percent);
                p.updateStatus(p.real(), true);
                continue;
            } else if (input.kind == Kind::Quit ||
                       (input.kind == Kind::Command && command.kind == Command::Quit)) {
                p.quit = true;
                return std::nullopt;
            } else if (input.kind != Kind::Command) {
                continue;
            }
            if (isSeek(command))
                p.carryOut(p.transport.command(command), "key");
        }
        if (p.transport.pendingSeek())
            return p.transport.takeSeek();
        const uint64_t tick = p.backend.pausedTickNs() ? p.backend.pausedTickNs() : kPausedTickNs;
        p.backend.waitUntil(p.real() + tick, true);
    }
}

bool Playback::quitRequested() const {
    return impl_->quit;
}

const std::string& Playback::failure() const {
    return impl_->failure;
}

const PlaybackStats& Playback::stats() const {
    return impl_->stats;
}

EventLog& Playback::events() {
    return impl_->log;
}

void Playback::frame(const platform::Frame& frame) {
    impl_->pace(frame.timeNs);
    if (frame.graphics)
        impl_->frameShown(frame);
}

void Playback::event(const platform::ShowEvent& event) {
    if (event.kind == platform::ShowEvent::Kind::Mode)
        impl_->modeChanged(event.value, event.t);
}

void Playback::audio(uint64_t t, const float* stereo, size_t frames) {
    impl_->queueAudio(stereo, frames, t);
}

bool Playback::wantsAudio() const {
    return impl_->backend.audioAvailable() && impl_->transport.live() &&
           !impl_->transport.replaying();
}

}  // namespace host
