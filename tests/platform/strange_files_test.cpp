// Data files that are not plain files (a directory, a FIFO) and files far bigger than their
// format can use: every loader treats the first as a file that cannot be opened, without
// blocking, and reads no more of the second than the format can hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "assets/font.h"
#include "assets/pcx.h"
#include "forge.h"
#include "music/music.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/dmf.h"
#include "platform/player/player.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::machine;

class StrangeFiles : public bmtest::ShowTest {};

// One kind of data file and its loader; `opened` is whether the loader found a file to read.
struct Loader {
    const char* kind;
    const char* name;
    std::function<bool(const char*)> opened;
};

std::vector<Loader> loaders() {
    return {
        {"picture", "warp.dat",
         [](const char* name) {
             static uint8_t pixels[64000], palette[768];
             return loadPcx(name, pixels, sizeof pixels, palette) == 1;
         }},
        {"palette", "bm1.pal",
         [](const char* name) {
             uint8_t palette[768];
             return readPaletteFile(name, palette) > 0;
         }},
        {"font", "BM1.FNT",
         [](const char* name) {
             BitmapFont* font = createFont();
             const bool loaded = loadFont(font, name) == 1;
             releaseFont(font);
             return loaded;
         }},
        {"module", "BM.DMF",
         [](const char* name) { return loadModuleFile(name) != platform::kLoadCannotOpen; }},
    };
}

TEST_F(StrangeFiles, ADirectoryOrFifoIsAFileThatCannotBeOpened) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } strange[] = {
        {"directory", [](const std::string& path) { fs::create_directory(path); }},
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Loader& loader : loaders()) {
        for (const auto& s : strange) {
            SCOPED_TRACE(std::string(loader.kind) + " as a " + s.what);
            const std::string path = dir.path() + "/" + loader.name;
            s.make(path);
            // Before the loaders were careful, a FIFO blocked in the open call for good and a
            // directory's end-of-file seek asked for a block of LLONG_MAX bytes.
            EXPECT_EQ(platform::findDosFile(loader.name), "");
            EXPECT_EQ(platform::dosOpen(loader.name), -1);
            EXPECT_FALSE(loader.opened(loader.name));
            EXPECT_EQ(platform::dosOpenHandleCount(), 0);
            fs::remove(path);
        }
    }
}

TEST_F(StrangeFiles, ARegularFileIsFoundPastAStrangeEntryOfTheSameName) {
    // On a case-sensitive disk "WARP.DAT" (a folder) and "warp.dat" (the picture) can both be
    // there: the lookup passes the folder by and finds the file.
    fs::create_directory(dir.path() + "/WARP.DAT");
    dir.write("warp.dat", std::string("picture"));
    EXPECT_EQ(platform::findDosFile("WARP.DAT"), "warp.dat");
    const int handle = platform::dosOpen("WARP.DAT");
    ASSERT_GE(handle, 0);
    char bytes[8] = {};
    EXPECT_EQ(platform::dosRead(handle, bytes, sizeof bytes), 7u);
    platform::dosClose(handle);
}

// Makes `name` a sparse file of `bytes` bytes that starts with `head` and ends with `tail`.
void writeSparse(const std::string& name, const std::vector<uint8_t>& head,
                 const std::vector<uint8_t>& tail, uint64_t bytes) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size()));
    ASSERT_EQ(ftruncate(fd, off_t(bytes - tail.size())), 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), off_t(bytes - tail.size()));
    ASSERT_EQ(write(fd, tail.data(), tail.size()), ssize_t(tail.size()));
    close(fd);
}

constexpr uint64_t kHugeBytes = 256ull << 20;  // sparse: takes no disk space

TEST_F(StrangeFiles, AHugePictureIsReadOnlyAsFarAsItsPixelsCanReach) {
    useProfile("486");
    forge::Picture picture;
    for (int y = 0; y < forge::kHeight; ++y) {
        for (int x = 0; x < forge::kWidth; ++x)
            picture.at(x, y) = uint8_t(x ^ y);
    }
    for (size_t i = 0; i < 768; ++i)
        picture.palette[i] = uint8_t(i % 64);
    const std::vector<uint8_t> file = forge::encodePcx(picture);
    const size_t trailer = 769;
    dir.write("small.dat", file);
    // The same picture with a quarter of a gigabyte of nothing between its data and its trailer.
    writeSparse("huge.dat", std::vector<uint8_t>(file.begin(), file.end() - trailer),
                std::vector<uint8_t>(file.end() - trailer, file.end()), kHugeBytes);

    std::vector<uint8_t> smallPixels(64000), hugePixels(64000), smallPalette(768), hugePalette(768);
    ASSERT_EQ(loadPcx("small.dat", smallPixels.data(), smallPixels.size(), smallPalette.data()), 1);
    const uint64_t before = machine().now();
    ASSERT_EQ(loadPcx("huge.dat", hugePixels.data(), hugePixels.size(), hugePalette.data()), 1);
    const uint64_t spent = machine().now() - before;
    EXPECT_EQ(hugePixels, picture.pixels);
    EXPECT_EQ(hugePixels, smallPixels);
    EXPECT_EQ(hugePalette, smallPalette);
    // Two bytes a pixel at most, about 128 KB: a tenth of a second of the profile's disk, where
    // reading the whole file would take minutes of virtual time.
    EXPECT_LT(double(spent) / 1e9, 1.0);
}

TEST_F(StrangeFiles, AHugeModuleIsRefusedAfterNoMoreThanThePlayersMemory) {
    useProfile("486");
    static uint8_t memory[platform::kPlayerMemoryBytes];
    platform::playerAttachMemory(memory, sizeof memory);
    writeSparse("BM.DMF", {'D', 'D', 'M', 'F', 8}, {0}, kHugeBytes);
    const uint64_t before = machine().now();
    EXPECT_EQ(loadModuleFile("BM.DMF"), platform::kLoadNoPlayerMemory);
    // 1 MiB and one chunk at 1.5 MB/s is under a second; the whole file would take minutes.
    EXPECT_LT(double(machine().now() - before) / 1e9, 1.0);
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

}  // namespace
