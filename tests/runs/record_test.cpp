// Recording through ffmpeg as a program: short clips on every profile and from several starts,
// ffmpeg ending in every way while it records, where ffmpeg is taken from, and what a recording
// leaves in the temporary folder. Every run has a deadline of minutes that only a hang reaches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/frame_log.h"
#include "host/capture/scanout.h"
#include "host/capture/video_recorder.h"
#include "host/capture/wav.h"
#include "show/show.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::TempDir;
using Clock = std::chrono::steady_clock;

bool recordingPossible() {
    return !host::findProgram("ffmpeg").empty() && !host::findProgram("ffprobe").empty() &&
           bmtest::forgedDataPresent();
}

// bmdemo started with `args`, standard error to `err`, the temporary folder `tmp` and the
// environment changes given.
pid_t startBmdemo(const std::vector<std::string>& args, const std::string& err,
                  const std::string& tmp, std::vector<std::pair<std::string, std::string>> env = {},
                  const std::string& cwd = "") {
    bmtest::ChildLaunch launch;
    launch.argv = {BM_BMDEMO_PATH};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.setEnv = std::move(env);
    launch.setEnv.emplace_back("TMPDIR", tmp);
    launch.stderrPath = err;
    launch.cwd = cwd;
    return bmtest::startChild(launch);
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = bmtest::readText(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(pid_t(std::atoi(name.c_str())));
    }
    return children;
}

bool running(pid_t pid) {
    return kill(pid, 0) == 0;
}

// Waits until `ready` holds while `pid` runs; false if it ended first or the deadline passed.
bool waitUntil(pid_t pid, const std::function<bool()>& ready) {
    const Clock::time_point end = Clock::now() + bmtest::kChildDeadline;
    while (Clock::now() < end) {
        if (ready())
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits for a process that is not our child (ffmpeg, once bmdemo is gone) to end; kills it at
// the deadline.
void awaitEnd(pid_t pid) {
    const Clock::time_point end = Clock::now() + bmtest::kChildDeadline;
    while (running(pid) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running(pid)) {
        ADD_FAILURE() << "ffmpeg (pid " << pid << ") still running";
        kill(pid, SIGKILL);
    }
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The duration in seconds of each stream of pictures or sound of a video, "video" / "audio"
// first as ffprobe lists them.
std::vector<std::pair<std::string, double>> streams(const std::string& video) {
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 " +
        bmtest::shellQuote(video) + " 2>&1";
    const std::string report = bmtest::commandOutput(command);
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& line : lines(report)) {
        const size_t comma = line.find(',');
        // An .mp4's chapters are a text track of their own (a "data" stream to ffprobe).
        if (comma != std::string::npos && line.rfind("data,", 0) != 0)
            out.emplace_back(line.substr(0, comma), std::atof(line.c_str() + comma + 1));
    }
    // Matroska keeps no duration per stream (N/A): the file's own stands for each.
    if (std::any_of(out.begin(), out.end(), [](const auto& s) { return s.second == 0; })) {
        const std::string whole =
            bmtest::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                  bmtest::shellQuote(video) + " 2>&1");
        for (auto& s : out) {
            if (s.second == 0)
                s.second = std::atof(whole.c_str());
        }
    }
    return out;
}

// The begin of the first call of part `name` on a profile, in seconds, from the trace of a
// headless run.
double partStart(const std::string& profile, const std::string& name) {
    TempDir dir;
    const std::string trace = dir.path() + "/trace.jsonl";
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--headless", "--setup", "25", "--machine", profile, "--data",
                           bmtest::forgedDataDir(), "--trace", trace},
                          "");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : lines(bmtest::readText(trace))) {
        if (line.find("\"name\":\"" + name + "\"") != std::string::npos &&
            line.find("\"begin\"") != std::string::npos)
            return std::atof(line.c_str() + line.find("\"t\":") + 4) / 1e9;
    }
    ADD_FAILURE() << name << " not in the trace on " << profile;
    return 0;
}

// ffmpeg reads its two inputs in an order of its own: a clip from any start, on any profile,
// records to its end, pictures and sound, without hanging.
TEST(RecordingTest, AShortClipRecordsOnEveryProfileFromAnyStart) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        const char* profile;
        const char* start;  // a part, a time in seconds, or "" for program start
    } cases[] = {
        {"386", "housePart"},
        {"386", "65"},
        {"486", "housePart"},
        {"486", "cubeVectorsPart"},
        {"pentium", "freePictureSet"},
        {"pentium", "65"},
        {"fast", ""},
        {"fast", "nPart"},
    };
    // And every form of recording, on the profiles and starts above; the largest sizes for a
    // second only, to keep the encoding cheap.
    const struct {
        const char* profile;
        const char* start;
        std::vector<std::string> form;
        const char* file;
        double seconds;
    } forms[] = {
        {"486", "housePart", {"--preset", "archive"}, "clip.mkv", 1},
        {"fast", "nPart", {"--preset", "upload"}, "clip.mp4", 1},
        {"pentium", "65", {"--video-size", "1920x1080", "--chroma", "444"}, "clip.webm", 2},
        {"386", "", {"--fps", "60"}, "clip.mp4", 2},
        {"fast", "housePart", {"--fps", "59.94", "--lossless"}, "clip.mkv", 2},
    };
    struct Run {
        std::string profile, start;
        std::vector<std::string> form;
        std::string file;
        double seconds;
    };
    std::vector<Run> runs;
    for (const auto& c : cases)
        runs.push_back({c.profile, c.start, {}, "clip.mp4", 2});
    for (const auto& f : forms)
        runs.push_back({f.profile, f.start, f.form, f.file, f.seconds});
    for (const Run& c : runs) {
        const double clipSeconds = c.seconds;
        const std::string start = c.start;
        std::string form;
        for (const std::string& word : c.form)
            form += " " + word;
        SCOPED_TRACE(c.profile + " from " + (start.empty() ? "the start" : start) + form);
        const bool isTime = start.find_first_not_of("0123456789") == std::string::npos;
        const double from = isTime ? std::atof(c.start.c_str()) : partStart(c.profile, start);
        char end[32];
        std::snprintf(end, sizeof end, "%.1f", from + clipSeconds);
        TempDir dir;
        const std::string video = dir.path() + "/" + c.file, err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        std::vector<std::string> args = {"--headless",
                                         "--setup",
                                         "25",
                                         "--machine",
                                         c.profile,
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--end",
                                         end,
                                         "--record",
                                         video};
        if (!start.empty())
            args.insert(args.end(), {"--start", start});
        args.insert(args.end(), c.form.begin(), c.form.end());
        const pid_t pid = startBmdemo(args, err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        const int status = bmtest::waitChild(pid);
        EXPECT_EQ(status, 0) << bmtest::readText(err);
        if (status != 0)
            continue;
        EXPECT_EQ(bmtest::readText(err), "");
        const auto found = streams(video);
        ASSERT_EQ(found.size(), 2u) << video;
        EXPECT_EQ(found[0].first, "video");
        EXPECT_EQ(found[1].first, "audio");
        for (const auto& [kind, seconds] : found)
            EXPECT_NEAR(seconds, clipSeconds, 0.15) << kind;
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
    }
}

// A command's standard output, all of it, as bytes.
std::vector<uint8_t> commandBytes(const std::string& command) {
    const std::string out = bmtest::commandOutput(command);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The samples of a WAV file (its "data" chunk).
std::vector<uint8_t> wavSamples(const std::string& path) {
    const std::vector<uint8_t> bytes = bmtest::readFile(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 |
                              uint32_t(bytes[at + 6]) << 16 | uint32_t(bytes[at + 7]) << 24;
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const size_t end = std::min(bytes.size(), at + 8 + size_t(size));
            return std::vector<uint8_t>(bytes.begin() + long(at + 8), bytes.begin() + long(end));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// A lossless recording holds the frames the show displayed, exactly: decoded by ffmpeg, every
// frame equals the frame log's frame at its time (black before mode 13h), its DAC taken to 8 bits
// and each pixel made a block of the whole factors (2 across, 3 down for 640 x 600), at the VGA's
// rate and at 60 fps (output frame k shows machine frame floor(k x 25175000 / (359200 x 60)), about
// 6 of every 7); and its sound equals the WAV of the same run.
TEST(RecordingTest, ALosslessRecordingHoldsTheFramesAndSoundExactly) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    constexpr int kWidth = 640, kHeight = 600, kFx = 2, kFy = 3;
    const struct {
        const char* fps;  // "" for the VGA's own rate
        uint64_t num;     // the rate as a fraction of whole numbers
        uint64_t den;
    } cases[] = {{"", 25175000, 359200}, {"60", 60, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("fps ") + (*c.fps ? c.fps : "70.086"));
        TempDir dir;
        const std::string video = dir.path() + "/clip.mkv", log = dir.path() + "/frames",
                          wav = dir.path() + "/sound.wav", err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        std::vector<std::string> args = {"--headless",
                                         "--setup",
                                         "25",
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--end",
                                         "3",
                                         "--lossless",
                                         "--video-size",
                                         "640x600",
                                         "--record",
                                         video,
                                         "--frame-log",
                                         log,
                                         "--audio",
                                         wav};
        if (*c.fps)
            args.insert(args.end(), {"--fps", c.fps});
        const pid_t pid = startBmdemo(args, err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(err);
        std::vector<host::FrameRun> runs;
        std::string error;
        ASSERT_TRUE(host::readFrameLog(log, &runs, &error)) << error;
        ASSERT_FALSE(runs.empty());
        const std::vector<uint8_t> decoded = commandBytes(
            "ffmpeg -v error -i " + bmtest::shellQuote(video) + " -f rawvideo -pix_fmt rgb24 -");
        const size_t frameBytes = size_t(kWidth) * kHeight * 3;
        ASSERT_EQ(decoded.size() % frameBytes, 0u);
        const size_t frames = decoded.size() / frameBytes;
        ASSERT_GT(frames, 150u);
        std::vector<uint64_t> shown;
        size_t mismatched = 0;
        for (size_t k = 0; k < frames; ++k) {
            // The machine frame on screen at time k / fps: the VGA's period is 359200 / 25175000 s.
            const uint64_t n = uint64_t(k) * 25175000ull * c.den / (359200ull * c.num);
            shown.push_back(n);
            // Frames outside the log are text mode's, black in the video.
            const host::FrameRun* run = nullptr;
            for (const host::FrameRun& r : runs) {
                if (n >= r.number && n < uint64_t(r.number) + r.count)
                    run = &r;
            }
            const uint8_t* got = decoded.data() + k * frameBytes;
            if (!run) {
                mismatched +=
                    std::all_of(got, got + frameBytes, [](uint8_t v) { return v == 0; }) ? 0 : 1;
                continue;
            }
            bool same = true;
            for (int y = 0; y < kHeight && same; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const uint8_t index = run->vram[size_t(y / kFy) * 320 + size_t(x / kFx)];
                    const uint8_t* pixel = got + (size_t(y) * kWidth + size_t(x)) * 3;
                    bool equal = true;
                    for (int i = 0; i < 3; ++i) {
                        const uint8_t v = run->dac[size_t(index) * 3 + size_t(i)] & 0x3F;
                        equal = equal && pixel[i] == uint8_t((v * 255 + 31) / 63);
                    }
                    if (!equal) {
                        same = false;
                        break;
                    }
                }
            }
            mismatched += same ? 0 : 1;
        }
        EXPECT_EQ(mismatched, 0u) << "of " << frames << " frames";
        if (*c.fps) {
            // About 6 of every 7 machine frames are shown, none twice.
            const uint64_t machineFrames = shown.back() + 1;
            EXPECT_NEAR(double(frames) / double(machineFrames), 60.0 / 70.086, 0.01);
            for (size_t k = 1; k < shown.size(); ++k)
                EXPECT_GT(shown[k], shown[k - 1]);
        }
        const std::vector<uint8_t> sound = commandBytes(
            "ffmpeg -v error -i " + bmtest::shellQuote(video) + " -f s16le -ac 2 -ar 48000 -");
        const std::vector<uint8_t> heard = wavSamples(wav);
        ASSERT_GT(heard.size(), 48000u * 4);
        // The music has begun within the clip: the samples compared are not all silence.
        ASSERT_TRUE(std::any_of(heard.begin(), heard.end(), [](uint8_t v) { return v != 0; }));
        // The recording's sound ends with its last frame, the WAV with the show: within a frame.
        EXPECT_NEAR(double(sound.size()), double(heard.size()), 48000.0 * 4 / 60);
        const size_t common = std::min(sound.size(), heard.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + long(common), heard.begin()));
    }
}

// A lossless recording that begins at a later start holds the sound of --audio, sample for
// sample and of the same length, whichever way that start falls between two samples: the first
// chunk of music is cut where the WAV file cuts it. The starts are parts of their own (the music
// is playing when each begins) at moments that fall at different places within a sample.
TEST(RecordingTest, ALosslessRecordingFromALaterStartHoldsTheWavSamples) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    for (const char* part : {"Logo", "N"}) {
        SCOPED_TRACE(part);
        TempDir dir;
        const std::string video = dir.path() + "/clip.mkv", wav = dir.path() + "/sound.wav",
                          err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        const pid_t pid =
            startBmdemo({"--headless", "--setup", "25", "--data", bmtest::forgedDataDir(),
                         "--start", part, "--end", part, "--lossless", "--video-size", "320x200",
                         "--record", video, "--audio", wav},
                        err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(err);
        const std::vector<uint8_t> sound = commandBytes(
            "ffmpeg -v error -i " + bmtest::shellQuote(video) + " -f s16le -ac 2 -ar 48000 -");
        const std::vector<uint8_t> heard = wavSamples(wav);
        ASSERT_GT(heard.size(), 48000u * 4);
        ASSERT_TRUE(std::any_of(heard.begin(), heard.end(), [](uint8_t v) { return v != 0; }));
        EXPECT_EQ(sound.size() / 4, heard.size() / 4);
        EXPECT_TRUE(sound == heard);
    }
}

// A lossless recording at any size the options allow: FFV1 takes 4 slices only while each slice
// stays small enough, so the largest sizes get more (as few as FFV1 takes), the smaller keep 4.
// Each clip is a twentieth of a second: ffmpeg writes the file at its size, FFV1 in it.
TEST(RecordingTest, ALosslessRecordingAtTheLargestSizesHasSlicesFfv1Takes) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        int width, height;
        int slices;
        bool record;  // recorded here; the others are recorded by the tests above
    } cases[] = {
        {960, 720, 4, false},   {1600, 1200, 4, false}, {3200, 2400, 4, false},
        {4480, 4000, 4, false}, {5120, 4000, 6, true},  {6000, 3400, 6, false},
        {7680, 2600, 6, false}, {7680, 4800, 9, true},
    };
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        EXPECT_EQ(host::ffv1Slices(c.width, c.height), c.slices);
        if (!c.record)
            continue;
        TempDir dir;
        const std::string video = dir.path() + "/clip.mkv", err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        const pid_t pid = startBmdemo(
            {"--headless", "--setup", "25", "--machine", "fast", "--data", bmtest::forgedDataDir(),
             "--end", "0.05", "--lossless", "--video-size", size, "--record", video},
            err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(err);
        EXPECT_EQ(bmtest::commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height -of csv=p=0 " +
                                        bmtest::shellQuote(video)),
                  "ffv1," + std::to_string(c.width) + "," + std::to_string(c.height) + "\n");
    }
}

// Before a recording at a size that makes ffmpeg take gigabytes, one line says about how many on
// this machine; the usual sizes say nothing. (The ffmpeg here is a script that fails at once:
// what is said before it starts is all this looks at.)
TEST(RecordingTest, ALargeRecordingSaysWhatFfmpegsMemoryWillBeBeforeItStarts) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs the forged data";
    TempDir bin;
    bin.write("ffmpeg", "#!/bin/sh\nexit 1\n");
    fs::permissions(bin.path() + "/ffmpeg", fs::perms::owner_all);
    const struct {
        std::vector<std::string> form;
        const char* file;
        const char* size;  // the size the note names, or "" for no note
    } cases[] = {
        {{"--video-size", "7680x4800"}, "show.mp4", "7680x4800"},
        {{"--preset", "upload", "--chroma", "444"}, "show.mp4", "3200x2400"},
        {{"--video-size", "7680x4800", "--lossless"}, "show.mkv", "7680x4800"},
        {{"--preset", "upload"}, "show.mp4", ""},
        {{"--video-size", "1920x1080", "--chroma", "444"}, "show.webm", ""},
        {{"--preset", "archive"}, "show.mkv", ""},
        {{}, "show.mp4", ""},
    };
    for (const auto& c : cases) {
        std::string form;
        for (const std::string& word : c.form)
            form += " " + word;
        SCOPED_TRACE(c.file + form);
        TempDir dir;
        const std::string video = dir.path() + "/" + c.file, err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        std::vector<std::string> args = {"--headless",
                                         "--setup",
                                         "25",
                                         "--machine",
                                         "fast",
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--end",
                                         "0.1",
                                         "--record",
                                         video};
        args.insert(args.end(), c.form.begin(), c.form.end());
        const char* path = std::getenv("PATH");
        const pid_t pid = startBmdemo(args, err, dir.path() + "/tmp",
                                      {{"PATH", bin.path() + ":" + (path ? path : "/usr/bin")}});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(bmtest::waitChild(pid), 2);
        const std::vector<std::string> said = lines(bmtest::readText(err));
        const std::string note = "bmdemo: " + video + ": note: at ";
        ASSERT_FALSE(said.empty());
        if (*c.size) {
            ASSERT_EQ(said.size(), 2u) << bmtest::readText(err);
            EXPECT_EQ(said[0].rfind(note + c.size + " ffmpeg takes about ", 0), 0u) << said[0];
            const double gigabytes = std::atof(said[0].c_str() + said[0].find("about ") + 6);
            EXPECT_GE(gigabytes, 1.5) << said[0];
            EXPECT_NE(said[0].find(" GB of memory on this machine"), std::string::npos) << said[0];
        } else {
            EXPECT_EQ(said.size(), 1u) << bmtest::readText(err);
            EXPECT_EQ(said[0].find("note:"), std::string::npos) << said[0];
        }
    }
}

// A lossy recording says how its pictures were made YUV (range, matrix, primaries, transfer),
// and a player that follows the tags (and guesses BT.709 in limited range, as players do for a
// picture this large, where they say nothing) gets the show's colours back: the centre of the
// widest area of one colour in the clip's last frame (the cube's blue background) decodes to its
// colour within a small tolerance, in H.264 in .mp4 (4:2:0) and in .mkv (4:4:4), and VP9 in .webm.
TEST(RecordingTest, LossyRecordingsTagTheirColoursAndDecodeToTheShowsColours) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    constexpr int kWidth = 1280, kHeight = 800, kFactor = 4;
    const double cube = partStart("fast", "cubeVectorsPart");
    char end[32];
    std::snprintf(end, sizeof end, "%.1f", cube + 2.5);
    const struct {
        const char* file;
        const char* chroma;
    } cases[] = {{"clip.mp4", "420"}, {"clip.mkv", "444"}, {"clip.webm", "420"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.chroma);
        TempDir dir;
        const std::string video = dir.path() + "/" + c.file, log = dir.path() + "/frames",
                          err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        const pid_t pid =
            startBmdemo({"--headless", "--setup", "25", "--machine", "fast", "--data",
                         bmtest::forgedDataDir(), "--start", "Cube", "--end", end, "--video-size",
                         "1280x800", "--chroma", c.chroma, "--record", video, "--frame-log", log},
                        err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(err);
        // The tags, as ffprobe names them.
        std::string range, matrix, primaries, transfer;
        for (const std::string& line :
             lines(bmtest::commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=color_range,color_space,color_primaries,"
                                         "color_transfer -of default=nw=1 " +
                                         bmtest::shellQuote(video)))) {
            const size_t eq = line.find('=');
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            (key == "color_range"       ? range
             : key == "color_space"     ? matrix
             : key == "color_primaries" ? primaries
                                        : transfer) = value;
        }
        EXPECT_EQ(range, "tv");
        EXPECT_EQ(matrix, "smpte170m");
        EXPECT_EQ(primaries, "bt709");
        EXPECT_EQ(transfer, "iec61966-2-1");
        // The clip's last frame and, in it, the centre of the widest square of one colour.
        std::vector<host::FrameRun> runs;
        std::string error;
        ASSERT_TRUE(host::readFrameLog(log, &runs, &error)) << error;
        ASSERT_FALSE(runs.empty());
        const host::FrameRun& last = runs.back();
        const uint64_t frame = uint64_t(last.number) + last.count - 1 - runs.front().number;
        int bestX = 0, bestY = 0, bestSize = 0;
        for (int y = 0; y < 200; y += 2) {
            for (int x = 0; x < 320; x += 2) {
                const uint8_t index = last.vram[size_t(y) * 320 + size_t(x)];
                int size = 0;
                auto same = [&](int r) {
                    for (int dy = -r; dy <= r; ++dy) {
                        for (int dx = -r; dx <= r; ++dx) {
                            const int px = x + dx, py = y + dy;
                            if (px < 0 || py < 0 || px >= 320 || py >= 200 ||
                                last.vram[size_t(py) * 320 + size_t(px)] != index)
                                return false;
                        }
                    }
                    return true;
                };
                while (size < 12 && same(size + 1))
                    ++size;
                if (size > bestSize) {
                    bestSize = size;
                    bestX = x;
                    bestY = y;
                }
            }
        }
        ASSERT_GE(bestSize, 4) << "no area of one colour in the last frame";
        const uint8_t index = last.vram[size_t(bestY) * 320 + size_t(bestX)];
        int expected[3];
        for (int i = 0; i < 3; ++i)
            expected[i] = ((last.dac[size_t(index) * 3 + size_t(i)] & 0x3F) * 255 + 31) / 63;
        auto scaleName = [](const std::string& tag, const char* guess) {
            if (tag.empty() || tag == "unknown")
                return std::string(guess);
            return tag == "bt470bg" ? std::string("bt470") : tag;
        };
        const std::string filter = "select=eq(n\\," + std::to_string(frame) +
                                   "),scale=in_color_matrix=" + scaleName(matrix, "bt709") +
                                   ":in_range=" + scaleName(range, "tv") + ",format=rgb24";
        const std::vector<uint8_t> decoded =
            commandBytes("ffmpeg -v error -i " + bmtest::shellQuote(video) + " -vf '" + filter +
                         "' -frames:v 1 -f rawvideo -");
        ASSERT_EQ(decoded.size(), size_t(kWidth) * kHeight * 3) << filter;
        const uint8_t* pixel = decoded.data() + (size_t(bestY * kFactor + kFactor / 2) * kWidth +
                                                 size_t(bestX * kFactor + kFactor / 2)) *
                                                    3;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(int(pixel[i]), expected[i], 4) << "channel " << i;
    }
}

// A recording carries one chapter per titled part of the show, with the part's title and its
// times from the trace (the begin of its first call and the end of its last, from the
// recording's start) to within a frame, in .mp4 and .mkv alike, and tags naming the program,
// the profile, the data set's digest and the frame digest. The clip is the two picture flashes:
// four calls (load, flash, flash, free), two chapters.
TEST(RecordingTest, ChaptersAreTitledPartsWithTheirTimesAndTagsTellWhatWasRecorded) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    for (const char* file : {"clip.mp4", "clip.mkv"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const std::string video = dir.path() + "/" + file, trace = dir.path() + "/trace",
                          err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        const pid_t pid =
            startBmdemo({"--headless", "--setup", "25", "--data", bmtest::forgedDataDir(),
                         "--machine", "fast", "--start", "#4", "--end", "picture-flashes-2",
                         "--video-size", "320x240", "--record", video, "--trace", trace},
                        err, dir.path() + "/tmp");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(err);
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
        EXPECT_EQ(entries(dir.path()).size(), 4u) << "no copy left beside the recording";
        // The calls' begins and ends in the trace, from the first call's begin on, folded into
        // the titled parts (the clip's first call is the loading of the pictures).
        struct Part {
            std::string name;
            double start = 0, end = 0;
        };
        std::vector<Part> parts;
        double origin = -1;
        size_t call = titledPart(3).firstCall;
        for (const std::string& line : lines(bmtest::readText(trace))) {
            if (line.find("\"event\":\"part\"") == std::string::npos)
                continue;
            const double t = std::atof(line.c_str() + line.find("\"t\":") + 4) / 1e9;
            if (origin < 0)
                origin = t;
            const std::string title = titledPart(titledPartOfCall(call)).title;
            if (line.find("\"begin\"") == std::string::npos) {
                if (!parts.empty())
                    parts.back().end = t - origin;
                ++call;
            } else if (parts.empty() || parts.back().name != title) {
                parts.push_back({title, t - origin, 0});
            }
        }
        EXPECT_EQ(call, titledPart(4).lastCall + 1);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].name, "Picture flashes 1");
        EXPECT_EQ(parts[1].name, "Picture flashes 2");
        const std::vector<uint8_t> probed = commandBytes(
            "ffprobe -v error -show_chapters -show_format -of flat " + bmtest::shellQuote(video));
        const std::string report(probed.begin(), probed.end());
        const double frame = 359200.0 / 25175000.0;
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(parts[i].name);
            const std::string key = "chapters.chapter." + std::to_string(i) + ".";
            auto value = [&](const std::string& name) {
                const size_t at = report.find(key + name + "=");
                EXPECT_NE(at, std::string::npos) << key + name << "\n" << report;
                if (at == std::string::npos)
                    return std::string();
                const size_t from = report.find('=', at) + 1;
                std::string v = report.substr(from, report.find('\n', from) - from);
                if (!v.empty() && v.front() == '"')
                    v = v.substr(1, v.size() - 2);
                return v;
            };
            EXPECT_EQ(value("tags.title"), parts[i].name);
            EXPECT_NEAR(std::atof(value("start_time").c_str()), parts[i].start, frame);
            EXPECT_NEAR(std::atof(value("end_time").c_str()), parts[i].end, frame);
        }
        EXPECT_EQ(report.find("chapters.chapter.2."), std::string::npos);
        // Matroska writes tag names in capitals.
        std::string lowered = report;
        for (char& c : lowered)
            c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        for (const char* tag : {"encoder_program=\"bmdemo ", "machine_profile=\"fast\"",
                                "data_digest=\"xxh3-64:", "frame_digest=\"xxh3-64:"}) {
            EXPECT_NE(lowered.find(std::string("format.tags.") + tag), std::string::npos)
                << tag << "\n"
                << report;
        }
    }
}

// However ffmpeg ends while it records (stopped by a signal, which it catches and then waits
// for more of its input; killed; or out of disk space), bmdemo ends with status 2 and one line
// that names the recording and says why; ffmpeg is gone and nothing is left behind.
TEST(RecordingTest, FfmpegEndingWhileItRecordsIsStatusTwoAndOneLine) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        const char* what;
        int signal;  // sent to ffmpeg once it writes the file; 0: the disk is full
        const char* says;
    } cases[] = {
        {"SIGTERM", SIGTERM, "ffmpeg stopped while recording"},
        {"SIGINT", SIGINT, "ffmpeg stopped while recording"},
        {"SIGKILL", SIGKILL, "ffmpeg stopped while recording (ffmpeg was killed by signal 9"},
        // A file size limit that ffmpeg inherits: its writes fail as on a full disk.
        {"a full disk", 0, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string video = dir.path() + "/show.mp4";
        const std::string err = dir.path() + "/err";
        dir.write("show.mp4", std::string("an earlier recording"));
        fs::create_directory(dir.path() + "/tmp");
        // The whole show: far more than ffmpeg encodes before it is stopped.
        std::vector<std::string> args = {
            "--headless", "--setup", "25", "--data", bmtest::forgedDataDir(), "--record", video};
        if (c.signal == 0) {
            args.insert(args.begin(),
                        {"-c", "trap '' XFSZ; ulimit -f 64 && exec \"$@\"", "sh", BM_BMDEMO_PATH});
        }
        bmtest::ChildLaunch launch;
        launch.argv = {c.signal == 0 ? "/bin/sh" : BM_BMDEMO_PATH};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.setEnv = {{"TMPDIR", dir.path() + "/tmp"}};
        launch.stderrPath = err;
        const pid_t pid = bmtest::startChild(launch);
        ASSERT_GT(pid, 0);
        pid_t ffmpeg = -1;
        ASSERT_TRUE(waitUntil(pid, [&] {
            std::vector<pid_t> children = childrenOf(pid);
            if (!children.empty())
                ffmpeg = children.front();
            return ffmpeg > 0;
        })) << bmtest::readText(err);
        if (c.signal != 0) {
            // Once ffmpeg writes the file it is encoding, both inputs open.
            const std::string recording = dir.path() + "/.show.mp4.bmdemo-" + std::to_string(pid);
            ASSERT_TRUE(waitUntil(pid, [&] {
                std::error_code ec;
                return fs::file_size(recording, ec) > 4096 && !ec;
            })) << bmtest::readText(err);
            ASSERT_EQ(kill(ffmpeg, c.signal), 0);
        }
        EXPECT_EQ(bmtest::waitChild(pid), 2);
        const std::vector<std::string> said = lines(bmtest::readText(err));
        EXPECT_EQ(said.size(), 1u) << bmtest::readText(err);
        if (said.size() == 1) {
            EXPECT_EQ(said[0].rfind("bmdemo: " + video + ": ", 0), 0u) << said[0];
            EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
        }
        awaitEnd(ffmpeg);
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
        // The failed recording is gone, the earlier one stays.
        EXPECT_EQ(bmtest::readText(video), "an earlier recording");
        std::vector<std::string> left = entries(dir.path());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"err", "show.mp4", "tmp"}));
    }
}

// Whether a process that is not our child still lives: a zombie has ended.
bool alive(pid_t pid) {
    const std::string stat = bmtest::readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// An ffmpeg that stops reading its input (a script that reads a byte, then starts a sleep and
// waits for it, as a hung encoder would), then Ctrl+C, SIGTERM or SIGHUP: the run ends with the
// signal's status, the trace with its exit event, the WAV with its header and the frame digest as
// they stood, one line says that ffmpeg was ended, and ffmpeg is gone with what it started, whether
// it lets SIGTERM end it or ignores it (then SIGKILL).
TEST(RecordingTest, AStuckFfmpegIsEndedAndTheOtherOutputsFinishedOnASignal) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs the forged data";
    const struct {
        int signal;
        int status;
        bool ignoresTerm;
    } cases[] = {{SIGINT, 130, false}, {SIGTERM, 143, true}, {SIGHUP, 129, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) +
                     (c.ignoresTerm ? ", ffmpeg ignoring SIGTERM" : ""));
        TempDir dir;
        fs::create_directory(dir.path() + "/bin");
        fs::create_directory(dir.path() + "/tmp");
        const std::string shellPid = dir.path() + "/ffmpeg.pid", sleepPid = dir.path() + "/sleep";
        dir.write("bin/ffmpeg", std::string("#!/bin/sh\n") +
                                    (c.ignoresTerm ? "trap '' TERM\n" : "") +
                                    "head -c 1 > /dev/null\necho $$ > '" + shellPid +
                                    "'\nsleep 600 &\necho $! > '" + sleepPid + ".tmp'\nmv '" +
                                    sleepPid + ".tmp' '" + sleepPid + "'\nwait\n");
        fs::permissions(dir.path() + "/bin/ffmpeg", fs::perms::owner_all);
        const std::string video = dir.path() + "/show.mp4", trace = dir.path() + "/trace",
                          wav = dir.path() + "/sound.wav", digest = dir.path() + "/digest",
                          err = dir.path() + "/err";
        const char* path = std::getenv("PATH");
        const pid_t pid =
            startBmdemo({"--headless", "--setup", "25", "--machine", "fast", "--data",
                         bmtest::forgedDataDir(), "--start", "Logo", "--record", video, "--trace",
                         trace, "--audio", wav, "--frame-digest", digest},
                        err, dir.path() + "/tmp",
                        {{"PATH", dir.path() + "/bin:" + (path ? path : "/usr/bin")}});
        ASSERT_GT(pid, 0);
        // The fake ffmpeg has taken a byte of the first frame, from the part in mode 13h the
        // run starts at, and started its sleep: from here on it takes nothing.
        ASSERT_TRUE(waitUntil(pid, [&] { return fs::exists(sleepPid); })) << bmtest::readText(err);
        const pid_t shell = pid_t(std::atoi(bmtest::readText(shellPid).c_str()));
        const pid_t sleeper = pid_t(std::atoi(bmtest::readText(sleepPid).c_str()));
        ASSERT_GT(shell, 0);
        ASSERT_GT(sleeper, 0);
        ASSERT_EQ(kill(pid, c.signal), 0);
        EXPECT_EQ(bmtest::waitChild(pid), c.status);
        // Ended, with the sleep it started (a signal takes a moment to end a process); what a
        // failed run left behind is ended here, not by the next test.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while ((alive(shell) || alive(sleeper)) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (pid_t left : {shell, sleeper}) {
            EXPECT_FALSE(alive(left)) << "pid " << left;
            if (alive(left))
                kill(left, SIGKILL);
        }
        const std::string said = bmtest::readText(err);
        EXPECT_EQ(lines(said).size(), 1u) << said;
        EXPECT_EQ(said.rfind("bmdemo: " + video + ": ffmpeg took nothing more", 0), 0u) << said;
        const std::string traced = bmtest::readText(trace);
        const std::string exit =
            "\"event\":\"exit\",\"status\":" + std::to_string(c.status) + "}\n";
        EXPECT_TRUE(traced.size() > exit.size() &&
                    traced.compare(traced.size() - exit.size(), exit.size(), exit) == 0)
            << traced;
        const std::vector<uint8_t> sound = bmtest::readFile(wav);
        ASSERT_GT(sound.size(), host::kWavHeaderBytes);
        uint8_t header[host::kWavHeaderBytes];
        host::wavHeader(header, uint32_t(sound.size() - host::kWavHeaderBytes));
        EXPECT_EQ(std::memcmp(sound.data(), header, sizeof header), 0);
        const std::string digested = bmtest::readText(digest);
        EXPECT_FALSE(digested.empty());
        EXPECT_TRUE(!digested.empty() && digested.back() == '\n');
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
    }
}

// ffmpeg is found in PATH's absolute folders before the program enters the data folder: an
// empty entry or "." never runs an `ffmpeg` that lies in the data folder, whether the program
// was told where the data is or started in it.
TEST(RecordingTest, FfmpegIsNeverTakenFromTheDataFolder) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const std::string realFolder = fs::path(host::findProgram("ffmpeg")).parent_path().string();
    TempDir data;
    data.copyAllForged();
    const std::string marker = data.path() + "/ran";
    data.write("ffmpeg", "#!/bin/sh\n: > '" + marker + "'\nexit 1\n");
    fs::permissions(data.path() + "/ffmpeg", fs::perms::owner_all);
    const struct {
        const char* path;  // PATH, the folder of the real ffmpeg following
        bool startedInData;
    } cases[] = {
        {":", false},
        {".:", false},
        {":", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("PATH=") + c.path + realFolder +
                     (c.startedInData ? ", started in the data folder" : ""));
        TempDir dir;
        const std::string video = dir.path() + "/clip.mp4", err = dir.path() + "/err";
        fs::create_directory(dir.path() + "/tmp");
        std::vector<std::string> args = {"--headless", "--setup",  "25", "--end",
                                         "1",          "--record", video};
        if (!c.startedInData)
            args.insert(args.end(), {"--data", data.path()});
        const pid_t pid =
            startBmdemo(args, err, dir.path() + "/tmp", {{"PATH", c.path + realFolder}},
                        c.startedInData ? data.path() : dir.path());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(bmtest::waitChild(pid), 0) << bmtest::readText(err);
        EXPECT_FALSE(fs::exists(marker)) << "the data folder's ffmpeg ran";
        fs::remove(marker);
        EXPECT_EQ(streams(video).size(), 2u);
    }
}

// A run that ends without closing its recording (the watchdog's exit while the show waits for
// a key, or SIGKILL) leaves nothing in the temporary folder: ffmpeg's messages go to a file
// without a name.
TEST(RecordingTest, AnAbruptEndLeavesNothingInTheTemporaryFolder) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGKILL, 128 + SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        fs::create_directory(dir.path() + "/tmp");
        // Standard input stays open with nothing in it: the show waits at its first question,
        // where no virtual time passes.
        const std::string keys = dir.path() + "/keys";
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        const int holder = open(keys.c_str(), O_RDWR);
        ASSERT_GE(holder, 0);
        bmtest::ChildLaunch launch;
        launch.argv = {BM_BMDEMO_PATH,          "--headless", "--data",
                       bmtest::forgedDataDir(), "--record",   dir.path() + "/show.mp4"};
        launch.setEnv = {{"TMPDIR", dir.path() + "/tmp"}};
        launch.stdinPath = keys;
        launch.stdoutPath = dir.path() + "/out";
        launch.stderrPath = dir.path() + "/err";
        const pid_t pid = bmtest::startChild(launch);
        ASSERT_GT(pid, 0);
        pid_t ffmpeg = -1;
        ASSERT_TRUE(waitUntil(pid, [&] {
            std::vector<pid_t> children = childrenOf(pid);
            if (!children.empty())
                ffmpeg = children.front();
            return ffmpeg > 0 && bmtest::readText(dir.path() + "/out").find("GUS BaZe Addrezz") !=
                                     std::string::npos;
        })) << bmtest::readText(dir.path() + "/err");
        ASSERT_EQ(kill(pid, c.signal), 0);
        EXPECT_EQ(bmtest::waitChild(pid), c.status);
        close(holder);
        awaitEnd(ffmpeg);
        EXPECT_TRUE(entries(dir.path() + "/tmp").empty());
    }
}

// Every output that replaces a file is written beside it and takes its name only at the end of a
// run that did what was asked, or was stopped once the outputs had seen a picture: a run that
// fails, or one stopped before it recorded anything, leaves the earlier files as they were (the
// trace excepted: it records how every run ended, whenever the run gets to write it), and no
// temporary file behind.
TEST(RecordingTest, ARunThatFailsLeavesTheEarlierFiles) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs the forged data";
    const bool video = recordingPossible();
    enum class Stop { None, AtTheQuestion, OnceItRecords };
    const struct {
        const char* what;
        std::vector<std::string> args;
        Stop stop;
        bool needsVideo;  // the case fails only because the video has nothing in it
        int status;
        bool replaced;       // the outputs take their names
        bool traceReplaced;  // the trace does
    } cases[] = {
        {"a bad set-up key", {"--setup", "99", "--end", "2"}, Stop::None, false, 1, false, true},
        {"--start after the show's end",
         {"--machine", "fast", "--setup", "25", "--start", "9:00"},
         Stop::None,
         false,
         2,
         false,
         true},
        {"a recording that ends before its first picture",
         {"--setup", "25", "--end", "0"},
         Stop::None,
         true,
         2,
         false,
         true},
        // The show waits for its set-up answer and the watchdog ends the process: nothing is
        // finished, the trace included.
        {"Ctrl+C at the set-up question", {}, Stop::AtTheQuestion, false, 130, false, false},
        {"Ctrl+C once a picture is recorded",
         {"--machine", "fast", "--setup", "25"},
         Stop::OnceItRecords,
         false,
         130,
         true,
         true},
        {"a run to its --end", {"--setup", "25", "--end", "1.5"}, Stop::None, false, 0, true, true},
    };
    std::vector<std::pair<std::string, std::string>> outputs = {{"--frame-log", "f.log"},
                                                                {"--frame-digest", "d.txt"},
                                                                {"--audio", "a.wav"},
                                                                {"--trace", "t.jsonl"}};
    if (video)
        outputs.emplace_back("--record", "v.mp4");
    for (const auto& c : cases) {
        if (c.needsVideo && !video)
            continue;
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir aside;  // the child's standard streams and temporary folder
        std::vector<std::string> args = {"--headless", "--data", bmtest::forgedDataDir()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (const auto& [option, name] : outputs) {
            dir.write(name, "earlier " + name);
            args.insert(args.end(), {option, name});
        }
        // Standard input stays open with nothing in it: the set-up question waits.
        const std::string keys = aside.path() + "/keys";
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        const int holder = open(keys.c_str(), O_RDWR);
        ASSERT_GE(holder, 0);
        bmtest::ChildLaunch launch;
        launch.argv = {BM_BMDEMO_PATH};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.cwd = dir.path();
        launch.setEnv = {{"TMPDIR", aside.path()}};
        launch.stdinPath = keys;
        launch.stdoutPath = aside.path() + "/out";
        launch.stderrPath = aside.path() + "/err";
        const pid_t pid = bmtest::startChild(launch);
        ASSERT_GT(pid, 0);
        if (c.stop == Stop::AtTheQuestion) {
            ASSERT_TRUE(waitUntil(pid, [&] {
                return bmtest::readText(aside.path() + "/out").find("GUS BaZe Addrezz") !=
                       std::string::npos;
            }));
            kill(pid, SIGINT);
        } else if (c.stop == Stop::OnceItRecords) {
            const std::string log = dir.path() + "/.f.log.bmdemo-" + std::to_string(pid);
            ASSERT_TRUE(waitUntil(pid, [&] {
                std::error_code ec;
                return fs::file_size(log, ec) >= 8 + host::kFrameLogRecordBytes && !ec;
            }));
            kill(pid, SIGINT);
        }
        EXPECT_EQ(bmtest::waitChild(pid), c.status) << bmtest::readText(aside.path() + "/err");
        close(holder);
        for (const auto& [option, name] : outputs) {
            const bool replaced = option == "--trace" ? c.traceReplaced : c.replaced;
            const std::string text = bmtest::readText(dir.path() + "/" + name);
            if (replaced) {
                EXPECT_NE(text, "earlier " + name) << name << " was not replaced";
            } else {
                EXPECT_EQ(text, "earlier " + name) << name << " was replaced";
            }
        }
        if (c.traceReplaced) {
            const std::vector<std::string> trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
            ASSERT_FALSE(trace.empty());
            EXPECT_NE(trace.back().find("\"exit\",\"status\":" + std::to_string(c.status)),
                      std::string::npos)
                << trace.back();
        }
        if (video && c.replaced) {
            EXPECT_EQ(streams(dir.path() + "/v.mp4").size(), 2u);
        }
        std::vector<std::string> left = entries(dir.path());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected;
        for (const auto& output : outputs)
            expected.push_back(output.second);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << "a temporary file is left";
    }
}

// A recording of no frames (a run that ends while the set-up's text is on screen, in any format
// and at any rate) is refused with one line and status 2, and no file is made.
TEST(RecordingTest, ARecordingWithNoFramesIsRefused) {
    if (!recordingPossible())
        GTEST_SKIP() << "needs ffmpeg, ffprobe and the forged data";
    const struct {
        const char* file;
        std::vector<std::string> args;
        const char* endsAt;
    } cases[] = {
        {"v.mp4", {"--end", "0"}, "0:00.0"},
        {"v.mkv", {"--end", "0.1"}, "0:00.1"},
        {"v.webm", {"--end", "0.1"}, "0:00.1"},
        {"v.mp4", {"--fps", "240", "--end", "0.02"}, "0:00.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.args[0] + " " + c.args[1]);
        TempDir dir;
        std::vector<std::string> args = {"--headless",
                                         "--setup",
                                         "25",
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--record",
                                         dir.path() + "/" + c.file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        bmtest::ProcessResult r = bmtest::runBmdemo(args, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines(r.err),
                  std::vector<std::string>{"bmdemo: " + dir.path() + "/" + c.file +
                                           ": nothing to record: the run ended at " + c.endsAt +
                                           ", before the show's first picture"});
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

}  // namespace
