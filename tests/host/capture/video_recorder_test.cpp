// The recording: the format a file name asks for, the ffmpeg command, the frames written at
// another rate, and ffmpeg found on the PATH.
#include "host/capture/video_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::TempDir;

TEST(VideoRecorderTest, FormatFollowsTheExtension) {
    const struct {
        const char* path;
        const char* muxer;  // nullptr: refused
        const char* videoCodec;
        const char* audioCodec;
    } cases[] = {
        {"show.mp4", "mp4", "libx264", "aac"},       {"dir.webm/Show.MP4", "mp4", "libx264", "aac"},
        {"show.mkv", "matroska", "libx264", "flac"}, {"show.webm", "webm", "libvpx-vp9", "libopus"},
        {"show.avi", nullptr, nullptr, nullptr},     {"show.mp4.txt", nullptr, nullptr, nullptr},
        {"mp4", nullptr, nullptr, nullptr},          {"", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        host::VideoFormat format;
        bool ok = host::videoFormatFor(c.path, &format);
        EXPECT_EQ(ok, c.muxer != nullptr) << c.path;
        if (!ok || !c.muxer)
            continue;
        EXPECT_EQ(format.muxer, c.muxer);
        EXPECT_EQ(format.videoCodec.at(1), c.videoCodec);
        EXPECT_EQ(format.audioCodec.at(1), c.audioCodec);
    }
}

TEST(VideoRecorderTest, OneFfmpegTakesFramesAndSoundThroughPipes) {
    host::VideoFormat format;
    ASSERT_TRUE(host::videoFormatFor("x.mp4", &format));
    const std::string odd = "-y; rm -rf $HOME `x` 'q'.mp4";
    std::vector<std::string> encode = host::encodeCommand(format, odd, 3);
    EXPECT_EQ(encode.front(), "ffmpeg");
    EXPECT_EQ(encode.back(), "file:" + odd);
    auto has = [](const std::vector<std::string>& args, const std::string& a,
                  const std::string& b) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == a && args[i + 1] == b)
                return true;
        }
        return false;
    };
    // 960 x 720 raw RGB at the VGA's rate from standard input, 48 kHz stereo s16le from fd 3.
    EXPECT_TRUE(has(encode, "-pix_fmt", "rgb24"));
    EXPECT_TRUE(has(encode, "-s", "960x720"));
    EXPECT_TRUE(has(encode, "-framerate", "25175000/359200"));
    EXPECT_TRUE(has(encode, "-i", "pipe:0"));
    EXPECT_TRUE(has(encode, "-f", "s16le"));
    EXPECT_TRUE(has(encode, "-ar", "48000"));
    EXPECT_TRUE(has(encode, "-i", "pipe:3"));
    EXPECT_TRUE(has(encode, "-c:v", "libx264"));
    EXPECT_TRUE(has(encode, "-c:a", "aac"));
    EXPECT_TRUE(has(encode, "-f", "mp4"));
    // Nothing but the output is a file.
    for (const std::string& a : encode) {
        if (a != encode.back()) {
            EXPECT_EQ(a.rfind("file:", 0), std::string::npos) << a;
        }
    }
}

// A size given is scaled sharply by ffmpeg from the frame itself: whole factors by nearest
// neighbour, then linearly to the size only when it is not that multiple; lossless is FFV1 in
// RGB with FLAC; 4:4:4 changes the lossy codec's pixel format; --fps is ffmpeg's input rate.
TEST(VideoRecorderTest, TheRecordingsFormsAreFfmpegsOwnOptions) {
    auto after = [](const std::vector<std::string>& args, const std::string& a) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == a)
                return args[i + 1];
        }
        return std::string();
    };
    const struct {
        const char* path;
        host::RecordOptions options;
        const char* size;    // of the raw frames on the pipe
        const char* filter;  // "" for none
        const char* pixels;
        const char* rate;
        const char* videoCodec;
        const char* audioCodec;
    } cases[] = {
        {"a.mp4", {}, "960x720", "", "yuv420p", "25175000/359200", "libx264", "aac"},
        {"a.mkv",
         {1600, 1200, true, false, 0, 1, false, "", "", "", "", "", "", ""},
         "320x200",
         "scale=1600:1200:flags=neighbor",
         "bgr0",
         "25175000/359200",
         "ffv1",
         "flac"},
        {"a.mp4",
         {3200, 2400, false, true, 60, 1, false, "", "", "", "", "", "", ""},
         "320x200",
         "scale=3200:2400:flags=neighbor",
         "yuv444p",
         "60/1",
         "libx264",
         "aac"},
        {"a.webm",
         {1920, 1080, false, true, 2997, 50, false, "", "", "", "", "", "", ""},
         "320x200",
         "scale=1920:1000:flags=neighbor,scale=1920:1080:flags=bilinear",
         "yuv444p",
         "2997/50",
         "libvpx-vp9",
         "libopus"},
        {"a.mp4",
         {960, 720, false, false, 0, 1, false, "", "", "", "", "", "", ""},
         "320x200",
         "scale=640:400:flags=neighbor,scale=960:720:flags=bilinear",
         "yuv420p",
         "25175000/359200",
         "libx264",
         "aac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.filter);
        host::VideoFormat format;
        ASSERT_TRUE(host::videoFormatFor(c.path, &format));
        std::string error;
        ASSERT_TRUE(host::applyRecordOptions(c.options, &format, &error)) << error;
        const std::vector<std::string> args = host::encodeCommand(format, "out", 3);
        EXPECT_EQ(after(args, "-s"), c.size);
        EXPECT_EQ(after(args, "-vf"), c.filter);
        EXPECT_EQ(after(args, "-framerate"), c.rate);
        EXPECT_EQ(after(args, "-c:v"), c.videoCodec);
        EXPECT_EQ(after(args, "-c:a"), c.audioCodec);
        // The last -pix_fmt is the encoder's (the first, rgb24, the pipe's).
        std::string pixels;
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-pix_fmt")
                pixels = args[i + 1];
        }
        EXPECT_EQ(pixels, c.pixels);
    }
    host::VideoFormat webm;
    ASSERT_TRUE(host::videoFormatFor("a.webm", &webm));
    std::string error;
    EXPECT_FALSE(host::applyRecordOptions(
        {0, 0, true, false, 0, 1, false, "", "", "", "", "", "", ""}, &webm, &error));
    EXPECT_EQ(error, "--lossless records into a .mkv file");
}

// Output frame k at N fps shows machine frame floor(k x 25175000 / (359200 N)): summed over
// the machine frames, the counts give every output frame once, in order, without drift.
TEST(VideoRecorderTest, EachOutputFrameShowsTheMachineFrameOnScreenAtItsTime) {
    const struct {
        uint64_t num, den;
    } rates[] = {{60, 1}, {2997, 50}, {30, 1}, {120, 1}, {25175000, 359200}};
    for (const auto& r : rates) {
        SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den));
        uint64_t k = 0;
        for (uint64_t n = 0; n < 2'000'000; ++n) {
            const uint64_t times = host::outputFramesOf(n, r.num, r.den);
            for (uint64_t i = 0; i < times; ++i, ++k) {
                // The machine frame on screen at k / N s, its period being 359200 / 25175000 s.
                const uint64_t onScreen = k * 25175000ull * r.den / (359200ull * r.num);
                ASSERT_EQ(onScreen, n) << "output frame " << k;
            }
        }
        // Two million machine frames last 28536.3 s: k is that time at N fps, to a frame.
        const double seconds = 2'000'000.0 * 359200.0 / 25175000.0;
        EXPECT_NEAR(double(k), seconds * double(r.num) / double(r.den), 1.0);
    }
    EXPECT_EQ(host::outputFramesOf(12345, 0, 1), 1u);  // the VGA's own rate: each once
}

TEST(VideoRecorderTest, FindsProgramsOnThePath) {
    const char* saved = std::getenv("PATH");
    std::string path = saved ? saved : "";
    setenv("PATH", "/nonexistent:/bin:/usr/bin", 1);
    std::string sh = host::findProgram("sh");
    std::string missing = host::findProgram("no-such-program-here");
    setenv("PATH", "/nonexistent", 1);
    std::string none = host::findProgram("sh");
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(sh == "/bin/sh" || sh == "/usr/bin/sh") << sh;
    EXPECT_EQ(missing, "");
    EXPECT_EQ(none, "");
}

// A relative folder of PATH (the empty one, ".", "bin") names a folder of wherever the program
// happens to be: it is passed over, and what is found is an absolute path.
TEST(VideoRecorderTest, OnlyAbsoluteFoldersOfThePathCount) {
    TempDir dir;  // the current folder
    fs::create_directory(dir.path() + "/bin");
    for (const char* name : {"tool", "bin/tool"}) {
        dir.write(name, std::string("#!/bin/sh\n"));
        fs::permissions(dir.path() + "/" + name, fs::perms::owner_all);
    }
    const char* saved = std::getenv("PATH");
    const std::string path = saved ? saved : "";
    const struct {
        std::string path;
        std::string found;
    } cases[] = {
        {":/nonexistent", ""},
        {"/nonexistent:", ""},
        {".", ""},
        {"bin:./bin", ""},
        {"::" + dir.path() + "/bin", dir.path() + "/bin/tool"},
        {dir.path() + ":/bin", dir.path() + "/tool"},
    };
    for (const auto& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(host::findProgram("tool"), c.found) << "PATH=" << c.path;
    }
    setenv("PATH", path.c_str(), 1);
}

}  // namespace

// At 4:2:0 the nearest-neighbour factors are even, so that no 2 x 2 block sharing a colour
// straddles two of the show's pixels; 4:4:4 and lossless keep the largest whole factors.
TEST(VideoRecorderTest, FourTwoZeroEnlargesByEvenFactors) {
    const struct {
        const char* file;
        int width, height;
        bool lossless, chroma444;
        int across, down;
    } cases[] = {
        {"a.mp4", 1600, 1200, false, false, 4, 6}, {"a.mp4", 3200, 2400, false, false, 10, 12},
        {"a.webm", 960, 720, false, false, 2, 2},  {"a.mp4", 1600, 1200, false, true, 5, 6},
        {"a.mkv", 1600, 1200, true, false, 5, 6},  {"a.mp4", 320, 200, false, false, 1, 1},
        {"a.mp4", 1280, 800, false, false, 4, 4},  {"a.mp4", 7680, 4800, false, false, 24, 24},
    };
    for (const auto& c : cases) {
        host::VideoFormat format;
        ASSERT_TRUE(host::videoFormatFor(c.file, &format));
        host::RecordOptions options;
        options.width = c.width;
        options.height = c.height;
        options.lossless = c.lossless;
        options.chroma444 = c.chroma444;
        std::string error;
        ASSERT_TRUE(host::applyRecordOptions(options, &format, &error)) << error;
        int across = 0, down = 0;
        host::nearestFactors(format, &across, &down);
        EXPECT_EQ(across, c.across) << c.file << " " << c.width << "x" << c.height;
        EXPECT_EQ(down, c.down) << c.file << " " << c.width << "x" << c.height;
    }
}
