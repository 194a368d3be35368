// The frame digest and the audio digest: each line of a whole show's digest names the same run
// as the frame log's record and hashes exactly that record's DAC and video bytes; the audio
// digest hashes exactly the samples the WAV output holds.
#include "host/capture/frame_digest.h"

#include <gtest/gtest.h>
#define XXH_INLINE_ALL  // header-only, as in the program
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/frame_log.h"
#include "host/capture/outputs.h"
#include "platform/machine.h"
#include "support/show_fixture.h"

namespace {

using bmtest::TempDir;

uint64_t getLe(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | bytes[at + size_t(i)];
    return v;
}

TEST(FrameDigestTest, WholeShowDigestMatchesTheFrameLogRecordForRecord) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--headless", "--data", bmtest::forgedDataDir(), "--frame-log",
                           dir.path() + "/f.log", "--frame-digest", dir.path() + "/f.digest"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;

    std::ifstream log(dir.path() + "/f.log", std::ios::binary);
    std::ifstream digest(dir.path() + "/f.digest");
    std::vector<uint8_t> magic(8);
    log.read(reinterpret_cast<char*>(magic.data()), 8);
    ASSERT_TRUE(log);
    std::vector<uint8_t> record(host::kFrameLogRecordBytes);
    size_t records = 0;
    std::string line;
    while (log.read(reinterpret_cast<char*>(record.data()), std::streamsize(record.size()))) {
        ASSERT_TRUE(std::getline(digest, line)) << "digest ends before record " << records;
        // Hashed straight from the record's bytes 16..64783, in one call.
        char expected[80];
        std::snprintf(expected, sizeof expected, "%llu %llu %llu %016llx",
                      (unsigned long long)getLe(record, 0, 8),
                      (unsigned long long)getLe(record, 8, 4),
                      (unsigned long long)getLe(record, 12, 4),
                      (unsigned long long)XXH3_64bits(record.data() + 16, record.size() - 16));
        ASSERT_EQ(line, expected) << "record " << records;
        ++records;
    }
    EXPECT_FALSE(std::getline(digest, line)) << "digest has lines beyond the log: " << line;
    EXPECT_GT(records, 100u);
}

TEST(FrameDigestTest, DifferentFramesHashDifferently) {
    host::FrameRun a;
    host::FrameRun b = a;
    b.vram[63999] = 1;
    host::FrameRun c = a;
    c.dac[767] = 1;
    const uint64_t ha = host::frameHash(a.dac.data(), a.vram.data());
    EXPECT_NE(ha, host::frameHash(b.dac.data(), b.vram.data()));
    EXPECT_NE(ha, host::frameHash(c.dac.data(), c.vram.data()));
    // The DAC comes first: moving a byte from one to the other changes the hash.
    host::FrameRun d = a;
    d.vram[0] = 1;
    host::FrameRun e = a;
    e.dac[0] = 1;
    EXPECT_NE(host::frameHash(d.dac.data(), d.vram.data()),
              host::frameHash(e.dac.data(), e.vram.data()));
}

TEST(AudioDigestTest, HashesTheSamplesTheWavFileHolds) {
    TempDir dir;
    platform::machine().reset(platform::defaultProfile());
    host::AudioFileWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open(dir.path() + "/a.wav", &error)) << error;
    wav.startAt(0);
    host::AudioDigest digest;
    // Chunks at three moments, the last after a pause (silence in the file), with values
    // beyond full scale and negative ones (clamping and byte order).
    std::vector<float> chunk(2 * 480);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = float(int(i % 37) - 18) / 12.0f;
    for (uint64_t t : {bmtest::ms(10), bmtest::ms(20), bmtest::ms(300)}) {
        platform::machine().advanceTo(t);
        wav.audio(t - bmtest::ms(10), chunk.data(), chunk.size() / 2);
        digest.audio(t - bmtest::ms(10), chunk.data(), chunk.size() / 2);
    }
    ASSERT_TRUE(wav.close(&error)) << error;
    ASSERT_TRUE(wav.putInPlace(&error)) << error;
    std::vector<uint8_t> bytes = bmtest::readFile(dir.path() + "/a.wav");
    // The silence before the first chunk and the pause are in the file and in the digest.
    ASSERT_GT(bytes.size(), 44u + 3 * chunk.size() * 2);
    EXPECT_EQ(digest.frames(), (bytes.size() - 44) / 4);
    EXPECT_EQ(digest.value(), XXH3_64bits(bytes.data() + 44, bytes.size() - 44));
}

}  // namespace

namespace {

// The tEXt chunks of a PNG file, keyword to text.
std::map<std::string, std::string> pngText(const std::string& path) {
    const std::vector<uint8_t> bytes = bmtest::readFile(path);
    std::map<std::string, std::string> text;
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const size_t length = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 |
                              size_t(bytes[at + 2]) << 8 | size_t(bytes[at + 3]);
        if (at + 12 + length > bytes.size())
            break;
        const std::string type(bytes.begin() + long(at + 4), bytes.begin() + long(at + 8));
        if (type == "tEXt") {
            const std::string data(bytes.begin() + long(at + 8),
                                   bytes.begin() + long(at + 8 + length));
            const size_t zero = data.find('\0');
            if (zero != std::string::npos)
                text[data.substr(0, zero)] = data.substr(zero + 1);
        }
        at += 12 + length;
    }
    return text;
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

// Every snapshot and the contact sheet say what was captured, in text chunks: the program and
// its version, the profile, the data set's digest (XXH3-64 over its files in name order, each
// as name, zero byte, 8-byte size and bytes, computed here from the files), and a frame digest:
// each snapshot's the hash of its frame as a --frame-digest line gives it, the sheet's the
// XXH3-64 of the run's whole --frame-digest file.
TEST(FrameDigestTest, SnapshotsNameTheProgramProfileDataAndFrames) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    const std::string shots = dir.path() + "/shots", digest = dir.path() + "/f.digest";
    bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--headless", "--setup", "25", "--data", bmtest::forgedDataDir(), "--machine", "pentium",
         "--start", "nPart", "--end", "62", "--snapshots", shots, "--frame-digest", digest});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::filesystem::path> files;
    // The data files only, by their DOS extensions (the folder also holds the forge's stamp).
    for (const auto& entry : std::filesystem::directory_iterator(bmtest::forgedDataDir())) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = char(std::tolower((unsigned char)c));
        if (entry.is_regular_file() && (extension == ".dat" || extension == ".pal" ||
                                        extension == ".fnt" || extension == ".dmf"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    std::string hashed;
    for (const auto& file : files) {
        const std::vector<uint8_t> bytes = bmtest::readFile(file.string());
        hashed += file.filename().string();
        hashed += '\0';
        for (int i = 0; i < 8; ++i)
            hashed += char(uint64_t(bytes.size()) >> (8 * i) & 0xFF);
        hashed.append(bytes.begin(), bytes.end());
    }
    const std::string dataDigest = "XXH3-64:" + hex(XXH3_64bits(hashed.data(), hashed.size()));
    const std::string lines = bmtest::readText(digest);
    std::set<std::string> frameHashes;
    for (const std::string& line : bmtest::lines(lines))
        frameHashes.insert("XXH3-64:" + line.substr(line.rfind(' ') + 1));
    ASSERT_FALSE(frameHashes.empty());
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        if (entry.path().extension() != ".png")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++pictures;
        std::map<std::string, std::string> text = pngText(entry.path().string());
        EXPECT_EQ(text["Software"].rfind("bmdemo ", 0), 0u);
        EXPECT_EQ(text["Machine profile"], "pentium");
        EXPECT_EQ(text["Data digest"], dataDigest);
        if (entry.path().filename() == "contact-sheet.png") {
            EXPECT_EQ(text["Frame digest"],
                      "XXH3-64:" + hex(XXH3_64bits(lines.data(), lines.size())));
        } else {
            EXPECT_EQ(frameHashes.count(text["Frame hash"]), 1u) << text["Frame hash"];
            // The part as people know it, though the clip's first part is the run's first.
            EXPECT_EQ(text["Comment"].rfind("#7 N, ", 0), 0u) << text["Comment"];
        }
    }
    EXPECT_GE(pictures, 3u);
}

}  // namespace
