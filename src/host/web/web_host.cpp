/*
 * Parses the browser build's command line, prepares the process for a run, buffers the show's
 * console text and plays the show once without pacing. startWebHost comes first: it checks the
 * options and enters the data folder before anything touches the machine. Console text gathers in
 * one shared string that flushWebConsole passes to the registered writer and empties. runUnpaced
 * resets the machine, attaches its digest makers and a console sink as the machine's output for
 * one run, then detaches them and returns the totals.
 */
#include "host/web/web_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/capture/frame_digest.h"
#include "host/capture/frame_runs.h"
#include "host/fanout.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "show/show.h"

namespace host {

bool parseWebOptions(int argc, char** argv, WebOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--test" || arg == "--unpaced") {
            o->unpaced = true;
            continue;
        }
        std::string* target = nullptr;
        if (arg == "--data")
            target = &o->data;
        else if (arg == "--machine")
            target = &o->machine;
        else if (arg == "--setup")
            target = &o->setup;
        else if (arg == "--start")
            target = &o->start;
        else if (arg == "--frame-digest")
            target = &o->frameDigest;
        else if (arg == "--audio-digest")
            target = &o->audioDigest;
        if (!target) {
            *error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
        // An empty value counts as missing, but a value that looks like an option is taken as it
        // stands: "--data --test" sets the data folder to "--test".
        if (i + 1 >= argc || !*argv[i + 1]) {
            *error = "option " + std::string(arg) + " needs a value";
            return false;
        }
        *target = argv[++i];
    }
    // resetWebMachine dereferences the profile without a check, so an unknown name has to be
    // refused here.
    if (!platform::findProfile(o->machine)) {
        *error = "unknown machine profile '" + o->machine + "'";
        return false;
    }
    return true;
}

bool startWebHost(int argc, char** argv, const char* defaultData, WebOptions* o, When* start) {
    std::string error;
    if (!parseWebOptions(argc, argv, o, &error)) {
        std::fprintf(stderr, "bmdemo: %s\n", error.c_str());
        return false;
    }
    if (o->data.empty())
        o->data = defaultData;
    // Output paths name files relative to where the program was started.
    for (std::string* path : {&o->frameDigest, &o->audioDigest}) {
        // This has to happen before the chdir below, or a relative path would land in the data
        // folder: "out.txt" started from /work becomes "/work/out.txt".
        char cwd[4096];
        if (!path->empty() && (*path)[0] != '/' && getcwd(cwd, sizeof cwd))
            *path = std::string(cwd) + "/" + *path;
    }
    if (!o->data.empty() && chdir(o->data.c_str()) != 0) {
        std::fprintf(stderr, "bmdemo: cannot use the data directory '%s': %s\n", o->data.c_str(),
                     std::strerror(errno));
        return false;
    }
    // Without --start, the caller's When is left untouched.
    if (!o->start.empty() && !parseWhen(o->start, start, &error)) {
        std::fprintf(stderr, "bmdemo: --start: %s\n", error.c_str());
        return false;
    }
    platform::captureConsole(&webConsoleText());
    return true;
}

void resetWebMachine(const WebOptions& o) {
    platform::pc().reset(*platform::findProfile(o.machine));
}

namespace {

void (*consoleOutput)(const char* text, size_t size) = nullptr;

// Hands on the console text at every mode change, and tells the program about the mode.
class ConsoleSink : public platform::Sink {
  public:
    explicit ConsoleSink(void (*modeChanged)(int)) : modeChanged_(modeChanged) {}
    void event(const platform::ShowEvent& event) override {
        if (event.kind != platform::ShowEvent::Kind::Mode)
            return;
        // The text goes out before the callback, so what was printed in the old mode arrives ahead
        // of the switch.
        flushWebConsole();
        if (modeChanged_)
            modeChanged_(event.value);
    }

  private:
    void (*modeChanged_)(int);
};

}  // namespace

std::string& webConsoleText() {
    static std::string text;
    return text;
}

void setWebConsoleOutput(void (*write)(const char* text, size_t size)) {
    consoleOutput = write;
}

void flushWebConsole() {
    std::string& text = webConsoleText();
    if (text.empty())
        return;
    if (consoleOutput)
        consoleOutput(text.data(), text.size());
    // Cleared even when no writer is set, so such text is dropped rather than kept for a later
    // one.
    text.clear();
}

UnpacedRun runUnpaced(const WebOptions& o, const UnpacedHooks& hooks) {
    resetWebMachine(o);
    UnpacedRun result;
    FrameRecorder recorder(
        [&](const FrameRun& run) {
            result.frameDigest += frameDigestLine(run);
            result.frames += run.count;
        },
        false);
    AudioDigest audio;
    ConsoleSink console(hooks.modeChanged);
    Fanout sinks{&recorder, &console};
    if (hooks.audio)
        sinks.add(&audio);
    platform::machine().setSink(&sinks);
    // Scripted keys win over the hook's reader; with neither, the key source is left alone.
    if (!o.setup.empty())
        platform::scriptKeys(o.setup);
    else if (hooks.readKey)
        platform::setKeyReader(hooks.readKey);
    result.status = runProgram();
    flushWebConsole();
    // The sinks are locals of this function, so the machine must let go of them before it returns.
    platform::machine().setSink(nullptr);
    // The recorder's callback writes into result by reference, so finishing comes before result is
    // returned.
    recorder.finish();
    result.audioDigest = audio.value();
    result.audioFrames = audio.frames();
    return result;
}

std::string audioDigestHex(uint64_t value) {
    // Sixteen digits and the terminating null; small values are padded, so 255 gives
    // 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)value);
    return text;
}

}  // namespace host
