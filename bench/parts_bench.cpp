// Speed of the middle parts' drawing: the N part's software scaler, the raster-bar frame, and
// the N part's whole run on each machine profile. Host time is what the benchmark measures;
// the counters give the virtual time the emulated PC spends (virtual_us per call, or
// virtual_s for a whole part).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "music/music.h"
#include "parts/n.h"
#include "parts/parts.h"
#include "parts/rasters.h"
#include "platform/computer.h"
#include "platform/machine.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

std::vector<uint8_t>& workBuffer() {
    static std::vector<uint8_t> buffer(kWorkBufferBytes, 0);
    return buffer;
}

void prepare(const char* profile) {
    platform::pc().reset(*platform::findProfile(profile));
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    WorkBuffer = workBuffer().data();
    platform::biosSetMode(platform::kModeGraphics);
}

// Music that sets `points` and plays for a long time, started now.
void startMusic(const std::vector<platform::SyncPoint>& points) {
    static std::vector<uint8_t> memory(platform::kPlayerMemoryBytes);
    platform::PlayerConfig config = SoundConfig;
    config.basePort = 0x220;
    config.irq = 5;
    platform::playerAttachMemory(memory.data(), platform::kPlayerMemoryBytes);
    platform::playerInitDevice(&config);
    platform::playerLoadScript(points, 3'600'000'000'000ull);
    platform::playerStart();
}

// A bitmap of the right half's size, with a pattern so that nothing is uniform.
Bitmap& rightHalf() {
    static std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(160 * 200);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(2 + i % 251);
        return p;
    }();
    static Bitmap bitmap{160, 200, pixels.data()};
    return bitmap;
}

void setVirtualCounter(benchmark::State& state, uint64_t startNs) {
    const double calls = double(state.iterations());
    state.counters["virtual_us"] = double(platform::machine().now() - startNs) / 1e3 / calls;
}

// Arguments: x, hLeft, hRight, w (the door fully open; a door half open; the largest zoom).
void BM_DrawBitmapTrapezoid(benchmark::State& state) {
    prepare("486");
    const int x = int(state.range(0)), hLeft = int(state.range(1)), hRight = int(state.range(2)),
              w = int(state.range(3));
    const uint64_t start = platform::machine().now();
    for (auto _ : state) {
        drawBitmapTrapezoid(&rightHalf(), x, 100, hLeft, hRight, w);
        benchmark::DoNotOptimize(WorkBuffer[100 * 320 + 200]);
    }
    setVirtualCounter(state, start);
}
BENCHMARK(BM_DrawBitmapTrapezoid)
    ->Args({161, 200, 200, 159})
    ->Args({239, 108, 200, 81})
    ->Args({5, 150, 150, 150});

// Drawing one frame of bars: the clear and the twelve bars, without the retrace wait.
void BM_RasterBarsDrawing(benchmark::State& state) {
    prepare("486");
    const int positions[kRasterBarCount] = {5, 20, 40, 25, 11, 70};
    const uint64_t start = platform::machine().now();
    for (auto _ : state) {
        fillBuffer(WorkBuffer, 0);
        for (int i = 0; i < kRasterBarCount; ++i) {
            addVerticalBar(positions[i] * 4);
            addHorizontalBar(positions[i] * 2);
        }
        benchmark::DoNotOptimize(WorkBuffer[1000]);
    }
    setVirtualCounter(state, start);
}
BENCHMARK(BM_RasterBarsDrawing);

// The whole raster frame on 486: drawing, moving, the retrace wait and the copy to the screen.
void BM_RasterFrame(benchmark::State& state) {
    prepare("486");
    startMusic({});
    const RasterBar horizontal[kRasterBarCount] = {{5, 2},  {20, 2}, {40, 2},
                                                   {25, 2}, {11, 3}, {70, 2}};
    for (int i = 0; i < kRasterBarCount; ++i) {
        HorizontalBars[i] = horizontal[i];
        VerticalBars[i] = {10 + 40 * i, 2};
    }
    const uint64_t start = platform::machine().now();
    for (auto _ : state) {
        rasterFrame();
        benchmark::DoNotOptimize(VgaScreen[1000]);
    }
    setVirtualCounter(state, start);
}
BENCHMARK(BM_RasterFrame);

// The whole N part, its cue at once: 400 retraces of wipes plus the 704 free-running frames.
void BM_NPart(benchmark::State& state, const char* profile) {
    uint64_t virtualNs = 0;
    for (auto _ : state) {
        prepare(profile);
        startMusic({{0, 88}});
        const uint64_t start = platform::machine().now();
        nPart();
        virtualNs = platform::machine().now() - start;
    }
    const double wipes = 400.0 / platform::kFramesPerSecond;
    state.counters["virtual_s"] = double(virtualNs) / 1e9;
    state.counters["free_running_s"] = double(virtualNs) / 1e9 - wipes;
}
BENCHMARK_CAPTURE(BM_NPart, 386, "386")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NPart, 486, "486")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NPart, pentium, "pentium")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NPart, fast, "fast")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
