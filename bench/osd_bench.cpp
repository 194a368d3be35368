// The on-screen display's cost: drawing a scene into the RGBA image the hosts blend over the
// picture (each time what it shows changes: about ten times a second while the time is shown,
// and each step of a fade), and making the scene from the model.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/input/keys.h"
#include "host/osd/osd.h"
#include "host/osd/osd_render.h"

namespace {

host::OsdScene busyScene() {
    host::OsdView view;
    view.position = 1;
    view.volume = 1;
    view.level = 80;
    view.pauseSign = true;
    view.info = true;
    host::OsdPlace place;
    place.showNs = 99'263'000'000ull;
    place.title = "Houses";
    place.lengthNs = 336'910'000'000ull;
    place.wholeShow = true;
    for (uint64_t s : {0, 16, 21, 27, 34, 40, 58, 68, 94, 109, 150, 309, 318})
        place.partStarts.push_back(s * 1'000'000'000ull);
    host::OsdFigures figures;
    figures.framesPerSecond = 70;
    figures.audio = true;
    figures.audioLatencyMs = 90;
    return host::composeOsd(view, place, figures, host::keyHelp());
}

// Arguments: the image's width (its height is three quarters of it).
void BM_RenderOsd(benchmark::State& state) {
    const int width = int(state.range(0)), height = width * 3 / 4;
    const host::OsdScene scene = busyScene();
    std::vector<uint8_t> rgba;
    for (auto _ : state) {
        host::renderOsd(scene, width, height, &rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_RenderOsd)->Arg(640)->Arg(960)->Arg(1280)->Unit(benchmark::kMicrosecond);

void BM_ComposeOsd(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(busyScene());
}
BENCHMARK(BM_ComposeOsd)->Unit(benchmark::kMicrosecond);

}  // namespace
