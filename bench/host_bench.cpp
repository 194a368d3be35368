// The host's per-frame work: scanning a frame out to RGB, the 4:3 scaler for video, and the
// frame recorder's cost per frame (identical frames extend a run; changed frames start one).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/capture/frame_runs.h"
#include "host/capture/scanout.h"
#include "platform/machine.h"

namespace {

std::vector<uint8_t> testFrame() {
    std::vector<uint8_t> vram(64000);
    // Neighbouring pixels differ by 31, and i / 320 adds one per row. Pixel 320, just below pixel
    // 0, is 9920 + 1 = 9921, which the cast reduces to 193, so neither rows nor columns are
    // uniform.
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = uint8_t(i * 31 + i / 320);
    return vram;
}

std::vector<uint8_t> testDac() {
    std::vector<uint8_t> dac(768);
    // Three bytes for each of 256 colours, all within 0 to 63. Colour 21 starts at byte 63 and
    // gets 63, 0, 1; the pattern repeats every 64 colours.
    for (size_t i = 0; i < dac.size(); ++i)
        dac[i] = uint8_t(i % 64);
    return dac;
}

void BM_ScanOutRgb(benchmark::State& state) {
    std::vector<uint8_t> vram = testFrame(), dac = testDac(), rgb(host::kFrameRgbBytes);
    for (auto _ : state) {
        host::scanOutRgb(vram.data(), dac.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    // kIsRate divides the iteration count by the elapsed time, which gives frames per second.
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanOutRgb);

void BM_ScanOutXrgb(benchmark::State& state) {
    std::vector<uint8_t> vram = testFrame(), dac = testDac();
    std::vector<uint32_t> pixels(64000);
    for (auto _ : state) {
        host::scanOutXrgb(vram.data(), dac.data(), pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanOutXrgb);

void BM_ScaleTo43Video(benchmark::State& state) {
    std::vector<uint8_t> vram = testFrame(), dac = testDac(), rgb(host::kFrameRgbBytes);
    // The scan-out is done once, before the loop, so that only the scaling is timed.
    host::scanOutRgb(vram.data(), dac.data(), rgb.data());
    // 960x720 is exactly 4:3, with three bytes per pixel: 2,073,600 bytes.
    std::vector<uint8_t> out(960 * 720 * 3);
    for (auto _ : state) {
        host::scaleTo43(rgb.data(), out.data(), 960, 720);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleTo43Video);

// arg 0: every frame identical (the run grows); arg 1: every frame changed (a run ends each
// frame and goes to the callback).
void BM_FrameRecorderPerFrame(benchmark::State& state) {
    std::vector<uint8_t> vram = testFrame(), dac = testDac();
    uint64_t delivered = 0;
    // The callback holds a reference to delivered, which is therefore declared before the recorder
    // and outlives it.
    host::FrameRecorder recorder([&](const host::FrameRun&) { ++delivered; }, false);
    const bool changing = state.range(0) != 0;
    uint64_t n = 0;
    for (auto _ : state) {
        if (changing)
            vram[n % 64000] ^= 1;
        platform::Frame frame;
        frame.number = n;
        frame.timeNs = platform::frameStartNs(n);
        // The frame only points at vram and dac. The same vram is altered in place on the next
        // pass, so these pointers do not preserve an earlier picture.
        frame.vram = vram.data();
        frame.dac = dac.data();
        frame.graphics = true;
        // The first frame has no predecessor, so it is marked as changed even when the picture
        // stays the same.
        frame.changed = changing || n == 0;
        recorder.frame(frame);
        ++n;
    }
    // Called after the loop, so closing the recording is not part of the time per frame.
    recorder.finish();
    benchmark::DoNotOptimize(delivered);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameRecorderPerFrame)->Arg(0)->Arg(1);

}  // namespace
