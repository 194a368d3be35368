// The screen primitives on the emulated PC, and the whole headless show.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/computer.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

// Gives each in-process benchmark here the same start: a reset 486, VgaScreen pointing at its
// video memory, and graphics mode set.
void prepare() {
    platform::pc().reset(*platform::findProfile("486"));
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    platform::biosSetMode(platform::kModeGraphics);
}

void BM_ShowPicture(benchmark::State& state) {
    prepare();
    std::vector<uint8_t> picture(kFrameBytes, 7);
    for (auto _ : state) {
        showPicture(picture.data());
        // Reading a byte back from the screen keeps the copy from being treated as unused.
        benchmark::DoNotOptimize(VgaScreen[100]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_ShowPicture);

void BM_FillBuffer(benchmark::State& state) {
    prepare();
    std::vector<uint8_t> buffer(kWorkBufferBytes);
    uint8_t colour = 0;
    for (auto _ : state) {
        // The colour changes on each call and wraps from 255 to 0, so no fill repeats the value
        // already in the buffer.
        fillBuffer(buffer.data(), colour++);
        benchmark::DoNotOptimize(buffer[10]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_FillBuffer);

void BM_WaitRetrace(benchmark::State& state) {
    prepare();
    for (auto _ : state)
        waitRetrace();
    // This is the machine's clock after the whole loop, not a time per wait, so it depends on how
    // many iterations ran.
    state.counters["virtual_s"] = double(platform::machine().now()) / 1e9;
}
BENCHMARK(BM_WaitRetrace);

// The whole show headless on a profile, with no outputs: how many times faster than real time.
void BM_WholeShowHeadless(benchmark::State& state, const char* profile) {
    // The && stops the command if the folder can't be entered. The keys 25 arrive through the
    // pipe, and the shell reports the exit status of the pipeline's last command, which is bmdemo.
    std::string command = std::string("cd '") + BM_DATA_DIR + "' && printf 25 | '" +
                          BM_BMDEMO_PATH + "' --headless --machine " + profile + " >/dev/null 2>&1";
    for (auto _ : state) {
        // The work happens in a child process, so the wall time is taken by hand and passed to
        // SetIterationTime, which UseManualTime below makes the reported figure.
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is tested first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("bmdemo failed");
            // SkipWithError does not leave the loop by itself, hence the break.
            break;
        }
        state.SetIterationTime(seconds.count());
    }
}
// One iteration is one complete run of the show, so the count is fixed instead of letting the
// library repeat it until its minimum time is reached.
BENCHMARK_CAPTURE(BM_WholeShowHeadless, 486, "486")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WholeShowHeadless, fast, "fast")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// bmdemo --check of the forged set: every file read and judged, and the whole show run for the
// timeline.
void BM_CheckDataSet(benchmark::State& state, const char* profile) {
    // Unlike the show's command above, this one names the data folder by option, without cd, and
    // feeds no keys.
    std::string command = std::string("'") + BM_BMDEMO_PATH + "' --check --data '" + BM_DATA_DIR +
                          "' --machine " + profile + " >/dev/null 2>&1";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("bmdemo --check found something or failed");
            break;
        }
        state.SetIterationTime(seconds.count());
    }
}
// Three runs are averaged into the reported time.
BENCHMARK_CAPTURE(BM_CheckDataSet, 486, "486")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
