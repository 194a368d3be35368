// The PCX loader and raw palette files: run-length rules, the palette trailer, damaged headers
// and files, the out-of-memory exit, and a picture shown through the VGA.
#include "assets/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "assets/pcx_decode.h"
#include "forge.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/show_fixture.h"
#include "video/video.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOld = 0xEE;  // what the destination held before a load

void put16(Bytes& bytes, size_t at, int value) {
    bytes[at] = uint8_t(value & 0xFF);
    bytes[at + 1] = uint8_t((value >> 8) & 0xFF);
}

// A PCX header for planes x bytesPerLine columns and rows Ymin..Ymax.
Bytes header(int bytesPerLine, int yMin, int yMax, int planes = 1) {
    Bytes bytes(128, 0);
    bytes[0] = 10;
    bytes[1] = 5;
    bytes[2] = 1;
    bytes[3] = 8;
    put16(bytes, 8, bytesPerLine - 1);
    put16(bytes, 6, yMin);
    put16(bytes, 10, yMax);
    bytes[65] = uint8_t(planes);
    put16(bytes, 66, bytesPerLine);
    return bytes;
}

// The 769-byte trailer: a marker and 768 palette bytes.
Bytes trailer(const Bytes& palette8, uint8_t marker = 12) {
    Bytes bytes(769, 0);
    bytes[0] = marker;
    std::copy_n(palette8.begin(), std::min<size_t>(palette8.size(), 768), bytes.begin() + 1);
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A palette of 8-bit values i * 7 (mod 256), as a paint program writes it.
Bytes rampPalette8() {
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint8_t(i * 7);
    return palette;
}

class PcxTest : public bmtest::ShowTest {};

// --- Run-length rules, on a 4-column, 3-row picture ---

struct DecodeCase {
    const char* name;
    Bytes data;
    Bytes expected;  // the 12 destination bytes after the load
};

TEST_F(PcxTest, DecodesRunLengthDataAsRowsOfTheRowLength) {
    const uint8_t o = kOld;
    const std::vector<DecodeCase> cases = {
        {"literals",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"a run of one equals a literal",
         {0xC1, 9, 9, 0xC1, 0xBF, 0xBF},
         {9, 9, 0xBF, 0xBF, o, o, o, o, o, o, o, o}},
        {"a value of C0h or more is written as a run of one",
         {0xC1, 0xC0, 0xC1, 0xFF},
         {0xC0, 0xFF, o, o, o, o, o, o, o, o, o, o}},
        {"a run continues from the end of a row into the next",
         {1, 2, 0xC5, 7, 3},
         {1, 2, 7, 7, 7, 7, 7, 3, o, o, o, o}},
        {"C0h is passed over and the next byte is a code again",
         {0xC0, 5, 0xC0, 0xC0, 6, 0xC2, 4},
         {5, 6, 4, 4, o, o, o, o, o, o, o, o}},
        {"a run stops at the end of the last row",
         {1, 0xFF, 8, 2, 3},
         {1, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
        {"data ending early leaves the rest",
         {1, 2, 3, 4, 5},
         {1, 2, 3, 4, 5, o, o, o, o, o, o, o}},
        {"a run code without its value ends the data",
         {1, 0xC4},
         {1, o, o, o, o, o, o, o, o, o, o, o}},
        {"no data at all", {}, {o, o, o, o, o, o, o, o, o, o, o, o}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("pic.dat", concat({header(4, 0, 2), c.data, trailer(rampPalette8())}));
        // Room for more than the picture: bytes past row length x height are never written.
        Bytes destination(20, kOld);
        uint8_t palette[768] = {};
        EXPECT_EQ(loadPcx("pic.dat", destination.data(), destination.size(), palette), 1);
        Bytes expected = c.expected;
        expected.resize(20, kOld);
        EXPECT_EQ(destination, expected);
        EXPECT_EQ(platform::dosOpenHandleCount(), 0);
    }
}

TEST_F(PcxTest, GeometryComesFromSignedFieldsOfTheHeader) {
    struct GeometryCase {
        const char* name;
        Bytes header;
        size_t stored;  // pixels the load writes from a long enough run of data
    };
    const std::vector<GeometryCase> cases = {
        {"rows -1..1 are three rows", header(4, -1, 1), 12},
        {"two planes of two bytes make rows of four", header(2, 0, 2, 2), 12},
        {"rows 5..5 are one row", header(4, 5, 5), 4},
        {"Ymax below Ymin decodes nothing", header(4, 3, 1), 0},
        {"Ymax one below Ymin decodes nothing", header(4, 3, 2), 0},
        {"zero bytes per line decodes nothing", header(0, 0, 2), 0},
        {"negative bytes per line decodes nothing", header(-4, 0, 2), 0},
        {"zero planes decodes nothing", header(4, 0, 2, 0), 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("pic.dat", concat({c.header, Bytes(40, 0x21), trailer(rampPalette8())}));
        Bytes destination(40, kOld);
        uint8_t palette[768] = {};
        EXPECT_EQ(loadPcx("pic.dat", destination.data(), destination.size(), palette), 1);
        for (size_t i = 0; i < destination.size(); ++i) {
            ASSERT_EQ(destination[i], i < c.stored ? 0x21 : kOld) << "byte " << i;
        }
        // The palette is read whatever the header says.
        EXPECT_EQ(palette[1], 7 >> 2);
    }
}

// --- The palette trailer ---

TEST_F(PcxTest, TrailerPaletteIsShiftedToSixBits) {
    Bytes palette8 = rampPalette8();
    palette8[0] = 255;
    palette8[1] = 3;
    palette8[2] = 4;
    palette8[767] = 128;
    dir.write("pic.dat", concat({header(4, 0, 2), Bytes(12, 1), trailer(palette8)}));
    Bytes destination(12, kOld);
    uint8_t palette[768];
    std::fill(std::begin(palette), std::end(palette), 0x77);
    ASSERT_EQ(loadPcx("pic.dat", destination.data(), destination.size(), palette), 1);
    EXPECT_EQ(palette[0], 63);
    EXPECT_EQ(palette[1], 0);
    EXPECT_EQ(palette[2], 1);
    EXPECT_EQ(palette[767], 32);
    for (size_t i = 3; i < 767; ++i)
        ASSERT_EQ(palette[i], palette8[i] >> 2) << i;
}

TEST_F(PcxTest, WithoutTheMarkerThePaletteStaysAndTheLastBytesAreNotDecoded) {
    // The last 769 bytes are always taken as the trailer: with a wrong marker they are neither
    // palette nor pixels. Here they are literal pixel values that would fill the picture.
    for (uint8_t marker : {uint8_t(0), uint8_t(11), uint8_t(13), uint8_t(0x0C + 0x40)}) {
        SCOPED_TRACE(int(marker));
        Bytes fakeTrailer(769, 0x05);
        fakeTrailer[0] = marker;
        dir.write("pic.dat", concat({header(4, 0, 2), Bytes{1, 2, 3}, fakeTrailer}));
        Bytes destination(12, kOld);
        uint8_t palette[768];
        std::fill(std::begin(palette), std::end(palette), 0x2A);
        ASSERT_EQ(loadPcx("pic.dat", destination.data(), destination.size(), palette), 1);
        EXPECT_EQ(destination,
                  (Bytes{1, 2, 3, kOld, kOld, kOld, kOld, kOld, kOld, kOld, kOld, kOld}));
        for (uint8_t value : palette)
            ASSERT_EQ(value, 0x2A);
    }
}

// --- Results and short files ---

TEST_F(PcxTest, AMissingFileLeavesEverythingAndReturnsZero) {
    Bytes destination(12, kOld);
    uint8_t palette[768];
    std::fill(std::begin(palette), std::end(palette), 9);
    EXPECT_EQ(loadPcx("absent.dat", destination.data(), destination.size(), palette), 0);
    EXPECT_EQ(destination, Bytes(12, kOld));
    for (uint8_t value : palette)
        ASSERT_EQ(value, 9);
    EXPECT_EQ(console, "");
}

TEST_F(PcxTest, ShortFilesDecodeNoPixelsButKeepTheirPalette) {
    struct ShortCase {
        size_t length;
        bool marker;  // byte length - 769 is 12, and the 768 bytes after it are 200
    };
    // Up to 897 bytes (header and trailer) the data size is zero or negative.
    const std::vector<ShortCase> cases = {
        {0, false},  {60, false}, {128, false}, {768, false}, {769, true},
        {800, true}, {896, true}, {896, false}, {897, true},  {897, false},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.marker ? " with marker" : ""));
        // Whatever is not header is runs of three that would show if they were decoded.
        Bytes file = header(4, 0, 2);
        file.resize(c.length, 0xC3);
        if (c.marker) {
            file[c.length - 769] = 12;
            std::fill(file.end() - 768, file.end(), 200);
        }
        dir.write("short.dat", file);
        Bytes destination(12, kOld);
        uint8_t palette[768];
        std::fill(std::begin(palette), std::end(palette), 1);
        EXPECT_EQ(loadPcx("short.dat", destination.data(), destination.size(), palette), 1);
        EXPECT_EQ(destination, Bytes(12, kOld));
        EXPECT_EQ(palette[0], c.marker ? 50 : 1);
        EXPECT_EQ(palette[767], c.marker ? 50 : 1);
        EXPECT_EQ(platform::dosOpenHandleCount(), 0);
    }
}

// --- Damaged headers never write outside the destination ---

TEST_F(PcxTest, OversizedHeadersAreClippedToTheDestination) {
    struct ClipCase {
        const char* name;
        Bytes header;
    };
    const std::vector<ClipCase> cases = {
        {"too many rows", header(320, 0, 399)},
        {"rows too long", header(32767, 0, 199)},
        {"every field at its largest", header(32767, -32768, 32767, 255)},
    };
    // Enough data to fill far more than 64000 pixels: runs of 63.
    Bytes data;
    for (int i = 0; i < 4000; ++i) {
        data.push_back(0xFF);
        data.push_back(uint8_t(i % 0xC0));
    }
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("big.dat", concat({c.header, data, trailer(rampPalette8())}));
        // An exact-size heap block: a write past it is caught by the address sanitizer, and the
        // data must reach its last byte.
        Bytes destination(kFrameBytes, kOld);
        uint8_t palette[768] = {};
        EXPECT_EQ(loadPcx("big.dat", destination.data(), destination.size(), palette), 1);
        EXPECT_EQ(destination.back(), uint8_t((kFrameBytes - 1) / 63 % 0xC0));
    }
}

TEST_F(PcxTest, TruncatedPicturesDecodeAPrefixOfTheImage) {
    // A 320x200 picture with no pixel equal to the old destination contents.
    forge::Picture picture;
    std::mt19937 random(7);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            picture.at(x, y) = uint8_t((x / 9 + y / 5) % 3 == 0 ? random() % 0xE0 : (x * y) % 0xE0);
        }
    }
    const Bytes full = forge::encodePcx(picture);
    std::vector<size_t> lengths;
    for (size_t length = 0; length < full.size(); length += 997)
        lengths.push_back(length);
    // The whole image data without the trailer: its last 769 bytes are then taken as the trailer
    // and not decoded.
    lengths.push_back(full.size() - 769);
    lengths.push_back(full.size());
    std::sort(lengths.begin(), lengths.end());
    size_t previous = 0;
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        dir.write("cut.dat", Bytes(full.begin(), full.begin() + long(length)));
        Bytes destination(kFrameBytes, kOld);
        uint8_t palette[768] = {};
        ASSERT_EQ(loadPcx("cut.dat", destination.data(), destination.size(), palette), 1);
        // The image is right up to some pixel k and untouched after it.
        size_t k = 0;
        while (k < destination.size() && destination[k] == picture.pixels[k])
            ++k;
        for (size_t i = k; i < destination.size(); ++i)
            ASSERT_EQ(destination[i], kOld) << i;
        if (length <= 897) {
            EXPECT_EQ(k, 0u);
        }
        if (length == full.size() - 769) {
            EXPECT_LT(k, kFrameBytes);
        }
        EXPECT_GE(k, previous);  // more data never decodes less
        previous = k;
    }
    EXPECT_EQ(previous, kFrameBytes);
}

TEST_F(PcxTest, RandomFilesNeverWriteOutsideTheDestination) {
    std::mt19937 random(1994);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Bytes file(random() % 3000);
        for (uint8_t& byte : file)
            byte = uint8_t(random());
        if (round % 2 == 0 && file.size() >= 128) {
            // Half the files have a plausible small geometry, so that their data are decoded.
            Bytes h = header(int(random() % 40) - 4, int(random() % 8) - 4, int(random() % 30));
            std::copy(h.begin(), h.end(), file.begin());
        }
        if (round % 3 == 0 && file.size() >= 769)
            file[file.size() - 769] = 12;
        dir.write("noise.dat", file);
        Bytes destination(random() % 700);
        uint8_t palette[768] = {};
        EXPECT_EQ(loadPcx("noise.dat", destination.data(), destination.size(), palette), 1);
        for (uint8_t value : palette)
            ASSERT_LE(value, 63);
    }
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

TEST_F(PcxTest, TheMemoryPathDecodesLikeTheFile) {
    forge::Picture picture;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            picture.at(x, y) = uint8_t(x / 10 + y);
    }
    for (size_t i = 0; i < 768; ++i)
        picture.palette[i] = uint8_t(i % 64);
    const Bytes file = forge::encodePcx(picture);
    dir.write("pic.dat", file);
    Bytes fromFile(kFrameBytes, kOld), fromMemory(kFrameBytes, kOld);
    uint8_t paletteFromFile[768] = {}, paletteFromMemory[768] = {};
    ASSERT_EQ(loadPcx("pic.dat", fromFile.data(), fromFile.size(), paletteFromFile), 1);
    EXPECT_EQ(pcx::decodeFile(file.data(), file.size(), fromMemory.data(), fromMemory.size(),
                              paletteFromMemory),
              kFrameBytes);
    EXPECT_EQ(fromFile, fromMemory);
    EXPECT_EQ(fromFile, picture.pixels);
    EXPECT_TRUE(std::equal(std::begin(paletteFromFile), std::end(paletteFromFile),
                           std::begin(paletteFromMemory)));
}

TEST_F(PcxTest, DataIsReadOnlyAsFarAsTwoBytesAPixelOfTheDestination) {
    // Empty runs (C0h) before a pixel: the pixel is used when it lies within twice the
    // destination's size, from a file and from memory alike, and passed over beyond it.
    constexpr size_t kDestination = 10;
    const struct {
        size_t emptyRuns;
        size_t stored;
    } cases[] = {{2 * kDestination - 1, 1}, {2 * kDestination, 0}, {5000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emptyRuns);
        const Bytes file = concat({header(kDestination, 0, 0), Bytes(c.emptyRuns, 0xC0),
                                   Bytes{5, 5, 5}, trailer(rampPalette8())});
        dir.write("pad.dat", file);
        Bytes fromFile(kDestination, kOld), fromMemory(kDestination, kOld);
        uint8_t paletteFromFile[768] = {}, paletteFromMemory[768] = {};
        ASSERT_EQ(loadPcx("pad.dat", fromFile.data(), fromFile.size(), paletteFromFile), 1);
        EXPECT_EQ(pcx::decodeFile(file.data(), file.size(), fromMemory.data(), fromMemory.size(),
                                  paletteFromMemory),
                  c.stored);
        EXPECT_EQ(fromFile, fromMemory);
        EXPECT_EQ(fromFile[0], c.stored ? 5 : kOld);
        EXPECT_TRUE(std::equal(std::begin(paletteFromFile), std::end(paletteFromFile),
                               std::begin(paletteFromMemory)));
    }
}

// --- Out of memory ---

TEST_F(PcxTest, NoMemoryForTheDataEndsTheProgramWithItsMessage) {
    dir.write("pic.dat", concat({header(4, 0, 2), Bytes(12, 1), trailer(rampPalette8())}));
    Bytes destination(12, kOld);
    uint8_t palette[768] = {};
    platform::limitAllocations(0);
    int status = -1;
    try {
        loadPcx("pic.dat", destination.data(), destination.size(), palette);
    } catch (const platform::ProgramExit& exit) {
        status = exit.status;
    }
    platform::limitAllocations(-1);
    EXPECT_EQ(status, 1);
    EXPECT_NE(console.find("Input Memory alloc failed !!!\n\n"), std::string::npos) << console;
    EXPECT_EQ(destination, Bytes(12, kOld));
    EXPECT_EQ(platform::dosOpenHandleCount(), 0);
}

TEST_F(PcxTest, TheOutOfMemoryExitReturnsToTextMode) {
    dir.write("pic.dat", concat({header(4, 0, 2), Bytes(12, 1), trailer(rampPalette8())}));
    setGraphicsMode();
    Bytes destination(12, kOld);
    uint8_t palette[768] = {};
    platform::limitAllocations(0);
    EXPECT_THROW(loadPcx("pic.dat", destination.data(), destination.size(), palette),
                 platform::ProgramExit);
    platform::limitAllocations(-1);
    EXPECT_EQ(platform::vga().mode, platform::kModeText);
}

// --- A picture, loaded, uploaded and shown ---

TEST_F(PcxTest, APictureIsLoadedUploadedAndShown) {
    forge::Picture picture;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x)
            picture.at(x, y) = uint8_t((x ^ y) + (x >> 3));
    }
    for (size_t i = 0; i < 768; ++i)
        picture.palette[i] = uint8_t((i * 5) % 64);
    dir.write("SHOWN.DAT", forge::encodePcx(picture));

    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    setGraphicsMode();
    std::vector<uint8_t> buffer(kFrameBytes, 0);
    const uint64_t before = platform::machine().now();
    // Names are found regardless of case.
    ASSERT_EQ(loadPcx("shown.dat", buffer.data(), buffer.size(), PicturePalette), 1);
    EXPECT_GT(platform::machine().now(), before);  // reading and decoding take virtual time
    setPalette(PicturePalette);
    showPicture(buffer.data());

    const platform::Vga& vga = platform::vga();
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), vga.memory));
    EXPECT_TRUE(std::equal(picture.palette.begin(), picture.palette.end(), vga.dac));
}

// --- Raw palette files ---

TEST_F(PcxTest, PaletteFilesAreReadRawUpTo768Bytes) {
    struct PaletteCase {
        const char* name;
        size_t fileBytes;  // SIZE_MAX: no file
        size_t read;
    };
    const std::vector<PaletteCase> cases = {
        {"a whole palette", 768, 768},
        {"a short file leaves the rest", 100, 100},
        {"an empty file leaves everything", 0, 0},
        {"a longer file gives its first 768 bytes", 1000, 768},
        {"a missing file leaves everything", SIZE_MAX, 0},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("test.pal");
        Bytes file;
        if (c.fileBytes != SIZE_MAX) {
            // Values above 63 are passed on unchanged: the DAC masks them.
            for (size_t i = 0; i < c.fileBytes; ++i)
                file.push_back(uint8_t(i * 3 + 1));
            dir.write("test.pal", file);
        }
        uint8_t palette[768];
        std::fill(std::begin(palette), std::end(palette), 0xAB);
        EXPECT_EQ(readPaletteFile("TEST.PAL", palette), c.read);
        for (size_t i = 0; i < 768; ++i) {
            ASSERT_EQ(palette[i], i < c.read ? file[i] : 0xAB) << i;
        }
        EXPECT_EQ(platform::dosOpenHandleCount(), 0);
    }
}

}  // namespace
