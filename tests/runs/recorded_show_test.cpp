// The whole show, headless on the forged data: its structure, its timings, its closing lines,
// and that two runs are identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform/machine.h"
#include "support/show_fixture.h"

namespace {

using bmtest::readFile;
using bmtest::runBmdemo;
using bmtest::TempDir;

const char* const kPartOrder[] = {
    "clockPart",       "warpPart",        "logoPart",           "loadPictureSet", "flashPictureSet",
    "flashPictureSet", "freePictureSet",  "delayedVectorsPart", "nPart",          "dancingPart",
    "housePart",       "cubeVectorsPart", "plasmaPart",         "nopsPart",       "creditsPart"};

const std::string kClosingLines =
    "\n       Yo! Yo! Yo!    -    DeVIdU dI ZuD Er !\n\n\n  BLORAN MOTT RuLeZ aT:  ";

struct TraceEvent {
    uint64_t t = 0;
    std::string event, name, phase;
    long value = -1;
    bool gaveUp = false;
};

std::vector<TraceEvent> parseTrace(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<TraceEvent> events;
    std::regex number("\"(t|value|mode|status)\":(\\d+)");
    std::regex text("\"(event|name|phase)\":\"([^\"]*)\"");
    for (std::string line; std::getline(in, line);) {
        TraceEvent e;
        for (std::sregex_iterator i(line.begin(), line.end(), number), end; i != end; ++i) {
            if ((*i)[1] == "t") {
                e.t = std::stoull((*i)[2]);
            } else {
                e.value = std::stol((*i)[2]);
            }
        }
        for (std::sregex_iterator i(line.begin(), line.end(), text), end; i != end; ++i) {
            if ((*i)[1] == "event")
                e.event = (*i)[2];
            if ((*i)[1] == "name")
                e.name = (*i)[2];
            if ((*i)[1] == "phase")
                e.phase = (*i)[2];
        }
        e.gaveUp = line.find("\"gaveUp\":true") != std::string::npos;
        events.push_back(e);
    }
    return events;
}

struct ShowRun {
    bmtest::ProcessResult result;
    std::vector<TraceEvent> trace;
    std::string dir;  // where its files are: trace, frames, music.wav
};

// The shared whole-show run of a profile (made once by the show_runs fixture).
ShowRun recordedShow(const std::string& profile) {
    ShowRun run;
    run.dir = bmtest::recordedRunDir(profile);
    run.result = bmtest::recordedRunResult(profile);
    run.trace = parseTrace(run.dir + "/trace");
    return run;
}

void expectWholeShow(const ShowRun& run, bool strictCues) {
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    // The closing lines come last on standard output, byte for byte.
    size_t at = run.result.out.rfind(kClosingLines);
    ASSERT_NE(at, std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.out.substr(run.result.out.size() - 4), "\n\n\n\n");
    // Between them the contact: a well-formed address, none of the names kept for examples and
    // tests (.invalid, .example, .test, .localhost, example.com).
    const size_t contactAt = at + kClosingLines.size();
    const std::string contact = run.result.out.substr(
        contactAt, run.result.out.size() - 4 - std::min(contactAt, run.result.out.size() - 4));
    EXPECT_TRUE(std::regex_match(contact, std::regex("[a-z0-9._-]+@([a-z0-9-]+\\.)+[a-z]{2,}")))
        << contact;
    EXPECT_FALSE(
        std::regex_search(contact, std::regex("(^|[.@])(invalid|example|test|localhost)(\\.|$)")))
        << contact;
    // Every part begins and ends, in order; the waits meet their cues.
    std::vector<std::string> begun;
    std::string open;
    int giveUps = 0;
    std::vector<long> waits;
    for (const TraceEvent& e : run.trace) {
        if (e.event == "part") {
            if (e.phase == "begin") {
                EXPECT_EQ(open, "") << "part " << e.name << " began inside " << open;
                open = e.name;
                begun.push_back(e.name);
            } else {
                EXPECT_EQ(open, e.name);
                open.clear();
            }
        }
        if (e.event == "waitForSync" && e.phase == "end") {
            waits.push_back(e.value);
            if (e.gaveUp)
                ++giveUps;
        }
    }
    EXPECT_EQ(begun, std::vector<std::string>(std::begin(kPartOrder), std::end(kPartOrder)));
    // The cues the parts wait for, in the order of the show.
    const std::vector<long> cues = {1, 220, 221, 222, 223, 1,  2,  3,  2, 3, 2, 1,   2,  3,  2,
                                    3, 2,   121, 122, 123, 88, 77, 78, 1, 5, 1, 124, 23, 24, 25};
    EXPECT_EQ(waits, cues);
    if (strictCues) {
        EXPECT_EQ(giveUps, 0);
    }
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace.back().event, "exit");
    EXPECT_EQ(run.trace.back().value, 0);
    std::vector<long> modes;
    for (const TraceEvent& e : run.trace) {
        if (e.event == "mode")
            modes.push_back(e.value);
    }
    EXPECT_EQ(modes, (std::vector<long>{19, 3}));
}

uint64_t partDuration(const std::vector<TraceEvent>& trace, const std::string& name) {
    uint64_t begin = 0;
    for (const TraceEvent& e : trace) {
        if (e.event == "part" && e.name == name) {
            if (e.phase == "begin")
                begin = e.t;
            if (e.phase == "end")
                return e.t - begin;
        }
    }
    return 0;
}

class WholeShow : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeShow, RunsFromTheSetUpToTheClosingLines) {
    ShowRun run = recordedShow(GetParam());
    // On the 386 the show may fall out of step with the music, but it still reaches its end.
    expectWholeShow(run, std::string(GetParam()) != "386");
    // The credits are timed by the retrace alone: 1320 retraces (on the 386 a step takes longer
    // than a frame, so each waits for the retrace after next).
    if (std::string(GetParam()) == "386")
        return;
    double frame = 1e9 / platform::kFramesPerSecond;
    double credits = double(partDuration(run.trace, "creditsPart"));
    EXPECT_GT(credits, 1319 * frame);
    EXPECT_LT(credits, 1321 * frame + 0.1e9);  // plus loading the font and the palette
}

INSTANTIATE_TEST_SUITE_P(Profiles, WholeShow, ::testing::Values("fast", "486", "pentium", "386"));

TEST(WholeShowFrames, EndsWithTheClosingFlashOfAnEmptyScreen) {
    ShowRun run = recordedShow("486");
    expectWholeShow(run, true);
    const std::vector<uint8_t> log = readFile(run.dir + "/frames");
    ASSERT_GT(log.size(), 8u);
    ASSERT_EQ(std::memcmp(log.data(), "BMFLOG01", 8), 0);
    constexpr size_t kRecord = 16 + 768 + 64000;
    ASSERT_EQ((log.size() - 8) % kRecord, 0u);
    size_t records = (log.size() - 8) / kRecord;
    // Colour 0, frame by frame, over the last frames: 63 three times, then down by 3 to 3.
    std::vector<int> levels;
    for (size_t r = 0; r < records; ++r) {
        const uint8_t* rec = log.data() + 8 + r * kRecord;
        uint32_t count;
        std::memcpy(&count, rec + 12, 4);
        static const std::vector<uint8_t> zeros(64000, 0);
        const bool blank = std::memcmp(rec + 784, zeros.data(), zeros.size()) == 0;
        for (uint32_t i = 0; i < count; ++i)
            levels.push_back(blank ? rec[16] : -1);
    }
    // The last flash: 63 for three frames, then 60, 57, ... 6, one step a frame. The last
    // step (3) is written in the retrace after which the display returns to text mode, so no
    // displayed frame shows it.
    std::vector<int> flash = {63, 63, 63};
    for (int v = 60; v >= 6; v -= 3)
        flash.push_back(v);
    ASSERT_GE(levels.size(), flash.size());
    std::vector<int> tail(levels.end() - long(flash.size()), levels.end());
    EXPECT_EQ(tail, flash);
}

// Whether two files hold the same bytes (compared in blocks: frame logs are hundreds of MB).
bool sameFile(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount())
            return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
        if (fa.gcount() == 0)
            return true;
    }
}

class Determinism : public ::testing::TestWithParam<const char*> {};

// A second run of the show, compared with the shared one: the same output, frames, trace and
// audio, byte for byte.
TEST_P(Determinism, TwoRunsGiveIdenticalFramesTraceAndAudio) {
    ShowRun first = recordedShow(GetParam());
    TempDir again;
    bmtest::ProcessResult second =
        runBmdemo({"--headless", "--machine", GetParam(), "--data", bmtest::forgedDataDir(),
                   "--trace", again.path() + "/trace", "--frame-log", again.path() + "/frames",
                   "--audio", again.path() + "/music.wav"},
                  "25");
    EXPECT_EQ(first.result.status, 0) << first.result.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.result.out, second.out);
    for (const char* file : {"trace", "frames", "music.wav"}) {
        EXPECT_GT(std::filesystem::file_size(first.dir + "/" + file), 1000u) << file;
        EXPECT_TRUE(sameFile(first.dir + "/" + file, again.path() + "/" + file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, Determinism, ::testing::Values("fast", "486", "pentium", "386"));

TEST(WholeShowErrors, AMissingModuleEndsWithItsMessage) {
    TempDir data;
    data.copyAllForged();
    std::remove((data.path() + "/BM.DMF").c_str());
    bmtest::ProcessResult r = runBmdemo({"--headless", "--data", data.path()}, "25");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nERROR loading DMF: could not open file\n"), std::string::npos) << r.out;
    data.write("BM.DMF", std::string("not a module at all"));
    r = runBmdemo({"--headless", "--data", data.path()}, "25");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nERROR loading DMF: not a DDMF file\n"), std::string::npos) << r.out;
}

}  // namespace
