// The host: the command line, the frame log writer and reader, the trace and WAV files, the
// scan-out to RGB and the 4:3 scaler, snapshots, Ctrl+C, and headless runs of the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/caption_font.h"
#include "host/capture/frame_log.h"
#include "host/capture/outputs.h"
#include "host/capture/scanout.h"
#include "host/capture/snapshots.h"
#include "host/capture/video_recorder.h"
#include "host/capture/wav.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "host/window/window.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/show_fixture.h"

namespace {

namespace fs = std::filesystem;
using bmtest::lines;
using bmtest::ShowTest;
using bmtest::TempDir;
using host::FrameRun;

// ---- Command line ----

struct GoodLine {
    // Handed to parseOptions as they stand, without a program name in front: the row with no
    // arguments at all is the one that checks the defaults.
    std::vector<std::string> args;
    // A plain function pointer, so the checks in the table have to be lambdas without captures;
    // everything they compare against is written out inside them.
    void (*check)(const host::Options&);
};

// Each row is one command line with a check of what came out of it. Rows mix "--name value" with
// "--name=value", and a row checks just the fields it cares about, so a changed default shows up
// in the first row rather than in the others.
TEST(OptionsTest, AcceptsEveryOptionInBothForms) {
    const GoodLine cases[] = {
        {{},
         [](const host::Options& o) {
             EXPECT_EQ(o.machine, "486");
             EXPECT_FALSE(o.headless);
             // Zero stands for "no scale given": it cannot come from the command line, because
             // --scale refuses numbers outside 1 to 16.
             EXPECT_EQ(o.scale, 0);
             EXPECT_TRUE(o.frameLog.empty());
         }},
        {{"--headless", "--machine", "pentium", "--frame-log", "f.log", "--trace=t.jsonl",
          "--frame-digest=d.txt"},
         [](const host::Options& o) {
             EXPECT_TRUE(o.headless);
             EXPECT_EQ(o.frameDigest, "d.txt");
             EXPECT_EQ(o.machine, "pentium");
             EXPECT_EQ(o.frameLog, "f.log");
             EXPECT_EQ(o.trace, "t.jsonl");
         }},
        {{"--data", "some dir", "--snapshots", "shots", "--audio", "a.wav", "--record", "v.mp4"},
         [](const host::Options& o) {
             EXPECT_EQ(o.dataDir, "some dir");
             EXPECT_EQ(o.snapshots, "shots");
             EXPECT_EQ(o.audio, "a.wav");
             EXPECT_EQ(o.record, "v.mp4");
         }},
        {{"--scale", "1", "--fullscreen"},
         [](const host::Options& o) {
             EXPECT_EQ(o.scale, 1);
             EXPECT_TRUE(o.fullscreen);
         }},
        {{"--scale=16", "--machine=386"},
         [](const host::Options& o) {
             // Together with the 1 in the row before, this covers both ends of the accepted range;
             // 0 and 17 are among the refused lines of the next test.
             EXPECT_EQ(o.scale, 16);
             EXPECT_EQ(o.machine, "386");
         }},
        {{"--setup", "25", "--volume", "40", "--list-parts"},
         [](const host::Options& o) {
             EXPECT_EQ(o.setupKeys, "25");
             EXPECT_EQ(o.volume, 40);
             EXPECT_TRUE(o.listParts);
             // A When that was not typed has to be told from one typed as 0, which is a valid
             // time. Callers ask given() instead of comparing the nanoseconds with zero.
             EXPECT_FALSE(o.start.given());
             EXPECT_FALSE(o.end.given());
         }},
        {{"--start", "nPart", "--end=house"},
         [](const host::Options& o) {
             // Part names are turned into indexes while the options are parsed, so a misspelt part
             // is refused before the show starts. Indexes count from 0.
             EXPECT_EQ(o.start.kind, host::When::Kind::Part);
             EXPECT_EQ(o.start.part, 8);  // the ninth call of the show
             EXPECT_EQ(o.end.kind, host::When::Kind::Part);
             EXPECT_EQ(o.end.part, 10);
         }},
        {{"-V"}, [](const host::Options& o) { EXPECT_TRUE(o.version); }},
        {{"-h"}, [](const host::Options& o) { EXPECT_TRUE(o.help); }},
        // A value may itself look like an option or contain '='.
        {{"--frame-log", "--odd", "--trace", "a=b"},
         [](const host::Options& o) {
             EXPECT_EQ(o.frameLog, "--odd");
             EXPECT_EQ(o.trace, "a=b");
         }},
        {{"--version"}, [](const host::Options& o) { EXPECT_TRUE(o.version); }},
        {{"--help", "--headless"}, [](const host::Options& o) { EXPECT_TRUE(o.help); }},
        // The recording's forms; a preset fills in only what is not given beside it.
        {{"--record", "v.mkv", "--video-size", "1600x1200", "--lossless", "--fps=59.94"},
         [](const host::Options& o) {
             EXPECT_EQ(o.videoWidth, 1600);
             EXPECT_EQ(o.videoHeight, 1200);
             EXPECT_TRUE(o.lossless);
             // The rate is held as a reduced fraction, not a floating-point number: 59.94 is
             // 5994/100, and dividing both by 2 gives 2997/50. Exact integers are what keeps the
             // frame count free of drift over a long recording.
             EXPECT_EQ(o.fpsNum, 2997u);
             EXPECT_EQ(o.fpsDen, 50u);
         }},
        {{"--record", "v.MKV", "--preset", "archive"},
         [](const host::Options& o) {
             EXPECT_EQ(o.videoWidth, 1600);
             EXPECT_EQ(o.videoHeight, 1200);
             EXPECT_TRUE(o.lossless);
             // A numerator of 0 means that no rate was asked for, and the recording keeps the
             // VGA's own. The row also shows that the file extension is matched without regard to
             // case, since an archive has to go into a .mkv file.
             EXPECT_EQ(o.fpsNum, 0u);
         }},
        {{"--record", "v.mp4", "--preset", "upload", "--chroma", "444", "--fps", "60"},
         [](const host::Options& o) {
             // The size comes from the preset while the chroma and the rate come from the options
             // typed next to it, so both sources have to be merged after the whole line is read.
             EXPECT_EQ(o.videoWidth, 3200);
             EXPECT_EQ(o.videoHeight, 2400);
             EXPECT_FALSE(o.lossless);
             EXPECT_TRUE(o.chroma444);
             EXPECT_EQ(o.fpsNum, 60u);
             EXPECT_EQ(o.fpsDen, 1u);
         }},
        {{"--record", "v.mp4", "--preset", "upload", "--video-size", "640X400"},
         [](const host::Options& o) {
             // An explicit size wins over the 3200 x 2400 of the preset although the preset stands
             // earlier on the line. A capital X separates the two numbers as well as a small one.
             EXPECT_EQ(o.videoWidth, 640);
             EXPECT_EQ(o.videoHeight, 400);
         }},
    };
    // The parse is asserted before the check runs, because the options of a refused line say
    // nothing; the message printed is then the parser's own reason.
    for (const GoodLine& c : cases) {
        host::ParseResult r = host::parseOptions(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        c.check(r.options);
    }
}

// Each line is refused, and the message has to contain the given piece, which quotes the offending
// text where that helps the user. The large times guard against wrapping: 18446744074 s is
// 18446744074000000000 ns, which exceeds 2^64 by 290448384, so unchecked 64-bit arithmetic would
// take it for 0.29 s and accept it.
TEST(OptionsTest, RejectsBadLinesWithAClearReason) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--machine", "486", "--machine=fast"}, "option --machine given twice"},
        {{"--headless", "--headless"}, "option --headless given twice"},
        {{"-h", "--help"}, "option --help given twice"},
        {{"--setup", "2"}, "--setup needs the two keys"},
        {{"--volume", "101"}, "--volume needs a whole number from 0 to 100, not '101'"},
        {{"--volume", "-1"}, "not '-1'"},
        {{"--start", "nowhere"}, "--start: 'nowhere' is neither a time"},
        {{"--start", "1:75"}, "'1:75' is not a time"},
        {{"--end", "1:5"}, "'1:5' is not a time"},
        {{"--start", "1.2.3"}, "is neither a time"},
        {{"--start", "70", "--end", "1:10"}, "--end 1:10 comes before --start 70"},
        {{"--start", "house", "--end", "nPart"}, "--end nPart comes before --start house"},
        {{"--bogus=3"}, "unknown option '--bogus'"},
        {{"show.exe"}, "unexpected argument 'show.exe'"},
        {{"--headless", ""}, "unexpected argument ''"},
        {{"--machine"}, "--machine needs a value"},
        {{"--headless", "--trace"}, "--trace needs a value"},
        {{"--machine", "286"}, "unknown machine profile '286'"},
        {{"--machine", "FAST"}, "unknown machine profile 'FAST'"},
        {{"--scale", "0"}, "from 1 to 16, not '0'"},
        {{"--scale", "17"}, "not '17'"},
        {{"--scale", "-2"}, "not '-2'"},
        {{"--scale", "2x"}, "not '2x'"},
        {{"--scale", "002"}, "not '002'"},
        {{"--scale="}, "--scale needs a non-empty value"},
        {{"--data", ""}, "--data needs a non-empty value"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--\x1b[2J"}, "unknown option '--?[2J'"},  // control bytes are not echoed raw
        // Times past the longest one are refused, however large: none wraps round.
        {{"--start", "18446744074"}, "--start: '18446744074' is out of range"},
        {{"--end", "18446744074"}, "--end: '18446744074' is out of range"},
        {{"--start", "1", "--end", "18446744074"}, "--end: '18446744074' is out of range"},
        {{"--end", "18446744073.709551616"}, "is out of range"},
        {{"--start", "99999999999999999999999999999"}, "is out of range"},
        {{"--start", "60000"}, "'60000' is out of range (a time is less than 1000 minutes"},
        {{"--end", "1000:00"}, "'1000:00' is out of range"},
        {{"--end", "307445734561825861:00"}, "is out of range"},  // wraps at 2^64 ns
        {{"--end", "18446744073709551616:00"}, "is out of range"},
        {{"--video-size", "640x400"}, "--video-size applies to --record"},
        {{"--record", "v.mp4", "--video-size", "319x200"}, "--video-size needs WxH"},
        {{"--record", "v.mp4", "--video-size", "641x400"}, "not '641x400'"},
        {{"--record", "v.mp4", "--video-size", "7682x400"}, "not '7682x400'"},
        {{"--record", "v.mp4", "--video-size", "640"}, "not '640'"},
        {{"--record", "v.mp4", "--video-size", "x400"}, "not 'x400'"},
        {{"--record", "v.mp4", "--video-size", "640x400x2"}, "not '640x400x2'"},
        {{"--record", "v.mp4", "--lossless"}, "--lossless records into a .mkv file"},
        {{"--record", "v.webm", "--preset", "archive"}, "--preset archive records into a .mkv"},
        {{"--record", "v.mkv", "--lossless", "--chroma", "444"}, "--chroma is for the lossy"},
        {{"--record", "v.mp4", "--chroma", "422"}, "--chroma needs 420 or 444"},
        {{"--record", "v.mp4", "--preset", "dvd"}, "--preset needs archive or upload"},
        {{"--record", "v.mp4", "--fps", "0.5"}, "--fps needs a rate from 1 to 240"},
        {{"--record", "v.mp4", "--fps", "241"}, "not '241'"},
        {{"--record", "v.mp4", "--fps", "59.9401"}, "at most 3 decimals"},
        {{"--record", "v.mp4", "--fps", "60fps"}, "not '60fps'"},
        {{"--fps", "60"}, "--fps applies to --record"},
    };
    // The reason is searched for inside the message instead of compared whole, so the wording
    // around it may change without touching the table.
    for (const auto& c : cases) {
        host::ParseResult r = host::parseOptions(c.args);
        EXPECT_FALSE(r.ok) << c.reason;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        // The program prints the reason as a single line of its own before the usage line, so a
        // line break inside it would spoil that form.
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

// One parser serves --start and --end. Rows with a colon are minutes and seconds, so 1:15.5 is 60
// + 15.5 = 75.5 s, or 75'500'000'000 ns. Part names match without regard to case, and the ending
// "Part" may be left out, as "clock" and "CREDITS" show.
TEST(OptionsTest, WhenIsATimeOrAPart) {
    const struct {
        const char* text;
        host::When::Kind kind;
        // Compared for rows of kind Time; in the part rows the 0 is a filler.
        uint64_t ns;
        // Compared for rows of kind Part; the -1 in the time rows is a filler.
        int part;
    } cases[] = {
        {"0", host::When::Kind::Time, 0, -1},
        {"75", host::When::Kind::Time, 75'000'000'000ull, -1},
        {"75.25", host::When::Kind::Time, 75'250'000'000ull, -1},
        {"1:15", host::When::Kind::Time, 75'000'000'000ull, -1},
        {"1:15.5", host::When::Kind::Time, 75'500'000'000ull, -1},
        {"0:00.000000001", host::When::Kind::Time, 1, -1},
        {"59999.999999999", host::When::Kind::Time, 59'999'999'999'999ull, -1},  // the longest
        {"999:59.999999999", host::When::Kind::Time, 59'999'999'999'999ull, -1},
        {"00000000000000000000075", host::When::Kind::Time, 75'000'000'000ull, -1},
        {"clockPart", host::When::Kind::Part, 0, 0},
        {"clock", host::When::Kind::Part, 0, 0},
        {"CREDITS", host::When::Kind::Part, 0, 14},
        {"flashPictureSet", host::When::Kind::Part, 0, 4},  // the first of its two calls
    };
    // The assertion comes first because the fields of `when` are worth reading only after a
    // successful parse.
    for (const auto& c : cases) {
        host::When when;
        std::string error;
        ASSERT_TRUE(host::parseWhen(c.text, &when, &error)) << c.text << ": " << error;
        EXPECT_EQ(when.kind, c.kind) << c.text;
        // The text is kept exactly as typed, so that a later message such as "--end 1:10 comes
        // before --start 70" can quote both values in the user's own form.
        EXPECT_EQ(when.text, c.text);
        if (c.kind == host::When::Kind::Time)
            EXPECT_EQ(when.ns, c.ns) << c.text;
        else
            EXPECT_EQ(when.part, c.part) << c.text;
    }
    // Near misses of the valid forms: a lone point, a missing side of the colon, a third field for
    // hours, a sign, an exponent, a part name cut short, and a tenth decimal, which would be finer
    // than the nanosecond that times are counted in.
    for (const char* bad : {"", ".", "1:", ":15", "1:15:00", "-5", "1e3", "nPar", "0.0000000001"}) {
        host::When when;
        std::string error;
        EXPECT_FALSE(host::parseWhen(bad, &when, &error)) << bad;
        // The caller puts this text into its message, so a refusal without a reason would leave
        // the user with nothing to act on.
        EXPECT_FALSE(error.empty());
    }
}

// An option added to the parser has to be described in two places, the short usage line and the
// longer help. Names are looked up together with their placeholder, so losing the word for the
// value fails here too.
TEST(OptionsTest, UsageNamesEveryOption) {
    std::string usage = host::usageLine();
    for (const char* name : {"--data DIR",
                             "--machine PROFILE",
                             "--headless",
                             "--fullscreen",
                             "--scale N",
                             "--record FILE",
                             "--audio FILE.wav",
                             "--frame-log FILE",
                             "--frame-digest FILE",
                             "--trace FILE",
                             "--snapshots DIR",
                             "--version",
                             "--help",
                             "--setup KEYS",
                             "--start WHEN",
                             "--end WHEN",
                             "--list-parts",
                             "--volume N",
                             "-V",
                             "-h"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
        EXPECT_NE(host::helpText().find(name), std::string::npos) << name;
    }
}

// ---- Scan-out and scaling ----

TEST(ScanOutTest, DacValuesBecomeRoundedEightBitColours) {
    // The expected bytes are six * 255 / 63 rounded to the nearest whole number: 31 gives 125.48,
    // so 125, and 32 gives 129.52, so 130. The last row sets bit 6 on top of the value 5; just the
    // low six bits count, and 5 gives 20.24, so 20.
    const struct {
        uint8_t six, eight;
    } cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}, {0x40 | 5, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(host::dacTo8Bit(c.six), c.eight) << int(c.six);

    // Picture memory is one byte a pixel, 320 x 200 = 64000, and each byte picks one of 256
    // colours of three DAC values, hence 768. Starting from zeros makes an untouched pixel black.
    std::vector<uint8_t> vram(64000, 0), dac(768, 0), rgb(host::kFrameRgbBytes);
    dac[3 * 1 + 0] = 63;  // colour 1: red
    dac[3 * 200 + 1] = 32;
    dac[3 * 200 + 2] = 1;  // colour 200: (0, 130, 4)
    dac[3 * 255 + 0] = dac[3 * 255 + 1] = dac[3 * 255 + 2] = 63;
    // The three pixels sit near the start, in the very last place and in the middle of the
    // picture, so a wrong row length or a loop that stops early moves or loses at least one of
    // them.
    vram[1] = 1;
    vram[320 * 199 + 319] = 200;
    vram[320 * 100 + 7] = 255;
    host::scanOutRgb(vram.data(), dac.data(), rgb.data());
    // Gives the three components as ints, which compare directly with a braced list and print as
    // plain numbers when a check fails.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * 320 + size_t(x)) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(319, 199), (std::vector<int>{0, 130, 4}));
    EXPECT_EQ(pixel(7, 100), (std::vector<int>{255, 255, 255}));

    std::vector<uint32_t> xrgb(64000);
    // The second form packs a pixel into one word as 0x00RRGGBB: colour 200 is (0, 130, 4), and
    // 130 is 0x82, so the word is 0x008204. The unused top byte has to be zero for these
    // comparisons to hold.
    host::scanOutXrgb(vram.data(), dac.data(), xrgb.data());
    EXPECT_EQ(xrgb[1], 0xFF0000u);
    EXPECT_EQ(xrgb[320 * 199 + 319], 0x008204u);
    EXPECT_EQ(xrgb[2], 0u);
}

TEST(ScanOutTest, ScalerKeepsFourThreeAreasAndEdges) {
    // Rows alternate white and black: each source row must cover exactly 3.6 output rows
    // of light, and columns are repeated three times.
    std::vector<uint8_t> rgb(host::kFrameRgbBytes, 0);
    // A source row is 320 x 3 = 960 bytes. The even rows 0 to 198 become white, 100 rows in all.
    for (int y = 0; y < 200; y += 2) {
        std::fill(rgb.begin() + y * 960, rgb.begin() + (y + 1) * 960, 255);
    }
    // Row 4 is even and therefore white, so the dark pixel stands out against its neighbours on
    // both sides.
    rgb[(4 * 320 + 10) * 3] = 0;  // one dark pixel in a white row
    std::vector<uint8_t> out(960 * 720 * 3);
    host::scaleTo43(rgb.data(), out.data(), 960, 720);
    // Rows 0..2 lie wholly in source row 0; row 3 is 60 % row 0 and 40 % row 1.
    EXPECT_EQ(out[0], 255);
    // An output row is 960 x 3 = 2880 bytes; these offsets are the first red byte of rows 2, 3 and
    // 4.
    EXPECT_EQ(out[2 * 2880], 255);
    // Output row 3 covers source rows 0.833 to 1.111. Of that length 60 % lies in the white row 0
    // and the rest in the black row 1, and 255 x 0.6 = 153.
    EXPECT_EQ(out[3 * 2880], 153);
    EXPECT_EQ(out[4 * 2880], 0);
    // Light per column: 100 white source rows x 3.6 = 360 output rows, within rounding.
    long sum = 0;
    // Adds up the red bytes of output column 100 from top to bottom. That column comes from source
    // column 33, so the dark pixel in column 10 does not disturb the sum.
    for (int y = 0; y < 720; ++y)
        sum += out[size_t(y) * 2880 + 3 * 100];
    // Picking whole rows instead of mixing them would make some white rows three lines tall and
    // others four; the single values above could still look right while the total or its
    // distribution went wrong. Half a row is left for the rounding of the mixed lines.
    EXPECT_NEAR(double(sum) / 255.0, 360.0, 0.5);
    // The dark source pixel (10, 4) spans output columns 30..32 and rows 14.4..18.
    for (int x = 30; x <= 32; ++x)
        EXPECT_EQ(out[(16 * 960 + size_t(x)) * 3], 0) << x;
    // Columns 33 and 29 are the direct neighbours of the dark block and stay fully white: columns
    // are repeated, not blended, so a vertical edge keeps its sharpness.
    EXPECT_EQ(out[(16 * 960 + 33) * 3], 255);
    EXPECT_EQ(out[(16 * 960 + 29) * 3], 255);
}

// The scaler by its definition, one output byte at a time: output row y covers source rows
// [y * 200 / height, (y + 1) * 200 / height) and a boundary line mixes its two rows by the
// share of the line each covers.
uint8_t scaledByDefinition(const std::vector<uint8_t>& rgb, int width, int height, int x, int y,
                           int c) {
    // Takes a width that is a multiple of 320 and a height of at least 200. Below that height an
    // output row could touch three source rows, and the two weights further down would no longer
    // cover it.
    const int factor = width / 320;
    const uint8_t* column = rgb.data() + size_t(x / factor) * 3 + size_t(c);
    // Positions are counted in units of 1/height of a source row, which keeps them whole: a source
    // row is `height` units tall and an output row 200. For height 720 and y = 3 the line runs
    // from unit 600 to 800, while source row 1 begins at unit 720.
    const long begin = long(y) * 200, end = long(y + 1) * 200;
    // One is taken off `end` because the range excludes it. For height 720 and y = 17 the line
    // ends at unit 3600, exactly where source row 5 begins; 3599 / 720 gives 4, so row 5 is
    // rightly left out.
    const long first = begin / height, last = std::min<long>((end - 1) / height, 199);
    // A line inside a single source row is a plain copy, with no weights and no rounding.
    if (first == last)
        return column[size_t(first) * 960];
    // The two weights are the units the line has in each source row, and they add up to 200. With
    // height 720 and y = 3 they are 720 - 600 = 120 and 800 - 720 = 80. White over black then
    // gives (255 * 120 + 100) / 200 = 153; the added 100 is half the divisor and rounds to the
    // nearest value.
    const long w1 = last * height - begin, w2 = end - last * height;
    return uint8_t((column[size_t(first) * 960] * w1 + column[size_t(last) * 960] * w2 + 100) /
                   200);
}

// Compares the real scaler byte for byte with the slow function above. Noise has no equal
// neighbours to hide behind, so a wrong row, column, component or weight shows up as a difference.
TEST(ScanOutTest, ScalerMatchesItsDefinitionOnNoise) {
    // The seed is fixed, so the same noise comes back on each run and a failure can be repeated.
    std::mt19937 random(20);
    std::vector<uint8_t> rgb(host::kFrameRgbBytes);
    for (uint8_t& b : rgb)
        b = uint8_t(random());
    // The heights stretch the 200 rows by 3.6, 1.2, 2.4 and 4.8, which gives different patterns of
    // pure and mixed lines, and the widths repeat a column 3, 1, 2 and 4 times.
    for (auto [width, height] : {std::pair{960, 720}, {320, 240}, {640, 480}, {1280, 960}}) {
        // Reused output buffers must not leak one picture into the next: fill with junk first.
        std::vector<uint8_t> out(size_t(width) * size_t(height) * 3, 0xA5);
        host::scaleTo43(rgb.data(), out.data(), width, height);
        // Differences are counted and checked once a size. The largest picture has 1280 x 960 x 3
        // = 3686400 bytes, and a check for each of them would be slow and bury the log when
        // something breaks.
        long wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    wrong += out[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] !=
                             scaledByDefinition(rgb, width, height, x, y, c);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << width << "x" << height;
    }
}

// A picture of 4 x 2 pixels shrunk by 2 becomes 2 x 1. The left box holds two black and two white
// pixels, whose mean 127.5 becomes 128; the right one holds reds of 100, 101, 100 and 101, whose
// mean 100.5 becomes 101. Halves are rounded up.
TEST(ScanOutTest, DownscaleAveragesBoxes) {
    std::vector<uint8_t> rgb = {0, 0, 0, 255, 255, 255, 100, 0, 0, 101, 0, 0,
                                0, 0, 0, 255, 255, 255, 100, 0, 0, 101, 0, 0};
    std::vector<uint8_t> out = host::downscaleRgb(rgb.data(), 4, 2, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{128, 128, 128, 101, 0, 0}));
}

// ---- Frame log ----

class FrameLogTest : public ShowTest {};

// Follows frames through the whole chain: the machine shows them, the recorder joins equal
// neighbours into runs, the writer stores a record for each run, and the reader brings them back.
// The picture is changed twice while in graphics mode, which should give three runs of 2, 3 and 1
// frames.
TEST_F(FrameLogTest, WriterRecordsRunsThatTheReaderGivesBack) {
    platform::Machine& m = platform::machine();
    host::FrameLogWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open("frames.log", &error)) << error;
    // Passing false tells the recorder not to keep the runs, so they exist just for the length of
    // the callback, which hands them to the writer. The writer has to be open before the first run
    // can arrive.
    host::FrameRecorder logRecorder([&](const FrameRun& run) { writer.write(run); }, false);
    watch(&logRecorder);

    // Each change is made in the middle of a frame, well clear of the next display start.
    auto midFrame = [](uint64_t n) { return platform::frameStartNs(n) + 1'000'000; };
    m.advanceTo(midFrame(10));  // text mode: no frames
    platform::biosSetMode(platform::kModeGraphics);
    // The mode was set in the middle of frame 10, so the first display start that can show the
    // graphics screen is that of frame 11, and `first` is 11.
    const uint64_t first = platform::frameNumberAt(m.now()) + 1;
    // Time passes the display starts of frames 11 and 12 and stops a millisecond into the latter.
    // A frame lasts about 14.3 ms, so the stop is far from the next start and the count cannot
    // depend on rounding.
    m.advanceTo(midFrame(first + 1));  // two frames of the cleared screen
    // The first and the last byte of the picture, so a copy that is one byte short at either end
    // is noticed.
    platform::vga().memory[0] = 7;
    platform::vga().memory[63999] = 9;
    m.advanceTo(midFrame(first + 4));  // three frames with two pixels
    // The index is written once and the three data writes then fill red, green and blue of colour
    // 7, as the VGA's DAC steps on by itself.
    platform::outp(platform::kPortDacWriteIndex, 7);
    for (int i = 0; i < 3; ++i)
        platform::outp(platform::kPortDacData, 0xFF);  // stored as 63
    m.advanceTo(midFrame(first + 5));                  // one frame with colour 7 white
    platform::biosSetMode(platform::kModeText);
    // Fifteen more display starts go by in text mode, and they must not add a run or lengthen the
    // last one.
    m.advanceTo(midFrame(first + 20));
    // Ends the recording and delivers a run that is still being counted. It has to come before the
    // writer is closed, or that run would have no file to go to.
    logRecorder.finish();
    EXPECT_TRUE(logRecorder.runs().empty());  // nothing kept in memory
    ASSERT_TRUE(writer.close(&error)) << error;
    EXPECT_EQ(writer.records(), 3u);

    std::vector<FrameRun> runs;
    ASSERT_TRUE(host::readFrameLog("frames.log", &runs, &error)) << error;
    ASSERT_EQ(runs.size(), 3u);
    const uint32_t counts[] = {2, 3, 1};
    // The runs follow each other without a gap, so each number is the previous one plus its count:
    // 11, then 13, then 16. The time stored with a run is the display start of its first frame.
    uint64_t number = first;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].number, number);
        EXPECT_EQ(runs[i].count, counts[i]);
        EXPECT_EQ(runs[i].timeNs, platform::frameStartNs(number));
        number += counts[i];
    }
    EXPECT_EQ(0, std::memcmp(runs[0].dac.data(), platform::biosDefaultPalette(), 768));
    EXPECT_EQ(runs[0].vram, std::vector<uint8_t>(64000, 0));
    EXPECT_EQ(runs[1].vram[0], 7);
    EXPECT_EQ(runs[1].vram[63999], 9);
    // Writing pixels alone leaves the palette as it was, and below, changing the palette alone
    // leaves the pixels: a change in either of the two is enough to begin a new run.
    EXPECT_EQ(runs[1].dac, runs[0].dac);
    EXPECT_EQ(runs[2].vram, runs[1].vram);
    // Colour 7 begins at byte 3 * 7 = 21. The 0xFF written to the port comes back as 63 because
    // the DAC keeps six bits.
    EXPECT_EQ(runs[2].dac[21], 63);
    EXPECT_EQ(runs[2].dac[22], 63);
    EXPECT_EQ(runs[2].dac[23], 63);

    // The fixture's own recorder saw the same runs.
    const std::vector<FrameRun>& kept = frames();
    // This recorder holds its runs in memory and never touches the file, so agreement shows that
    // writing and reading lost nothing.
    ASSERT_EQ(kept.size(), runs.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].number, runs[i].number);
        EXPECT_EQ(kept[i].count, runs[i].count);
        EXPECT_EQ(kept[i].vram, runs[i].vram);
        EXPECT_EQ(kept[i].dac, runs[i].dac);
    }
    // The file is exactly the magic and three records.
    EXPECT_EQ(fs::file_size("frames.log"), 8 + 3 * host::kFrameLogRecordBytes);
    EXPECT_EQ(bmtest::readText("frames.log").substr(0, 8), "BMFLOG01");
}

// A valid two-record log in memory.
std::vector<uint8_t> twoRecordLog() {
    // Builds the format by hand instead of using the writer, so an error shared by writer and
    // reader cannot go unseen. After the magic each record holds the time (8 bytes), the frame
    // number (4), the count (4), the palette (768) and the pixels (64000), with numbers stored low
    // byte first.
    std::vector<uint8_t> bytes(host::kFrameLogMagic, host::kFrameLogMagic + 8);
    // The first run covers frames 5, 6 and 7 and the second starts at 9. Frame 8 belongs to
    // neither: a gap between runs is valid, as frames shown in text mode leave one, and an overlap
    // is not.
    const uint32_t numbers[] = {5, 9}, counts[] = {3, 1};
    for (int r = 0; r < 2; ++r) {
        // The time has to be the exact display start of the numbered frame, since the reader
        // compares the two.
        uint64_t t = platform::frameStartNs(numbers[r]);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(t >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(numbers[r] >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(counts[r] >> (8 * i)));
        // The remainder keeps the values within 0 to 63, the range the reader accepts, and adding
        // r makes the two palettes differ.
        for (int i = 0; i < 768; ++i)
            bytes.push_back(uint8_t((i + r) % 64));
        // The cast wraps the pattern at 256, and r shifts it by one between the records.
        for (int i = 0; i < 64000; ++i)
            bytes.push_back(uint8_t(i * 7 + r));
    }
    return bytes;
}

// The last two values follow from the pattern of record 1: its palette begins with (0 + 1) % 64 =
// 1, and its second pixel is 1 * 7 + 1 = 8. Reading from a wrong offset or from record 0 would
// give other numbers.
TEST(FrameLogReaderTest, ParsesAValidLog) {
    std::vector<uint8_t> log = twoRecordLog();
    std::vector<FrameRun> runs;
    std::string error;
    ASSERT_TRUE(host::parseFrameLog(log.data(), log.size(), &runs, &error)) << error;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].number, 9u);
    EXPECT_EQ(runs[1].count, 1u);
    EXPECT_EQ(runs[1].dac[0], 1);
    EXPECT_EQ(runs[1].vram[1], 8);
}

// Each case damages a fresh valid log in one place and names the complaint expected. Offsets count
// from the 8 bytes of magic: 8 + 0 is the first time, 8 + 8 the number, 8 + 12 the count and 8 +
// 16 the palette.
TEST(FrameLogReaderTest, RejectsDamagedLogsWithAReason) {
    const size_t second = 8 + host::kFrameLogRecordBytes;
    const struct {
        const char* what;
        // Changes the log in place. In "count 0" clearing the low byte is enough because the count
        // of 3 has zeros above it.
        void (*damage)(std::vector<uint8_t>&);
        // Part of the message. In "overlap" frame 6 falls inside the run of 5 to 7, and its stored
        // time, still that of frame 9, is wrong as well: expecting "does not follow" therefore
        // also fixes that the order of runs is checked before the time.
        const char* reason;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "no BMFLOG01"},
        {"bad magic", [](std::vector<uint8_t>& b) { b[7] = '2'; }, "no BMFLOG01"},
        {"short record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, "truncated"},
        {"count 0", [](std::vector<uint8_t>& b) { b[8 + 12] = 0; }, "run of 0 frames"},
        {"time off", [](std::vector<uint8_t>& b) { b[8] ^= 1; }, "is not that of frame"},
        {"overlap", [](std::vector<uint8_t>& b) { b[8 + host::kFrameLogRecordBytes + 8] = 6; },
         "does not follow"},
        {"dac 64", [](std::vector<uint8_t>& b) { b[8 + 16 + 5] = 64; }, "above 63"},
    };
    (void)second;
    // The log is built anew for each case so that damage does not add up.
    for (const auto& c : cases) {
        std::vector<uint8_t> log = twoRecordLog();
        c.damage(log);
        std::vector<FrameRun> runs;
        std::string error;
        EXPECT_FALSE(host::parseFrameLog(log.data(), log.size(), &runs, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The file reader agrees, and reports a missing file.
    TempDir dir;
    std::vector<uint8_t> log = twoRecordLog();
    // With 100 bytes missing, the first record is still whole and the second is not. Records are
    // numbered from 0 in the message, hence "record 1".
    log.resize(log.size() - 100);
    dir.write("cut.log", log);
    std::vector<FrameRun> runs;
    std::string error;
    EXPECT_FALSE(host::readFrameLog("cut.log", &runs, &error));
    EXPECT_NE(error.find("record 1: truncated"), std::string::npos) << error;
    EXPECT_FALSE(host::readFrameLog("missing.log", &runs, &error));
    EXPECT_NE(error.find("missing.log"), std::string::npos);
}

// Feeds the parser logs that are cut at a random length and have up to four bytes flipped.
// Whatever comes out, it must return, give a reason when it refuses, and not invent records.
TEST(FrameLogReaderTest, SurvivesRandomBytes) {
    std::mt19937 random(1994);
    std::vector<uint8_t> valid = twoRecordLog();
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> bytes = valid;
        // The added 1 lets the length reach the full size as well as zero; the flipping loop below
        // has to stop for an empty log, where the remainder would divide by zero.
        bytes.resize(random() % (bytes.size() + 1));
        for (int k = 0; k < 4 && !bytes.empty(); ++k)
            bytes[random() % bytes.size()] ^= 0x5A;
        std::vector<FrameRun> runs;
        std::string error;
        bool ok = host::parseFrameLog(bytes.data(), bytes.size(), &runs, &error);
        // Some of these logs may still be valid, for instance when a flipped pixel is the sole
        // change, so neither answer is wrong in itself.
        if (!ok) {
            EXPECT_FALSE(error.empty());
        }
        // The bytes are at most those of two records, and the count has to stay within that even
        // when the log is refused halfway.
        EXPECT_LE(runs.size(), 2u);
    }
}

// ---- Trace ----

TEST_F(FrameLogTest, TraceFileHoldsTheMachineLinesOnePerLine) {
    host::TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.open("trace.jsonl", &error)) << error;
    watch(&trace);
    // Moves the clock to 1234 ns, so the first line of the trace carries a time that is easy to
    // recognise.
    platform::machine().advanceTo(1234);
    platform::biosSetMode(platform::kModeGraphics);
    platform::machine().partEvent("clockPart", true);
    // Sync events are emitted here directly, since no program is running that would reach a cue.
    platform::ShowEvent sync;
    sync.kind = platform::ShowEvent::Kind::Sync;
    sync.t = platform::machine().now();
    sync.value = 221;
    platform::machine().emit(sync);
    platform::machine().partEvent("clockPart", false);
    // Closing comes before reading back: until then lines may still wait in a buffer, and the
    // result of close is what tells whether they reached the file.
    ASSERT_TRUE(trace.close(&error)) << error;

    std::vector<std::string> written = lines(bmtest::readText("trace.jsonl"));
    // The fixture's recorder collected the same events in memory, so file and memory have to give
    // the same text in the same order.
    EXPECT_EQ(written, recorder.traceLines());
    ASSERT_EQ(written.size(), 4u);
    // The full line fixes the order of the fields and the spacing. Mode 19 is 0x13, the VGA's 320
    // x 200 mode with 256 colours.
    EXPECT_EQ(written[0], "{\"t\":1234,\"event\":\"mode\",\"mode\":19}");
    EXPECT_NE(written[1].find("\"name\":\"clockPart\",\"phase\":\"begin\""), std::string::npos);
    EXPECT_NE(written[2].find("\"event\":\"sync\",\"value\":221}"), std::string::npos);
    // The last line ends like the others, so a tool that reads line by line does not see a partial
    // one.
    EXPECT_EQ(bmtest::readText("trace.jsonl").back(), '\n');
}

// Two ways to fail: a path whose folder does not exist is refused by open, while a full disk is
// noticed later and has to come out of close.
TEST(TraceWriterTest, ReportsAFileThatCannotBeWritten) {
    host::TraceWriter trace;
    std::string error;
    EXPECT_FALSE(trace.open("/nonexistent-dir/trace.jsonl", &error));
    EXPECT_NE(error.find("/nonexistent-dir/trace.jsonl"), std::string::npos);
    // On Linux this device opens normally and fails writes as a full disk would. Systems without
    // it skip the second half.
    if (fs::exists("/dev/full")) {
        host::TraceWriter full;
        ASSERT_TRUE(full.open("/dev/full", &error));
        // A line this long does not fit an ordinary stream buffer, so the failure may already
        // happen in event, which reports nothing itself. The writer has to remember it until
        // close.
        const std::string name(100000, 'x');
        platform::ShowEvent e;
        e.name = name;
        full.event(e);
        EXPECT_FALSE(full.close(&error));
        EXPECT_NE(error.find("/dev/full"), std::string::npos);
    }
}

// ---- WAV ----

TEST(WavTest, HeaderDescribesFortyEightKilohertzStereoPcm) {
    // The 44 bytes of a plain PCM header: the RIFF chunk, the format chunk and the head of the
    // data chunk.
    uint8_t h[44];
    host::wavHeader(h, 4000);
    // Assembles numbers low byte first, as RIFF stores them, so the check does not depend on the
    // byte order of the computer it runs on.
    auto u32 = [&](int at) {
        return uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | h[at + 3] << 24);
    };
    auto u16 = [&](int at) { return uint32_t(h[at] | h[at + 1] << 8); };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 bytes of header and 4000
    // of sound.
    EXPECT_EQ(u32(4), 4036u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 48000u);
    // Bytes a second: 48000 frames of two 16-bit samples, so 48000 * 4 = 192000. The block size
    // checked next is those 4 bytes of one frame.
    EXPECT_EQ(u32(28), 192000u);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 36), 4), "data");
    EXPECT_EQ(u32(40), 4000u);
}

// The block form exists beside the one-sample form, and a recording must not depend on which of
// them was used. Values on a rounding boundary and the special values are where two
// implementations are likeliest to part.
TEST(WavTest, BlockConversionRoundsLikeTheSampleOne) {
    // Every value that lands halfway between two steps, their neighbours one float away, the
    // limits, and what lies beyond them: the block form must agree with the one-sample form.
    std::vector<float> in = {NAN, INFINITY, -INFINITY, 1.0f, -1.0f, 0.0f, -0.0f, 1e-30f};
    // The step of 7 is odd, so k alternates between even and odd. That matters for halves, where
    // rounding to even and rounding away from zero agree for one kind and differ for the other.
    for (int k = -32768; k <= 32768; k += 7) {
        // Scaled by 32767 this lies midway between the steps k and k + 1, as far as a float can
        // express it. The neighbours added next fall just to either side.
        const float half = (float(k) + 0.5f) / 32767.0f;
        in.insert(in.end(), {half, std::nextafter(half, 2.0f), std::nextafter(half, -2.0f),
                             float(k) / 32767.0f});
    }
    std::vector<int16_t> out(in.size());
    host::floatsToPcm16(in.data(), out.data(), in.size());
    // Counted instead of checked one by one, since the input has more than 37000 values.
    long wrong = 0;
    for (size_t i = 0; i < in.size(); ++i)
        wrong += out[i] != host::floatToPcm16(in[i]);
    EXPECT_EQ(wrong, 0);
    // Agreement alone could mean that both forms are wrong in the same way, so the special values
    // are also compared with fixed results.
    EXPECT_EQ(out[0], -32767);  // NaN
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], -32767);
}

TEST(WavTest, SamplesAreClampedAndSizesFixedUpAtClose) {
    // Samples are scaled by 32767: 0.5 gives 16383.5 and becomes 16384, -0.25 gives -8191.75 and
    // becomes -8192. Values beyond 1 are clamped, and the lower limit is -32767, so both
    // directions are equally loud.
    const struct {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},       {1.0f, 32767}, {-1.0f, -32767}, {2.5f, 32767},
                 {-7.0f, -32767}, {0.5f, 16384}, {-0.25f, -8192}, {NAN, -32767}};
    for (const auto& c : cases)
        EXPECT_EQ(host::floatToPcm16(c.in), c.out) << c.in;

    TempDir dir;
    host::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open("out.wav", &error)) << error;
    const float samples[] = {0.5f, -0.25f, 3.0f, -3.0f};
    // The count is in frames, not samples: the four floats are two stereo frames.
    wav.write(samples, 2);
    // With these three silent frames the file holds five, at 4 bytes each. That is the 20 passed
    // to wavHeader below.
    wav.writeSilence(3);
    ASSERT_TRUE(wav.close(&error)) << error;
    std::vector<uint8_t> bytes = bmtest::readFile("out.wav");
    ASSERT_EQ(bytes.size(), 44u + 5 * 4);
    uint8_t expected[44];
    host::wavHeader(expected, 20);
    // The sizes in the header are not known when the file is opened, so matching them here shows
    // that close went back and filled them in.
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected, 44));
    // Reads the sample with index i after the header; left and right alternate, so two neighbours
    // make one frame.
    auto sample = [&](int i) { return int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8); };
    EXPECT_EQ(sample(0), 16384);
    EXPECT_EQ(sample(1), -8192);
    EXPECT_EQ(sample(2), 32767);
    EXPECT_EQ(sample(3), -32767);
    // Samples 4 to 9 are the three silent frames with two channels each.
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(sample(i), 0);
}

class AudioFileTest : public ShowTest {};

// A run that ends before the music's first sample: the file holds the silence from its start
// up to the end all the same (the music comes after 2.3 s in the forged module).
TEST_F(AudioFileTest, ARunThatEndsBeforeTheMusicHoldsItsSilence) {
    const struct {
        // Where the sound begins, as --start would set it; time before it does not go into the
        // file.
        uint64_t startNs;
        uint64_t endNs;  // UINT64_MAX: no --end, the run ends (an interrupt) at `stopNs`
        // The time the machine stands at when the file is closed.
        uint64_t stopNs;
        // The length expected, (stopNs - startNs) * 48000 / 1'000'000'000 rounded down. From 1 s
        // to 2.3 s that is 1.3 * 48000 = 62400, and a single nanosecond gives 0.
        uint64_t frames;
    } cases[] = {
        {0, 2'000'000'000, 2'000'000'000, 96000},
        {0, 500'000'000, 500'000'000, 24000},
        {1'000'000'000, 2'300'000'000, 2'300'000'000, 62400},
        {0, UINT64_MAX, 1'000'000'000, 48000},
        {0, 1, 1, 0},  // less than a frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.startNs) + " .. " + std::to_string(c.stopNs));
        // Sets the machine up anew, because the times of each case count from the start of a run.
        useProfile("486");
        host::AudioFileWriter wav;
        std::string error;
        ASSERT_TRUE(wav.open("a.wav", &error)) << error;
        platform::machine().advanceTo(c.startNs);
        // Told once the clock has reached the start, in the order a real run with --start goes
        // through.
        wav.startAt(c.startNs);
        // Left out where no end was given; the writer then has to take the length from the
        // machine's clock at close.
        if (c.endNs != UINT64_MAX)
            wav.stopAt(c.endNs);
        platform::machine().advanceTo(c.stopNs);
        ASSERT_TRUE(wav.close(&error)) << error;
        const std::vector<uint8_t> bytes = bmtest::readFile("a.wav");
        // No music was handed over, so these bytes can come from close alone: it has to add the
        // silence before it fills in the sizes.
        ASSERT_EQ(bytes.size(), host::kWavHeaderBytes + c.frames * 4);
        uint8_t header[host::kWavHeaderBytes];
        host::wavHeader(header, uint32_t(c.frames * 4));
        EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
        EXPECT_TRUE(std::all_of(bytes.begin() + host::kWavHeaderBytes, bytes.end(),
                                [](uint8_t b) { return b == 0; }));
    }
    // Once the music has begun, the file is what it handed out: silence up to it, then it.
    useProfile("486");
    host::AudioFileWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open("a.wav", &error)) << error;
    wav.startAt(0);
    wav.stopAt(2'000'000'000);
    // Ten milliseconds of stereo at 48 kHz: 480 frames, twice as many floats.
    const std::vector<float> music(2 * 480, 0.5f);
    platform::machine().advanceTo(1'000'000'000);
    // The block starts a second in, so 48000 frames of silence have to go before it.
    wav.audio(1'000'000'000, music.data(), 480);
    platform::machine().advanceTo(1'010'000'000);
    ASSERT_TRUE(wav.close(&error)) << error;
    // The end was set to 2 s but the run stopped at 1.01 s, right after the block. The file ends
    // with the music and is not padded up to the end that was asked for.
    EXPECT_EQ(wav.framesWritten(), 48000u + 480u);
}

// place takes the start and length of a chunk and returns how many silent frames have to be
// written before it, while it moves its own count forward by both. The sum of all that was placed
// is the position in the file.
TEST(AudioTimelineTest, ChunksFollowEachOtherAndPausesBecomeSilence) {
    host::AudioTimeline timeline;
    // 480 frames (10 ms) from 0.99 s: the music starts there.
    EXPECT_EQ(timeline.place(990'000'000, 480), 0u);
    // Without the constructor's flag the first chunk defines time zero of the file, which is why
    // it needed no silence.
    EXPECT_EQ(timeline.startNs(), 990'000'000u);
    // A chunk starting a little late (its time is rounded to the nanosecond) follows without a
    // gap.
    EXPECT_EQ(timeline.place(1'000'400'000, 480), 0u);
    EXPECT_EQ(timeline.frames(), 960u);
    // A second of nothing, then 480 frames from 2.02 s: silence from 1.01 s up to 2.02 s.
    EXPECT_EQ(timeline.place(2'020'000'000, 480), 48000u + 480u);
    // Time is derived from the frame count: 960 + 48480 + 480 = 49920 frames are 1.04 s, and from
    // the start at 0.99 s that leads to 2.03 s.
    EXPECT_EQ(timeline.timeOfFrame(timeline.frames()), 2'030'000'000u);
    // Blocks that follow each other, with their start times rounded down, add no silence.
    EXPECT_EQ(timeline.place(2'030'000'000, 1024), 0u);
    // 1024 frames last 21333333.3 ns, which the integer division cuts to 21333333, so the block
    // seems to start a third of a nanosecond early. That must neither add silence nor upset the
    // unsigned arithmetic.
    EXPECT_EQ(timeline.place(2'030'000'000 + 1024ull * 1'000'000'000 / 48000, 1024), 0u);
    // Silence of 48480 frames, three chunks of 480 and two of 1024, 51968 in all.
    EXPECT_EQ(timeline.frames(), 48000u + 480u + 1440u + 2048u);
}

TEST(AudioTimelineTest, FromProgramStartTheMusicBeginsAfterSilence) {
    // The flag pins time zero to the start of the program, so the first chunk is treated like one
    // after a pause.
    host::AudioTimeline timeline(true);
    // 0.49 s are 23520 frames, which is 24000 - 480. The chunk then ends exactly at 0.5 s, and the
    // next one follows without a gap.
    EXPECT_EQ(timeline.place(490'000'000, 480), 24000u - 480u);
    EXPECT_EQ(timeline.startNs(), 0u);
    EXPECT_EQ(timeline.place(500'000'000, 480), 0u);
    EXPECT_EQ(timeline.frames(), 24480u);
}

// ---- Video recording ----

TEST(VideoRecorderTest, FormatFollowsTheExtension) {
    const struct {
        const char* path;
        // The container's name as ffmpeg knows it, which can differ from the extension: .mkv is
        // "matroska".
        const char* muxer;  // nullptr: refused
        const char* videoCodec;
        const char* audioCodec;
    } cases[] = {
        {"show.mp4", "mp4", "libx264", "aac"},       {"dir.webm/Show.MP4", "mp4", "libx264", "aac"},
        {"show.mkv", "matroska", "libx264", "flac"}, {"show.webm", "webm", "libvpx-vp9", "libopus"},
        {"show.avi", nullptr, nullptr, nullptr},     {"show.mp4.txt", nullptr, nullptr, nullptr},
        {"mp4", nullptr, nullptr, nullptr},          {"", nullptr, nullptr, nullptr},
    };
    // The extension is taken from the file name and compared without regard to case. A dot in a
    // folder name does not count, as "dir.webm/Show.MP4" shows, and a bare "mp4" has no extension.
    for (const auto& c : cases) {
        host::VideoFormat format;
        bool ok = host::videoFormatFor(c.path, &format);
        EXPECT_EQ(ok, c.muxer != nullptr) << c.path;
        // Rows that expect a refusal have no names to compare, and a refused format would have
        // nothing to read.
        if (!ok || !c.muxer)
            continue;
        EXPECT_EQ(format.muxer, c.muxer);
        // The codec fields are lists of ffmpeg arguments with the codec's name in second place.
        // Using at() makes a list that is too short fail the test instead of reading past its end.
        EXPECT_EQ(format.videoCodec.at(1), c.videoCodec);
        EXPECT_EQ(format.audioCodec.at(1), c.audioCodec);
    }
}

// Checks the arguments that ffmpeg is started with, without starting it. Pictures come in on
// standard input and sound on the descriptor passed as the last parameter.
TEST(VideoRecorderTest, OneFfmpegTakesFramesAndSoundThroughPipes) {
    host::VideoFormat format;
    ASSERT_TRUE(host::videoFormatFor("x.mp4", &format));
    // A name that begins with a dash and is full of characters a shell would act on. It has to
    // arrive as one unchanged argument.
    const std::string odd = "-y; rm -rf $HOME `x` 'q'.mp4";
    std::vector<std::string> encode = host::encodeCommand(format, odd, 3);
    EXPECT_EQ(encode.front(), "ffmpeg");
    // The "file:" prefix keeps ffmpeg from taking a leading dash for an option, or a colon in the
    // name for a protocol.
    EXPECT_EQ(encode.back(), "file:" + odd);
    // Looks for an option directly followed by its value, at any place in the list. Options such
    // as -i and -f occur more than once, so finding the first one would not do.
    auto has = [](const std::vector<std::string>& args, const std::string& a,
                  const std::string& b) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == a && args[i + 1] == b)
                return true;
        }
        return false;
    };
    // 960 x 720 raw RGB at the VGA's rate from standard input, 48 kHz stereo s16le from fd 3.
    EXPECT_TRUE(has(encode, "-pix_fmt", "rgb24"));
    EXPECT_TRUE(has(encode, "-s", "960x720"));
    // The rate is given as a fraction, the VGA's 25.175 MHz pixel clock over the 800 x 449 clocks
    // of a frame, about 70.086 Hz. A rounded decimal would let picture and sound drift apart.
    EXPECT_TRUE(has(encode, "-framerate", "25175000/359200"));
    EXPECT_TRUE(has(encode, "-i", "pipe:0"));
    EXPECT_TRUE(has(encode, "-f", "s16le"));
    EXPECT_TRUE(has(encode, "-ar", "48000"));
    EXPECT_TRUE(has(encode, "-i", "pipe:3"));
    EXPECT_TRUE(has(encode, "-c:v", "libx264"));
    EXPECT_TRUE(has(encode, "-c:a", "aac"));
    EXPECT_TRUE(has(encode, "-f", "mp4"));
    // Nothing but the output is a file.
    for (const std::string& a : encode) {
        if (a != encode.back()) {
            EXPECT_EQ(a.rfind("file:", 0), std::string::npos) << a;
        }
    }
}

// A size given is scaled sharply by ffmpeg from the frame itself: whole factors by nearest
// neighbour, then linearly to the size only when it is not that multiple; lossless is FFV1 in
// RGB with FLAC; 4:4:4 changes the lossy codec's pixel format; --fps is ffmpeg's input rate.
TEST(VideoRecorderTest, TheRecordingsFormsAreFfmpegsOwnOptions) {
    // Returns the value of the first occurrence and an empty text when the option is missing,
    // which is what rows without a filter compare against.
    auto after = [](const std::vector<std::string>& args, const std::string& a) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == a)
                return args[i + 1];
        }
        return std::string();
    };
    const struct {
        const char* path;
        // Filled by position: width, height, lossless, 4:4:4 chroma, the rate's numerator and
        // denominator, then three texts left empty here. Reordering the fields of the type would
        // silently change what these rows mean.
        host::RecordOptions options;
        const char* size;    // of the raw frames on the pipe
        const char* filter;  // "" for none
        const char* pixels;
        // Expected as numerator and denominator; a 0 in the options leads to the VGA's own
        // fraction.
        const char* rate;
        const char* videoCodec;
        const char* audioCodec;
    } cases[] = {
        {"a.mp4", {}, "960x720", "", "yuv420p", "25175000/359200", "libx264", "aac"},
        {"a.mkv",
         {1600, 1200, true, false, 0, 1, "", "", ""},
         "320x200",
         "scale=1600:1200:flags=neighbor",
         "bgr0",
         "25175000/359200",
         "ffv1",
         "flac"},
        {"a.mp4",
         {3200, 2400, false, true, 60, 1, "", "", ""},
         "320x200",
         "scale=3200:2400:flags=neighbor",
         "yuv444p",
         "60/1",
         "libx264",
         "aac"},
        {"a.webm",
         {1920, 1080, false, true, 2997, 50, "", "", ""},
         "320x200",
         "scale=1920:1000:flags=neighbor,scale=1920:1080:flags=bilinear",
         "yuv444p",
         "2997/50",
         "libvpx-vp9",
         "libopus"},
        {"a.mp4",
         {960, 720, false, false, 0, 1, "", "", ""},
         "320x200",
         "scale=960:600:flags=neighbor,scale=960:720:flags=bilinear",
         "yuv420p",
         "25175000/359200",
         "libx264",
         "aac"},
    };
    // The nearest-neighbour step uses the largest whole factors that fit. For 1920 x 1080 these
    // are 6 and 5, giving 1920 x 1000, and a linear step makes up the last 80 rows. 1600 x 1200 is
    // exactly 5 and 6 times the frame, so one step is enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.filter);
        host::VideoFormat format;
        ASSERT_TRUE(host::videoFormatFor(c.path, &format));
        std::string error;
        // Changes the format in place, so it has to run after the extension has chosen the
        // defaults and before the command is built.
        ASSERT_TRUE(host::applyRecordOptions(c.options, &format, &error)) << error;
        const std::vector<std::string> args = host::encodeCommand(format, "out", 3);
        // Without a size the frames arrive already scaled to 960 x 720. Asking for that same size
        // by option sends the plain 320 x 200 frames instead and leaves the scaling to ffmpeg, as
        // the last row shows.
        EXPECT_EQ(after(args, "-s"), c.size);
        EXPECT_EQ(after(args, "-vf"), c.filter);
        EXPECT_EQ(after(args, "-framerate"), c.rate);
        EXPECT_EQ(after(args, "-c:v"), c.videoCodec);
        EXPECT_EQ(after(args, "-c:a"), c.audioCodec);
        // The last -pix_fmt is the encoder's (the first, rgb24, the pipe's).
        std::string pixels;
        // No early exit: the loop overwrites the value, so the last occurrence is what remains.
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-pix_fmt")
                pixels = args[i + 1];
        }
        EXPECT_EQ(pixels, c.pixels);
    }
    host::VideoFormat webm;
    ASSERT_TRUE(host::videoFormatFor("a.webm", &webm));
    std::string error;
    // The rule is checked here as well as on the command line, in the same words, so a caller that
    // fills in the options itself cannot get around it.
    EXPECT_FALSE(host::applyRecordOptions({0, 0, true, false, 0, 1, "", "", ""}, &webm, &error));
    EXPECT_EQ(error, "--lossless records into a .mkv file");
}

// Output frame k at N fps shows machine frame floor(k x 25175000 / (359200 N)): summed over
// the machine frames, the counts give every output frame once, in order, without drift.
TEST(VideoRecorderTest, EachOutputFrameShowsTheMachineFrameOnScreenAtItsTime) {
    // Rates below, above and equal to the machine's: at 30 fps many machine frames are not shown,
    // at 120 fps many are shown twice, and at the VGA's own fraction each is shown once.
    const struct {
        uint64_t num, den;
    } rates[] = {{60, 1}, {2997, 50}, {30, 1}, {120, 1}, {25175000, 359200}};
    for (const auto& r : rates) {
        SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den));
        uint64_t k = 0;
        // The number of frames is close to what the check below can bear. In the last row k *
        // 25175000 * 359200 reaches about 1.809e19, while 2^64 is about 1.845e19, so beyond
        // roughly 2.04 million frames the product would wrap.
        for (uint64_t n = 0; n < 2'000'000; ++n) {
            // How many output frames show machine frame n, which may be 0. k runs on over all
            // machine frames, so a frame left out or given twice would shift every later
            // comparison.
            const uint64_t times = host::outputFramesOf(n, r.num, r.den);
            for (uint64_t i = 0; i < times; ++i, ++k) {
                // The machine frame on screen at k / N s, its period being 359200 / 25175000 s.
                const uint64_t onScreen = k * 25175000ull * r.den / (359200ull * r.num);
                ASSERT_EQ(onScreen, n) << "output frame " << k;
            }
        }
        // Two million machine frames last 28536.3 s: k is that time at N fps, to a frame.
        const double seconds = 2'000'000.0 * 359200.0 / 25175000.0;
        // For 60 fps that is 28536.3 * 60, about 1712180 frames. An error that grew with time
        // would show up in this total.
        EXPECT_NEAR(double(k), seconds * double(r.num) / double(r.den), 1.0);
    }
    EXPECT_EQ(host::outputFramesOf(12345, 0, 1), 1u);  // the VGA's own rate: each once
}

TEST(VideoRecorderTest, FindsProgramsOnThePath) {
    // getenv returns a pointer into the environment, which the setenv calls below may invalidate.
    // The text is therefore copied into a string before the first change.
    const char* saved = std::getenv("PATH");
    std::string path = saved ? saved : "";
    // The folder that does not exist stands first, so the search has to go on past it instead of
    // giving up.
    setenv("PATH", "/nonexistent:/bin:/usr/bin", 1);
    std::string sh = host::findProgram("sh");
    std::string missing = host::findProgram("no-such-program-here");
    setenv("PATH", "/nonexistent", 1);
    std::string none = host::findProgram("sh");
    // The old value is put back before the checks, so that a failure does not leave the tests that
    // follow with a useless PATH.
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(sh == "/bin/sh" || sh == "/usr/bin/sh") << sh;
    EXPECT_EQ(missing, "");
    EXPECT_EQ(none, "");
}

// A relative folder of PATH (the empty one, ".", "bin") names a folder of wherever the program
// happens to be: it is passed over, and what is found is an absolute path.
TEST(VideoRecorderTest, OnlyAbsoluteFoldersOfThePathCount) {
    TempDir dir;  // the current folder
    // Two programs of the same name, one in the current folder and one in its bin folder, so that
    // a search through a relative entry would find something.
    fs::create_directory(dir.path() + "/bin");
    for (const char* name : {"tool", "bin/tool"}) {
        dir.write(name, std::string("#!/bin/sh\n"));
        // Made executable, as a file that cannot be run would be passed over for that reason and
        // the cases would prove nothing.
        fs::permissions(dir.path() + "/" + name, fs::perms::owner_all);
    }
    const char* saved = std::getenv("PATH");
    const std::string path = saved ? saved : "";
    // The PATH to try. Empty entries appear at the start, at the end and doubled, since by the
    // usual rule each of them stands for the current folder.
    const struct {
        std::string path;
        std::string found;
    } cases[] = {
        {":/nonexistent", ""},
        {"/nonexistent:", ""},
        {".", ""},
        {"bin:./bin", ""},
        {"::" + dir.path() + "/bin", dir.path() + "/bin/tool"},
        {dir.path() + ":/bin", dir.path() + "/tool"},
    };
    // In the last two rows an absolute folder holds the program, so the search must skip the
    // relative entries and still go on to the good one.
    for (const auto& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(host::findProgram("tool"), c.found) << "PATH=" << c.path;
    }
    setenv("PATH", path.c_str(), 1);
}

// ---- The window's scaling ----

TEST(WindowScalingTest, TheUpscaledTextureIsTheSmallestWholeMultipleCoveringThePicture) {
    const struct {
        int w, h;
        // Factors for columns and rows, chosen independently. 1440 / 320 = 4.5 goes up to 5 and
        // 1080 / 200 = 5.4 up to 6; then both are held within 1 to 8, so 8000 / 320 = 25 becomes
        // 8.
        int kx, ky;
    } cases[] = {
        {960, 720, 3, 4},                     // 960 x 800, not 1280 x 800
        {320, 240, 1, 2},                     // the smallest window
        {1280, 960, 4, 5},                    // exactly four columns, rows need a fifth
        {1440, 1080, 5, 6},                   // full HD, letterboxed
        {321, 241, 2, 2},   {100, 75, 1, 1},  // never below the frame
        {8000, 6000, 8, 8},                   // nor above the largest factor
    };
    // Rounding up makes the texture at least as large as the picture wherever the limit of 8
    // allows it, so the final step to the window shrinks instead of blurring by enlargement.
    for (const auto& c : cases) {
        host::UpscaleFactors k = host::upscaleFactors(c.w, c.h);
        EXPECT_EQ(k.x, c.kx) << c.w << " x " << c.h;
        EXPECT_EQ(k.y, c.ky) << c.w << " x " << c.h;
    }
}

// ---- Snapshots ----

class SnapshotTest : public ShowTest {};

// Runs the writer over two parts without the real show: each begin and end announced to the
// machine should give one picture of the screen as it is at that moment.
TEST_F(SnapshotTest, EveryPartBeginAndEndIsAPictureOnTheContactSheet) {
    // What an earlier run listed is replaced; other files stay.
    fs::create_directories("shots/nested");
    std::ofstream("shots/nested/07-nPart-frame9894.png") << "old";
    std::ofstream("shots/nested/contact-sheet.png") << "old";
    std::ofstream("shots/nested/notes.txt") << "mine";
    // A list begins with a fixed heading and then has one file name a line. It is what entitles
    // the new run to remove the old picture and the old sheet; notes.txt is not on it.
    std::ofstream("shots/nested/.bmdemo-snapshots")
        << "bmdemo snapshots\n07-nPart-frame9894.png\ncontact-sheet.png\n";
    host::SnapshotWriter snapshots;
    std::string error;
    ASSERT_TRUE(snapshots.open("shots/nested", &error)) << error;
    watch(&snapshots);
    platform::biosSetMode(platform::kModeGraphics);
    platform::vga().memory[0] = 4;  // BIOS colour 4 is red (42, 0, 0)
    // Moves the clock to a time that is easy to read back, as the caption below gives it in
    // seconds with three decimals.
    platform::machine().advanceTo(1'500'000'000);
    platform::machine().partEvent("clockPart", true);
    // Changed between begin and end without letting time pass, so the two pictures differ only if
    // each was taken from memory when its event came.
    platform::vga().memory[0] = 15;  // white
    platform::machine().partEvent("clockPart", false);
    platform::machine().partEvent("warpPart", true);
    platform::machine().partEvent("warpPart", false);
    // The contact sheet needs all the pictures, so it is complete after close and not before.
    ASSERT_TRUE(snapshots.close(&error)) << error;

    // In show order by name, and nothing else but the user's file.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator("shots/nested"))
        files.push_back(entry.path().filename().string());
    // Directories are listed in no particular order. The names start with a running number of
    // three digits, so sorting them as text gives the order of the show.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{
                         ".bmdemo-snapshots", "000-00-clockPart-begin.png",
                         "001-00-clockPart-end.png", "002-01-warpPart-begin.png",
                         "003-01-warpPart-end.png", "contact-sheet.png", "notes.txt"}));
    EXPECT_EQ(bmtest::readText("shots/nested/notes.txt"), "mine");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(bmtest::readPng("shots/nested/000-00-clockPart-begin.png", &rgb, &w, &h));
    // The 320 x 200 frame is stored at twice its width and 2.4 times its height, which is the
    // shape it had on a monitor.
    EXPECT_EQ(w, 640);  // 4:3
    EXPECT_EQ(h, 480);
    // Colour 4 starts at byte 3 * 4 = 12 of the palette, so 12 is its red and 13 its green
    // component.
    EXPECT_EQ(rgb[0], host::dacTo8Bit(platform::biosDefaultPalette()[12]));
    EXPECT_EQ(rgb[1], host::dacTo8Bit(platform::biosDefaultPalette()[13]));
    ASSERT_TRUE(bmtest::readPng("shots/nested/001-00-clockPart-end.png", &rgb, &w, &h));
    EXPECT_EQ(rgb[0], 255);

    ASSERT_EQ(snapshots.shots().size(), 4u);
    // The caption counts parts from 1 and uses a readable name, while the file name counts from 0
    // and uses the part's name in the program.
    EXPECT_EQ(snapshots.shots()[0].caption1, "#1 Clock");  // the part as people know it
    EXPECT_EQ(snapshots.shots()[0].caption2, "begin 1.500 s");
    EXPECT_EQ(snapshots.shots()[3].caption2.substr(0, 4), "end ");
    ASSERT_TRUE(bmtest::readPng("shots/nested/contact-sheet.png", &rgb, &w, &h));
    // Four pictures stand side by side, so the sheet is at least four thumbnails wide and one
    // tall; the rest depends on margins and captions.
    EXPECT_GE(w, 4 * host::SnapshotWriter::kThumbWidth);
    EXPECT_GE(h, host::SnapshotWriter::kThumbHeight);
}

TEST_F(SnapshotTest, APictureThatCannotBeWrittenIsTheErrorAtClose) {
    // A folder in the place of the second and the fourth picture: the second one is reported
    // (the first in show order), and the contact sheet still has all four.
    fs::create_directories("shots/001-00-clockPart-end.png");
    // A folder with the picture's name makes creating the file fail, whatever rights the user
    // running the test has.
    fs::create_directories("shots/003-01-warpPart-end.png");
    host::SnapshotWriter snapshots;
    std::string error;
    ASSERT_TRUE(snapshots.open("shots", &error)) << error;
    watch(&snapshots);
    platform::biosSetMode(platform::kModeGraphics);
    // Two events for each part give four pictures, numbered 000 to 003.
    for (const char* part : {"clockPart", "warpPart"}) {
        platform::machine().partEvent(part, true);
        platform::machine().partEvent(part, false);
    }
    // A failed picture does not stop the show. The writer carries on, keeps the first error and
    // hands it out here.
    EXPECT_FALSE(snapshots.close(&error));
    EXPECT_NE(error.find("001-00-clockPart-end.png"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_regular_file("shots/000-00-clockPart-begin.png"));
    ASSERT_EQ(snapshots.shots().size(), 4u);
    // The thumbnail comes from the frame and not from the stored file, so a picture that could not
    // be written has one of full size too.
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
    // Several of these look much like a snapshot's name, with digits and a dash in front. Choosing
    // files to delete by a pattern would take them along.
    const std::vector<std::string> mine = {"2024-holiday.png", "7-family.png",
                                           "20231224-christmas-eve.png", "notes.txt"};
    for (const std::string& name : mine)
        std::ofstream("shots/" + name) << "mine: " << name;
    // The target is relative to the folder of the link, so it leads to the user's own picture in
    // shots.
    fs::create_symlink("7-family.png", "shots/5-link.png");
    std::ofstream("outside.png") << "mine";
    // Makes one whole snapshot run with the given number of parts and says whether both open and
    // close succeeded. The error text tells the caller which of the two it was.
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
        // The writer is a local variable and ends with this call, so the machine must not be left
        // holding its address.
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
    // Contents are compared as well as names, because a file that was overwritten would still be
    // there.
    auto userFilesKept = [&] {
        for (const std::string& name : mine)
            EXPECT_EQ(bmtest::readText("shots/" + name), "mine: " + name) << name;
        EXPECT_TRUE(fs::is_symlink("shots/5-link.png"));
        EXPECT_EQ(bmtest::readText("outside.png"), "mine");
    };
    const std::vector<std::string> theirs = {"2024-holiday.png", "20231224-christmas-eve.png",
                                             "5-link.png", "7-family.png", "notes.txt"};
    // Gives the full listing expected: the run's own files, the user's files and the list itself,
    // sorted like the output of files().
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
    // Compared as a set, so the order of the names in the list is left open.
    EXPECT_EQ(std::set<std::string>(listed.begin() + 1, listed.end()),
              (std::set<std::string>{"000-00-clockPart-begin.png", "001-00-clockPart-end.png",
                                     "002-01-warpPart-begin.png", "003-01-warpPart-end.png",
                                     "contact-sheet.png"}));

    // A shorter second run: the first one's pictures go, all of them, and only they. Names
    // slipped into the list that are no snapshot's, or lead out of the folder, are not removed.
    std::ofstream("shots/.bmdemo-snapshots", std::ios::app)
        << "notes.txt\n../outside.png\n5-link.png\n";
    // One part makes pictures 000 and 001 anew. Those numbered 002 and 003 are on the list of the
    // first run and have to go, or the folder would show a mixture of two runs.
    ASSERT_TRUE(run(1, &error)) << error;
    EXPECT_EQ(files(), with({"000-00-clockPart-begin.png", "001-00-clockPart-end.png",
                             "contact-sheet.png"}));
    userFilesKept();

    // Files no list names where a picture and the contact sheet go: reported, never written
    // over (the sheet at once, the picture at close).
    std::ofstream("shots/.bmdemo-snapshots") << "bmdemo snapshots\n";
    // The bytes are kept to show later that the picture in the way was left exactly as it was.
    const std::vector<uint8_t> picture = bmtest::readFile("shots/000-00-clockPart-begin.png");
    // The list now has just its heading, so the sheet and pictures that are still there count as
    // somebody else's.
    EXPECT_FALSE(run(1, &error));
    EXPECT_NE(error.find("shots/contact-sheet.png was not made by a snapshot run"),
              std::string::npos)
        << error;
    // With the sheet gone, open succeeds and the next run gets as far as the picture.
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
    // A link that leads to itself cannot be resolved, so both the folder and anything below it
    // fail with the system's own words.
    fs::create_directory_symlink("loop", "loop");
    fs::create_directories("strange-list");
    // The file has the right name but not the heading, so its second line must not be read as
    // permission to delete that picture.
    std::ofstream("strange-list/.bmdemo-snapshots") << "my own notes\n000-pic.png\n";
    std::ofstream("strange-list/000-pic.png") << "mine";
    fs::create_directories("list-folder/.bmdemo-snapshots");
    fs::create_directories("their-sheet");
    std::ofstream("their-sheet/contact-sheet.png") << "mine";
    fs::create_directories("linked-list");
    // This link leads to a file that exists and can be read. It is refused for being a link.
    fs::create_symlink("../strange-list/.bmdemo-snapshots", "linked-list/.bmdemo-snapshots");
    const struct {
        // The long name in the third row has 300 characters, more than the 255 that common file
        // systems allow for one name.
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
        // The filesystem library throws when a call is made without an error code. Catching it
        // here turns that into a failure with the folder named, and the remaining rows still run.
        try {
            host::SnapshotWriter snapshots;
            EXPECT_FALSE(snapshots.open(c.folder, &error));
            // Closing a writer that did not open has nothing to do and succeeds. It gets the same
            // string, so it also must not wipe the reason that open left there, which is checked
            // next.
            EXPECT_TRUE(snapshots.close(&error)) << "nothing to finish";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw " << e.what();
        }
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_EQ(bmtest::readText("strange-list/000-pic.png"), "mine");
    EXPECT_EQ(bmtest::readText("their-sheet/contact-sheet.png"), "mine");
    // A refused folder does not get a list either; one left behind could make the next run treat
    // the folder as its own.
    EXPECT_FALSE(fs::exists("their-sheet/.bmdemo-snapshots"));
}

TEST(SnapshotWriterTest, ReportsADirectoryThatCannotBeMade) {
    TempDir dir;
    // An ordinary file where a folder is needed as the parent, so the snapshot folder cannot be
    // created below it.
    dir.write("file", std::string("x"));
    host::SnapshotWriter snapshots;
    std::string error;
    EXPECT_FALSE(snapshots.open("file/shots", &error));
    EXPECT_NE(error.find("file/shots"), std::string::npos);
}

TEST(CaptionFontTest, DrawsGlyphsInsideTheImageOnly) {
    // The buffer is exactly as large as the image. The text starts two pixels left of it and is
    // too wide and too low for it, so drawing has to leave out whatever falls outside.
    std::vector<uint8_t> image(20 * 10 * 3, 0);
    const uint8_t white[3] = {255, 255, 255};
    host::drawCaption(image.data(), 20, 10, -2, 5, "Hi?~", white);  // clipped at every edge
    int lit = 0;
    for (uint8_t v : image)
        lit += v == 255;
    EXPECT_GT(lit, 0);
    // A glyph is five columns wide with one empty column between neighbours: 4 * 5 + 3 = 23.
    EXPECT_EQ(host::captionWidth("Hi?~"), 23);
    // 'H' at x = -2: its right column (x = 2) is lit in row 5.
    EXPECT_EQ(image[(5 * 20 + 2) * 3], 255);
}

// ---- Ctrl+C ----

TEST_F(FrameLogTest, InterruptEndsTheShowAtTheNextFrame) {
    host::InterruptSink interrupt;
    watch(&interrupt);
    platform::machine().advanceTo(1000);
    // This just notes the wish to stop, as Ctrl+C would, together with the status the program
    // should end with.
    host::requestInterrupt(130);
    int status = -1;
    try {
        platform::machine().advanceTo(2000);  // no frame begins: the show goes on
        // Reached only when the first advance returns. If nothing stopped the second one, the
        // status would stay 0 and the check for 130 would fail.
        status = 0;
        platform::machine().advanceTo(platform::frameStartNs(1) + 1);
    } catch (const platform::ProgramExit& exit) {
        status = exit.status;
    }
    // The request belongs to the whole process, so it is taken back before the checks; otherwise
    // it would end the next test that watches for it.
    host::requestInterrupt(0);
    EXPECT_EQ(status, 130);
    // The clock stands at the display start itself and not at the target one nanosecond later: the
    // show was left from inside the advance.
    EXPECT_EQ(platform::machine().now(), platform::frameStartNs(1));
}

// ---- The program ----

TEST(ProgramTest, VersionHelpAndBadOptions) {
    bmtest::ProcessResult r = bmtest::runBmdemo({"--version"});
    EXPECT_EQ(r.status, 0);
    // The text is compared whole, so nothing else may go to standard output.
    EXPECT_EQ(r.out, std::string("bmdemo ") + host::programVersion() + "\n");
    EXPECT_NE(std::string(host::programVersion()), "");
    r = bmtest::runBmdemo({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 looks at the very beginning, which makes it a test for "starts with".
    EXPECT_EQ(r.out.rfind("usage: bmdemo [--data DIR]", 0), 0u);
    r = bmtest::runBmdemo({"--headless", "--scale", "99"});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> err = lines(r.err);
    // A mistake on the command line gives two lines, the reason and the usage, on standard error,
    // and leaves standard output empty for scripts.
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "bmdemo: --scale needs a whole number from 1 to 16, not '99'");
    EXPECT_EQ(err[1].rfind("usage: bmdemo ", 0), 0u);
    EXPECT_TRUE(r.out.empty());
}

TEST(ProgramTest, HostFailuresAreStatusTwoWithOneLine) {
    TempDir dir;
    // Each row names one file or folder that cannot be used, and the message has to contain its
    // path as the user typed it.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--headless", "--data", "no-such-dir"}, "cannot use the data directory 'no-such-dir'"},
        {{"--headless", "--frame-log", "no-such-dir/f.log"}, "no-such-dir/f.log"},
        {{"--headless", "--trace", "no-such-dir/t"}, "no-such-dir/t"},
        {{"--headless", "--frame-digest", "no-such-dir/d"}, "no-such-dir/d"},
        {{"--headless", "--audio", "no-such-dir/a.wav"}, "no-such-dir/a.wav"},
    };
    for (const auto& c : cases) {
        // "25" are the two keys that answer the set-up, supplied on standard input in case the
        // program gets that far.
        bmtest::ProcessResult r = bmtest::runBmdemo(c.args, "25", dir.path());
        EXPECT_EQ(r.status, 2) << c.message;
        std::vector<std::string> err = lines(r.err);
        // One line this time: the command was well formed, so repeating the usage would not help.
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
    }
}

TEST(ProgramTest, RecordingWithoutFfmpegOrWithAnUnknownFormatIsStatusTwo) {
    TempDir dir;
    const char* saved = std::getenv("PATH");
    std::string path = saved ? saved : "";
    // The child inherits the environment of the test, so the PATH is changed here for the time of
    // one run and restored right after it.
    setenv("PATH", "/nonexistent", 1);
    bmtest::ProcessResult noFfmpeg =
        bmtest::runBmdemo({"--headless", "--record", "show.mp4"}, "25", dir.path());
    setenv("PATH", path.c_str(), 1);
    bmtest::ProcessResult badFormat =
        bmtest::runBmdemo({"--headless", "--record", "show.avi"}, "25", dir.path());
    EXPECT_EQ(noFfmpeg.status, 2);
    EXPECT_EQ(lines(noFfmpeg.err),
              std::vector<std::string>{"bmdemo: --record needs the ffmpeg program, which was "
                                       "not found on PATH"});
    EXPECT_EQ(badFormat.status, 2);
    ASSERT_EQ(lines(badFormat.err).size(), 1u) << badFormat.err;
    EXPECT_NE(badFormat.err.find(".mp4, .mkv or .webm"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path()));  // no temporaries left behind
}

// Without --data: the current directory when it holds the data set, else <dir of bmdemo>/data,
// else <dir of bmdemo>/../share/bmdemo/data (an installed program), else a message naming all
// three, before the set-up asks anything.
TEST(ProgramTest, TheDefaultDataFolder) {
    // The runs below need the forged data set; without it the test is skipped rather than failed.
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    const std::string bin = dir.path() + "/bin", here = dir.path() + "/here";
    const std::string installed = dir.path() + "/share/bmdemo/data";
    // Copies the files of the forged set into a folder, which is created first. The source is
    // flat, so copying file by file is enough.
    auto copyForgedSet = [](const std::string& to) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(bmtest::forgedDataDir()))
            fs::copy_file(entry.path(), to + "/" + entry.path().filename().string());
    };
    fs::create_directories(bin);
    fs::create_directories(here);
    // The program is copied because it looks for data relative to its own folder. In the temporary
    // tree the test decides what lies beside it.
    fs::copy_file(BM_BMDEMO_PATH, bin + "/bmdemo");
    fs::permissions(bin + "/bmdemo", fs::perms::owner_all);
    // Starts the copy from the folder `here`, through a shell that changes folder and redirects
    // the streams. Each path and argument is quoted, and input comes from /dev/null, so a question
    // from the set-up could not hang the test.
    auto run = [&](const std::vector<std::string>& args) {
        std::string command = bmtest::shellQuote(bin + "/bmdemo");
        for (const std::string& a : args)
            command += " " + bmtest::shellQuote(a);
        command = "cd " + bmtest::shellQuote(here) + " && " + command + " </dev/null >" +
                  bmtest::shellQuote(dir.path() + "/out") + " 2>" +
                  bmtest::shellQuote(dir.path() + "/err");
        int raw = std::system(command.c_str());
        bmtest::ProcessResult r;
        // system returns a wait status and not the exit code; a program ended by a signal is given
        // as -1, which none of the checks expects.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = bmtest::readText(dir.path() + "/out");
        r.err = bmtest::readText(dir.path() + "/err");
        return r;
    };
    // The set-up's keys are given as an option and the show ends after one second, which keeps the
    // successful runs short.
    const std::vector<std::string> args = {
        "--headless", "--setup", "25", "--end", "1", "--trace", dir.path() + "/t.jsonl"};
    // No folder holds it.
    bmtest::ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << "the set-up ran: " << r.out;
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    // Compared in canonical form, because the temporary folder may be reached through a link while
    // the program names the resolved path.
    EXPECT_NE(err[0].find(fs::canonical(here).string()), std::string::npos) << err[0];
    EXPECT_NE(err[0].find(fs::canonical(bin).string() + "/data"), std::string::npos) << err[0];
    EXPECT_NE(err[0].find(fs::canonical(dir.path()).string() + "/share/bmdemo/data"),
              std::string::npos)
        << err[0];
    EXPECT_NE(err[0].find("--data"), std::string::npos) << err[0];

    // The installed set.
    copyForgedSet(installed);
    r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // This text is on standard output once the set-up has run, so the data was found and accepted.
    EXPECT_NE(r.out.find("LeTZ Go"), std::string::npos) << r.out;

    // A set beside the program comes before it (this one's module is damaged).
    fs::create_directories(bin + "/data");
    // Only a damaged module is put here. The folder is still chosen over the complete installed
    // set, and the program fails on it: what is found first is used, with no falling back.
    std::ofstream(bin + "/data/bm.dmf") << "not a module";
    r = run(args);
    // Status 1 is a failure of the show itself, while the search that found nothing above ended
    // with 2.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("ERROR loading DMF"), std::string::npos) << r.out;

    // A set in the current directory comes first of all.
    copyForgedSet(here);
    r = run(args);
    // Success shows that the damaged set beside the program was not looked at any more.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LeTZ Go"), std::string::npos) << r.out;
}

// The README's promise: the WAV holds exactly --end seconds (from --start), silence before the
// music, also when the music has not begun by then (its first sample comes at 2.3 s).
TEST(ProgramTest, AShortAudioHoldsExactlyItsSeconds) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    // Lengths are the end minus the start at 48000 frames a second: 0.25 s gives 12000, 1 s to 2.3
    // s gives 62400, and 0:01.5 to 2 is half a second, 24000.
    const struct {
        const char* start;  // "" for program start
        const char* end;
        size_t frames;
    } cases[] = {
        {"", "2", 96000}, {"", "0.25", 12000}, {"1", "2.3", 62400}, {"0:01.5", "2", 24000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " .. " + c.end);
        std::vector<std::string> args = {"--headless",
                                         "--setup",
                                         "25",
                                         "--data",
                                         bmtest::forgedDataDir(),
                                         "--end",
                                         c.end,
                                         "--audio",
                                         dir.path() + "/a.wav"};
        // An empty text stands for leaving --start out altogether, as the option itself would
        // refuse an empty value.
        if (*c.start) {
            args.push_back("--start");
            args.push_back(c.start);
        }
        // Standard input is empty, since --setup already supplies the keys.
        bmtest::ProcessResult r = bmtest::runBmdemo(args, "");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> bytes = bmtest::readFile(dir.path() + "/a.wav");
        // Size, header and contents are checked separately: the right length could still come with
        // a wrong size in the header or with noise in place of silence.
        ASSERT_EQ(bytes.size(), host::kWavHeaderBytes + c.frames * 4);
        uint8_t header[host::kWavHeaderBytes];
        host::wavHeader(header, uint32_t(c.frames * 4));
        EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
        EXPECT_TRUE(std::all_of(bytes.begin() + host::kWavHeaderBytes, bytes.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(ProgramTest, WithoutADisplayTheWindowCannotOpen) {
    // Both values are copied before they are removed, so they can be put back after the run. The
    // child would otherwise open a window on the desktop of whoever runs the tests.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    bmtest::ProcessResult r = bmtest::runBmdemo({});
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty())
        setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    // The message has to mention the way to run without a display.
    EXPECT_NE(r.err.find("--headless"), std::string::npos);
}

// One full run with three outputs, which are then checked against each other: the trace says how
// many parts and waits there were, and the snapshots have to match that.
TEST(ProgramTest, HeadlessRunWritesFrameLogTraceAndSnapshots) {
    if (!bmtest::forgedDataPresent())
        GTEST_SKIP() << "no forged data set";
    TempDir dir;
    bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--headless", "--data", bmtest::forgedDataDir(), "--frame-log", dir.path() + "/f.log",
         "--trace", dir.path() + "/t.jsonl", "--snapshots", dir.path() + "/shots"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::vector<std::string> trace = lines(bmtest::readText(dir.path() + "/t.jsonl"));
    ASSERT_FALSE(trace.empty());
    // The exit event being last shows that the trace was written to its end and closed in order.
    EXPECT_NE(trace.back().find("\"event\":\"exit\",\"status\":0}"), std::string::npos);
    int partBegins = 0;
    for (const std::string& line : trace) {
        // A begin can belong to a part or to a wait, so the line has to carry both the phase and
        // the event's name.
        partBegins += line.find("\"phase\":\"begin\"") != std::string::npos &&
                      line.find("\"event\":\"part\"") != std::string::npos;
    }
    // Reads the log one record at a time instead of loading it whole, as a full show makes far
    // more records than the small logs above.
    host::FrameLogReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(dir.path() + "/f.log", &error)) << error;
    FrameRun run;
    uint64_t records = 0;
    while (reader.next(run))
        ++records;
    // next returns false at the end of the log and also at damage; the error text is what tells
    // the two apart.
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    EXPECT_GT(records, 0u);
    // A picture at the begin and the end of every part, one at every cue wait, more while a
    // part runs long without one, and the contact sheet.
    int waits = 0;
    for (const std::string& line : trace) {
        waits += line.find("\"event\":\"waitForSync\"") != std::string::npos &&
                 line.find("\"phase\":\"begin\"") != std::string::npos;
    }
    size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/shots")) {
        pictures += entry.path().extension() == ".png";
    }
    // Strictly more than two for each part, one for each wait and the contact sheet: the surplus
    // has to be the pictures taken during long stretches without a cue.
    EXPECT_GT(pictures, size_t(2 * partBegins + waits + 1));
    // Named in show order: sorted by name, the part numbers never go down, nor the frames
    // within a part.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path() + "/shots")) {
        const std::string name = entry.path().filename().string();
        // The sheet and the list do not follow the naming scheme and would upset the comparisons
        // below.
        if (name != "contact-sheet.png" && name != ".bmdemo-snapshots")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 30u);
    EXPECT_NE(names.front().find("-00-clockPart-begin.png"), std::string::npos) << names.front();
    EXPECT_NE(names.back().find("-creditsPart-end.png"), std::string::npos) << names.back();
    int lastPart = 0;
    long lastFrame = -1;
    for (const std::string& name : names) {
        // The part number stands after the first dash: in "000-00-clockPart-begin.png" the text
        // from there is "00-clockPart...", and atoi stops at the next dash.
        int part = std::atoi(name.c_str() + name.find('-') + 1);
        EXPECT_GE(part, lastPart) << name;
        // The comparison of frame numbers starts over with each part, and -1 lets a picture at
        // frame 0 pass.
        if (part != lastPart)
            lastFrame = -1;
        lastPart = part;
        // Only some names carry a frame number. The 6 is the length of "-frame", after which the
        // digits begin.
        if (size_t at = name.find("-frame"); at != std::string::npos) {
            long frame = std::atol(name.c_str() + at + 6);
            EXPECT_GT(frame, lastFrame) << name;
            lastFrame = frame;
        }
    }
    // The running number in front is left out because it depends on how many pictures came before.
    // Counting exactly one also catches a cue that is pictured twice.
    for (const char* name : {"-02-logoPart-cue2-221.png", "-02-logoPart-end.png"}) {
        EXPECT_EQ(
            std::count_if(names.begin(), names.end(),
                          [&](const std::string& n) { return n.find(name) != std::string::npos; }),
            1)
            << name;
    }
    EXPECT_TRUE(fs::exists(dir.path() + "/shots/contact-sheet.png"));
}

TEST(ProgramTest, AnOutputThatFailsDuringTheShowIsStatusTwo) {
    if (!bmtest::forgedDataPresent() || !fs::exists("/dev/full"))
        GTEST_SKIP() << "needs data, /dev/full";
    // The device opens without complaint, so the program starts the show and meets the error while
    // writing. It must still end with one line and the status for host failures.
    bmtest::ProcessResult r = bmtest::runBmdemo(
        {"--headless", "--data", bmtest::forgedDataDir(), "--frame-log", "/dev/full"});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find("/dev/full"), std::string::npos);
}

TEST(ProgramTest, AnUnwritableRecordingNamesTheUsersPath) {
    if (host::findProgram("ffmpeg").empty())
        GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    // The missing folder has spaces in its name, so the path also has to survive being passed on
    // to ffmpeg in one piece.
    const std::string missing = dir.path() + "/no such folder/show.mp4";
    bmtest::ProcessResult r = bmtest::runBmdemo({"--headless", "--record", missing});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    // The line begins with the path as the user gave it, not with the "file:" form that ffmpeg
    // receives.
    EXPECT_EQ(err[0].rfind("bmdemo: " + missing + ": ", 0), 0u) << err[0];
    // Neither the missing folder nor a leftover of the attempt has been created.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Ctrl+C in a terminal signals the whole foreground process group. The program is started as
// a job of its own here and the group is signalled once ffmpeg has begun writing the file:
// the file must be finished and playable, and the status 130.
TEST(ProgramTest, CtrlCWhileRecordingFinishesAPlayableFile) {
    if (host::findProgram("ffmpeg").empty() || !bmtest::forgedDataPresent())
        GTEST_SKIP() << "needs ffmpeg and the forged data";
    TempDir dir;
    const std::string video = dir.path() + "/cut short.mp4";
    // The set-up's two keys come from a file, because the child is started by hand here and not by
    // the helper.
    dir.write("stdin", std::string("25"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Puts the child into a group of its own. The signal sent later goes to the whole group,
        // and without this it would reach the test program as well.
        setpgid(0, 0);
        int in = open((dir.path() + "/stdin").c_str(), O_RDONLY);
        int err = open((dir.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::string data = bmtest::forgedDataDir();
        execl(BM_BMDEMO_PATH, "bmdemo", "--headless", "--machine", "486", "--data", data.c_str(),
              "--record", video.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. The child must not return into the test framework, where a
        // second copy of the run would go on.
        std::_Exit(127);
    }
    setpgid(child, child);  // whichever of the two runs first, the group exists
    // Wait for the encoder's first output (it holds back a few dozen frames before that).
    int status = 0;
    bool exited = false;
    // Polls every 2 ms until the file has grown or the program has ended. The second way out keeps
    // a program that fails early from leaving the test waiting for ever.
    for (;;) {
        std::error_code ec;
        // The error code has to be looked at too: while the file does not exist, file_size returns
        // the largest possible number, which is above 4096.
        if (fs::file_size(video, ec) > 4096 && !ec)
            break;
        // With WNOHANG the call returns 0 while the child runs. Once it returns the child's
        // number, the child has been collected and its process number is free for others.
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            exited = true;
            break;
        }
        usleep(2000);
    }
    // Stops here if the child is gone, since signalling a group that no longer exists would fail
    // with a less helpful message.
    ASSERT_FALSE(exited) << bmtest::readText(dir.path() + "/stderr");
    // A negative number addresses the process group, which is what a terminal does on Ctrl+C.
    ASSERT_EQ(kill(-child, SIGINT), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // By the usual convention 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string err = bmtest::readText(dir.path() + "/stderr");
    EXPECT_NE(err.find("recording stopped at show time"), std::string::npos) << err;
    EXPECT_NE(err.find(video), std::string::npos) << err;
    // The file decodes to its end with no error, with pictures and sound in it.
    const std::string probe =
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,nb_read_frames -of csv=p=0 " +
        bmtest::shellQuote(video) + " 2>&1";
    std::string report;
    // ffprobe counts the frames by decoding them, so a file that was cut off shows up as an error
    // text or a bad status. Its messages are merged into the report.
    if (FILE* p = popen(probe.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p))
            report += buffer;
        EXPECT_EQ(pclose(p), 0) << report;
    }
    // An .mp4's chapters are a text track of their own (a "data" stream to ffprobe).
    std::vector<std::string> streams;
    // Leaves out the chapter track so that the two streams expected are the picture and the sound.
    for (const std::string& line : lines(report)) {
        if (line.rfind("data,", 0) != 0)
            streams.push_back(line);
    }
    ASSERT_EQ(streams.size(), 2u) << report;
    EXPECT_EQ(streams[0].rfind("video,", 0), 0u) << report;
    EXPECT_EQ(streams[1].rfind("audio,", 0), 0u) << report;
    // The digits after "video," are the number of decoded frames; 6 is the length of that word
    // with its comma.
    EXPECT_GT(std::stol(streams[0].substr(6)), 0) << report;
    // Only the user's file and our own captured streams are left.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Temporary files of the recording would appear in this list.
    EXPECT_EQ(left, (std::vector<std::string>{"cut short.mp4", "stderr", "stdin"}));
}

// The show can be blocked where no virtual time passes (the set-up waits for a key); then the
// watchdog ends the process with status 130 on its own.
TEST(InterruptDeathTest, CtrlCWhileBlockedOnInputExitsWith130) {
    // In this style the test program is started anew for the child instead of merely forked, which
    // matters because installing the handlers starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reads from a pipe whose writing end it holds open itself, so no data and no end of
    // file can come. A read broken off by the signal returns -1 and is tried again. The exit with
    // 1 is therefore not reached, and 130 can come only from the interrupt handling.
    EXPECT_EXIT(
        {
            host::installInterruptHandling();
            int input[2];
            if (pipe(input) != 0)
                std::_Exit(1);
            kill(getpid(), SIGINT);
            char c;
            while (read(input[0], &c, 1) != 0) {
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(130), "");
}

// The watchdog's thread is never left to join: a process that ends by exit() (as a library
// does on a fatal error) while the handlers are installed ends with that status, not by abort.
TEST(InterruptDeathTest, ExitWhileInstalledEndsWithItsOwnStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // exit destroys objects of static lifetime, and destroying a std::thread that is still
    // joinable calls std::terminate. That would end the child by SIGABRT instead of with status 3.
    EXPECT_EXIT(
        {
            host::installInterruptHandling();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
