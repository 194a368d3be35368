// Shared test support: a fresh emulated PC for each test, a temporary data directory, a frame
// recorder, and a way to run the bmdemo program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/frame_runs.h"
#include "host/fanout.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"

namespace bmtest {

// A temporary directory that the test works in (the current directory while it lives).
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& bytes) const;
    // Copies one file of the forged data set (build/data) into this directory.
    void copyForged(const std::string& name) const;
    void copyAllForged() const;

  private:
    std::string path_;
    std::string previous_;
};

std::vector<uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);  // "" when it cannot be read
// The lines of `text`, without their line feeds.
std::vector<std::string> lines(const std::string& text);
std::string forgedDataDir();
bool forgedDataPresent();  // whether the build has forged the data set (with its module)
// A shell word for `s` (single-quoted).
std::string shellQuote(const std::string& s);
// Reads a PNG as 8-bit RGB through libpng's simplified API.
bool readPng(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height);

// One test of the show's code from program start: the Pc reset (the show's globals with it) on
// profile "fast" unless the test says other, console captured, and a frame recorder as the PC's
// sink.
class ShowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts again on another profile (keeps the recorder).
    void useProfile(const char* name);
    // What loadMainAssets and setGraphicsMode leave: VgaScreen, a zeroed WorkBuffer, MainFont
    // (empty unless `fontFile` names a font in the current directory), mode 13h.
    void prepareShow(const char* fontFile = nullptr);
    // Loads a scripted sync timeline (times after playerStart), the music not yet started.
    void loadScript(const std::vector<platform::SyncPoint>& points, uint64_t lengthNs,
                    uint64_t loopStartNs = 0);
    // Loads a scripted sync timeline and starts the music.
    void startScript(const std::vector<platform::SyncPoint>& points, uint64_t lengthNs,
                     uint64_t loopStartNs = 0);
    // The frames recorded so far (ends the run in progress first).
    const std::vector<host::FrameRun>& frames();

    TempDir dir;
    std::string console;
    host::FrameRecorder recorder;
    // Another sink to hand what the PC hands out, after the recorder (until the test ends).
    void watch(platform::Sink* sink);

  private:
    host::Fanout sinks_;
};

// Runs bmdemo with arguments and standard input; returns its status, standard output and error.
struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};
ProcessResult runBmdemo(const std::vector<std::string>& args, const std::string& input = "25",
                        const std::string& workingDir = "");

// The shared whole-show run of a profile ("386", "486", "pentium", "fast"), made once by the
// show_runs fixture: its directory (trace, frames, music.wav) and its status and output.
std::string recordedRunDir(const std::string& profile);
ProcessResult recordedRunResult(const std::string& profile);

// Milliseconds -> ns.
constexpr uint64_t ms(double milliseconds) {
    return uint64_t(milliseconds * 1e6);
}

}  // namespace bmtest
