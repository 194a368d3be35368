// How long a seek takes: the window seeks by resetting the emulated PC and replaying the show,
// unseen and unheard, up to the target. Measured here in process, as the window does it, for a
// target in the middle of the show (the N part's start) and near its end (the credits' start),
// on every profile.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "host/show_reset.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "show/show.h"

namespace {

// Stops the replay when the target part begins, as the host's seek does.
class Target : public platform::Sink {
  public:
    explicit Target(std::string_view part) : part_(part) {}
    void event(const platform::ShowEvent& e) override {
        if (e.kind == platform::ShowEvent::Kind::Part && e.begin && e.name == part_) {
            reachedNs = e.t;
            advances = platform::machine().advances();
            throw platform::ProgramExit{0, true};
        }
    }
    uint64_t reachedNs = 0;
    uint64_t advances = 0;  // clock advances of the replay up to there

  private:
    std::string_view part_;
};

void BM_SeekByReplay(benchmark::State& state, const char* profile, const char* part) {
    if (chdir(BM_DATA_DIR) != 0) {
        state.SkipWithError("no forged data set");
        return;
    }
    std::string console;
    Target target(part);
    for (auto _ : state) {
        platform::pc().reset(*platform::findProfile(profile));
        console.clear();
        platform::captureConsole(&console);
        platform::scriptKeys("25");
        platform::machine().setSink(&target);
        runProgram();
        platform::stopScriptingKeys();
        platform::captureConsole(nullptr);
    }
    platform::pc().reset(platform::defaultProfile());
    state.counters["show s"] = double(target.reachedNs) / 1e9;
    state.counters["advances"] = double(target.advances);
}

BENCHMARK_CAPTURE(BM_SeekByReplay, 386_nPart, "386", "nPart")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekByReplay, 386_credits, "386", "creditsPart")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekByReplay, 486_nPart, "486", "nPart")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekByReplay, 486_credits, "486", "creditsPart")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekByReplay, pentium_nPart, "pentium", "nPart")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekByReplay, pentium_credits, "pentium", "creditsPart")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekByReplay, fast_nPart, "fast", "nPart")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeekByReplay, fast_credits, "fast", "creditsPart")
    ->Unit(benchmark::kMillisecond);

}  // namespace
