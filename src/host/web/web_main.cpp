// The browser host: the show compiled to WebAssembly, in a web page.
//
// In the page's test mode the show runs unpaced and hands its frame digest and audio digest to
// the page, as the headless host under Node (node_main.cpp) writes them to files.
// Otherwise it is played by the playback engine (host/playback/), as the window plays it, over
// the page's backend (page_backend.h): paced to the page's sound, presented on the page's
// animation frames, its keys and controls commands to the transport. Text mode is the page's text
// panel; the set-up's keys come from it. A seek resets the PC and replays the show up to its
// target in this same instance, the set-up answered with the keys it read the first time; after
// the show's end the program waits for a seek and plays again from there.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/show_clock.h"
#include "host/fanout.h"
#include "host/input/keys.h"
#include "host/options.h"
#include "host/part_titles.h"
#include "host/playback/playback.h"
#include "host/run_record.h"
#include "host/show_reset.h"
#include "host/transport/run_loop.h"
#include "host/transport/transport.h"
#include "host/transport/transport_feed.h"
#include "host/web/page_backend.h"
#include "host/web/web_host.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player_host.h"
#include "show/show.h"

// The page's side of the host (bindings.js, Module.bmHost), beside the backend's own.
// clang-format off
EM_JS(void, bm_console, (const char* text, int length), {
    Module.bmHost.console(UTF8ToString(text, length));
});
EM_JS(int, bm_take_key, (), { return Module.bmHost.takeKey(); });
EM_JS(void, bm_wants_key, (int wanted), { Module.bmHost.wantsKey(wanted); });
// The keys the program acts on (one name a line): the page keeps the browser from acting on them.
EM_JS(void, bm_bound_keys, (const char* names), {
    Module.bmHost.boundKeys(UTF8ToString(names));
});
EM_JS(int, bm_audio_available, (), { return Module.bmHost.audioAvailable() ? 1 : 0; });
// The seek bar's marks: each titled part's first call and its span, then the show's length.
EM_JS(void, bm_titled_part, (const char* title, int firstCall, double begin, double end), {
    Module.bmHost.titledPart(UTF8ToString(title), firstCall, begin, end);
});
EM_JS(void, bm_show_length, (double seconds), { Module.bmHost.showLength(seconds); });
// A replay begins (the page's test counts them).
EM_JS(void, bm_replay, (), { Module.bmHost.replay(); });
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

// The show's console text goes to the page's text panel.
void writeTextPanel(const char* text, size_t size) {
    bm_console(text, int(size));
}

// The set-up's keys, typed in the text panel. The program yields to the browser until one comes.
host::PageBackend* setupPage = nullptr;
int readTypedKey() {
    host::flushWebConsole();
    bm_wants_key(1);
    int key;
    while ((key = bm_take_key()) < 0)
        setupPage->waitUntil(setupPage->realNs() + 1'000'000'000, true);
    bm_wants_key(0);
    return key;
}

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
    const std::vector<host::PartSpan> known = sendPartTimes(o);
    host::resetWebMachine(o);
    host::Transport transport{int(showPartCount()), host::titleStarts()};
    transport.knowParts(known);
    host::PageBackend page(audio);
    setupPage = &page;
    host::Playback playback(&page, &transport);
    std::string error;
    // Without Web Audio the show runs silently and says so, as on a PC without its card.
    playback.start(host::PlaybackSettings{}, &error);
    std::string names;
    for (std::string_view key : host::boundKeys())
        names += std::string(key) + "\n";
    bm_bound_keys(names.c_str());

    // The PC's one sink: the transport's feed (part events, the alarm) before the engine.
    host::TransportFeed feed;
    feed.transport = &transport;
    feed.goLive = [&](const host::TransportEffect& effect) {
        page.wentLive(effect);
        playback.wentLive(effect);
    };
    host::Fanout sinks{&feed, &playback};
    struct Runs : host::RunHost {
        host::Fanout& sinks;
        host::PageBackend& page;
        host::Playback& playback;
        host::TransportFeed& feed;
        Runs(host::Fanout& s, host::PageBackend& p, host::Playback& b, host::TransportFeed& f)
            : sinks(s), page(p), playback(b), feed(f) {}
        platform::Sink* sink() override { return &sinks; }
        void runBegins(const host::TransportEffect& begun) override {
            feed.beginRun();
            if (begun.goLive) {
                page.wentLive(begun);
                playback.wentLive(begun);
                return;
            }
            bm_replay();
            page.replayStarted();
            playback.replayStarted();
        }
    } runs(sinks, page, playback, feed);

    std::optional<host::SeekTarget> target;
    if (start.kind == host::When::Kind::Time)
        target = host::SeekTarget{host::SeekTarget::Kind::Time, start.ns, 0};
    if (start.kind == host::When::Kind::Part)
        target = host::SeekTarget{host::SeekTarget::Kind::PartBegin, 0, start.part};
    if (!o.setup.empty())
        platform::scriptKeys(o.setup);
    else
        platform::setKeyReader(readTypedKey);
    const platform::Profile& profile = *platform::findProfile(o.machine);
    int status = host::runReplays(transport, profile, target, runs);
    if (playback.quitRequested()) {
        // The show did not get to stop its music.
        platform::playerStop();
        platform::playerShutdown();
    }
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
        page.flush();
        bm_show_over(status);
        // Waits for a seek, which the show then plays from (as any player does); the volume
        // works meanwhile. Quit, or another instance takes over: the program ends.
        const std::optional<host::SeekTarget> seek = playback.seekAfterEnd();
        if (!seek)
            break;
        bm_show_again();
        const std::string keys = platform::dosKeysRead();
        platform::machine().setSink(nullptr);
        host::resetWebMachine(o);
        platform::scriptKeys(keys);
        status = host::runReplays(transport, profile, seek, runs);
        if (playback.quitRequested()) {
            platform::playerStop();
            platform::playerShutdown();
        }
    }
    platform::machine().setSink(nullptr);
    page.flush();
    playback.finish();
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
        const host::UnpacedRun run = host::runUnpaced(o, {true, nullptr, host::showPageMode});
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
