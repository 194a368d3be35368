// The output file under the frame log, the digest, the trace, the WAV and the video: written
// under a temporary name beside its target and given the target's name only when it is put in
// place, so that a run that fails leaves the earlier file as it was; an open that cannot be done
// names the user's path, the first failed write is the file's error to the end, and a header can
// be written over once the rest is known.
#include "host/capture/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "full_disk.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::TempDir;

// The names in the current folder, hidden ones included, sorted.
std::vector<std::string> namesHere() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFileTest, AnOpenThatCannotBeDoneNamesThePath) {
    TempDir dir;
    fs::create_directory("a folder");
    dir.write("a file", std::string("x"));
    ASSERT_EQ(mkfifo("a fifo", 0600), 0);
    fs::create_symlink("a fifo", "a link to a fifo");
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {"no such folder/out.log", "no such folder/out.log: No such file or directory"},
        {"a folder", "a folder: Is a directory"},
        {"a file/out.log", "a file/out.log: Not a directory"},
        {"", ": No such file or directory"},
        // Never opened: a FIFO's open would wait for a reader.
        {"a fifo", "a fifo: a FIFO, not a regular file"},
        {"a link to a fifo", "a link to a fifo: a FIFO, not a regular file"},
        {"/dev/null", "/dev/null: a character device, not a regular file"},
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
    EXPECT_EQ(namesHere(),
              (std::vector<std::string>{"a fifo", "a file", "a folder", "a link to a fifo"}));
}

TEST(OutputFileTest, TheBytesWrittenAndAHeaderPatchedAtTheEnd) {
    TempDir dir;
    dir.write("out.bin", std::string("an earlier file, longer than the new one"));
    host::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open("out.bin", &error)) << error;
    EXPECT_EQ(file.path(), "out.bin");
    EXPECT_EQ(file.temporaryPath(), ".out.bin.bmdemo-" + std::to_string(getpid()));
    EXPECT_TRUE(file.write("size=??;", 8));
    EXPECT_TRUE(file.write("body", 4));
    EXPECT_TRUE(file.writeAt(5, "12", 2));
    EXPECT_TRUE(file.write(";end", 4));  // on at the end, not after the patch
    EXPECT_TRUE(file.close(&error)) << error;
    EXPECT_EQ(bmtest::readText("out.bin"), "an earlier file, longer than the new one")
        << "the earlier file stands until the new one is put in place";
    EXPECT_EQ(bmtest::readText(file.temporaryPath()), "size=12;body;end");
    ASSERT_TRUE(file.putInPlace(&error)) << error;
    EXPECT_EQ(bmtest::readText("out.bin"), "size=12;body;end");
    EXPECT_EQ(namesHere(), std::vector<std::string>{"out.bin"});
    EXPECT_FALSE(file.write("x", 1)) << "closed";
    EXPECT_TRUE(file.close(&error)) << "closing twice is no error";
}

// What an output leaves: put in place, it is the file of its name (a link to a file is written
// through and stays a link); removed, or never put in place, the earlier file stays as it was and
// no temporary file is left.
TEST(OutputFileTest, OnlyAnOutputPutInPlaceTakesItsName) {
    enum class End { PutInPlace, Discard, Dropped };
    const struct {
        const char* what;
        End end;
        bool earlier;  // a file of that name is there before
        bool link;     // the name is a symbolic link to "real.log"
    } cases[] = {
        {"put in place over a file", End::PutInPlace, true, false},
        {"put in place as a new file", End::PutInPlace, false, false},
        {"put in place through a link", End::PutInPlace, true, true},
        {"removed", End::Discard, true, false},
        {"removed, no file before", End::Discard, false, false},
        {"dropped unclosed", End::Dropped, true, false},
        {"dropped through a link", End::Dropped, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = c.link ? "real.log" : "out.log";
        if (c.earlier)
            dir.write(target, std::string("earlier"));
        if (c.link)
            fs::create_symlink("real.log", "out.log");
        const std::vector<std::string> before = namesHere();
        {
            host::OutputFile file;
            std::string error;
            ASSERT_TRUE(file.open("out.log", &error)) << error;
            EXPECT_TRUE(file.write("new", 3));
            if (c.end != End::Dropped) {
                EXPECT_TRUE(file.close(&error)) << error;
                if (c.end == End::PutInPlace) {
                    EXPECT_TRUE(file.putInPlace(&error)) << error;
                } else {
                    file.discard();
                }
            }
        }
        const bool placed = c.end == End::PutInPlace;
        EXPECT_EQ(bmtest::readText(target), placed ? "new" : c.earlier ? "earlier" : "");
        EXPECT_EQ(fs::exists(target), placed || c.earlier);
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink("out.log")) << "the link stays a link";
        }
        std::vector<std::string> expected = before;
        if (placed && !c.earlier)
            expected = {"out.log"};
        EXPECT_EQ(namesHere(), expected) << "no temporary file is left";
    }
}

// A full disk (a file size limit here): a block larger than the stream's buffer fails at once, a
// small one only when the buffer goes out at close; a file that failed is never put in place.
TEST(OutputFileTest, TheFirstFailureIsTheFilesErrorToTheEnd) {
    TempDir dir;
    dir.write("out.log", std::string("earlier"));
    const std::vector<char> block(1 << 20, 'x');
    {
        host::OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open("out.log", &error)) << error;
        bmtest::FileSizeLimit full(0);
        EXPECT_FALSE(file.write(block.data(), block.size()));
        EXPECT_TRUE(file.failed());
        EXPECT_FALSE(file.write("x", 1)) << "nothing after the first failure";
        EXPECT_FALSE(file.writeAt(0, "x", 1));
        EXPECT_FALSE(file.close(&error));
        EXPECT_EQ(error, "out.log: File too large");
        error.clear();
        EXPECT_FALSE(file.close(&error)) << "the same answer again";
        EXPECT_EQ(error, "out.log: File too large");
        error.clear();
        EXPECT_FALSE(file.putInPlace(&error));
        EXPECT_EQ(error, "out.log: File too large");
    }
    EXPECT_EQ(namesHere(), std::vector<std::string>{"out.log"});
    EXPECT_EQ(bmtest::readText("out.log"), "earlier");
    {
        host::OutputFile file;
        std::string error;
        ASSERT_TRUE(file.open("out.log", &error)) << error;
        {
            bmtest::FileSizeLimit full(0);
            EXPECT_TRUE(file.write("a line\n", 7));  // still in the buffer
            EXPECT_FALSE(file.close(&error));
        }
        EXPECT_EQ(error, "out.log: File too large");
        // Opened again, the file starts with no error.
        ASSERT_TRUE(file.open("fresh.log", &error)) << error;
        EXPECT_FALSE(file.failed());
        EXPECT_TRUE(file.write("ok", 2));
        EXPECT_TRUE(file.close(&error)) << error;
        ASSERT_TRUE(file.putInPlace(&error)) << error;
        EXPECT_EQ(bmtest::readText("fresh.log"), "ok");
    }
    EXPECT_EQ(namesHere(), (std::vector<std::string>{"fresh.log", "out.log"}));
    EXPECT_EQ(bmtest::readText("out.log"), "earlier");
}

}  // namespace
