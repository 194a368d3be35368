// Figures with a peer beside them, both measured in the same run, alternately, so that the
// ratio holds on a busy machine: the whole-screen copy against memcpy, the headless show
// against its own virtual length, the show with snapshots against the show without outputs,
// and the show with --audio against openmpt123 rendering the same module alone.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/computer.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a shell command; its wall time in seconds, or -1 if it failed.
double timed(const std::string& command) {
    auto start = Clock::now();
    int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return secondsSince(start);
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A scratch folder for this process, removed at exit.
const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bmbench-peers-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(
                fs::temp_directory_path() / ("bmbench-peers-" + std::to_string(getpid())), ec);
        });
        return d;
    }();
    return dir;
}

// The program under test: this build's, or another one named by BM_BENCH_BMDEMO (to measure
// an older build the same way).
std::string bmdemoPath() {
    const char* other = std::getenv("BM_BENCH_BMDEMO");
    return other && *other ? other : BM_BMDEMO_PATH;
}

std::string showCommand(const std::string& profile, const std::string& outputs) {
    return "cd " + quote(BM_DATA_DIR) + " && printf 25 | " + quote(bmdemoPath()) +
           " --headless --machine " + profile + " " + outputs + " >/dev/null 2>&1";
}

// The virtual time of the trace's last line (the program's exit), in seconds.
double traceEndSeconds(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty())
            last = line;
    }
    if (last.rfind("{\"t\":", 0) != 0)
        return -1;
    return double(std::stoull(last.substr(5))) / 1e9;
}

// showPicture (the copy into video memory with its cost on the machine) against memcpy of
// the same 64000 bytes between the same buffers.
void BM_PeerShowPictureVsMemcpy(benchmark::State& state) {
    platform::pc().reset(*platform::findProfile("fast"));
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    platform::biosSetMode(platform::kModeGraphics);
    std::vector<uint8_t> picture(kFrameBytes, 7);
    constexpr int kCopies = 2000;
    double own = 0, peer = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kCopies; ++i) {
            showPicture(picture.data());
            benchmark::ClobberMemory();
        }
        own += secondsSince(start);
        start = Clock::now();
        for (int i = 0; i < kCopies; ++i) {
            std::memcpy(VgaScreen, picture.data(), kFrameBytes);
            benchmark::ClobberMemory();
        }
        peer += secondsSince(start);
    }
    const double copies = double(state.iterations()) * kCopies;
    state.counters["showPicture_us"] = own / copies * 1e6;
    state.counters["memcpy_us"] = peer / copies * 1e6;
    state.counters["ratio"] = own / peer;
}
BENCHMARK(BM_PeerShowPictureVsMemcpy)->MinTime(1.0);

// The whole show headless with no outputs but a trace (to read its virtual length from):
// times faster than real time.
void BM_PeerWholeShowVsVirtualLength(benchmark::State& state, const char* profile) {
    const fs::path trace = scratch() / (std::string("trace-") + profile);
    double wall = 0, show = 0;
    for (auto _ : state) {
        double seconds = timed(showCommand(profile, "--trace " + quote(trace.string())));
        show = traceEndSeconds(trace);
        if (seconds < 0 || show <= 0) {
            state.SkipWithError("bmdemo failed");
            break;
        }
        wall += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["show_s"] = show;
    state.counters["x_real_time"] = show * double(state.iterations()) / wall;
}
BENCHMARK_CAPTURE(BM_PeerWholeShowVsVirtualLength, 486, "486")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeerWholeShowVsVirtualLength, fast, "fast")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The whole show headless writing snapshots, against the same show without outputs, run after
// run: what the PNGs and the contact sheet add.
void BM_PeerSnapshotsVsNoOutputs(benchmark::State& state, const char* profile) {
    const fs::path shots = scratch() / (std::string("shots-") + profile);
    double own = 0, peer = 0;
    for (auto _ : state) {
        double a = timed(showCommand(profile, "--snapshots " + quote(shots.string())));
        double b = timed(showCommand(profile, ""));
        if (a < 0 || b < 0) {
            state.SkipWithError("bmdemo failed");
            break;
        }
        own += a;
        peer += b;
        state.SetIterationTime(a);
    }
    state.counters["snapshots_s"] = own / double(state.iterations());
    state.counters["no_outputs_s"] = peer / double(state.iterations());
    state.counters["ratio"] = own / peer;
}
BENCHMARK_CAPTURE(BM_PeerSnapshotsVsNoOutputs, 486, "486")
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeerSnapshotsVsNoOutputs, fast, "fast")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The length of a 48 kHz stereo WAV from its header's sample size and its file size.
double wavSeconds(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[36] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    const int bits = h[34] | h[35] << 8;
    if (bits <= 0)
        return 0;
    return double(fs::file_size(path) - 44) / (48000.0 * 2 * bits / 8);
}

// The whole show on 486 writing its sound to a WAV, against openmpt123 rendering the same
// module to a WAV by itself, run after run. Per second of sound too: the show plays less than
// the whole song.
void BM_PeerAudioVsOpenmpt123(benchmark::State& state) {
    if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) {
        state.SkipWithError("openmpt123 is not installed");
        return;
    }
    const fs::path wav = scratch() / "show.wav";
    const fs::path module = scratch() / "song.dmf";
    fs::copy_file(fs::path(BM_DATA_DIR) / "BM.DMF", module, fs::copy_options::overwrite_existing);
    const std::string render =
        "openmpt123 --quiet --force --render " + quote(module.string()) + " >/dev/null 2>&1";
    double own = 0, peer = 0;
    for (auto _ : state) {
        double a = timed(showCommand("486", "--audio " + quote(wav.string())));
        double b = timed(render);
        if (a < 0 || b < 0) {
            state.SkipWithError("a run failed");
            break;
        }
        own += a;
        peer += b;
        state.SetIterationTime(a);
    }
    const double showSound = wavSeconds(wav);
    const double songSound = wavSeconds(module.string() + ".wav");
    state.counters["bmdemo_s"] = own / double(state.iterations());
    state.counters["openmpt123_s"] = peer / double(state.iterations());
    state.counters["ratio"] = own / peer;
    state.counters["ratio_per_s_of_sound"] = (own / showSound) / (peer / songSound);
}
BENCHMARK(BM_PeerAudioVsOpenmpt123)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
