// The output file under the frame log, the digest, the trace and the WAV: an open that cannot
// be done names the user's path, the first failed write is the file's error to the end, and a
// header can be written over once the rest is known.
#include "host/capture/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::TempDir;

TEST(OutputFileTest, AnOpenThatCannotBeDoneNamesThePath) {
    TempDir dir;
    fs::create_directory("a folder");
    dir.write("a file", std::string("x"));
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {"no such folder/out.log", "no such folder/out.log: No such file or directory"},
        {"a folder", "a folder: Is a directory"},
        {"a file/out.log", "a file/out.log: Not a directory"},
        {"", ": No such file or directory"},
    };
    for (const auto& c : cases) {
        host::OutputFile file;
        std::string error;
        EXPECT_FALSE(file.open(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.says);
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.write("x", 1)) << "a file that is not open takes nothing";
        std::string closed = "untouched";
        EXPECT_TRUE(file.close(&closed)) << "nothing was written, nothing failed";
        EXPECT_EQ(closed, "untouched");
    }
}

TEST(OutputFileTest, TheBytesWrittenAndAHeaderPatchedAtTheEnd) {
    TempDir dir;
    dir.write("out.bin", std::string("an earlier file, longer than the new one"));
    host::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open("out.bin", &error)) << error;
    EXPECT_EQ(file.path(), "out.bin");
    EXPECT_TRUE(file.write("size=??;", 8));
    EXPECT_TRUE(file.write("body", 4));
    EXPECT_TRUE(file.writeAt(5, "12", 2));
    EXPECT_TRUE(file.write(";end", 4));  // on at the end, not after the patch
    EXPECT_TRUE(file.close(&error)) << error;
    EXPECT_EQ(bmtest::readText("out.bin"), "size=12;body;end");
    EXPECT_FALSE(file.write("x", 1)) << "closed";
    EXPECT_TRUE(file.close(&error)) << "closing twice is no error";
}

// /dev/full takes the open and fails the writes: a block larger than the stream's buffer fails at
// once, a small one only when the buffer goes out at close.
TEST(OutputFileTest, TheFirstFailureIsTheFilesErrorToTheEnd) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "needs /dev/full";
    const std::vector<char> block(1 << 20, 'x');
    {
        host::OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open("/dev/full", &error)) << error;
        EXPECT_FALSE(file.write(block.data(), block.size()));
        EXPECT_TRUE(file.failed());
        EXPECT_FALSE(file.write("x", 1)) << "nothing after the first failure";
        EXPECT_FALSE(file.writeAt(0, "x", 1));
        EXPECT_FALSE(file.close(&error));
        EXPECT_EQ(error, "/dev/full: No space left on device");
        error.clear();
        EXPECT_FALSE(file.close(&error)) << "the same answer again";
        EXPECT_EQ(error, "/dev/full: No space left on device");
    }
    {
        host::OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open("/dev/full", &error)) << error;
        EXPECT_TRUE(file.write("a line\n", 7));  // still in the buffer
        EXPECT_FALSE(file.close(&error));
        EXPECT_EQ(error, "/dev/full: No space left on device");
        // Opened again, the file starts with no error.
        TempDir dir;
        ASSERT_TRUE(file.open("fresh.log", &error)) << error;
        EXPECT_FALSE(file.failed());
        EXPECT_TRUE(file.write("ok", 2));
        EXPECT_TRUE(file.close(&error)) << error;
        EXPECT_EQ(bmtest::readText("fresh.log"), "ok");
    }
}

}  // namespace
