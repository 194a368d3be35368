// The program entry: options, the observers that make the outputs, the show, the exit status.
#include "host/host.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/frame_log.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "host/outputs.h"
#include "host/snapshots.h"
#include "host/video_recorder.h"
#include "host/window.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/player.h"
#include "platform/recorder.h"
#include "platform/vga.h"

namespace host {

namespace {

constexpr int kStatusHostError = 2;

void complain(const std::string& message) {
    std::fprintf(stderr, "bmdemo: %s\n", message.c_str());
}

int usageError(const std::string& message) {
    complain(message);
    std::fprintf(stderr, "%s\n", usageLine().c_str());
    return kStatusHostError;
}

bool displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Everything the host attaches to the machine for one run.
struct Session {
    InterruptObserver interrupt;
    std::unique_ptr<FrameLogWriter> frameLog;
    std::unique_ptr<platform::FrameRecorder> frameRecorder;
    std::unique_ptr<TraceWriter> trace;
    std::unique_ptr<SnapshotWriter> snapshots;
    std::unique_ptr<AudioFileWriter> audio;
    std::unique_ptr<VideoRecorder> video;
    std::unique_ptr<WindowHost> window;

    // Opens the outputs asked for; false with a message when one cannot be.
    bool open(const Options& o, std::string* error) {
        if (!o.frameLog.empty()) {
            frameLog = std::make_unique<FrameLogWriter>();
            if (!frameLog->open(o.frameLog, error))
                return false;
            FrameLogWriter* writer = frameLog.get();
            frameRecorder = std::make_unique<platform::FrameRecorder>(
                [writer](const platform::FrameRun& run) { writer->write(run); }, false);
        }
        if (!o.trace.empty()) {
            trace = std::make_unique<TraceWriter>();
            if (!trace->open(o.trace, error))
                return false;
        }
        if (!o.snapshots.empty()) {
            snapshots = std::make_unique<SnapshotWriter>();
            if (!snapshots->open(o.snapshots, error))
                return false;
        }
        if (!o.audio.empty()) {
            audio = std::make_unique<AudioFileWriter>();
            if (!audio->open(o.audio, error))
                return false;
        }
        if (!o.record.empty()) {
            video = std::make_unique<VideoRecorder>();
            if (!video->open(o.record, error))
                return false;
        }
        if (!o.headless) {
            window = std::make_unique<WindowHost>();
            if (!window->open(o, error))
                return false;
        }
        return true;
    }

    void attach() {
        platform::Machine& m = platform::machine();
        m.addObserver(&interrupt);
        if (frameRecorder)
            m.addObserver(frameRecorder.get());
        if (trace)
            m.addObserver(trace.get());
        if (snapshots)
            m.addObserver(snapshots.get());
        if (audio)
            m.addObserver(audio.get());
        if (video)
            m.addObserver(video.get());
        if (window)
            m.addObserver(window.get());
    }

    void detach() {
        platform::Machine& m = platform::machine();
        m.removeObserver(&interrupt);
        if (frameRecorder)
            m.removeObserver(frameRecorder.get());
        if (trace)
            m.removeObserver(trace.get());
        if (snapshots)
            m.removeObserver(snapshots.get());
        if (audio)
            m.removeObserver(audio.get());
        if (video)
            m.removeObserver(video.get());
        if (window)
            m.removeObserver(window.get());
    }

    // Finishes every output; returns false (messages on stderr) if one could not be written.
    bool close(bool showCompleted) {
        bool ok = true;
        std::string error;
        auto check = [&](bool closed) {
            if (!closed) {
                complain(error);
                ok = false;
            }
        };
        if (window) {
            if (!window->failure().empty()) {
                complain(window->failure());
                ok = false;
            }
            window->close();
        }
        if (frameRecorder)
            frameRecorder->finish();
        if (frameLog)
            check(frameLog->close(&error));
        if (trace)
            check(trace->close(&error));
        if (snapshots)
            check(snapshots->close(&error));
        if (audio)
            check(audio->close(&error));
        if (video)
            check(video->close(showCompleted, &error));
        return ok;
    }
};

// Output paths name files relative to where the program was started, not to the data directory.
void makeOutputPathsAbsolute(Options& o) {
    for (std::string* path : {&o.record, &o.audio, &o.frameLog, &o.trace, &o.snapshots}) {
        std::error_code ec;
        if (!path->empty()) {
            std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
            if (!ec)
                *path = absolute.string();
        }
    }
}

int run(Options o) {
    makeOutputPathsAbsolute(o);
    if (!o.dataDir.empty() && chdir(o.dataDir.c_str()) != 0) {
        complain("cannot use the data directory '" + o.dataDir + "': " + std::strerror(errno));
        return kStatusHostError;
    }
    if (!o.headless && !displayAvailable()) {
        complain(
            "no display found (DISPLAY and WAYLAND_DISPLAY are not set); use --headless "
            "to run without a window");
        return kStatusHostError;
    }
    platform::machine().reset(*platform::findProfile(o.machine));
    platform::resetVga();
    platform::playerReset();

    Session session;
    std::string error;
    if (!session.open(o, &error)) {
        complain(error);
        session.close(false);
        return kStatusHostError;
    }
    // A broken pipe to ffmpeg must be an error to report, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    installInterruptHandling();
    session.attach();

    int status = 0;
    bool hostError = false;
    try {
        status = runProgram();
    } catch (const platform::ProgramExit& exit) {
        status = exit.status;
    } catch (const std::exception& e) {
        complain(std::string("unexpected failure: ") + e.what());
        status = kStatusHostError;
        hostError = true;
    }
    const int interrupted = interruptStatus();
    const bool endedByHost = interrupted != 0 || (session.window && session.window->closedByUser());
    if (endedByHost || hostError) {
        // The show did not get to stop its music.
        platform::playerStop();
        platform::playerShutdown();
    }
    session.detach();
    bool written = session.close(!endedByHost && !hostError);
    removeInterruptHandling();
    platform::restoreTerminal();
    if (interrupted)
        return interrupted;
    if (!written)
        return kStatusHostError;
    return status;
}

}  // namespace

int runMain(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    ParseResult parsed = parseOptions(args);
    if (!parsed.ok)
        return usageError(parsed.error);
    if (parsed.options.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("bmdemo %s\n", programVersion());
        return 0;
    }
    int status = run(parsed.options);
    platform::restoreTerminal();
    return status;
}

}  // namespace host
