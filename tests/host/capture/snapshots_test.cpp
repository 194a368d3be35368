// Snapshots: a picture at every part's begin and end and the contact sheet, the user's own
// files in the folder left alone, and folders that cannot be used.
#include "host/capture/snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/capture/scanout.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/vga.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::ShowTest;
using bmtest::TempDir;

class SnapshotTest : public ShowTest {};

TEST_F(SnapshotTest, EveryPartBeginAndEndIsAPictureOnTheContactSheet) {
    // What an earlier run listed is replaced; other files stay.
    fs::create_directories("shots/nested");
    std::ofstream("shots/nested/07-nPart-frame9894.png") << "old";
    std::ofstream("shots/nested/contact-sheet.png") << "old";
    std::ofstream("shots/nested/notes.txt") << "mine";
    std::ofstream("shots/nested/.bmdemo-snapshots")
        << "bmdemo snapshots\n07-nPart-frame9894.png\ncontact-sheet.png\n";
    host::SnapshotWriter snapshots;
    std::string error;
    ASSERT_TRUE(snapshots.open("shots/nested", &error)) << error;
    watch(&snapshots);
    platform::biosSetMode(platform::kModeGraphics);
    platform::vga().memory[0] = 4;  // BIOS colour 4 is red (42, 0, 0)
    platform::machine().advanceTo(1'500'000'000);
    platform::machine().partEvent("clockPart", true);
    platform::vga().memory[0] = 15;  // white
    platform::machine().partEvent("clockPart", false);
    platform::machine().partEvent("warpPart", true);
    platform::machine().partEvent("warpPart", false);
    ASSERT_TRUE(snapshots.close(&error)) << error;

    // In show order by name, and nothing else but the user's file.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator("shots/nested"))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{
                         ".bmdemo-snapshots", "000-00-clockPart-begin.png",
                         "001-00-clockPart-end.png", "002-01-warpPart-begin.png",
                         "003-01-warpPart-end.png", "contact-sheet.png", "notes.txt"}));
    EXPECT_EQ(bmtest::readText("shots/nested/notes.txt"), "mine");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(bmtest::readPng("shots/nested/000-00-clockPart-begin.png", &rgb, &w, &h));
    EXPECT_EQ(w, 640);  // 4:3
    EXPECT_EQ(h, 480);
    EXPECT_EQ(rgb[0], host::dacTo8Bit(platform::biosDefaultPalette()[12]));
    EXPECT_EQ(rgb[1], host::dacTo8Bit(platform::biosDefaultPalette()[13]));
    ASSERT_TRUE(bmtest::readPng("shots/nested/001-00-clockPart-end.png", &rgb, &w, &h));
    EXPECT_EQ(rgb[0], 255);

    ASSERT_EQ(snapshots.shots().size(), 4u);
    EXPECT_EQ(snapshots.shots()[0].caption1, "#1 Clock");  // the part as people know it
    EXPECT_EQ(snapshots.shots()[0].caption2, "begin 1.500 s");
    EXPECT_EQ(snapshots.shots()[3].caption2.substr(0, 4), "end ");
    ASSERT_TRUE(bmtest::readPng("shots/nested/contact-sheet.png", &rgb, &w, &h));
    EXPECT_GE(w, 4 * host::SnapshotWriter::kThumbWidth);
    EXPECT_GE(h, host::SnapshotWriter::kThumbHeight);
}

TEST_F(SnapshotTest, APictureThatCannotBeWrittenIsTheErrorAtClose) {
    // A folder in the place of the second and the fourth picture: the second one is reported
    // (the first in show order), and the contact sheet still has all four.
    fs::create_directories("shots/001-00-clockPart-end.png");
    fs::create_directories("shots/003-01-warpPart-end.png");
    host::SnapshotWriter snapshots;
    std::string error;
    ASSERT_TRUE(snapshots.open("shots", &error)) << error;
    watch(&snapshots);
    platform::biosSetMode(platform::kModeGraphics);
    for (const char* part : {"clockPart", "warpPart"}) {
        platform::machine().partEvent(part, true);
        platform::machine().partEvent(part, false);
    }
    EXPECT_FALSE(snapshots.close(&error));
    EXPECT_NE(error.find("001-00-clockPart-end.png"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_regular_file("shots/000-00-clockPart-begin.png"));
    ASSERT_EQ(snapshots.shots().size(), 4u);
    for (const host::SnapshotWriter::Shot& shot : snapshots.shots())
        EXPECT_EQ(shot.thumbnail.size(), size_t(host::SnapshotWriter::kThumbWidth) *
                                             host::SnapshotWriter::kThumbHeight * 3);
    EXPECT_TRUE(fs::is_regular_file("shots/contact-sheet.png"));
}

// The folder may hold the user's own pictures, whatever their names: a run removes only what
// an earlier run listed, never follows or removes a link, and writes over nothing it did not
// make (a file in its way is the error at close, and stays as it was).
TEST_F(SnapshotTest, OnlyWhatAnEarlierRunListedIsReplaced) {
    fs::create_directory("shots");
    const std::vector<std::string> mine = {"2024-holiday.png", "7-family.png",
                                           "20231224-christmas-eve.png", "notes.txt"};
    for (const std::string& name : mine)
        std::ofstream("shots/" + name) << "mine: " << name;
    fs::create_symlink("7-family.png", "shots/5-link.png");
    std::ofstream("outside.png") << "mine";
    auto run = [&](int parts, std::string* error) {
        host::SnapshotWriter snapshots;
        if (!snapshots.open("shots", error))
            return false;
        watch(&snapshots);
        platform::biosSetMode(platform::kModeGraphics);
        for (int i = 0; i < parts; ++i) {
            const std::string part = i == 0 ? "clockPart" : "warpPart";
            platform::machine().partEvent(part.c_str(), true);
            platform::machine().partEvent(part.c_str(), false);
        }
        const bool closed = snapshots.close(error);
        useProfile("fast");  // the next run's sinks without this writer
        return closed;
    };
    auto files = [] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("shots"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto userFilesKept = [&] {
        for (const std::string& name : mine)
            EXPECT_EQ(bmtest::readText("shots/" + name), "mine: " + name) << name;
        EXPECT_TRUE(fs::is_symlink("shots/5-link.png"));
        EXPECT_EQ(bmtest::readText("outside.png"), "mine");
    };
    const std::vector<std::string> theirs = {"2024-holiday.png", "20231224-christmas-eve.png",
                                             "5-link.png", "7-family.png", "notes.txt"};
    auto with = [&](std::vector<std::string> ours) {
        ours.insert(ours.end(), theirs.begin(), theirs.end());
        ours.push_back(".bmdemo-snapshots");
        std::sort(ours.begin(), ours.end());
        return ours;
    };

    // A first run into the folder: the user's files stay; the list names what the run made.
    std::string error;
    ASSERT_TRUE(run(2, &error)) << error;
    EXPECT_EQ(files(),
              with({"000-00-clockPart-begin.png", "001-00-clockPart-end.png",
                    "002-01-warpPart-begin.png", "003-01-warpPart-end.png", "contact-sheet.png"}));
    userFilesKept();
    const std::vector<std::string> listed = lines(bmtest::readText("shots/.bmdemo-snapshots"));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0], "bmdemo snapshots");
    EXPECT_EQ(std::set<std::string>(listed.begin() + 1, listed.end()),
              (std::set<std::string>{"000-00-clockPart-begin.png", "001-00-clockPart-end.png",
                                     "002-01-warpPart-begin.png", "003-01-warpPart-end.png",
                                     "contact-sheet.png"}));

    // A shorter second run: the first one's pictures go, all of them, and only they. Names
    // slipped into the list that are no snapshot's, or lead out of the folder, are not removed.
    std::ofstream("shots/.bmdemo-snapshots", std::ios::app)
        << "notes.txt\n../outside.png\n5-link.png\n";
    ASSERT_TRUE(run(1, &error)) << error;
    EXPECT_EQ(files(), with({"000-00-clockPart-begin.png", "001-00-clockPart-end.png",
                             "contact-sheet.png"}));
    userFilesKept();

    // Files no list names where a picture and the contact sheet go: reported, never written
    // over (the sheet at once, the picture at close).
    std::ofstream("shots/.bmdemo-snapshots") << "bmdemo snapshots\n";
    const std::vector<uint8_t> picture = bmtest::readFile("shots/000-00-clockPart-begin.png");
    EXPECT_FALSE(run(1, &error));
    EXPECT_NE(error.find("shots/contact-sheet.png was not made by a snapshot run"),
              std::string::npos)
        << error;
    fs::remove("shots/contact-sheet.png");
    EXPECT_FALSE(run(1, &error));
    EXPECT_NE(error.find("shots/000-00-clockPart-begin.png is in the way"), std::string::npos)
        << error;
    EXPECT_EQ(bmtest::readFile("shots/000-00-clockPart-begin.png"), picture);
    userFilesKept();
}

// Folders that cannot be used are one line from open, never an exception, and nothing in them
// is touched.
TEST(SnapshotWriterTest, FoldersThatCannotBeUsedAreOneLine) {
    TempDir dir;
    fs::create_directory_symlink("loop", "loop");
    fs::create_directories("strange-list");
    std::ofstream("strange-list/.bmdemo-snapshots") << "my own notes\n000-pic.png\n";
    std::ofstream("strange-list/000-pic.png") << "mine";
    fs::create_directories("list-folder/.bmdemo-snapshots");
    fs::create_directories("their-sheet");
    std::ofstream("their-sheet/contact-sheet.png") << "mine";
    fs::create_directories("linked-list");
    fs::create_symlink("../strange-list/.bmdemo-snapshots", "linked-list/.bmdemo-snapshots");
    const struct {
        std::string folder;
        std::string says;
    } cases[] = {
        {"loop", "loop: cannot create the snapshot directory (Too many levels of symbolic links)"},
        {"loop/shots", "loop/shots: cannot create the snapshot directory"},
        {std::string(300, 'x') + "/shots",
         "cannot create the snapshot directory (File name too long)"},
        {"strange-list", "strange-list/.bmdemo-snapshots is not a list of snapshots that bmdemo"},
        {"list-folder", "list-folder/.bmdemo-snapshots is not a list of snapshots"},
        {"linked-list", "linked-list/.bmdemo-snapshots: Too many levels of symbolic links"},
        {"their-sheet", "their-sheet/contact-sheet.png was not made by a snapshot run of bmdemo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.substr(0, 20));
        std::string error;
        try {
            host::SnapshotWriter snapshots;
            EXPECT_FALSE(snapshots.open(c.folder, &error));
            EXPECT_TRUE(snapshots.close(&error)) << "nothing to finish";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw " << e.what();
        }
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_EQ(bmtest::readText("strange-list/000-pic.png"), "mine");
    EXPECT_EQ(bmtest::readText("their-sheet/contact-sheet.png"), "mine");
    EXPECT_FALSE(fs::exists("their-sheet/.bmdemo-snapshots"));
}

TEST(SnapshotWriterTest, ReportsADirectoryThatCannotBeMade) {
    TempDir dir;
    dir.write("file", std::string("x"));
    host::SnapshotWriter snapshots;
    std::string error;
    EXPECT_FALSE(snapshots.open("file/shots", &error));
    EXPECT_NE(error.find("file/shots"), std::string::npos);
}

}  // namespace
