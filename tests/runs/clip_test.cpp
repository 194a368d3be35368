// Starting and ending the show elsewhere (--start, --end) and listing its parts: a clip is the
// stretch of a straight run, frame for frame and sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/show_clock.h"
#include "host/capture/frame_log.h"
#include "host/capture/scanout.h"
#include "host/capture/video_recorder.h"
#include "host/capture/wav.h"
#include "platform/machine.h"
#include "show/show.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::TempDir;
using host::FrameRun;

uint64_t timeOf(const std::string& traceLine) {
    return std::strtoull(traceLine.c_str() + 5, nullptr, 10);  // {"t":...
}

bool isPart(const std::string& line, const char* phase) {
    return line.find("\"event\":\"part\"") != std::string::npos &&
           line.find(std::string("\"phase\":\"") + phase + "\"") != std::string::npos;
}

uint64_t firstFrameFrom(uint64_t t) {
    uint64_t n = platform::frameNumberAt(t);
    return platform::frameStartNs(n) < t ? n + 1 : n;
}

std::vector<FrameRun> readRuns(const std::string& path) {
    std::vector<FrameRun> runs;
    std::string error;
    EXPECT_TRUE(host::readFrameLog(path, &runs, &error)) << error;
    return runs;
}

const FrameRun* runHolding(const std::vector<FrameRun>& runs, uint64_t n) {
    for (const FrameRun& r : runs) {
        if (r.number <= n && n < uint64_t(r.number) + r.count)
            return &r;
    }
    return nullptr;
}

std::vector<int16_t> wavSamples(const std::string& path) {
    std::vector<uint8_t> bytes = bmtest::readFile(path);
    std::vector<int16_t> pcm;
    if (bytes.size() < host::kWavHeaderBytes)
        return pcm;
    pcm.resize((bytes.size() - host::kWavHeaderBytes) / 2);
    std::memcpy(pcm.data(), bytes.data() + host::kWavHeaderBytes, pcm.size() * 2);
    return pcm;
}

uint64_t audioFrameAt(uint64_t ns) {
    return ns * 48000 / 1'000'000'000ull;
}

// One straight run on 486 (frame log, trace, WAV), shared by the tests of this file. What it
// wrote is read into memory and its folder removed at once: the shared run lives until the
// process exits, and its 400 MB frame log must not outlive it.
struct Straight {
    bmtest::ProcessResult result;
    std::vector<FrameRun> runs;
    std::vector<std::string> trace;
    std::vector<int16_t> pcm;
    Straight() {
        TempDir dir;
        result = bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--frame-log",
                                    dir.path() + "/f.log", "--trace", dir.path() + "/t.jsonl",
                                    "--audio", dir.path() + "/a.wav"});
        runs = readRuns(dir.path() + "/f.log");
        trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
        pcm = wavSamples(dir.path() + "/a.wav");
    }
    // The time of the k-th line for which `match` holds.
    uint64_t partTime(const std::string& name, const char* phase) const {
        for (const std::string& line : trace) {
            if (isPart(line, phase) && line.find("\"name\":\"" + name + "\"") != std::string::npos)
                return timeOf(line);
        }
        ADD_FAILURE() << name << " " << phase << " not in the trace";
        return 0;
    }
};

const Straight& straight() {
    static Straight* run = new Straight;
    return *run;
}

TEST(ClipTest, StartAndEndGiveTheStraightRunsFramesTraceAndSamples) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const Straight& s = straight();
    ASSERT_EQ(s.result.status, 0) << s.result.err;
    const struct {
        const char* start;
        const char* end;
        uint64_t startNs, endNs;  // 0: the part's begin / end in the straight run
        bool fromPart;
    } cases[] = {
        {"nPart", "housePart", 0, 0, true},
        {"1:00", "65.5", 60'000'000'000ull, 65'500'000'000ull, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " .. " + c.end);
        const uint64_t startNs = c.fromPart ? s.partTime(c.start, "begin") : c.startNs;
        const uint64_t endNs = c.fromPart ? s.partTime(c.end, "end") : c.endNs;
        TempDir dir;
        bmtest::ProcessResult r = bmtest::runBmdemo(
            {"--headless", "--setup", "25", "--data", bmtest::forgedDataDir(), "--start", c.start,
             "--end", c.end, "--frame-log", dir.path() + "/f.log", "--trace",
             dir.path() + "/t.jsonl", "--audio", dir.path() + "/a.wav"},
            "");
        ASSERT_EQ(r.status, 0) << r.err;

        // Frames: from the first frame at the start up to the last one before the end, each
        // the straight run's.
        std::vector<FrameRun> clip = readRuns(dir.path() + "/f.log");
        ASSERT_FALSE(clip.empty());
        EXPECT_EQ(clip.front().number, firstFrameFrom(startNs));
        const FrameRun& last = clip.back();
        EXPECT_EQ(uint64_t(last.number) + last.count, firstFrameFrom(endNs));
        uint64_t expectedNext = clip.front().number;
        for (const FrameRun& run : clip) {
            EXPECT_EQ(run.number, expectedNext);
            expectedNext = uint64_t(run.number) + run.count;
            for (uint64_t n : {uint64_t(run.number), uint64_t(run.number) + run.count - 1}) {
                const FrameRun* ref = runHolding(s.runs, n);
                ASSERT_NE(ref, nullptr) << "frame " << n;
                EXPECT_TRUE(ref->vram == run.vram && ref->dac == run.dac) << "frame " << n;
            }
        }

        // Trace: the straight run's lines over the stretch, then the exit.
        std::vector<std::string> trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
        ASSERT_GE(trace.size(), 1u);
        const uint64_t exitNs = timeOf(trace.back());
        EXPECT_EQ(trace.back(),
                  "{\"t\":" + std::to_string(exitNs) + ",\"event\":\"exit\",\"status\":0}");
        if (c.fromPart) {
            EXPECT_EQ(exitNs, endNs);
        } else {
            EXPECT_GE(exitNs, endNs);
            EXPECT_LT(exitNs, endNs + platform::frameStartNs(1));  // noticed within a frame's time
        }
        std::vector<std::string> expected;
        for (const std::string& line : s.trace) {
            uint64_t t = timeOf(line);
            if (t < startNs || t > endNs || line.find("\"exit\"") != std::string::npos)
                continue;
            if (t == startNs && c.fromPart &&
                !(isPart(line, "begin") && line.find(c.start) != std::string::npos))
                continue;  // what ends as the part begins belongs to the run up to it
            if (t == endNs && c.fromPart && !isPart(line, "end"))
                continue;
            expected.push_back(line);
        }
        trace.pop_back();
        EXPECT_EQ(trace, expected);

        // Sound: the straight run's samples from the start on, for the stretch's length.
        std::vector<int16_t> pcm = wavSamples(dir.path() + "/a.wav");
        const uint64_t first = audioFrameAt(startNs);
        const double seconds = double(pcm.size() / 2) / 48000.0;
        // (The music is rendered up to the last advance of time before the end is noticed.)
        EXPECT_NEAR(seconds, double(endNs - startNs) / 1e9, 0.015);
        ASSERT_LE((first * 2) + pcm.size(), s.pcm.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), s.pcm.begin() + long(first * 2)))
            << "the clip's samples are not the straight run's from frame " << first;
    }
}

// One line per titled part, in show order: its number, its title, its code names, the begin of
// its first call and the end of its last, as the trace of a straight run has them.
TEST(ClipTest, ListPartsPrintsEveryTitledPartWithItsTimes) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const Straight& s = straight();
    ASSERT_EQ(s.result.status, 0) << s.result.err;
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--list-parts", "--data", bmtest::forgedDataDir()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    std::vector<std::string> begins, ends;
    for (const std::string& line : s.trace) {
        if (isPart(line, "begin"))
            begins.push_back(line);
        if (isPart(line, "end"))
            ends.push_back(line);
    }
    ASSERT_EQ(begins.size(), showPartCount());
    ASSERT_EQ(ends.size(), begins.size());
    ASSERT_EQ(out.size(), titledPartCount() + 2) << r.out;
    auto showTime = [](uint64_t ns) { return showClock(ns, 1, ClockRounding::Nearest); };
    auto nameOf = [](const std::string& traceLine) {
        size_t at = traceLine.find("\"name\":\"") + 8;
        return traceLine.substr(at, traceLine.find('"', at) - at);
    };
    const size_t timesAt = out[1].size() - 19;  // the two times: the last columns
    uint64_t lastBegin = 0;
    for (size_t i = 0; i < titledPartCount(); ++i) {
        const TitledPart& part = titledPart(i);
        const std::string& line = out[i + 1];
        SCOPED_TRACE(line);
        EXPECT_EQ(std::atoi(line.c_str()), int(i + 1));
        EXPECT_EQ(line.substr(5, std::strlen(part.title) + 1), std::string(part.title) + " ");
        EXPECT_NE(line.find(" " + nameOf(begins[part.firstCall])), std::string::npos);
        EXPECT_NE(line.find(nameOf(begins[part.lastCall]) + " "), std::string::npos);
        // Fixed columns: every line has its times in the same place.
        ASSERT_EQ(line.size(), out[1].size());
        char times[32];
        std::snprintf(times, sizeof times, "%9s %9s",
                      showTime(timeOf(begins[part.firstCall])).c_str(),
                      showTime(timeOf(ends[part.lastCall])).c_str());
        EXPECT_EQ(line.substr(timesAt), times);
        EXPECT_GE(timeOf(begins[part.firstCall]), lastBegin);
        lastBegin = timeOf(begins[part.firstCall]);
    }
    EXPECT_EQ(out[5].substr(0, 56), "  5  Picture flashes 2  flashPictureSet,freePictureSet  ");
    EXPECT_NE(out.back().find(showTime(timeOf(s.trace.back()))), std::string::npos) << out.back();
}

// The replay up to a start reads the set-up's keys as they were typed: on standard input, port
// 230h and IRQ 4, an IRQ the card cannot use (the show then runs silently, so that a replay that
// answered the set-up otherwise would be heard). From the start on, the frame digest, the trace
// and the samples are those of a straight run with the same answers.
TEST(ClipTest, AStartWithTheSetUpTypedOtherwiseGivesTheStraightRunFromThere) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    auto run = [&](const std::string& name, const std::vector<std::string>& start) {
        std::vector<std::string> args = {"--headless",
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--end",
                                         "1:03",
                                         "--frame-digest",
                                         dir.path() + "/" + name + ".digest",
                                         "--trace",
                                         dir.path() + "/" + name + ".jsonl",
                                         "--audio",
                                         dir.path() + "/" + name + ".wav"};
        args.insert(args.end(), start.begin(), start.end());
        return bmtest::runBmdemo(args, "34");
    };
    const bmtest::ProcessResult whole = run("straight", {});
    const bmtest::ProcessResult clip = run("clip", {"--start", "nPart"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(clip.status, 0) << clip.err;
    EXPECT_NE(clip.out.find("sounddevice error"), std::string::npos) << clip.out;
    EXPECT_EQ(clip.out, whole.out);

    // Frames: the clip's digest lines are the straight run's from the run that holds the
    // clip's first frame on (that first run counted from the start).
    const std::vector<std::string> straightDigest =
        lines(bmtest::readText(dir.path() + "/straight.digest"));
    const std::vector<std::string> clipDigest =
        lines(bmtest::readText(dir.path() + "/clip.digest"));
    ASSERT_FALSE(clipDigest.empty());
    const std::vector<std::string> straightTrace =
        lines(bmtest::readText(dir.path() + "/straight.jsonl"));
    uint64_t startNs = 0;
    for (const std::string& line : straightTrace) {
        if (isPart(line, "begin") && line.find("\"nPart\"") != std::string::npos)
            startNs = timeOf(line);
    }
    ASSERT_GT(startNs, 0u);
    const uint64_t firstFrame = firstFrameFrom(startNs);
    auto field = [](const std::string& line, int k) {
        std::istringstream in(line);
        std::string word;
        for (int i = 0; i <= k; ++i)
            in >> word;
        return word;
    };
    EXPECT_EQ(field(clipDigest[0], 1), std::to_string(firstFrame));
    size_t holding = 0;
    while (holding + 1 < straightDigest.size() &&
           std::stoull(field(straightDigest[holding + 1], 1)) <= firstFrame)
        ++holding;
    EXPECT_EQ(field(clipDigest[0], 3), field(straightDigest[holding], 3));
    EXPECT_EQ(
        std::vector<std::string>(clipDigest.begin() + 1, clipDigest.end()),
        std::vector<std::string>(straightDigest.begin() + long(holding) + 1, straightDigest.end()));

    // Trace: the straight run's lines from the part's begin on.
    std::vector<std::string> expected;
    bool begun = false;
    for (const std::string& line : straightTrace) {
        begun = begun || (isPart(line, "begin") && timeOf(line) == startNs);
        if (begun)
            expected.push_back(line);
    }
    EXPECT_EQ(lines(bmtest::readText(dir.path() + "/clip.jsonl")), expected);

    // Sound: the straight run's samples (silence) from the start on.
    const std::vector<int16_t> straightPcm = wavSamples(dir.path() + "/straight.wav");
    const std::vector<int16_t> clipPcm = wavSamples(dir.path() + "/clip.wav");
    const uint64_t first = audioFrameAt(startNs) * 2;
    ASSERT_FALSE(clipPcm.empty());
    ASSERT_EQ(first + clipPcm.size(), straightPcm.size());
    EXPECT_TRUE(std::equal(clipPcm.begin(), clipPcm.end(), straightPcm.begin() + long(first)));
}

TEST(ClipTest, AStartAfterTheShowsEndIsAnError) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--headless", "--machine", "386", "--data", bmtest::forgedDataDir(),
                           "--start", "20:00", "--frame-log", dir.path() + "/f.log"});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find("before --start 20:00"), std::string::npos) << err[0];
}

// The recording of a clip: its first frame is the part's first, its length the part's, and its
// sound lines up with the straight run's samples.
TEST(ClipTest, RecordingAClipOfOnePart) {
    if (!bmtest::haveProgram("ffmpeg") || !bmtest::haveProgram("ffprobe"))
        GTEST_SKIP() << "needs ffmpeg, ffprobe";
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const Straight& s = straight();
    ASSERT_EQ(s.result.status, 0) << s.result.err;
    TempDir dir;
    const std::string video = dir.path() + "/clip.mp4";
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--start", "nPart",
                           "--end", "nPart", "--record", video});
    ASSERT_EQ(r.status, 0) << r.err;
    const uint64_t startNs = s.partTime("nPart", "begin"), endNs = s.partTime("nPart", "end");
    const uint64_t frames = firstFrameFrom(endNs) - firstFrameFrom(startNs);

    const std::string raw = dir.path() + "/frames.raw";
    ASSERT_EQ(std::system(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 " +
                           bmtest::shellQuote(video) + " >" + bmtest::shellQuote(raw))
                              .c_str()),
              0);
    const long counted = std::atol(bmtest::readText(raw).c_str());
    EXPECT_NEAR(double(counted), double(frames), 1.0);

    // The first frame.
    ASSERT_EQ(std::system(("ffmpeg -v error -i " + bmtest::shellQuote(video) +
                           " -frames:v 1 -f rawvideo -pix_fmt rgb24 -y " + bmtest::shellQuote(raw))
                              .c_str()),
              0);
    std::string decoded = bmtest::readText(raw);
    ASSERT_EQ(decoded.size(), size_t(host::kVideoWidth) * host::kVideoHeight * 3);
    const FrameRun* first = runHolding(s.runs, firstFrameFrom(startNs));
    ASSERT_NE(first, nullptr);
    std::vector<uint8_t> expected(host::kFrameRgbBytes), scaled(decoded.size());
    host::scanOutRgb(first->vram.data(), first->dac.data(), expected.data());
    host::scaleTo43(expected.data(), scaled.data(), host::kVideoWidth, host::kVideoHeight);
    double difference = 0;
    for (size_t i = 0; i < scaled.size(); ++i)
        difference += std::abs(int(scaled[i]) - int(uint8_t(decoded[i])));
    EXPECT_LT(difference / double(scaled.size()), 4.0);

    // The sound: decoded, it follows the straight run's samples from the start (allowing for
    // the lossy codec): loudness in 10 ms windows correlates, with no shift.
    const std::string pcmPath = dir.path() + "/sound.raw";
    ASSERT_EQ(std::system(("ffmpeg -v error -i " + bmtest::shellQuote(video) +
                           " -f s16le -ac 2 -ar 48000 -y " + bmtest::shellQuote(pcmPath))
                              .c_str()),
              0);
    std::string sound = bmtest::readText(pcmPath);
    std::vector<int16_t> heard(sound.size() / 2);
    std::memcpy(heard.data(), sound.data(), heard.size() * 2);
    EXPECT_NEAR(double(heard.size() / 2) / 48000.0, double(endNs - startNs) / 1e9, 0.05);
    const size_t offset = size_t(audioFrameAt(startNs)) * 2;
    auto loudness = [](const int16_t* pcm, size_t windows) {
        std::vector<double> out(windows);
        for (size_t w = 0; w < windows; ++w) {
            double sum = 0;
            for (size_t i = 0; i < 960; ++i)
                sum += double(pcm[w * 960 + i]) * pcm[w * 960 + i];
            out[w] = std::sqrt(sum / 960);
        }
        return out;
    };
    const size_t windows = std::min(heard.size(), s.pcm.size() - offset) / 960 - 1;
    ASSERT_GT(windows, 100u);
    std::vector<double> a = loudness(heard.data(), windows);
    std::vector<double> b = loudness(s.pcm.data() + offset, windows);
    auto correlation = [&](int shift) {
        double ma = 0, mb = 0;
        size_t n = windows - 20;
        for (size_t i = 10; i < 10 + n; ++i) {
            ma += a[i];
            mb += b[i + shift];
        }
        ma /= double(n);
        mb /= double(n);
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 10; i < 10 + n; ++i) {
            ab += (a[i] - ma) * (b[i + shift] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i + shift] - mb) * (b[i + shift] - mb);
        }
        return ab / std::sqrt(aa * bb);
    };
    const double aligned = correlation(0);
    EXPECT_GT(aligned, 0.95);
    for (int shift : {-10, -5, 5, 10})
        EXPECT_GT(aligned, correlation(shift))
            << "better aligned shifted by " << shift * 10 << " ms";
}

}  // namespace
