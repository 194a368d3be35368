// The module player: how fast it renders music through the PC's sink and how
// long a load takes (validation and the sync timeline), against libopenmpt rendering the same
// bytes by itself. The module is the forged "BM.DMF" when the data set is built, else the
// forge's own composition.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "music.h"
#include "music/music.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/player/player.h"
#include "platform/vga.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSecondNs = 1000000000;

const std::vector<uint8_t>& moduleBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(fs::path(BM_DATA_DIR) / "BM.DMF", std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        return file.empty() ? forge::composeModule() : file;
    }();
    return bytes;
}

// A working directory holding the module as BM.DMF.
const std::string& moduleDir() {
    static const std::string dir = [] {
        fs::path d = fs::temp_directory_path() / ("bmbench-player-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::ofstream out(d / "BM.DMF", std::ios::binary);
        out.write(reinterpret_cast<const char*>(moduleBytes().data()),
                  std::streamsize(moduleBytes().size()));
        return d.string();
    }();
    return dir;
}

class AudioCounter : public platform::Sink {
  public:
    void audio(uint64_t t, const float* stereo, size_t frames) override {
        (void)t;
        benchmark::DoNotOptimize(stereo[0]);
        this->frames += frames;
    }
    bool wantsAudio() const override { return true; }
    uint64_t frames = 0;
};

void startModule() {
    platform::pc().reset(*platform::findProfile("486"));
    fs::path previous = fs::current_path();
    fs::current_path(moduleDir());
    PlayerConfig config = SoundConfig;
    config.basePort = 0x220;
    config.irq = 5;
    startPlayer(&config);
    int status = loadModuleFile("BM.DMF");
    fs::current_path(previous);
    if (status != 0)
        std::fprintf(stderr, "module load status %d\n", status);
}

// Ten seconds of music per iteration, through the machine in 1 ms spends.
void BM_PlayerRenderThroughTheSink(benchmark::State& state) {
    startModule();
    AudioCounter counter;
    platform::machine().setSink(&counter);
    platform::playerSetVolume(100);
    platform::playerStart();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            platform::machine().spendNs(1000000);
    }
    state.counters["music_s_per_s"] =
        benchmark::Counter(double(counter.frames) / 48000.0, benchmark::Counter::kIsRate);
    closePlayer();
}
BENCHMARK(BM_PlayerRenderThroughTheSink)->Unit(benchmark::kMillisecond);

// The same, with nobody listening: only the sync timeline is followed.
void BM_PlayerSilentTimeline(benchmark::State& state) {
    startModule();
    platform::playerStart();
    uint64_t ns = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            platform::machine().spendNs(1000000);
        ns += 10 * kSecondNs;
    }
    state.counters["music_s_per_s"] =
        benchmark::Counter(double(ns) / 1e9, benchmark::Counter::kIsRate);
    closePlayer();
}
BENCHMARK(BM_PlayerSilentTimeline)->Unit(benchmark::kMillisecond);

// libopenmpt alone, 48 kHz stereo float in blocks of 1024 frames.
void BM_LibopenmptRender(benchmark::State& state) {
    std::ostringstream log;
    openmpt::module mod(moduleBytes(), log);
    mod.set_repeat_count(-1);
    std::vector<float> buffer(2048);
    uint64_t frames = 0;
    for (auto _ : state) {
        for (uint64_t done = 0; done < 480000; done += 1024) {
            frames += mod.read_interleaved_stereo(48000, 1024, buffer.data());
        }
        benchmark::DoNotOptimize(buffer[0]);
    }
    state.counters["music_s_per_s"] =
        benchmark::Counter(double(frames) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibopenmptRender)->Unit(benchmark::kMillisecond);

// One load: the read, our validation, libopenmpt's load and the row timeline.
void BM_PlayerLoad(benchmark::State& state) {
    for (auto _ : state) {
        startModule();
        closePlayer();
    }
}
BENCHMARK(BM_PlayerLoad)->Unit(benchmark::kMillisecond);

}  // namespace
