// The DMF reader: load statuses for every kind of bad file, the order list and the global track
// read in step through note tracks and repeat counters, and survival of any bytes at all.
#include "platform/player/dmf.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/player/player.h"
#include "support/dmf_builder.h"

namespace {

using dmftest::buildDmf;
using dmftest::Module;
using platform::DmfModule;
using platform::readDmf;

// The parsed module is thrown away, so callers of this helper compare only the load status.
int statusOf(const std::vector<uint8_t>& bytes) {
    DmfModule m;
    return readDmf(bytes.data(), bytes.size(), &m);
}

// The triples are pattern, row and sync value: 7 on row 4 of pattern 0, then 9 on row 0 and 255 on
// row 15 of pattern 1. Row 15 is the last row and 255 the largest byte, so both upper ends are
// covered.
Module sample() {
    Module m = dmftest::timedModule(2, 16, {{0, 4, 7}, {1, 0, 9}, {1, 15, 255}});
    dmftest::addTone(&m);
    return m;
}

// 4 and 5 are left out on purpose: in the player tests 4 is the device error and 5 a file that
// cannot be opened, and neither can come from parsing bytes.
bool isStatus(int s) {
    return s == 0 || s == 1 || s == 2 || s == 3 || s == 6 || s == 7;
}

TEST(DmfReader, ReadsOrdersLoopAndGlobalTrack) {
    // The same module is written with and without repeat counters, and both encodings must read
    // back to the same result.
    for (bool counters : {true, false}) {
        Module m = sample();
        m.useCounters = counters;
        m.orders = {1, 0, 1};
        m.loopStart = 1;
        m.loopEnd = 2;
        std::vector<uint8_t> bytes = buildDmf(m);
        DmfModule out;
        ASSERT_EQ(readDmf(bytes.data(), bytes.size(), &out), 0) << counters;
        EXPECT_EQ(out.version, 8);
        EXPECT_EQ(out.orders, (std::vector<uint16_t>{1, 0, 1}));
        EXPECT_EQ(out.loopStart, 1);
        EXPECT_EQ(out.loopEnd, 2);
        ASSERT_EQ(out.patterns.size(), 2u);
        EXPECT_EQ(out.patterns[0].rows, 16);
        EXPECT_EQ(out.patterns[0].beat, 0x40);
        // sample() asks for one sync in pattern 0, but two events come back: timedModule also puts
        // the tempo, effect 2 with 125, on row 0. The sync itself is stored as effect 5.
        ASSERT_EQ(out.patterns[0].globals.size(), 2u);
        EXPECT_EQ(out.patterns[0].globals[0].row, 0);
        EXPECT_EQ(out.patterns[0].globals[0].effect, 2);
        EXPECT_EQ(out.patterns[0].globals[0].parameter, 125);
        EXPECT_EQ(out.patterns[0].globals[1].row, 4);
        EXPECT_EQ(out.patterns[0].globals[1].effect, 5);
        EXPECT_EQ(out.patterns[0].globals[1].parameter, 7);
        // Pattern 1 gets no tempo event, so its two events are the syncs 9 and 255.
        ASSERT_EQ(out.patterns[1].globals.size(), 2u);
        EXPECT_EQ(out.patterns[1].globals[1].row, 15);
        EXPECT_EQ(out.patterns[1].globals[1].parameter, 255);
        EXPECT_EQ(out.sampleBytes, 64u);
    }
}

// Every field of a note track (instrument, note, volume, three effect pairs) and several
// tracks with their own repeat counters must be stepped over to find the next global event.
TEST(DmfReader, StepsOverEveryNoteTrackField) {
    Module m = dmftest::timedModule(1, 64, {});
    m.channels = 3;
    m.patterns[0].tracks = 3;
    std::vector<dmftest::GlobalEvent> expected = {{0, 2, 125}};
    // Rows 1, 4, ... 61 give 21 events, 22 with the tempo on row 0. Row 4, for example, carries
    // effect 5 with parameter 12. The largest parameter is 61 * 3 = 183, so none wraps in its
    // byte.
    for (uint16_t r = 1; r < 64; r += 3) {
        m.patterns[0].globals.push_back({r, uint8_t(1 + r % 7), uint8_t(r * 3)});
        expected.push_back({r, uint8_t(1 + r % 7), uint8_t(r * 3)});
        for (uint8_t t = 0; t < 3; ++t) {
            // Only even sums get a note, which leaves the tracks out of step: r = 1 gives one
            // note, on row 2 of track 1, while r = 4 gives rows 4 and 6 on tracks 0 and 2. The
            // last note falls on row 62, inside the 64 rows.
            if ((r + t) % 2)
                continue;
            dmftest::NoteEvent n;
            n.row = uint16_t(r + t);
            n.track = t;
            n.volume = uint8_t(r);
            // The low three bits of r choose which effect columns are filled: r = 1 fills the
            // first only, r = 4 the third only, r = 7 all three. Notes therefore differ in which
            // pairs are present.
            n.effects[0][0] = uint8_t((r & 1) ? 1 : 0), n.effects[0][1] = 0x80;
            n.effects[1][0] = uint8_t((r & 2) ? 2 : 0), n.effects[1][1] = 0x81;
            n.effects[2][0] = uint8_t((r & 4) ? 3 : 0), n.effects[2][1] = 0x82;
            m.patterns[0].notes.push_back(n);
        }
    }
    for (bool counters : {true, false}) {
        m.useCounters = counters;
        std::vector<uint8_t> bytes = buildDmf(m);
        DmfModule out;
        ASSERT_EQ(readDmf(bytes.data(), bytes.size(), &out), 0);
        ASSERT_EQ(out.patterns[0].globals.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(out.patterns[0].globals[i].row, expected[i].row) << i;
            EXPECT_EQ(out.patterns[0].globals[i].effect, expected[i].effect) << i;
            EXPECT_EQ(out.patterns[0].globals[i].parameter, expected[i].parameter) << i;
        }
    }
}

// A pattern of 600 rows needs repeat counters of at most 255 rows, one after another.
TEST(DmfReader, LongPatternsWithChainedCounters) {
    // Rows 1 to 589 are empty, more than two counters of 255 can span (510), so a third is needed
    // before the event on row 590.
    Module m = dmftest::timedModule(1, 600, {{0, 590, 42}});
    std::vector<uint8_t> bytes = buildDmf(m);
    DmfModule out;
    ASSERT_EQ(readDmf(bytes.data(), bytes.size(), &out), 0);
    ASSERT_EQ(out.patterns[0].globals.size(), 2u);
    EXPECT_EQ(out.patterns[0].globals[1].row, 590);
    EXPECT_EQ(out.patterns[0].globals[1].parameter, 42);
}

TEST(DmfReader, LoadStatuses) {
    struct Case {
        const char* what;
        // The change is made to the description before buildDmf writes it, so everything else in
        // the file stays well formed.
        std::function<void(Module*)> change;
        int status;
    };
    std::vector<Case> cases = {
        {"valid", [](Module*) {}, 0},
        {"version 6", [](Module* m) { m->version = 6; }, 0},
        {"version 7", [](Module* m) { m->version = 7; }, 0},
        {"not DDMF", [](Module* m) { m->magic = "DDMG"; }, 1},
        {"lower case magic", [](Module* m) { m->magic = "ddmf"; }, 1},
        {"version 5", [](Module* m) { m->version = 5; }, 2},
        {"version 9", [](Module* m) { m->version = 9; }, 2},
        {"no ENDE", [](Module* m) { m->writeEnd = false; }, 3},
        {"order of a missing pattern", [](Module* m) { m->orders.push_back(7); }, 3},
        {"no orders", [](Module* m) { m->orders.clear(); }, 3},
        {"sample in a library", [](Module* m) { m->samples[0].flags |= 0x80; }, 7},
        {"sample larger than player memory",
         [](Module* m) { m->samples[0].declaredLength = platform::kPlayerMemoryBytes; }, 6},
        {"samples together larger than player memory",
         [](Module* m) {
             // Together the two samples declare 1,200,000 bytes. Passing push_back an element of
             // its own vector is well defined, even when the vector reallocates.
             m->samples[0].declaredLength = 600000;
             m->samples.push_back(m->samples[0]);
         },
         6},
    };
    for (const Case& c : cases) {
        // Each case starts from a new sample(), so no change carries over to the next.
        Module m = sample();
        c.change(&m);
        EXPECT_EQ(statusOf(buildDmf(m)), c.status) << c.what;
    }
}

TEST(DmfReader, PatternsLargerThanPlayerMemory) {
    // 1100 patterns of 256 rows, each row an explicit zero byte for the global track and
    // four note tracks: 1.4 MB of pattern data.
    Module m = dmftest::timedModule(1, 256, {});
    // With counters on, the empty rows would shrink to a few bytes. Written out, a pattern takes
    // 256 * 5 = 1280 bytes, and 1100 of them 1,408,000.
    m.useCounters = false;
    m.channels = 4;
    m.patterns[0].tracks = 4;
    m.patterns.resize(1100, m.patterns[0]);
    std::vector<uint8_t> bytes = buildDmf(m);
    EXPECT_EQ(statusOf(bytes), 6);
}

TEST(DmfReader, HandDamagedChunks) {
    std::vector<uint8_t> good = buildDmf(sample());
    // The search starts behind the 66 header bytes, so 0 can only mean "not found"; the assertions
    // below rely on that.
    auto find = [&](const char* id) {
        for (size_t i = 66; i + 4 <= good.size(); ++i) {
            if (std::equal(id, id + 4, good.begin() + long(i)))
                return i;
        }
        return size_t(0);
    };
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        int status;
    };
    size_t sequ = find("SEQU"), patt = find("PATT"), smpd = find("SMPD");
    ASSERT_GT(sequ, 0u);
    ASSERT_GT(patt, 0u);
    ASSERT_GT(smpd, 0u);
    // A chunk is a four-byte id, a four-byte length with its low byte first, then the body. So +4
    // is the lowest length byte, +7 the highest (0x7F there claims about 2 GB) and +8 the first
    // body byte.
    std::vector<Case> cases = {
        {"chunk length past the end", sequ + 7, 0x7F, 3},
        {"SEQU too short for its loop", sequ + 4, 3, 3},
        {"pattern data length past the chunk", patt + 8 + 3 + 7, 0x40, 3},
        {"more patterns than the chunk holds", patt + 8 + 1, 0x10, 3},
        {"sample data count past the chunk", smpd + 8 + 2, 0x10, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        EXPECT_EQ(statusOf(bytes), c.status) << c.what;
    }
    // An unknown chunk is stepped over by its length.
    std::vector<uint8_t> extra = good;
    std::vector<uint8_t> chunk = {'X', 'Y', 'Z', 'W', 3, 0, 0, 0, 1, 2, 3};
    // The chunk goes in front of SEQU, so a wrong step over its 3 bytes would lose the chunks that
    // a valid file needs.
    extra.insert(extra.begin() + long(sequ), chunk.begin(), chunk.end());
    EXPECT_EQ(statusOf(extra), 0);
}

// Shorter than a header: what is there decides between "not a module" and "short".
TEST(DmfReader, FilesShorterThanAHeader) {
    // Text that still agrees with the magic counts as short (3), and the first differing byte
    // makes it 1. The version is judged as soon as its byte is there: 8 is still short, 9 is
    // already 2.
    const std::pair<std::string, int> cases[] = {
        {"", 3},
        {"D", 3},
        {"DDMF", 3},
        {std::string("DDMF\x08", 5), 3},
        {"X", 1},
        {"DDMX", 1},
        {"not a module at all", 1},
        {std::string("DDMF\x09", 5), 2},
    };
    for (const auto& [text, status] : cases) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        EXPECT_EQ(statusOf(bytes), status) << text;
    }
}

TEST(DmfReader, EveryTruncationGivesAStatus) {
    std::vector<uint8_t> good = buildDmf(sample());
    // With no bytes and no output module, the answer must come before either pointer is used.
    EXPECT_EQ(readDmf(nullptr, 0, nullptr), 3);
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        int s = statusOf(cut);
        // Every cut file is short: its header is incomplete, or a chunk or the closing
        // "ENDE" is missing.
        EXPECT_EQ(s, 3) << n;
    }
}

TEST(DmfReader, AnyBytesGiveAStatus) {
    std::vector<uint8_t> good = buildDmf(sample());
    // The fixed seed repeats the same byte sequence on every run, so a failing round can be
    // reproduced.
    std::mt19937 random(1994);
    // Every byte flipped in turn, then runs of random bytes after a valid header.
    for (size_t i = 0; i < good.size(); ++i) {
        // The masks invert all bits, the top bit or the lowest bit. A length byte of 64 becomes
        // 191, 192 or 65, so both wild values and off-by-one values are tried.
        for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
            std::vector<uint8_t> bytes = good;
            bytes[i] ^= x;
            EXPECT_TRUE(isStatus(statusOf(bytes))) << i;
        }
    }
    for (int round = 0; round < 2000; ++round) {
        // The intact header takes the reader past the magic and version checks, so the random
        // bytes reach the chunk parsing.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + 66);
        size_t n = random() % 400;
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(uint8_t(random()));
        // Random bytes hardly ever spell a chunk id, so odd rounds put a real one first and the
        // random bytes after it are read as its length and body.
        if (round % 2) {
            const char* ids[] = {"SEQU", "PATT", "SMPI", "SMPD", "ENDE"};
            const char* id = ids[random() % 5];
            bytes.insert(bytes.begin() + 66, id, id + 4);
        }
        EXPECT_TRUE(isStatus(statusOf(bytes))) << round;
    }
}

}  // namespace
