// The vector engine and the plasma: host speed of the quad filler and of one plasma frame, and
// what the emulated PC makes of them: the cube's frame rate on every profile and the length of
// the self-timed finale parts on the 486.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/font.h"
#include "parts/cube.h"
#include "parts/parts.h"
#include "parts/plasma.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "vector/matrix.h"
#include "vector/quad.h"
#include "video/video.h"

namespace {

std::vector<uint8_t> workBuffer(kWorkBufferBytes);

void prepare(const char* profile) {
    platform::pc().reset(*platform::findProfile(profile));
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    WorkBuffer = workBuffer.data();
    platform::biosSetMode(platform::kModeGraphics);
    resetClipRows();
}

// One quad of the given corners, filled again and again.
void BM_FillQuad(benchmark::State& state, Quad quad) {
    prepare("486");
    const uint64_t before = platform::machine().now();
    uint8_t colour = 1;
    for (auto _ : state) {
        fillQuad(quad, colour++);
        benchmark::DoNotOptimize(WorkBuffer[100 * kScreenWidth + 160]);
    }
    state.counters["virtual_us_486"] =
        double(platform::machine().now() - before) / 1e3 / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_FillQuad, cube_face, Quad{130, 70, 189, 82, 178, 141, 119, 129});
BENCHMARK_CAPTURE(BM_FillQuad, full_screen, Quad{0, 0, 319, 0, 319, 199, 0, 199});
BENCHMARK_CAPTURE(BM_FillQuad, diamond, Quad{100, 50, 150, 100, 100, 150, 50, 100});

// One plasma frame; the retrace wait at its start costs no host time (the wait moves time straight
// to its end).
void BM_DrawPlasmaFrame(benchmark::State& state) {
    prepare("486");
    resetPlasma();
    for (auto _ : state) {
        drawPlasmaFrame();
        benchmark::DoNotOptimize(VgaScreen[100 * kScreenWidth]);
    }
    resetPlasma();
}
BENCHMARK(BM_DrawPlasmaFrame);

// Plasma frames per second of virtual time on a profile: 70 while a frame fits in one retrace
// period, less when the machine cannot keep up.
void BM_PlasmaRate(benchmark::State& state, const char* profile) {
    prepare(profile);
    resetPlasma();
    drawPlasmaFrame();
    const uint64_t before = platform::machine().now();
    for (auto _ : state)
        drawPlasmaFrame();
    const double seconds = double(platform::machine().now() - before) / 1e9;
    state.counters["virtual_fps"] = double(state.iterations()) / seconds;
    resetPlasma();
}
BENCHMARK_CAPTURE(BM_PlasmaRate, p386, "386");
BENCHMARK_CAPTURE(BM_PlasmaRate, p486, "486");
BENCHMARK_CAPTURE(BM_PlasmaRate, pentium, "pentium");

// The spin loop of the cube (status read, rotation, projection, six faces, the copy to the
// screen) on a profile: frames per second of virtual time.
void BM_CubeSpin(benchmark::State& state, const char* profile) {
    prepare(profile);
    setUpCube();
    resetAngles();
    const uint64_t before = platform::machine().now();
    for (auto _ : state) {
        angleX += 0.035;
        angleY += 0.035;
        angleZ += 0.035;
        platform::machine().spendStatusRead();
        transformObject();
        projectVertices();
        drawCube();
    }
    const double seconds = double(platform::machine().now() - before) / 1e9;
    state.counters["virtual_fps"] = double(state.iterations()) / seconds;
    resetAngles();
    closeClipRows();
}
BENCHMARK_CAPTURE(BM_CubeSpin, p386, "386");
BENCHMARK_CAPTURE(BM_CubeSpin, p486, "486");
BENCHMARK_CAPTURE(BM_CubeSpin, pentium, "pentium");
BENCHMARK_CAPTURE(BM_CubeSpin, fast, "fast");

// A self-timed finale part on a profile with the forged fonts and palettes: its virtual length.
void BM_FinalePart(benchmark::State& state, void (*part)(), const char* profile) {
    const std::string previous = get_current_dir_name();
    if (chdir(BM_DATA_DIR) != 0) {
        state.SkipWithError("no forged data");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        prepare(profile);
        MainFont = createFont();
        loadFont(MainFont, "BM1.FNT");
        const uint64_t before = platform::machine().now();
        part();
        seconds = double(platform::machine().now() - before) / 1e9;
    }
    state.counters["virtual_s"] = seconds;
    if (chdir(previous.c_str()) != 0)
        state.SkipWithError("cannot go back");
}
BENCHMARK_CAPTURE(BM_FinalePart, nops_486, nopsPart, "486")->Iterations(1);
BENCHMARK_CAPTURE(BM_FinalePart, credits_486, creditsPart, "486")->Iterations(1);
BENCHMARK_CAPTURE(BM_FinalePart, nops_386, nopsPart, "386")->Iterations(1);
BENCHMARK_CAPTURE(BM_FinalePart, nops_pentium, nopsPart, "pentium")->Iterations(1);

}  // namespace
