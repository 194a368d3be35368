// The PNG writers on a full disk (a file size limit here) and a screenshot's new file: one line
// of ours and no part of a picture left, nothing of libpng's on standard error, and a name that
// anything already has (a file, a link, dangling or not) passed over, never written through.
#include "host/capture/png.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "full_disk.h"
#include "host/capture/screenshot_name.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::TempDir;

constexpr int kWidth = 64, kHeight = 40;

// A picture that deflate cannot make small: a few kilobytes however it is packed.
std::vector<uint8_t> noisyPicture() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    uint32_t x = 12345;
    for (uint8_t& v : rgb) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 24);
    }
    return rgb;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool wholePng(const std::string& path) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    return bmtest::readPng(path, &rgb, &width, &height) && width == kWidth && height == kHeight;
}

TEST(PngTest, AFullDiskIsOneLineOfOursAndLeavesNoPartOfAPicture) {
    TempDir dir;
    const std::vector<uint8_t> rgb = noisyPicture();
    dir.write("sheet.png", std::string("an earlier sheet"));
    {
        std::string error;
        testing::internal::CaptureStderr();
        bool written;
        {
            bmtest::FileSizeLimit full(1000);
            written = host::writePngRgb("sheet.png", rgb.data(), kWidth, kHeight, &error);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(written);
        EXPECT_EQ(error, "sheet.png: File too large");
        EXPECT_EQ(bmtest::readText("sheet.png"), "an earlier sheet");
        EXPECT_EQ(namesIn("."), std::vector<std::string>{"sheet.png"});
    }
    {
        // Into a file open already (a snapshot's): the same line, nothing of libpng's.
        std::FILE* file = std::fopen("open.png", "wb");
        ASSERT_NE(file, nullptr);
        std::string error;
        testing::internal::CaptureStderr();
        bool written;
        {
            bmtest::FileSizeLimit full(1000);
            written = host::writePngRgb(file, "open.png", rgb.data(), kWidth, kHeight, &error,
                                        {{"Comment", "a caption"}});
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(written);
        EXPECT_EQ(error, "open.png: File too large");
        fs::remove("open.png");
    }
    // With room, the picture replaces the earlier file whole.
    std::string error;
    ASSERT_TRUE(host::writePngRgb("sheet.png", rgb.data(), kWidth, kHeight, &error)) << error;
    EXPECT_TRUE(wholePng("sheet.png"));
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"sheet.png"});
}

host::ScreenshotWrite pngOf(const std::vector<uint8_t>& rgb) {
    return [&rgb](std::FILE* file, const std::string& path, std::string* error) {
        return host::writePngRgb(file, path, rgb.data(), kWidth, kHeight, error);
    };
}

// The first name is taken by something that is not this screenshot's: it is left as it is and
// the screenshot is the second name.
TEST(ScreenshotTest, ANameThatIsTakenIsPassedOverNeverWrittenThrough) {
    const std::vector<uint8_t> rgb = noisyPicture();
    const uint64_t showNs = 65'250'000'000ull, frame = 4567;
    const std::string first = host::screenshotName(showNs, frame);
    const std::string second = host::screenshotName(showNs, frame, 2);
    const struct {
        const char* what;
        std::function<void(const std::string& name)> make;
    } occupants[] = {
        {"an earlier screenshot", [](const std::string& name) { writeText(name, "earlier"); }},
        {"a dangling link",
         [](const std::string& name) {
             fs::create_directory("elsewhere");
             fs::create_symlink("elsewhere/made.png", name);
         }},
        {"a link to a file",
         [](const std::string& name) {
             writeText("kept.txt", "kept");
             fs::create_symlink("kept.txt", name);
         }},
        {"a FIFO", [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }},
    };
    for (const auto& occupant : occupants) {
        SCOPED_TRACE(occupant.what);
        TempDir dir;
        occupant.make(first);
        const std::vector<std::string> before = namesIn(".");
        std::string path, error;
        ASSERT_TRUE(host::saveScreenshot(dir.path(), showNs, frame, pngOf(rgb), &path, &error))
            << error;
        EXPECT_EQ(path, dir.path() + "/" + second);
        EXPECT_TRUE(wholePng(path));
        std::vector<std::string> after = before;
        after.push_back(second);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(namesIn("."), after);
        EXPECT_FALSE(fs::exists("elsewhere/made.png")) << "written through the link";
        if (fs::exists("kept.txt")) {
            EXPECT_EQ(bmtest::readText("kept.txt"), "kept");
        }
        if (fs::is_regular_file(fs::symlink_status(first))) {
            EXPECT_EQ(bmtest::readText(first), "earlier");
        }
    }
}

TEST(ScreenshotTest, AScreenshotThatCannotBeWrittenLeavesNothing) {
    const std::vector<uint8_t> rgb = noisyPicture();
    TempDir dir;
    std::string path, error;
    testing::internal::CaptureStderr();
    bool saved;
    {
        bmtest::FileSizeLimit full(1000);
        saved = host::saveScreenshot(dir.path(), 1'000'000'000ull, 70, pngOf(rgb), &path, &error);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(saved);
    EXPECT_EQ(error,
              dir.path() + "/" + host::screenshotName(1'000'000'000ull, 70) + ": File too large");
    EXPECT_TRUE(namesIn(".").empty());
    // A folder that is gone: one line naming the file.
    EXPECT_FALSE(host::saveScreenshot(dir.path() + "/gone", 0, 0, pngOf(rgb), &path, &error));
    EXPECT_EQ(error,
              dir.path() + "/gone/" + host::screenshotName(0, 0) + ": No such file or directory");
}

}  // namespace
