// What --verify reads from a recording (ffmpeg's FFMETADATA text, the tags that name the run)
// and what a recorder feeds its pipes in a comparison, --blend's mix among it.
#include "host/capture/verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/outputs.h"
#include "host/capture/video_recorder.h"

namespace {

TEST(VerifyTest, FfmetadataGivesTagsInLowerCaseAndChaptersInNanoseconds) {
    host::RecordingTags tags;
    ASSERT_TRUE(
        host::parseFfmetadata(";FFMETADATA1\n"
                              "ENCODER_PROGRAM=bmdemo 0.1.0\n"
                              "; a comment\n"
                              "title=a\\=b\\;c\\#d\\\\e\\\nf\n"
                              "[STREAM]\n"
                              "inStream=1\n"
                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3981\ntitle=N\n"
                              "[CHAPTER]\nTIMEBASE=1/1000000000\nSTART=5\nEND=9\n"
                              "title=Houses\n",
                              &tags));
    EXPECT_EQ(tags.get("encoder_program"), "bmdemo 0.1.0");
    EXPECT_EQ(tags.get("title"), "a=b;c#d\\e\nf");
    EXPECT_FALSE(tags.has("instream"));  // a stream's tag is none of the file's
    ASSERT_EQ(tags.chapters.size(), 2u);
    EXPECT_EQ(tags.chapters[0].name, "N");
    EXPECT_EQ(tags.chapters[0].startNs, 0u);
    EXPECT_EQ(tags.chapters[0].endNs, 3'981'000'000u);
    EXPECT_EQ(tags.chapters[1].startNs, 5u);
    EXPECT_EQ(tags.chapters[1].endNs, 9u);
}

// Chapters whose times cannot be read are left out; text that is no FFMETADATA is refused;
// no bytes at all make it fail in another way.
TEST(VerifyTest, FfmetadataSurvivesAnyBytes) {
    const struct {
        const char* text;
        bool ok;
        size_t chapters;
    } cases[] = {
        {"", false, 0},
        {"FFMETADATA1\n", false, 0},
        {";FFMETADATA1", true, 0},
        {";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/0\nSTART=0\nEND=1\n", true, 0},
        {";FFMETADATA1\n[CHAPTER]\nTIMEBASE=3/7\nSTART=0\nEND=1\n", true, 0},
        {";FFMETADATA1\n[CHAPTER]\nSTART=99999999999999999999\nEND=1\n", true, 0},
        {";FFMETADATA1\n[CHAPTER]\nSTART=5\nEND=1\n", true, 0},
        {";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1\nSTART=1\nEND=99999999999\n", true, 0},
        {";FFMETADATA1\n[CHAPTER]\nSTART=1\n", true, 0},
        {";FFMETADATA1\n[CHAPTER]\nSTART=1\nEND=2\n=\\", true, 1},
    };
    for (const auto& c : cases) {
        host::RecordingTags tags;
        EXPECT_EQ(host::parseFfmetadata(c.text, &tags), c.ok) << c.text;
        EXPECT_EQ(tags.chapters.size(), c.chapters) << c.text;
    }
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text = ";FFMETADATA1\n";
        const size_t size = random() % 200;
        for (size_t i = 0; i < size; ++i) {
            static constexpr char kPieces[] = "[CHAPTER]\n=\\;#TIMEBASE1/0START END9title";
            text += random() % 2 ? char(random()) : kPieces[random() % (sizeof kPieces - 1)];
        }
        host::RecordingTags tags;
        EXPECT_TRUE(host::parseFfmetadata(text, &tags));
        for (const host::Chapter& c : tags.chapters)
            EXPECT_LE(c.startNs, c.endNs);
    }
}

host::RecordingTags tagsOf(std::vector<std::pair<std::string, std::string>> tags) {
    host::RecordingTags out;
    out.tags = std::move(tags);
    return out;
}

// The tags a recording carries name the options of its run; tags that name none are refused.
TEST(VerifyTest, TagsNameTheRunToReplay) {
    const std::vector<std::pair<std::string, std::string>> base = {
        {"machine_profile", "pentium"},
        {"setup_keys", "25"},
        {"show_start", "Picture flashes 2"},
        {"show_end", "1:15.5"},
        {"video_size", "1600x1200"},
        {"video_scaling", "sharp"},
        {"frame_rate", "59.94"},
        {"frame_form", "blend"},
        {"lossless", "1"},
    };
    host::Options o;
    std::string error;
    ASSERT_TRUE(host::replayOptions(tagsOf(base), "/x/show.mkv", &o, &error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.record, "/x/show.mkv");
    EXPECT_EQ(o.machine, "pentium");
    EXPECT_EQ(o.start.kind, host::When::Kind::Part);
    EXPECT_EQ(o.end.ns, 75'500'000'000u);
    EXPECT_EQ(o.videoWidth, 1600);
    EXPECT_EQ(o.fpsNum * 1000, 59940 * o.fpsDen);
    EXPECT_TRUE(o.blend);
    EXPECT_TRUE(o.lossless);
    // The default recording: 960 x 720 smooth, every frame, 4:2:0.
    ASSERT_TRUE(host::replayOptions(tagsOf({{"machine_profile", "486"},
                                            {"video_size", "960x720"},
                                            {"video_scaling", "smooth"},
                                            {"frame_rate", "70.086"},
                                            {"frame_form", "every"},
                                            {"chroma", "420"}}),
                                    "/x/show.mp4", &o, &error))
        << error;
    EXPECT_EQ(o.videoWidth, 0);
    EXPECT_EQ(o.fpsNum, 0u);
    EXPECT_FALSE(o.lossless);
    EXPECT_EQ(o.setupKeys, "25");  // a recording without the tag answered as --setup 25 does
    const struct {
        const char* tag;
        const char* value;
    } broken[] = {
        {"machine_profile", ""},   {"machine_profile", "z80"}, {"video_size", "960x720x"},
        {"video_scaling", "soft"}, {"frame_rate", "0"},        {"frame_form", "every"},
        {"lossless", ""},          {"show_end", "Clock"},      {"setup_keys", "2"},
    };
    for (const auto& b : broken) {
        std::vector<std::pair<std::string, std::string>> tags = base;
        for (auto& [key, value] : tags) {
            if (key == b.tag)
                value = b.value;
        }
        host::Options ignored;
        EXPECT_FALSE(host::replayOptions(tagsOf(tags), "/x/show.mkv", &ignored, &error))
            << b.tag << "=" << b.value;
        EXPECT_FALSE(error.empty());
    }
}

TEST(VerifyTest, PsnrOfEightBitSamples) {
    EXPECT_TRUE(std::isinf(host::psnr(0, 100)));
    EXPECT_NEAR(host::psnr(100, 100), 48.13, 0.01);  // every sample off by one
    EXPECT_NEAR(host::psnr(25500, 100), 24.07, 0.01);
}

// What a recorder in a comparison writes to its video pipe for machine frames whose colour 0 is
// `colours` (6-bit grey or red levels), at `fpsNum` / `fpsDen`, blended or not.
std::vector<std::vector<uint8_t>> comparedFrames(const std::vector<std::array<uint8_t, 3>>& colours,
                                                 uint64_t fpsNum, uint64_t fpsDen, bool blend) {
    int video[2], sound[2];
    EXPECT_EQ(pipe(video), 0);
    EXPECT_EQ(pipe(sound), 0);
    std::vector<uint8_t> pictures, ignored;
    auto drain = [](int fd, std::vector<uint8_t>* into) {
        uint8_t buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            into->insert(into->end(), buffer, buffer + n);
        close(fd);
    };
    std::thread videoReader(drain, video[0], &pictures), soundReader(drain, sound[0], &ignored);
    host::VideoRecorder recorder;
    host::RecordOptions options;
    options.width = 640;
    options.height = 400;
    options.lossless = true;
    options.fpsNum = fpsNum;
    options.fpsDen = fpsDen;
    options.blend = blend;
    std::string error;
    host::setMediaOrigin(0);
    EXPECT_TRUE(recorder.openForComparison("x.mkv", options, video[1], sound[1], &error)) << error;
    std::vector<uint8_t> vram(64000, 0), dac(768, 0);
    for (size_t n = 0; n < colours.size(); ++n) {
        for (int i = 0; i < 3; ++i)
            dac[size_t(i)] = colours[n][size_t(i)];
        platform::Frame frame;
        frame.number = n;
        frame.timeNs = n * 14'268'000;
        frame.vram = vram.data();
        frame.dac = dac.data();
        frame.graphics = true;
        recorder.frame(frame);
    }
    EXPECT_TRUE(recorder.close(true, &error)) << error;
    videoReader.join();
    soundReader.join();
    std::vector<std::vector<uint8_t>> frames;
    const size_t bytes = 320 * 200 * 3;
    for (size_t at = 0; at + bytes <= pictures.size(); at += bytes)
        frames.emplace_back(pictures.begin() + long(at), pictures.begin() + long(at + bytes));
    EXPECT_EQ(pictures.size() % bytes, 0u);
    return frames;
}

// At half the VGA's rate each output frame takes the light of two machine frames: black and
// white make the sRGB value whose light is half white's (188, not the 128 of a mix of the
// values); red twice is red exactly. The frame left at the end shows what it holds. Without
// --blend the frame is the one on screen at its start.
TEST(VerifyTest, BlendMixesTheFramesOfEachIntervalInLinearLight) {
    const std::vector<std::array<uint8_t, 3>> colours = {
        {0, 0, 0}, {63, 63, 63}, {63, 0, 0}, {63, 0, 0}, {0, 63, 0}};
    const auto blended = comparedFrames(colours, 25175000, 718400, true);
    ASSERT_EQ(blended.size(), 3u);
    EXPECT_EQ(blended[0][0], 188);
    EXPECT_EQ(blended[0][1], 188);
    EXPECT_EQ(blended[0][3 * 64000 - 1], 188);
    EXPECT_EQ(blended[1][0], 255);
    EXPECT_EQ(blended[1][1], 0);
    EXPECT_EQ(blended[2][1], 255);
    const auto nearest = comparedFrames(colours, 25175000, 718400, false);
    ASSERT_EQ(nearest.size(), 3u);
    EXPECT_EQ(nearest[0][0], 0);
    EXPECT_EQ(nearest[1][0], 255);
    // At 60 fps an output frame of 16.7 ms holds one machine frame of 14.3 ms and part of the
    // next: 6 frames of white after one of black are never quite white at first.
    const auto sixty =
        comparedFrames({{0, 0, 0}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}}, 60, 1, true);
    ASSERT_EQ(sixty.size(), 4u);  // ceil(4 x 60 / 70.086)
    EXPECT_GT(sixty[0][0], 0);
    EXPECT_LT(sixty[0][0], 255);
    EXPECT_EQ(sixty[1][0], 255);
}

}  // namespace
