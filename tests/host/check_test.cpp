// The data-set check without a run of the show: each damage of a copy of the forged set gives
// exactly its one finding; the timeline's judgement of cue waits on events made up here; the
// option itself.
#include "host/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "host/options.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "support/data_damage.h"
#include "support/processes.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::readFile;

void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string describe(const host::CheckReport& report) {
    std::string text;
    for (const host::CheckFinding& f : report.findings)
        text += f.file + ": " + f.text + "\n";
    return text;
}

struct DamageCase {
    const char* name;
    std::function<void()> damage;
    const char* file;  // the one finding's file
    const char* says;  // ... and words it must contain
    bool module = false;
};

// A copy of the forged set, damaged once: the files are checked (and the module loaded when the
// case is about it, which stops before any run of the show since it fails to load).
TEST(Check, EachDamageGivesItsOneFinding) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    const std::vector<DamageCase> cases = {
        {"missing file", [] { fs::remove("warp.dat"); }, "warp.dat", "is missing"},
        {"directory named like a picture",
         [] {
             fs::remove("sormi.dat");
             fs::create_directory("SORMI.DAT");
         },
         "sormi.dat", "is a directory"},
        {"FIFO named like a pose",
         [] {
             fs::remove("tk3.dat");
             ASSERT_EQ(mkfifo("tk3.dat", 0644), 0);
         },
         "tk3.dat", "not a regular file but a FIFO"},
        {"palette of the wrong size", [] { bmtest::truncateFile("bm2.pal", 700); }, "bm2.pal",
         "is 700 bytes; a palette is 768"},
        {"palette value above 63",
         [] {
             std::vector<uint8_t> p = readFile("bmf.pal");
             p[5 * 3 + 1] = 64;
             put("bmf.pal", p);
         },
         "bmf.pal", "holds 1 value above 63 (the first in colour 5"},
        {"plasma palette with a seam at the wrap",
         [] {
             std::vector<uint8_t> p(768);
             for (size_t i = 0; i < 768; ++i)
                 p[i] = uint8_t(i / 3 / 4);  // a ramp 0..63: steps of 1, 63 back to colour 0
             put("hplas1.pal", p);
         },
         "hplas1.pal", "jumps by 63 from colour 255 to colour 0"},
        {"picture too short", [] { bmtest::truncateFile("house2.dat", 500); }, "house2.dat",
         "is 500 bytes, too short for a PCX picture"},
        {"picture of another size",
         [] {
             std::vector<uint8_t> p = readFile("N.dat");
             p[10] = 99;  // Ymax: 100 rows
             p[11] = 0;
             put("N.dat", p);
         },
         "N.dat", "is not a 320x200 256-colour PCX picture (its header says 320 x 100"},
        {"picture data stopping early",
         [] {
             std::vector<uint8_t> p = readFile("warp.dat");
             std::vector<uint8_t> cut(p.begin(), p.begin() + 128 + 320 * 10);
             cut.insert(cut.end(), p.end() - 769, p.end());
             put("warp.dat", cut);
         },
         "warp.dat", "stops decoding early: the picture has"},
        {"picture cut short", [] { bmtest::truncateFile("clok7.dat", 20000); }, "clok7.dat",
         "is cut short: the picture stops after"},
        {"picture without a palette",
         [] {
             std::vector<uint8_t> p = readFile("sormi.dat");
             p[p.size() - 769] = 0;
             put("sormi.dat", p);
         },
         "sormi.dat", "has no palette"},
        {"letter drawn in another palette", [] { bmtest::repaintPcxPalette("OUR_G.DAT"); },
         "OUR_G.DAT", "is shown in the palette of blogo.dat, not in its own"},
        {"pose drawn in another palette", [] { bmtest::repaintPcxPalette("tk9.dat"); }, "tk9.dat",
         "is shown in the palette of bm1.pal"},
        {"font that is no DGF",
         [] {
             std::vector<uint8_t> f = readFile("BM1.FNT");
             f[0] = 'X';
             put("BM1.FNT", f);
         },
         "BM1.FNT", "is not a DGF font"},
        {"font too short", [] { bmtest::truncateFile("BMF.FNT", 5); }, "BMF.FNT",
         "is 5 bytes, too short for a DGF font"},
        {"main font missing a glyph", [] { bmtest::dropGlyph("BM1.FNT", '!'); }, "BM1.FNT",
         "has no glyph for '!', which the show draws in \"WERE REALLY DELAYED!!\" "
         "(cubeVectorsPart)"},
        {"credits font missing a glyph", [] { bmtest::dropGlyph("BMF.FNT", 'Y'); }, "BMF.FNT",
         "has no glyph for 'Y', which the show draws in \"YO! GUYSZ OUT THERE ...\" (credits "
         "line 1)"},
        {"credits glyph taller than a line", [] { bmtest::resizeGlyph("BMF.FNT", 'Y', 16, 30); },
         "BMF.FNT", "glyph 'Y' is 30 rows tall, but each line is given 24 rows"},
        {"caption glyph running off the bottom",
         [] { bmtest::resizeGlyph("BM1.FNT", '!', 4, 120); }, "BM1.FNT",
         "glyph '!' is 120 rows tall, but the screen has 102 rows below the top of \"WERE REALLY "
         "DELAYED!!\""},
        {"caption too wide", [] { bmtest::resizeGlyph("BM1.FNT", ',', 200, 20); }, "BM1.FNT",
         "\"WHEEEW, THEZE VECTORZ\" (cubeVectorsPart) is 457 pixels wide: from column 32 it "
         "runs 169 pixels past the right edge"},
        {"module that is no DMF",
         [] {
             std::vector<uint8_t> m = readFile("BM.DMF");
             m[0] = 'X';
             put("BM.DMF", m);
         },
         "BM.DMF", "cannot be loaded: it does not begin with \"DDMF\"", true},
        {"module of another version",
         [] {
             std::vector<uint8_t> m = readFile("BM.DMF");
             m[4] = 9;
             put("BM.DMF", m);
         },
         "BM.DMF", "it is DMF version 9; the player reads versions 6 to 8", true},
        {"module cut short", [] { bmtest::truncateFile("BM.DMF", 100000); }, "BM.DMF",
         "it is cut short or damaged", true},
        {"module too large for the player",
         [] {
             std::vector<uint8_t> m = readFile("BM.DMF");
             m.resize(1100000, 0);  // past the closing "ENDE": read, but it must fit too
             put("BM.DMF", m);
         },
         "BM.DMF", "do not fit the player's memory of 1 MiB (the file is 1100000 bytes)", true},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        bmtest::TempDir dir;
        dir.copyAllForged();
        c.damage();
        host::CheckReport report;
        host::checkFiles(&report);
        if (c.module)
            host::checkModuleAndTimeline(*platform::findProfile("486"), &report);
        ASSERT_EQ(report.findings.size(), 1u) << describe(report);
        EXPECT_EQ(report.findings[0].file, c.file);
        EXPECT_NE(report.findings[0].text.find(c.says), std::string::npos) << describe(report);
        EXPECT_FALSE(report.timelineRun);
        EXPECT_EQ(platform::dosOpenHandleCount(), 0);
    }
}

// Names are found as DOS finds them: other cases of the same names are no finding.
TEST(Check, FindsFilesInAnyCase) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    bmtest::TempDir dir;
    dir.copyAllForged();
    fs::rename("bm1.pal", "BM1.PAL");
    fs::rename("OUR_G.DAT", "our_g.dat");
    fs::rename("BMF.FNT", "bmf.Fnt");
    host::CheckReport report;
    host::checkFiles(&report);
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    // The check reads the pictures it compares: renamed ones take part as before.
    bmtest::repaintPcxPalette("our_g.dat");
    host::checkFiles(&report);
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].file, "OUR_G.DAT");
}

// A FIFO named like a data file is reported; the show takes it as missing and still runs.
TEST(Check, AFifoIsReportedAndTheShowStillRuns) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    bmtest::TempDir dir;
    dir.copyAllForged();
    fs::remove("house1.dat");
    ASSERT_EQ(mkfifo("HOUSE1.DAT", 0644), 0);
    host::CheckReport report;
    host::checkFiles(&report);
    host::checkModuleAndTimeline(*platform::findProfile("486"), &report);
    ASSERT_EQ(report.findings.size(), 1u) << describe(report);
    EXPECT_EQ(report.findings[0].text,
              "is not a regular file but a FIFO (found as \"HOUSE1.DAT\"): the show takes it as "
              "missing");
    EXPECT_TRUE(report.timelineRun);
}

// The timeline judges cue waits from the parts, waits and sync changes a run recorded.
TEST(Check, TimelineJudgesCueWaits) {
    const uint64_t s = 1000000000;
    host::RunRecorder timeline;
    using Kind = platform::ShowEvent::Kind;
    auto send = [&](Kind kind, uint64_t at, std::string_view name, int value, bool begin,
                    bool gaveUp) {
        platform::ShowEvent e;
        e.kind = kind;
        e.t = at;
        e.name = name;
        e.value = value;
        e.begin = begin;
        e.gaveUp = gaveUp;
        timeline.event(e);
    };
    auto sync = [&](uint64_t at, int value) { send(Kind::Sync, at, "", value, false, false); };
    struct {
        decltype(send)& to;
        void partEvent(std::string_view name, bool begin, uint64_t at) {
            to(Kind::Part, at, name, 0, begin, false);
        }
        void cueWait(int value, bool begin, bool gaveUp, uint64_t at) {
            to(Kind::CueWait, at, "", value, begin, gaveUp);
        }
    } t{send};
    // A part following the sync has its values; the wait after it sees cue 1 in time.
    t.partEvent("clockPart", true, 0);
    sync(1 * s, 1);
    sync(2 * s, 27);
    t.partEvent("clockPart", false, 3 * s);
    t.partEvent("warpPart", true, 3 * s);
    t.cueWait(1, true, false, 3 * s);
    sync(4 * s, 1);
    t.cueWait(1, false, false, 4 * s);
    t.partEvent("warpPart", false, 5 * s);
    // Cue 3 comes and goes while the pictures load, before the wait for it begins.
    t.partEvent("loadPictureSet", true, 5 * s);
    sync(6 * s, 3);
    sync(7 * s, 4);
    t.partEvent("loadPictureSet", false, 8 * s);
    t.partEvent("flashPictureSet", true, 8 * s);
    t.cueWait(3, true, false, 8 * s);
    sync(9 * s, 3);
    t.cueWait(3, false, false, 9 * s);
    // Cue 88 never comes.
    t.cueWait(88, true, false, 10 * s);
    t.cueWait(88, false, true, 70 * s);
    t.partEvent("flashPictureSet", false, 71 * s);
    // The dancer never gets its closing cue: the part follows the music for longer than a
    // play-through.
    t.partEvent("dancingPart", true, 71 * s);
    sync(100 * s, 1);
    sync(101 * s, 2);
    t.partEvent("dancingPart", false, 133 * s);
    // The houses last longer than a play-through too, but most of it is a wait that came: the
    // music is followed only briefly. Cue 1 came while the dancer ran: it was the dancer's.
    t.partEvent("housePart", true, 133 * s);
    t.cueWait(1, true, false, 134 * s);
    sync(190 * s, 1);
    t.cueWait(1, false, false, 190 * s);
    t.partEvent("housePart", false, 200 * s);
    host::CheckReport report;
    host::reportTimeline(timeline, "BM.DMF", 60 * s, &report);
    ASSERT_EQ(report.findings.size(), 3u) << describe(report);
    EXPECT_EQ(report.findings[0].text,
              "flashPictureSet waits for cue 3 from 0:08.00: the cue came at 0:06.00 and was "
              "gone at 0:07.00, before the wait began; it came again at 0:09.00");
    EXPECT_EQ(report.findings[1].text,
              "flashPictureSet waits for cue 88 from 0:10.00: the module never gives it; the "
              "wait gave up at 1:10.00 after one play-through");
    EXPECT_EQ(report.findings[2].text,
              "dancingPart follows the music until its closing cue, which never came: the part "
              "gave up after one play-through, at 2:13.00");
    const std::vector<std::string> expected = {
        "  clockPart           0:00.00 .. 0:03.00",
        "  warpPart            0:03.00 .. 0:05.00",
        "    cue 1     waited from 0:03.00, came at 0:04.00",
        "  loadPictureSet      0:05.00 .. 0:08.00",
        "  flashPictureSet     0:08.00 .. 1:11.00",
        "    cue 3     waited from 0:08.00, came at 0:06.00 and was gone at 0:07.00, before the "
        "wait began; came at 0:09.00",
        "    cue 88    waited from 0:10.00, never came: gave up at 1:10.00 after one "
        "play-through",
        "  dancingPart         1:11.00 .. 2:13.00",
        "    its closing cue never came: gave up after one play-through",
        "  housePart           2:13.00 .. 3:20.00",
        "    cue 1     waited from 2:14.00, came at 3:10.00",
    };
    EXPECT_EQ(report.timeline, expected);
}

TEST(Check, Option) {
    host::ParseResult r = host::parseOptions({"--check", "--data", "d", "--machine", "fast"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.options.check);
    EXPECT_EQ(r.options.dataDir, "d");
    EXPECT_EQ(r.options.machine, "fast");
    // Every other option would be ignored: each is refused, with its name (value forms too).
    for (const std::vector<std::string>& other :
         std::vector<std::vector<std::string>>{{"--headless"},
                                               {"--fullscreen"},
                                               {"--list-parts"},
                                               {"--help"},
                                               {"-h"},
                                               {"--version"},
                                               {"-V"},
                                               {"--scale", "2"},
                                               {"--volume", "5"},
                                               {"--volume=100"},
                                               {"--setup", "25"},
                                               {"--start", "0"},
                                               {"--end", "nPart"},
                                               {"--record=x.mp4"},
                                               {"--audio", "a.wav"},
                                               {"--frame-log", "f"},
                                               {"--frame-digest", "d"},
                                               {"--trace=t"},
                                               {"--snapshots", "s"}}) {
        std::vector<std::string> args = {"--data", "d", "--check"};
        args.insert(args.end(), other.begin(), other.end());
        r = host::parseOptions(args);
        EXPECT_FALSE(r.ok) << other[0];
        std::string name = other[0].substr(0, other[0].find('='));
        name = name == "-h" ? "--help" : name == "-V" ? "--version" : name;
        EXPECT_EQ(r.error, "--check takes only --data and --machine, not " + name);
        // The same with the other option first.
        args = other;
        args.push_back("--check");
        r = host::parseOptions(args);
        EXPECT_FALSE(r.ok) << other[0];
        EXPECT_EQ(r.error, "--check takes only --data and --machine, not " + name);
    }
    EXPECT_NE(host::usageLine().find("[--check]"), std::string::npos);
    // A data folder that cannot be entered is the host's error, not a finding.
    host::Options o;
    o.check = true;
    o.dataDir = "/nonexistent/bmdemo-data";
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::runCheck(o), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot use the data directory"),
              std::string::npos);
}

// --check looks where playing looks: the current folder when it holds the data set, else the
// folder "data" beside the program; neither is the host's error, as it is for playing.
TEST(Check, LooksWherePlayingLooks) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    bmtest::TempDir dir;
    const std::string bin = dir.path() + "/bin", empty = dir.path() + "/empty",
                      own = dir.path() + "/own";
    for (const std::string& folder : {bin, empty, own})
        fs::create_directories(folder);
    fs::copy_file(BM_BMDEMO_PATH, bin + "/bmdemo");
    fs::permissions(bin + "/bmdemo", fs::perms::owner_all);
    auto check = [&](const std::string& cwd) {
        bmtest::ChildLaunch launch;
        launch.argv = {bin + "/bmdemo", "--check"};
        launch.cwd = cwd;
        launch.stdoutPath = dir.path() + "/out";
        launch.stderrPath = dir.path() + "/err";
        bmtest::ProcessResult r;
        r.status = bmtest::waitChild(bmtest::startChild(launch));
        r.out = bmtest::readText(launch.stdoutPath);
        r.err = bmtest::readText(launch.stderrPath);
        return r;
    };
    // No folder a run would look in holds a set.
    bmtest::ProcessResult r = check(empty);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = bmtest::lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0], "bmdemo: no data set found (no BM.DMF) in " + fs::canonical(empty).string() +
                          ", " + fs::canonical(bin).string() + "/data, " +
                          fs::canonical(bin).parent_path().string() +
                          "/share/bmdemo/data; name the folder with --data DIR");

    // The forged set beside the program: no findings.
    fs::create_directory(bin + "/data");
    for (const auto& entry : fs::directory_iterator(bmtest::forgedDataDir()))
        fs::copy_file(entry.path(), bin + "/data/" + entry.path().filename().string());
    r = check(empty);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(
        r.out.rfind("Checking the data set in " + fs::canonical(bin).string() + "/data on", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("\nno findings\n"), std::string::npos) << r.out;

    // A set in the current folder comes first: this one is the module alone.
    fs::copy_file(bin + "/data/BM.DMF", own + "/BM.DMF");
    r = check(own);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Checking the data set in " + fs::canonical(own).string() + " on", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("BM1.FNT"), std::string::npos) << r.out;
}

}  // namespace
