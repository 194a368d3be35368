// bmdemo --verify against recordings made by the program, changed by ffmpeg where a test needs a
// fault: a byte of one frame, a sample of the sound, the tags. And --manifest made twice. Short
// clips at small sizes keep each run to seconds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/capture/manifest.h"
#include "host/capture/video_recorder.h"
#include "support/data_damage.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::runBmdemo;
using bmtest::shellQuote;
using bmtest::TempDir;

bool verifyPossible() {
    return !host::findProgram("ffmpeg").empty() && !host::findProgram("ffprobe").empty() &&
           bmtest::forgedDataPresent();
}

// The clip every test records: two seconds of the N part (139 frames) on 486.
std::vector<std::string> clipArgs(const std::string& file) {
    return {"--headless", "--setup", "25",       "--data", bmtest::forgedDataDir(), "--start", "N",
            "--end",      "60",      "--record", file};
}

bmtest::ProcessResult record(std::vector<std::string> args) {
    return runBmdemo(args);
}

bmtest::ProcessResult verify(const std::string& file, const std::string& data = "") {
    return runBmdemo({"--verify", file, "--data", data.empty() ? bmtest::forgedDataDir() : data});
}

// Runs a shell command; its exit status.
int shell(const std::string& command) {
    int status = 0;
    bmtest::commandOutput(command + " 2>&1", &status);
    return status;
}

// Flips one bit of a byte of the file at `offset`.
void flipBit(const std::string& path, uint64_t offset) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(std::streamoff(offset));
    char byte = 0;
    file.read(&byte, 1);
    file.seekp(std::streamoff(offset));
    byte = char(byte ^ 4);
    file.write(&byte, 1);
}

class VerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!verifyPossible())
            GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    }
    // A lossless 640 x 400 clip.
    std::string losslessClip() {
        const std::string file = dir.path() + "/clip.mkv";
        std::vector<std::string> args = clipArgs(file);
        args.insert(args.end(), {"--video-size", "640x400", "--lossless"});
        const bmtest::ProcessResult made = record(args);
        EXPECT_EQ(made.status, 0) << made.err;
        return file;
    }
    TempDir dir;
};

// A lossless recording is exact; the same recording with one byte of frame 100 changed (decoded
// to raw frames, changed, encoded losslessly again with the same tags, chapters and sound) is
// status 1 naming that frame, its show time and its part; so is one with one sound sample
// changed, naming the sample.
TEST_F(VerifyTest, ALosslessClipIsExactAndOneChangedByteIsFound) {
    const std::string clip = losslessClip();
    const bmtest::ProcessResult exact = verify(clip);
    EXPECT_EQ(exact.status, 0) << exact.out << exact.err;
    EXPECT_NE(exact.out.find("exact: every frame and every sound sample equal the run (139 frames"),
              std::string::npos)
        << exact.out;
    EXPECT_NE(exact.out.find("  N "), std::string::npos) << exact.out;

    const std::string raw = dir.path() + "/frames.rgb", pcm = dir.path() + "/sound.pcm";
    ASSERT_EQ(
        shell("ffmpeg -v error -i " + shellQuote(clip) + " -map 0:v -f rawvideo -pix_fmt rgb24 " +
              shellQuote(raw) + " -map 0:a -f s16le -ac 2 -ar 48000 " + shellQuote(pcm)),
        0);
    ASSERT_EQ(fs::file_size(raw), uint64_t(139) * 640 * 400 * 3);
    const std::string rawInput =
        "-f rawvideo -pix_fmt rgb24 -s 640x400 -framerate "
        "25175000/359200 -i ";
    const std::string pcmInput = "-f s16le -ar 48000 -ac 2 -i ";
    const std::string keep = " -map_metadata 2 -map_chapters 2 -c:v ffv1 -pix_fmt bgr0 -c:a flac ";
    const std::string changedFrame = dir.path() + "/frame.mkv",
                      changedSound = dir.path() + "/sound.mkv";
    // Frame 100, row 57, column 200, green.
    flipBit(raw, uint64_t(100) * 640 * 400 * 3 + uint64_t(57) * 640 * 3 + 200 * 3 + 1);
    ASSERT_EQ(shell("ffmpeg -v error -y " + rawInput + shellQuote(raw) + " " + pcmInput +
                    shellQuote(pcm) + " -i " + shellQuote(clip) + " -map 0:v -map 1:a" + keep +
                    shellQuote(changedFrame)),
              0);
    const bmtest::ProcessResult frame = verify(changedFrame);
    EXPECT_EQ(frame.status, 1) << frame.out << frame.err;
    EXPECT_NE(frame.out.find("differs: frame 100 (show time 0:59.44, N) differs: 1 pixels, by up "
                             "to 4 (first at 200,57)"),
              std::string::npos)
        << frame.out;

    flipBit(raw, uint64_t(100) * 640 * 400 * 3 + uint64_t(57) * 640 * 3 + 200 * 3 + 1);  // back
    flipBit(pcm, uint64_t(48000) * 4 + 2);  // sound sample 48000, the right channel
    ASSERT_EQ(shell("ffmpeg -v error -y " + rawInput + shellQuote(raw) + " " + pcmInput +
                    shellQuote(pcm) + " -i " + shellQuote(clip) + " -map 0:v -map 1:a" + keep +
                    shellQuote(changedSound)),
              0);
    const bmtest::ProcessResult sound = verify(changedSound);
    EXPECT_EQ(sound.status, 1) << sound.out << sound.err;
    EXPECT_NE(sound.out.find("sound sample 48000 (show time 0:59.0"), std::string::npos)
        << sound.out;
    EXPECT_EQ(sound.out.find("frame 100"), std::string::npos) << sound.out;
}

// A recording of another data set (a copy of the forged one with one picture's palette
// repainted) is status 2 with one line, said before anything is decoded.
TEST_F(VerifyTest, ARecordingOfAnotherDataSetIsStatusTwoBeforeDecoding) {
    fs::create_directory(dir.path() + "/other");
    for (const auto& entry : fs::directory_iterator(bmtest::forgedDataDir()))
        fs::copy_file(entry.path(), dir.path() + "/other/" + entry.path().filename().string());
    const std::string clip = dir.path() + "/clip.mkv";
    std::vector<std::string> args = clipArgs(clip);
    args[4] = dir.path() + "/other";
    args.insert(args.end(), {"--video-size", "640x400", "--lossless"});
    const fs::path here = fs::current_path();
    fs::current_path(dir.path() + "/other");
    bmtest::repaintPcxPalette("house1.dat");
    fs::current_path(here);
    ASSERT_EQ(record(args).status, 0);
    const bmtest::ProcessResult verified = verify(clip);
    EXPECT_EQ(verified.status, 2) << verified.out << verified.err;
    EXPECT_EQ(verified.out, "");  // the comparison never began
    ASSERT_EQ(lines(verified.err).size(), 1u) << verified.err;
    EXPECT_NE(verified.err.find("records another data set: its data_digest is XXH3-64:"),
              std::string::npos)
        << verified.err;
    // With the data set it records, it is exact.
    EXPECT_EQ(verify(clip, dir.path() + "/other").status, 0);
}

// What is no recording of this program, or whose tags name no run, is status 2 with one line:
// a video without tags, random bytes, and the clip with each of its tags made garbage.
TEST_F(VerifyTest, GarbageTagsOrNoTagsAreStatusTwoWithOneLine) {
    const std::string clip = losslessClip();
    std::vector<std::pair<std::string, std::string>> files;
    const std::string untagged = dir.path() + "/untagged.mkv";
    ASSERT_EQ(shell("ffmpeg -v error -y -f lavfi -i color=blue:s=640x400:d=0.2 -c:v ffv1 " +
                    shellQuote(untagged)),
              0);
    files.emplace_back("no tags", untagged);
    const std::string noise = dir.path() + "/noise.mkv";
    {
        std::mt19937 random(7);
        std::vector<uint8_t> bytes(100000);
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        bytes[0] = 0x1A, bytes[1] = 0x45, bytes[2] = 0xDF, bytes[3] = 0xA3;  // EBML's magic
        dir.write("noise.mkv", bytes);
    }
    files.emplace_back("random bytes", noise);
    const struct {
        const char* tag;
        const char* value;
    } garbage[] = {
        {"video_size", "99999x-1"},
        {"video_scaling", "\\x01\\xff"},
        {"frame_rate", "1e308"},
        {"frame_form", "blend\nnearest"},
        {"machine_profile", "8086"},
        {"show_start", "#99999999999999999999"},
        {"show_end", "Nowhere Part"},
        {"setup_keys", "\\\\;=#"},
        {"lossless", "0"},
        {"frame_digest", "XXH3-64:0000000000000000"},
        {"encoder_program", "notbmdemo"},
        {"data_digest", ""},
    };
    for (const auto& g : garbage) {
        const std::string file = dir.path() + "/" + g.tag + ".mkv";
        ASSERT_EQ(shell("ffmpeg -v error -y -i " + shellQuote(clip) + " -map 0 -c copy -metadata " +
                        shellQuote(std::string(g.tag) + "=" + g.value) + " " + shellQuote(file)),
                  0)
            << g.tag;
        files.emplace_back(std::string(g.tag) + "=" + g.value, file);
    }
    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        const bmtest::ProcessResult result = verify(file);
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        // The frame digest's case replays the run and says so on standard output, in a line.
        EXPECT_EQ(lines(result.err).size() + (result.err.empty() ? 1 : 0), 1u) << result.err;
        EXPECT_EQ(result.out.find("exact:"), std::string::npos) << result.out;
    }
}

// A lossy recording (the default .mp4) is within the bound: its frames, timing and chapters are
// the run's, and each part's PSNR is printed.
TEST_F(VerifyTest, ALossyRecordingIsWithinItsBound) {
    const std::string clip = dir.path() + "/clip.mp4";
    ASSERT_EQ(record(clipArgs(clip)).status, 0);
    const bmtest::ProcessResult verified = verify(clip);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("  N                          139 frames  PSNR "),
              std::string::npos)
        << verified.out;
    EXPECT_NE(verified.out.find("within the bound: 139 frames and the chapters equal the run"),
              std::string::npos)
        << verified.out;
    // From program start: the clock's chapter begins at 0.46 s in the run, at 0 in the MP4,
    // which keeps only where each chapter starts and starts the first at 0.
    const std::string start = dir.path() + "/start.mp4";
    ASSERT_EQ(record({"--headless", "--setup", "25", "--data", bmtest::forgedDataDir(), "--end",
                      "2", "--record", start})
                  .status,
              0);
    const bmtest::ProcessResult fromStart = verify(start);
    EXPECT_EQ(fromStart.status, 0) << fromStart.out << fromStart.err;
    EXPECT_NE(fromStart.out.find("  Clock "), std::string::npos) << fromStart.out;
}

// A blended 60 fps recording replays exactly too: the mix is made by the same whole-number
// weights every time. Its frame count is the nearest form's.
TEST_F(VerifyTest, ABlendedRecordingReplaysExactly) {
    const std::string clip = dir.path() + "/blend.mkv";
    std::vector<std::string> args = clipArgs(clip);
    args.insert(args.end(), {"--video-size", "640x400", "--lossless", "--fps", "60", "--blend"});
    ASSERT_EQ(record(args).status, 0);
    const bmtest::ProcessResult verified = verify(clip);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    // 139 machine frames at 60 fps: ceil(139 x 60 / 70.086) = 119.
    EXPECT_NE(verified.out.find("exact: every frame and every sound sample equal the run (119 "
                                "frames"),
              std::string::npos)
        << verified.out;
}

// The manifest of the same command run twice in two folders is the same apart from the output
// paths and the time it was written, and its hashes are those of the files.
TEST(ManifestTest, TwoRunsGiveTheSameManifestApartFromPathsAndTime) {
    if (!verifyPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    TempDir dir;
    std::vector<std::string> texts;
    for (const char* run : {"one", "two"}) {
        const std::string folder = dir.path() + "/" + run;
        fs::create_directory(folder);
        std::vector<std::string> args = clipArgs(folder + "/clip.mkv");
        args.insert(args.end(),
                    {"--video-size", "640x400", "--lossless", "--audio", folder + "/music.wav",
                     "--trace", folder + "/trace.jsonl", "--manifest", folder + "/run.json"});
        const bmtest::ProcessResult made = record(args);
        ASSERT_EQ(made.status, 0) << made.err;
        std::string text = bmtest::readText(folder + "/run.json");
        ASSERT_NE(text.find("\"sha256\": \"" + host::fileSha256(folder + "/clip.mkv") + "\""),
                  std::string::npos);
        // The data files' hashes, from another SHA-256 than the program's.
        const std::string module =
            bmtest::commandOutput("sha256sum " + shellQuote(bmtest::forgedDataDir() + "/BM.DMF"));
        ASSERT_NE(text.find("{\"name\": \"BM.DMF\", \"size\": " +
                            std::to_string(fs::file_size(bmtest::forgedDataDir() + "/BM.DMF")) +
                            ", \"sha256\": \"" + module.substr(0, 64) + "\"}"),
                  std::string::npos)
            << text;
        // Paths and the time set aside.
        std::string kept;
        for (const std::string& line : lines(text)) {
            if (line.find("\"written\"") != std::string::npos)
                continue;
            std::string l = line;
            for (size_t at; (at = l.find(folder)) != std::string::npos;)
                l.replace(at, folder.size(), "FOLDER");
            kept += l + "\n";
        }
        EXPECT_NE(kept.find("\"frames\": 139"), std::string::npos) << kept;
        texts.push_back(kept);
    }
    EXPECT_EQ(texts[0], texts[1]);
}

// A manifest follows the rules of every output: one naming a data file or another output is
// refused before anything is written, and a failed run leaves none.
TEST(ManifestTest, AManifestNamingADataFileOrAnotherOutputIsRefused) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs the forged data";
    TempDir dir;
    const std::string data = bmtest::forgedDataDir();
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--manifest", data + "/BM.DMF"}, "--manifest"},
        {{"--manifest", dir.path() + "/same", "--trace", dir.path() + "/same"}, "same"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless", "--setup", "25", "--data",
                                         data,         "--end",   "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const bmtest::ProcessResult result = runBmdemo(args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(dir.path() + "/same"));
    }
    // The show ends in its set-up (a bad key): no manifest.
    const bmtest::ProcessResult failed =
        runBmdemo({"--headless", "--data", data, "--manifest", dir.path() + "/run.json"}, "x");
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() + "/run.json"));
}

}  // namespace
