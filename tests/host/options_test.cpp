// The command line: every option in both forms, bad lines refused with a reason, times and
// parts for --start and --end, and the usage text.
#include "host/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds command lines to host::parseOptions, and single time or part texts to host::parseWhen, and
// checks the parsed fields or the wording of the refusal. The tests are tables walked by a loop,
// so a new case is usually one more row. In this struct a good line is paired with a function that
// inspects the result; it is a plain function pointer, so the lambdas given for it cannot capture
// anything. Errors are matched by part of their text, except for the suggestions for mistyped
// names, where the whole message must agree.
struct GoodLine {
    std::vector<std::string> args;
    void (*check)(const host::Options&);
};

// A value may follow its option as the next argument or after '='; rows mix the two forms to show
// that both reach the same fields. Each row checks only the fields that matter to it.
TEST(OptionsTest, AcceptsEveryOptionInBothForms) {
    const GoodLine cases[] = {
        {{},
         [](const host::Options& o) {
             // The empty command line fixes the defaults.
             EXPECT_EQ(o.machine, "486");
             EXPECT_FALSE(o.headless);
             // Zero can only mean that no scale was given, because "--scale 0" itself is refused.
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
             EXPECT_EQ(o.scale, 16);
             EXPECT_EQ(o.machine, "386");
         }},
        {{"--setup", "25", "--volume", "40", "--list-parts"},
         [](const host::Options& o) {
             EXPECT_EQ(o.setupKeys, "25");
             EXPECT_EQ(o.volume, 40);
             EXPECT_TRUE(o.listParts);
             // given() tells an absent --start or --end from one that was set, which a time of 0
             // could not do, as 0 is a valid time.
             EXPECT_FALSE(o.start.given());
             EXPECT_FALSE(o.end.given());
         }},
        {{"--start", "nPart", "--end=house"},
         [](const host::Options& o) {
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
             // An option that needs a value takes the next argument whatever it looks like, so
             // "--odd" is not reported as unknown. In the joined form only the first '=' could
             // divide name from value; here "a=b" arrives whole.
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
             // The rate is kept as an exact fraction in lowest terms: 59.94 is 5994/100, and
             // dividing both by 2 gives 2997/50.
             EXPECT_EQ(o.fpsNum, 2997u);
             EXPECT_EQ(o.fpsDen, 50u);
         }},
        {{"--record", "v.MKV", "--preset", "archive"},
         [](const host::Options& o) {
             // The archive preset brings the size and the lossless mode with it. The file name
             // ends in ".MKV", so the test for the extension must ignore case, or this line would
             // be refused.
             EXPECT_EQ(o.videoWidth, 1600);
             EXPECT_EQ(o.videoHeight, 1200);
             EXPECT_TRUE(o.lossless);
             // Zero here means that no frame rate was chosen: the archive preset does not set one.
             EXPECT_EQ(o.fpsNum, 0u);
         }},
        {{"--record", "v.mp4", "--preset", "upload", "--chroma", "444", "--fps", "60"},
         [](const host::Options& o) {
             // The size comes from the upload preset, while the chroma and the rate come from the
             // options given beside it.
             EXPECT_EQ(o.videoWidth, 3200);
             EXPECT_EQ(o.videoHeight, 2400);
             EXPECT_FALSE(o.lossless);
             EXPECT_TRUE(o.chroma444);
             EXPECT_EQ(o.fpsNum, 60u);
             EXPECT_EQ(o.fpsDen, 1u);
         }},
        {{"--record", "v.mp4", "--fps", "60", "--blend", "--manifest", "run.json"},
         [](const host::Options& o) {
             EXPECT_TRUE(o.blend);
             // The rate is also kept as it was typed, next to its numeric form.
             EXPECT_EQ(o.fpsText, "60");
             EXPECT_EQ(o.manifest, "run.json");
         }},
        {{"--verify", "v.mkv", "--data", "d"},
         [](const host::Options& o) {
             EXPECT_EQ(o.verify, "v.mkv");
             EXPECT_EQ(o.dataDir, "d");
         }},
        {{"--record", "v.mp4", "--preset", "upload", "--video-size", "640X400"},
         [](const host::Options& o) {
             // The given size wins over the preset's 3200x2400, and a capital X separates the
             // numbers as well as a small one.
             EXPECT_EQ(o.videoWidth, 640);
             EXPECT_EQ(o.videoHeight, 400);
         }},
    };
    for (const GoodLine& c : cases) {
        host::ParseResult r = host::parseOptions(c.args);
        // This stops the test at the first refused line, since the fields of a failed parse are
        // not worth checking.
        ASSERT_TRUE(r.ok) << r.error;
        c.check(r.options);
    }
}

// Some rows rest on less obvious rules. "-h" and "--help" are one option, so together they count
// as given twice. An end equal to the start is refused too: 1:10 is 70 seconds, the same as
// "--start 70". Seconds after a colon need two digits below 60, so "1:5" and "1:75" both fail. The
// huge times guard against overflow: 18446744073.709551616 seconds is exactly 2^64 ns, which would
// wrap to 0 in 64 bits and pass as a valid time.
TEST(OptionsTest, RejectsBadLinesWithAClearReason) {
    const struct {
        std::vector<std::string> args;
        // A piece of the message, not all of it, so the wording around it can change without
        // touching the row.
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
        {{"--record", "v.mp4", "--blend"}, "--blend mixes the frames in each frame of --fps"},
        {{"--fps", "60", "--blend"}, "applies to --record"},
        {{"--verify", "v.mkv", "--machine", "fast"}, "--verify takes only --data"},
        {{"--verify", "v.mkv", "--record", "w.mkv"}, "not --record"},
        {{"--verify", ""}, "--verify needs a non-empty value"},
        {{"--manifest"}, "--manifest needs a value"},
    };
    for (const auto& c : cases) {
        host::ParseResult r = host::parseOptions(c.args);
        EXPECT_FALSE(r.ok) << c.reason;
        // A failure prints the message that was really given, which shows at once how it differs
        // from the row.
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        // The reason must fit on one line.
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

// Plain numbers are seconds, and a colon puts minutes in front: "1:15.5" is 60 + 15.5 seconds, or
// 75,500,000,000 ns. The limit applies to the value, not to the number of digits, so a long run of
// leading zeros before 75 is accepted. The longest time is one nanosecond short of 1000 minutes.
// Part names match by title or code name in any case, and count from 0.
TEST(OptionsTest, WhenIsATimeOrAPart) {
    const struct {
        const char* text;
        host::When::Kind kind;
        // Compared for times only; the 0 in the rows for parts is filler.
        uint64_t ns;
        // Compared for parts only; the -1 in the rows for times is filler.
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
    for (const auto& c : cases) {
        host::When when;
        std::string error;
        ASSERT_TRUE(host::parseWhen(c.text, &when, &error)) << c.text << ": " << error;
        EXPECT_EQ(when.kind, c.kind) << c.text;
        // The text is kept exactly as typed, so "CREDITS" stays in capitals even though it matched
        // a part.
        EXPECT_EQ(when.text, c.text);
        if (c.kind == host::When::Kind::Time)
            EXPECT_EQ(when.ns, c.ns) << c.text;
        else
            EXPECT_EQ(when.part, c.part) << c.text;
    }
    // The near misses matter most here: "nPar" is only the beginning of a part's name, "1:15:00"
    // has one field too many, and "0.0000000001" has ten decimals where a nanosecond needs nine.
    for (const char* bad : {"", ".", "1:", ":15", "1:15:00", "-5", "1e3", "nPar", "0.0000000001"}) {
        host::When when;
        std::string error;
        EXPECT_FALSE(host::parseWhen(bad, &when, &error)) << bad;
        // A refusal must come with a reason, though its wording is left open here.
        EXPECT_FALSE(error.empty());
    }
}

// A name a letter or two off (missing, extra, changed, two swapped, any case) is answered with
// the nearest titles or code names; a word near none of them gets the whole list.
TEST(OptionsTest, AMistypedPartNameSuggestsTheNearest) {
    // "Huses" lacks one letter and "Hosues" has two swapped, and both lead to the title Houses.
    // "hosePart" is nearer to the code name, so that is offered instead. "Picture flashes 3" is
    // one changed character away from two titles, so both are named.
    const struct {
        const char* text;
        const char* suggestion;  // nullptr: no suggestion, the list of every name
    } cases[] = {
        {"Huses", "did you mean Houses?"},
        {"Hosues", "did you mean Houses?"},
        {"hosePart", "did you mean housePart?"},
        {"Dancr", "did you mean Dancer?"},
        {"delayed-vectros", "did you mean Delayed vectors?"},
        {"Picture flashes 3", "did you mean Picture flashes 1 or Picture flashes 2?"},
        {"x", nullptr},
        {"Hippopotamus", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host::When when;
        std::string error;
        // The loop body goes on to read the error, which means something only if the text was
        // refused.
        ASSERT_FALSE(host::parseWhen(c.text, &when, &error));
        if (c.suggestion) {
            // The whole message is compared, so an additional suggestion or a different order of
            // the two names would fail.
            EXPECT_EQ(error, "'" + std::string(c.text) +
                                 "' is neither a time nor a part: " + c.suggestion);
        } else {
            // With nothing close enough, the message must not guess. It lists the names instead,
            // and one title and one code name stand in for the full list.
            EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
            EXPECT_NE(error.find("Houses"), std::string::npos) << error;
            EXPECT_NE(error.find("housePart"), std::string::npos) << error;
        }
    }
}

// The names are listed by hand, so a new option is checked only once it is added here. Most carry
// the word for their value, such as "DIR" or "WHEN", and that word has to match as well.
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
        // The short usage line and the long help text are separate strings, so each name is looked
        // for in both; otherwise one could fall behind the other.
        EXPECT_NE(host::helpText().find(name), std::string::npos) << name;
    }
}

}  // namespace
