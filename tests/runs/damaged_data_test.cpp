// Every data file of the show damaged in every way: missing, truncated to half, filled with
// random bytes, a folder or a FIFO in its place, or grown by a hole into a huge sparse file. The
// show still reaches its end; a damaged module ends it with its load message.
//
// A whole show costs a fraction of a second on the 486, but six damages of sixty files are still
// 360 shows. So each run damages a group of files at once, every sixth file of the set in one
// way, and the runs together damage every file in every way: the show loads each of its files
// whatever the others hold, and must reach its end with any of them damaged, so a group passes
// only if each of its files would. The module is damaged alone, since it ends the show at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;

enum class Damage { Missing, Half, Random, Directory, Fifo, HugeSparse };

const Damage kDamages[] = {Damage::Missing,   Damage::Half, Damage::Random,
                           Damage::Directory, Damage::Fifo, Damage::HugeSparse};

const char* damageName(Damage d) {
    switch (d) {
        case Damage::Missing:
            return "missing";
        case Damage::Half:
            return "half";
        case Damage::Random:
            return "random";
        case Damage::Directory:
            return "directory";
        case Damage::Fifo:
            return "fifo";
        case Damage::HugeSparse:
            return "huge_sparse";
    }
    return "?";
}

constexpr int kGroups = 6;  // each run damages every sixth file
const char kModule[] = "BM.DMF";

std::vector<std::string> dataFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bmtest::forgedDataDir(), ec)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name[0] != '.')
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Damages `file` of the data set in `dir` as `damage` says.
void damageFile(const bmtest::TempDir& dir, const std::string& file, Damage damage) {
    const std::string path = dir.path() + "/" + file;
    std::vector<uint8_t> bytes = bmtest::readFile(path);
    switch (damage) {
        case Damage::Missing:
            fs::remove(path);
            break;
        case Damage::Half:
            bytes.resize(bytes.size() / 2);
            dir.write(file, bytes);
            break;
        case Damage::Random: {
            std::mt19937 random(uint32_t(std::hash<std::string>{}(file)));
            for (uint8_t& b : bytes)
                b = uint8_t(random());
            dir.write(file, bytes);
            break;
        }
        case Damage::Directory:
            fs::remove(path);
            fs::create_directory(path);
            break;
        case Damage::Fifo:
            fs::remove(path);
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
            break;
        case Damage::HugeSparse:
            // The file's own bytes, then a hole to 2 GiB: no disk space, but a huge length.
            fs::resize_file(path, 2ull << 30);
            break;
    }
}

bmtest::ProcessResult runShowOn(const bmtest::TempDir& data) {
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--headless", "--machine", "486", "--data", data.path(), "--trace",
                           data.path() + "/trace.jsonl"},
                          "25");
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    return r;
}

struct GroupCase {
    Damage damage;
    int group;  // the files whose index in the sorted set is `group` modulo kGroups
};

class DamagedData : public ::testing::TestWithParam<GroupCase> {};

TEST(DamagedDataSet, TheForgedSetIsComplete) {
    // 28 clock frames, 14 poses, 3 houses, 8 other pictures, 4 palettes, 2 fonts, the module.
    EXPECT_EQ(dataFiles().size(), 60u);
}

TEST_P(DamagedData, TheShowStillEnds) {
    const GroupCase& c = GetParam();
    bmtest::TempDir data;
    data.copyAllForged();
    std::string damaged;
    const std::vector<std::string> files = dataFiles();
    for (size_t i = size_t(c.group); i < files.size(); i += kGroups) {
        if (files[i] == kModule)
            continue;
        damageFile(data, files[i], c.damage);
        damaged += " " + files[i];
    }
    ASSERT_FALSE(damaged.empty());
    SCOPED_TRACE(std::string(damageName(c.damage)) + ":" + damaged);
    bmtest::ProcessResult r = runShowOn(data);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("BLORAN MOTT RuLeZ aT:"), std::string::npos) << r.out;
}

std::vector<GroupCase> groupCases() {
    std::vector<GroupCase> cases;
    for (Damage d : kDamages) {
        for (int g = 0; g < kGroups; ++g)
            cases.push_back({d, g});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DamagedData, ::testing::ValuesIn(groupCases()),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                             return std::string(damageName(info.param.damage)) + "_" +
                                    std::to_string(info.param.group + 1) + "of" +
                                    std::to_string(kGroups);
                         });

class DamagedModule : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedModule, EndsTheShowWithItsLoadMessage) {
    bmtest::TempDir data;
    data.copyAllForged();
    damageFile(data, kModule, GetParam());
    bmtest::ProcessResult r = runShowOn(data);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nERROR loading DMF: "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(EveryDamage, DamagedModule, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(damageName(info.param));
                         });

}  // namespace
