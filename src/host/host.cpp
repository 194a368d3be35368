// The program entry: options, the session that fans the PC's frames, audio and events out to
// the outputs, the show, the exit status.
#include "host/host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/show_clock.h"
#include "host/capture/frame_digest.h"
#include "host/capture/frame_log.h"
#include "host/capture/frame_runs.h"
#include "host/capture/manifest.h"
#include "host/capture/outputs.h"
#include "host/capture/snapshots.h"
#include "host/capture/verify.h"
#include "host/capture/video_recorder.h"
#include "host/check.h"
#include "host/data_folder.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "host/output_paths.h"
#include "host/part_titles.h"
#include "host/playback/playback.h"
#include "host/run_record.h"
#include "host/show_reset.h"
#include "host/transport/run_loop.h"
#include "host/transport/transport.h"
#include "host/transport/transport_feed.h"
#include "host/window/window.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player.h"
#include "platform/vga.h"
#include "show/show.h"

namespace host {

namespace {

constexpr int kStatusHostError = 2;

// One line on standard error. A message names paths and values as they were given: their
// control characters are escaped, so that none of them reaches the terminal.
void complain(const std::string& message) {
    std::fprintf(stderr, "bmdemo: %s\n", printable(message).c_str());
}

// A bad command line: one line, pointing to the help (the options are too many to repeat).
int usageError(const std::string& message) {
    complain(message + " (see bmdemo --help)");
    return kStatusHostError;
}

bool displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Shows the video recorder a run that began later as if it began at program start: frame
// numbers and times count from the run's first frame.
class ClipFrames : public platform::Sink {
  public:
    explicit ClipFrames(platform::Sink* inner) : inner_(inner) {}
    void setOrigin(uint64_t firstFrame, uint64_t ns) {
        firstFrame_ = firstFrame;
        originNs_ = ns;
    }
    void frame(const platform::Frame& frame) override {
        if (frame.number < firstFrame_)
            return;
        platform::Frame shifted = frame;
        shifted.number -= firstFrame_;
        shifted.timeNs -= std::min(originNs_, frame.timeNs);
        inner_->frame(shifted);
    }
    void event(const platform::ShowEvent& event) override {
        platform::ShowEvent shifted = event;
        shifted.t -= std::min(originNs_, event.t);
        inner_->event(shifted);
    }
    void audio(uint64_t t, const float* stereo, size_t frames) override {
        inner_->audio(t, stereo, frames);
    }
    bool wantsAudio() const override { return inner_->wantsAudio(); }

  private:
    platform::Sink* inner_;
    uint64_t firstFrame_ = 0;
    uint64_t originNs_ = 0;
};

// The outputs asked for, behind one gate: while the show replays towards its start they see
// nothing (the WAV writer excepted: it places the audio it does not write, so that its samples
// are those of a run from program start).
class OutputGate : public platform::Sink {
  public:
    std::vector<platform::Sink*> outputs;
    AudioFileWriter* wav = nullptr;
    const Transport* transport = nullptr;  // open while the run is live

    // The run went live at `now`: events stamped at that moment are not lost. At a part's
    // begin, that part's own event comes next, live, and the ones held before it belong to the
    // run up to it.
    void open(uint64_t now, bool atPartBegin) {
        if (!atPartBegin) {
            for (const platform::ShowEvent& e : held_) {
                if (e.t >= now) {
                    for (platform::Sink* o : outputs)
                        o->event(e);
                }
            }
        }
        held_.clear();
    }

    bool live() const { return transport->live(); }

    void frame(const platform::Frame& frame) override {
        if (!live()) {
            if (!held_.empty() && held_.back().t < frame.timeNs)
                held_.clear();
            return;
        }
        for (platform::Sink* o : outputs)
            o->frame(frame);
    }
    void event(const platform::ShowEvent& event) override {
        if (!live()) {
            if (!held_.empty() && held_.back().t < event.t)
                held_.clear();
            held_.push_back(event);
            return;
        }
        for (platform::Sink* o : outputs)
            o->event(event);
    }
    void audio(uint64_t t, const float* stereo, size_t frames) override {
        for (platform::Sink* o : outputs) {
            if (live() || o == wav)
                o->audio(t, stereo, frames);
        }
    }
    // Headless, the music is rendered from program start even while the gate is closed, so
    // that the sound after --start is sample for sample a straight run's.
    bool renderWhileClosed = false;
    bool wantsAudio() const override {
        for (const platform::Sink* o : outputs) {
            if ((live() || o == wav || renderWhileClosed) && o->wantsAudio())
                return true;
        }
        return false;
    }

  private:
    std::vector<platform::ShowEvent> held_;  // stamped at the present moment, while closed
};

// Everything the host gives the PC for one run: the PC's one sink, which fans what it hands out
// to the transport (events, alarms), the interrupt (frames), the outputs behind their gate and
// the window, in that order.
struct Session : platform::Sink {
    std::string startDir;  // where the program was started (for screenshots)
    InterruptSink interrupt;
    Transport transport{int(showPartCount()), titleStarts()};
    TransportFeed feed;
    OutputGate gate;
    std::unique_ptr<FrameLogWriter> frameLog;
    std::unique_ptr<FrameDigestWriter> frameDigest;
    std::unique_ptr<host::FrameRecorder> frameRecorder;
    std::unique_ptr<TraceWriter> trace;
    std::unique_ptr<SnapshotWriter> snapshots;
    std::unique_ptr<AudioFileWriter> wav;
    std::unique_ptr<VideoRecorder> video;
    std::unique_ptr<ClipFrames> clip;
    std::unique_ptr<ManifestWriter> manifest;
    // The manifest sees the outputs' frames and events behind the gate; its sound comes from
    // program start, past the gate.
    struct ManifestView : platform::Sink {
        ManifestWriter* manifest = nullptr;
        void frame(const platform::Frame& frame) override { manifest->frame(frame); }
        void event(const platform::ShowEvent& event) override { manifest->event(event); }
    } manifestView;
    // The window: the playback engine over the SDL backend (declared in this order, so that the
    // engine goes before its backend).
    std::unique_ptr<WindowBackend> window;
    std::unique_ptr<Playback> playback;
    bool pictureShown = false;  // a frame of mode 13h reached the outputs
    // Finishes the outputs when the display goes away and returns the status to end with (see
    // WindowBackend::onDisplayLost).
    std::function<int()> displayLost;
    RecordingHook* recordingHook = nullptr;  // --verify: opens the recording's recorder itself

    // Opens the outputs asked for; false with a message when one cannot be.
    bool open(const Options& o, std::string* error) {
        // The window first: without a display no output file is made at all.
        feed.transport = &transport;
        gate.transport = &transport;
        gate.renderWhileClosed = o.headless;
        if (!o.headless) {
            window = std::make_unique<WindowBackend>();
            playback = std::make_unique<Playback>(window.get(), &transport);
            window->setScreenshotDir(startDir);
            window->setEventLog(&playback->events());
            window->onDisplayLost(
                [this] { return displayLost ? displayLost() : kStatusDisplayLost; });
            PlaybackSettings settings;
            settings.volume = o.volume;
            settings.eventLogPath = windowEventLogPath(startDir);
            settings.stats = std::getenv("BM_WINDOW_STATS") != nullptr;
            if (!window->open(o, error) || !playback->start(settings, error))
                return false;
        }
        if (!o.frameLog.empty()) {
            frameLog = std::make_unique<FrameLogWriter>();
            if (!frameLog->open(o.frameLog, error))
                return false;
        }
        if (!o.frameDigest.empty()) {
            frameDigest = std::make_unique<FrameDigestWriter>();
            if (!frameDigest->open(o.frameDigest, error))
                return false;
        }
        if (frameLog || frameDigest) {
            // One recorder finds the runs of identical frames for both outputs.
            FrameLogWriter* log = frameLog.get();
            FrameDigestWriter* digest = frameDigest.get();
            frameRecorder = std::make_unique<host::FrameRecorder>(
                [log, digest](const host::FrameRun& run) {
                    if (log)
                        log->write(run);
                    if (digest)
                        digest->write(run);
                },
                false);
            gate.outputs.push_back(frameRecorder.get());
        }
        if (!o.trace.empty()) {
            trace = std::make_unique<TraceWriter>();
            if (!trace->open(o.trace, error))
                return false;
            gate.outputs.push_back(trace.get());
        }
        // What was captured, for the snapshots and the recording: the data set is read once.
        const std::string program = std::string("bmdemo ") + programVersion();
        const std::string dataDigest =
            o.snapshots.empty() && o.record.empty() ? "" : dataSetDigest(".");  // entered by now
        if (!o.snapshots.empty()) {
            snapshots = std::make_unique<SnapshotWriter>();
            snapshots->setProvenance(program, o.machine, dataDigest);
            if (!snapshots->open(o.snapshots, error))
                return false;
            gate.outputs.push_back(snapshots.get());
        }
        if (!o.audio.empty()) {
            wav = std::make_unique<AudioFileWriter>();
            if (!wav->open(o.audio, error))
                return false;
            gate.outputs.push_back(wav.get());
            gate.wav = wav.get();
        }
        if (!o.record.empty()) {
            video = std::make_unique<VideoRecorder>();
            RecordOptions recordOptions;
            recordOptions.width = o.videoWidth;
            recordOptions.height = o.videoHeight;
            recordOptions.lossless = o.lossless;
            recordOptions.chroma444 = o.chroma444;
            recordOptions.fpsNum = o.fpsNum;
            recordOptions.fpsDen = o.fpsDen;
            recordOptions.blend = o.blend;
            recordOptions.program = program;
            recordOptions.profile = o.machine;
            recordOptions.dataDigest = dataDigest;
            recordOptions.setupKeys = o.setupKeys;
            recordOptions.start = o.start.text;
            recordOptions.end = o.end.text;
            recordOptions.fps = o.fpsText;
            if (recordingHook ? !recordingHook->open(*video, o.record, recordOptions, error)
                              : !video->open(o.record, recordOptions, error))
                return false;
            clip = std::make_unique<ClipFrames>(video.get());
            gate.outputs.push_back(clip.get());
        }
        if (!o.manifest.empty()) {
            manifest = std::make_unique<ManifestWriter>();
            if (!manifest->open(o.manifest, error))
                return false;
            manifestView.manifest = manifest.get();
            gate.outputs.push_back(&manifestView);
        }
        return true;
    }

    void detach() { platform::machine().setSink(nullptr); }

    void frame(const platform::Frame& frame) override {
        interrupt.frame(frame);
        if (frame.graphics && gate.live())
            pictureShown = true;
        gate.frame(frame);
        if (playback)
            playback->frame(frame);
    }
    void event(const platform::ShowEvent& event) override {
        feed.event(event);
        gate.event(event);
        if (playback)
            playback->event(event);
        feed.eventDelivered();
    }
    void audio(uint64_t t, const float* stereo, size_t frames) override {
        gate.audio(t, stereo, frames);
        if (manifest)
            manifest->audio(t, stereo, frames);
        if (playback)
            playback->audio(t, stereo, frames);
    }
    bool wantsAudio() const override {
        return gate.wantsAudio() || manifest || (playback && playback->wantsAudio());
    }
    void alarm(uint64_t now) override { feed.alarm(now); }

    // Finishes every output but the trace; returns false (messages on stderr) if one could not
    // be written.
    bool close(bool showCompleted) {
        bool ok = true;
        std::string error;
        auto check = [&](bool closed) {
            if (!closed) {
                complain(error);
                ok = false;
            }
        };
        if (playback) {
            if (!playback->failure().empty()) {
                complain(playback->failure());
                ok = false;
            }
            window->close();
            playback->finish();
        }
        if (frameRecorder)
            frameRecorder->finish();
        if (frameLog)
            check(frameLog->close(&error));
        if (frameDigest)
            check(frameDigest->close(&error));
        if (snapshots)
            check(snapshots->close(&error));
        if (wav)
            check(wav->close(&error));
        if (video)
            check(video->close(showCompleted, &error));
        return ok;
    }

    // Once the run's status is known, the closed outputs (each written under a temporary name
    // beside its file) take their names: after a run that did what was asked (status 0), or
    // one stopped by a signal once the outputs had seen the show's first picture; never after a
    // failed run (1 or 2), nor after a signal that came before anything was recorded. The rest
    // are removed and the files of their names stay as they were. Returns false (message on
    // stderr) if one could not be put in place.
    bool putInPlace(int status) {
        const bool stopped = status == 129 || status == 130 || status == 143;
        const bool keep = status == 0 || (stopped && pictureShown);
        bool ok = true;
        auto place = [&](auto& output, bool readable) {
            if (!output)
                return;
            std::string error;
            if (!keep || !readable) {
                output->discard();
            } else if (!output->putInPlace(&error)) {
                complain(error);
                ok = false;
            }
        };
        place(frameLog, true);
        place(frameDigest, true);
        place(wav, true);
        place(video, video && video->recorded());  // a video of no frames is no video
        return ok;
    }

    // Finishes the trace last, its exit event holding the status the process ends with; it
    // takes its name whatever the status, as the record of how the run ended. Returns false
    // (message on stderr) if it could not be written.
    bool closeTrace(int status) {
        if (!trace)
            return true;
        trace->recordExit(status);
        std::string error;
        if (!trace->close(&error) || !trace->putInPlace(&error)) {
            complain(error);
            return false;
        }
        return true;
    }
};

// Standard output carries the show's text: losing it is a failure of the run. Flushes it and
// returns false (message on stderr) if any of it could not be written.
bool standardOutputWritten(int error = 0) {
    if (error == 0)
        error = platform::consoleOutputError();
    if (std::fflush(stdout) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (error == 0 && std::ferror(stdout))
        error = EIO;
    if (error != 0) {
        complain(std::string("standard output: ") + std::strerror(error));
        return false;
    }
    return true;
}

// Output paths name files relative to the folder the program was started in (`startDir`), not
// to the data folder it enters. False, with one line in *error, when a relative one cannot be
// resolved because that folder no longer exists.
bool makeOutputPathsAbsolute(Options& o, const std::string& startDir, std::string* error) {
    for (const auto& [option, path] :
         {std::pair{"--record", &o.record}, std::pair{"--audio", &o.audio},
          std::pair{"--frame-log", &o.frameLog}, std::pair{"--frame-digest", &o.frameDigest},
          std::pair{"--trace", &o.trace}, std::pair{"--snapshots", &o.snapshots},
          std::pair{"--manifest", &o.manifest}}) {
        if (path->empty() || std::filesystem::path(*path).is_absolute())
            continue;
        if (startDir.empty()) {
            *error = std::string(option) + " '" + *path +
                     "' cannot be resolved: the folder bmdemo was started in no longer exists "
                     "(give an absolute path)";
            return false;
        }
        *path = (std::filesystem::path(startDir) / *path).string();
    }
    return true;
}

// The data folder of the run (see findDataFolder), made the one --data names, so that every
// later step uses the folder actually played. False (a message said) when there is none.
bool chooseDataDir(Options& o, const std::string& startDir) {
    std::string folder, error;
    if (!findDataFolder(o.dataDir, startDir, &folder, &error)) {
        complain(error);
        return false;
    }
    o.dataDir = folder;
    return true;
}

uint64_t firstFrameAtOrAfter(uint64_t ns) {
    uint64_t n = platform::frameNumberAt(ns);
    return platform::frameStartNs(n) < ns ? n + 1 : n;
}

// Runs the whole show headless and silent, the set-up answered with `setupKeys` (or "25"),
// recording where each part begins and ends; returns the show's status.
int runQuietly(const Options& o, RunRecorder* record, std::string* console) {
    return runShowQuietly(*platform::findProfile(o.machine),
                          o.setupKeys.empty() ? "25" : o.setupKeys, record, console);
}

// How long this run of the show will be, in show time from program start: to its end, or to
// --end. Found by running the show headless first (well under a second on the slow profiles).
uint64_t measureShowLength(const Options& o) {
    RunRecorder record;
    std::string console;
    runQuietly(o, &record, &console);
    uint64_t length = platform::machine().now();
    if (o.end.kind == When::Kind::Time)
        length = std::min(length, o.end.ns);
    if (o.end.kind == When::Kind::Part) {
        for (const RunRecorder::Part& p : record.parts()) {
            if (int(p.call) == o.end.lastPart && p.ended)
                length = p.end;
        }
    }
    return length;
}

// --list-parts: one line per titled part, in fixed columns: its number, its title, its code
// names, the begin of its first call and the end of its last.
int listParts(const Options& o) {
    RunRecorder record;
    std::string console;
    int status = runQuietly(o, &record, &console);
    if (status != 0) {
        std::fputs(platform::cp437ToUtf8(console).c_str(), stdout);
        return status;
    }
    std::printf("Parts of the show on %s (show time from program start):\n", o.machine.c_str());
    auto clock = [](uint64_t ns) { return showClock(ns, 1, ClockRounding::Nearest); };
    for (const RunRecorder::TitledSpan& span : record.titledSpans()) {
        std::printf("%3zu  %-18s %-31s %9s %9s\n", span.index + 1, span.title,
                    codeNamesOf(span.index, ",").c_str(), clock(span.begin).c_str(),
                    clock(span.end).c_str());
    }
    std::printf("     %-50s %9s\n", "end of the show", clock(platform::machine().now()).c_str());
    return 0;
}

// Checks the outputs and the data folder and moves there. Returns the status to end with when
// the run goes no further (an error, or --list-parts done), else nullopt.
std::optional<int> prepareRun(Options& o, std::string* startDir) {
    // Relative outputs and --data name places in the folder the program was started in.
    std::error_code cwdError;
    *startDir = std::filesystem::current_path(cwdError).string();
    if (cwdError)
        startDir->clear();
    const std::string dataGiven = o.dataDir;
    if (!chooseDataDir(o, *startDir))
        return kStatusHostError;
    // The outputs as given, against the data folder that will be played however it was found.
    std::string refused;
    if (!checkOutputPaths(o, &refused) || !makeOutputPathsAbsolute(o, *startDir, &refused)) {
        complain(refused);
        return kStatusHostError;
    }
    // The recording's ffmpeg comes from PATH as it stands here, never from the data folder.
    if (!o.record.empty())
        resolveFfmpeg();
    if (chdir(o.dataDir.c_str()) != 0) {
        complain("cannot use the data directory '" + (dataGiven.empty() ? o.dataDir : dataGiven) +
                 "': " + std::strerror(errno));
        return kStatusHostError;
    }
    if (o.listParts)
        return listParts(o);
    if (!o.headless && !displayAvailable()) {
        complain(
            "no display found (DISPLAY and WAYLAND_DISPLAY are not set); use --headless "
            "to run without a window");
        return kStatusHostError;
    }
    return std::nullopt;
}

struct PlayResult {
    int status = 0;
    bool hostError = false;
    bool displayLost = false;  // the window's display went away (the run ends where it stands)
};

// Runs the show: live from the start, or replaying towards --start; and again after every seek
// in the window, replaying towards its target with the set-up answered as the first run
// answered it.
PlayResult playShow(Session& session, const Options& o, const platform::Profile& profile) {
    std::optional<SeekTarget> target;
    if (o.start.kind == When::Kind::Time)
        target = SeekTarget{SeekTarget::Kind::Time, o.start.ns, 0};
    if (o.start.kind == When::Kind::Part)
        target = SeekTarget{SeekTarget::Kind::PartBegin, 0, o.start.part};
    Transport& transport = session.transport;
    if (o.end.kind == When::Kind::Time)
        transport.setEnd({EndPoint::Kind::Time, o.end.ns, -1});
    if (o.end.kind == When::Kind::Part)
        transport.setEnd({EndPoint::Kind::PartEnd, 0, o.end.lastPart});
    if (session.wav && o.end.kind == When::Kind::Time)
        session.wav->stopAt(o.end.ns);
    std::string replayConsole;
    // What the host does when a run reaches its start.
    session.feed.goLive = [&](const TransportEffect& live) {
        const uint64_t now = live.liveNs;
        // A seek's replay: the set-up's text and keys are not the user's again. The replay's
        // scripted keys stay until the run ends (a target can come before the set-up has read
        // them); its console text ends here.
        if (live.afterSeek)
            platform::captureConsole(nullptr);
        if (live.firstLive) {
            setMediaOrigin(now);
            if (session.wav)
                session.wav->startAt(now);
            if (session.clip)
                session.clip->setOrigin(firstFrameAtOrAfter(now), now);
        } else if (session.frameRecorder) {
            session.frameRecorder->finish();  // the frames after a seek are a run of their own
        }
        session.gate.open(now, live.atPartBegin);
        if (session.playback)
            session.playback->wentLive(live);
    };
    if (!o.setupKeys.empty())
        platform::scriptKeys(o.setupKeys);

    // What this host does around the runs: the window and the outputs are told when a run
    // begins, and the show's text during a replay is not the user's again.
    struct Runs : RunHost {
        Session& session;
        PlayResult& result;
        std::string& replayConsole;
        Runs(Session& s, PlayResult& r, std::string& console)
            : session(s), result(r), replayConsole(console) {}
        platform::Sink* sink() override { return &session; }
        void runBegins(const TransportEffect& begun) override {
            session.feed.beginRun();
            if (begun.goLive) {
                session.feed.goLive(begun);
            } else if (session.playback) {
                session.playback->replayStarted();
            }
        }
        int runShow() override {
            try {
                return runProgram();
            } catch (const std::exception& e) {
                complain(std::string("unexpected failure: ") + e.what());
                result.hostError = true;
                return kStatusHostError;
            }
        }
        void machineReset() override {
            replayConsole.clear();
            platform::captureConsole(&replayConsole);
        }
    };
    PlayResult result;
    Runs runs(session, result, replayConsole);
    result.status = runReplays(transport, profile, target, runs);
    platform::captureConsole(nullptr);
    return result;
}

// Ends the run: the music stopped when the host ended the show, every output finished, the
// PC back at program start. Returns the exit status.
//
// When the display went away, this runs from where the window noticed it, inside the show (the
// display library cannot be unwound through), and the process ends right after it: the show's
// music and memory are left as they are, and the outputs are finished as they stand.
int finishRun(Session& session, const Options& o, const platform::Profile& profile,
              const PlayResult& played) {
    // A display that stopped answering is given up when a signal asks the run to end: the
    // signal's status then.
    const int interrupted =
        played.displayLost && interruptStatus() == 0 ? kStatusDisplayLost : interruptStatus();
    const bool closedByUser = session.playback && session.playback->quitRequested();
    const bool endedByHost = interrupted != 0 || session.transport.endReached() || closedByUser;
    if ((endedByHost || played.hostError) && !played.displayLost) {
        // The show did not get to stop its music.
        platform::playerStop();
        platform::playerShutdown();
    }
    // (A seek's replay that ends before its target, quit or at --end, is not a --start after
    // the show's end: the run was live before it.)
    const bool neverStarted =
        !session.transport.everLive() && !played.hostError && !interrupted && !closedByUser;
    session.detach();
    bool written = session.close(interrupted == 0 && !closedByUser);
    written = standardOutputWritten() && written;
    // The show ended in its set-up before it had its two keys (the end of input, or a first key
    // it does not know), reading from what is no terminal: a pipe, a file, /dev/null. The
    // show's own text said "Invalid entry"; one line of ours names the option that answers the
    // two questions.
    if (played.status == 1 && !interrupted && o.setupKeys.empty() && !isatty(STDIN_FILENO) &&
        platform::dosKeysRead().size() < 2)
        complain(
            "the set-up reads two keys from standard input, which is no terminal: answer them "
            "with --setup 25 (port 220h, IRQ 5)");
    int exitStatus = interrupted ? interrupted : written ? played.status : kStatusHostError;
    if (!interrupted && written && neverStarted && played.status == 0) {
        complain("the show ended at " +
                 showClock(platform::machine().now(), 1, ClockRounding::Nearest) +
                 ", before --start " + o.start.text);
        exitStatus = kStatusHostError;
    } else if (exitStatus == 0 && session.video && !session.video->recorded()) {
        // A video of no frames is no file a player can read: the run is refused, not written.
        complain(session.video->path() + ": nothing to record: the run ended at " +
                 showClock(platform::machine().now(), 1, ClockRounding::Nearest) +
                 ", before the show's first picture");
        exitStatus = kStatusHostError;
    }
    if (!session.putInPlace(exitStatus) && !interrupted)
        exitStatus = kStatusHostError;
    written = session.closeTrace(exitStatus);
    removeInterruptHandling();
    platform::restoreTerminal();
    // A show ended early still holds its buffers, fonts and the player's memory.
    if (!played.displayLost)
        platform::pc().reset(profile);
    if (interrupted)
        return interrupted;
    return written ? exitStatus : kStatusHostError;
}

// The manifest last, once the other outputs are in place: after a run that did what was asked;
// otherwise it is removed and a file of its name stays as it was. Returns the status to end
// with.
int writeManifest(ManifestWriter& manifest, const Options& o, int status) {
    if (status != 0) {
        manifest.discard();
        return status;
    }
    std::string error;
    if (!manifest.write(o, o.dataDir, status, &error)) {
        complain(error);
        return kStatusHostError;
    }
    return status;
}

int run(Options o, RecordingHook* recordingHook = nullptr) {
    // Before anything is written: a signal from here on ends the run with its status and every
    // output finished. Until the show starts, the host looks at the flag itself.
    installInterruptHandling();
    holdWatchdog(true);
    std::string startDir;
    if (std::optional<int> early = prepareRun(o, &startDir)) {
        const int interrupted = interruptStatus();
        removeInterruptHandling();
        return interrupted ? interrupted : *early;
    }
    const platform::Profile& profile = *platform::findProfile(o.machine);
    // A recording's progress bar shows the show's real length: one quiet run finds it.
    uint64_t showLength = 0;
    if (!o.record.empty() && isatty(STDERR_FILENO))
        showLength = measureShowLength(o);
    platform::pc().reset(profile);
    setMediaOrigin(0);

    Session session;
    session.startDir = startDir;
    session.recordingHook = recordingHook;
    session.displayLost = [&] {
        PlayResult lost;
        lost.displayLost = true;
        return finishRun(session, o, profile, lost);
    };
    std::string error;
    if (!session.open(o, &error)) {
        complain(error);
        // No show ran: nothing to make a contact sheet of.
        session.snapshots.reset();
        session.close(false);
        session.putInPlace(kStatusHostError);
        session.closeTrace(kStatusHostError);
        removeInterruptHandling();
        return kStatusHostError;
    }
    if (session.video && showLength)
        session.video->setShowLength(showLength);
    PlayResult played;
    if (interruptStatus() != 0) {
        // A signal came while the run was set up: the outputs are finished as they stand (empty).
        acknowledgeInterrupt();
    } else {
        holdWatchdog(false);
        played = playShow(session, o, profile);
    }
    int status = finishRun(session, o, profile, played);
    if (recordingHook && session.video)
        recordingHook->finished(*session.video, status);
    if (session.manifest)
        status = writeManifest(*session.manifest, o, status);
    return status;
}

}  // namespace

int runWithRecordingHook(const Options& o, RecordingHook* hook) {
    int status = run(o, hook);
    platform::restoreTerminal();
    return status;
}

int runMain(int argc, char** argv) {
    // A closed pipe (to ffmpeg, or standard output read by a program that stopped early) must be
    // an error to report, not the silent end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    ParseResult parsed = parseOptions(args);
    if (!parsed.ok)
        return usageError(parsed.error);
    if (parsed.options.help) {
        // The help is longer than stdio's buffer: a failing write comes here, with its cause.
        const int error = std::fputs(helpText().c_str(), stdout) == EOF ? errno : 0;
        return standardOutputWritten(error) ? 0 : kStatusHostError;
    }
    if (parsed.options.version) {
        std::printf("bmdemo %s\n", programVersion());
        return standardOutputWritten() ? 0 : kStatusHostError;
    }
    if (parsed.options.check)
        return runCheck(parsed.options);
    if (!parsed.options.verify.empty())
        return runVerify(parsed.options);
    int status = run(parsed.options);
    platform::restoreTerminal();
    return status;
}

}  // namespace host
