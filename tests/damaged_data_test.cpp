// Every data file of the show, in turn, missing, truncated to half, or filled with random bytes:
// the show still reaches its end (a damaged module ends it with its load message).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>

#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;

enum class Damage { Missing, Half, Random };

const char* damageName(Damage d) {
    switch (d) {
        case Damage::Missing:
            return "missing";
        case Damage::Half:
            return "half";
        case Damage::Random:
            return "random";
    }
    return "?";
}

// A directory that cannot be opened gives an empty list through the error code instead of an
// exception, which matters because the list is built while the tests are being registered.
std::vector<std::string> dataFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bmtest::forgedDataDir(), ec)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name[0] != '.')
            names.push_back(name);
    }
    // Directory order is unspecified, so sorting keeps the order of the cases the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

struct Case {
    std::string file;
    Damage damage;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter of a failed
// case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file << ", " << damageName(c.damage);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const std::string& f : dataFiles()) {
        for (Damage d : {Damage::Missing, Damage::Half, Damage::Random})
            cases.push_back({f, d});
    }
    return cases;
}

class DamagedData : public ::testing::TestWithParam<Case> {};

// The cases come from whatever the directory holds, so without this count a lost file would just
// drop its three cases unnoticed.
TEST(DamagedDataSet, TheForgedSetIsComplete) {
    // 28 clock frames, 14 poses, 3 houses, 8 other pictures, 4 palettes, 2 fonts, the module.
    EXPECT_EQ(dataFiles().size(), 60u);
}

TEST_P(DamagedData, TheShowStillEnds) {
    const Case& c = GetParam();
    bmtest::TempDir data;
    // Each case damages its own copy, so the forged set stays whole for the others.
    data.copyAllForged();
    std::string path = data.path() + "/" + c.file;
    std::vector<uint8_t> bytes = bmtest::readFile(path);
    switch (c.damage) {
        case Damage::Missing:
            fs::remove(path);
            break;
        case Damage::Half:
            // An odd size rounds down: 769 bytes become 384.
            bytes.resize(bytes.size() / 2);
            data.write(c.file, bytes);
            break;
        case Damage::Random: {
            // Seeding from the name gives a file the same noise on each run with the same standard
            // library. The length is kept, only the contents change.
            std::mt19937 random(uint32_t(std::hash<std::string>{}(c.file)));
            for (uint8_t& b : bytes)
                b = uint8_t(random());
            data.write(c.file, bytes);
            break;
        }
    }
    bmtest::ProcessResult r =
        bmtest::runBmdemo({"--headless", "--machine", "fast", "--data", data.path(), "--trace",
                           data.path() + "/trace.jsonl"},
                          "25");
    // The undefined-behaviour sanitizer can report and let the program go on, so the exit status
    // alone would not reveal it.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    if (c.file == "BM.DMF") {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\nERROR loading DMF: "), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("BLORAN MOTT RuLeZ aT:"), std::string::npos);
    }
}

// Test names may hold only letters, digits and underscores, and must be unique: BM.DMF cut to half
// becomes BM_DMF_half.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.file + "_" + damageName(info.param.damage);
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DamagedData, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
