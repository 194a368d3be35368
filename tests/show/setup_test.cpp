// The sound set-up dialogue, byte for byte: banner, questions, key tables, the invalid-key
// exit, the device error note, and the module load error report with its texts.
#include <gtest/gtest.h>

#include <string>

#include "music/music.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/player/player.h"
#include "show/show.h"
#include "support/dmf_builder.h"
#include "support/show_fixture.h"

namespace {

// These strings hold code page 437 bytes, \xDB being its solid block. `console` holds UTF-8, so a
// test joins the raw pieces first and converts the whole with utf8() before comparing.
const std::string kBanner = std::string(6, '\n') + std::string(28, '\xDB') + " BLORAN MOTT SeTuP " +
                            std::string(29, '\xDB') + "\n";
const std::string kPortQuestion =
    "\n\n YO! Enter your GUS BaZe Addrezz (2 = 220h, 3=230h etc.): \n";
const std::string kIrqQuestion = "\n\n\n Mo! eNTeR YouR GUS IRQ : \n";
const std::string kOneMoment = "\n\n ONe MoMeNT SuBMeR.........\n";
const std::string kLetsGo = " LeTZ Go !!\n";
const std::string kInvalid = "\n\n\a Invalid entry !\n\n ";

class SetupTest : public bmtest::ShowTest {
  protected:
    // Also runs after tests that closed the player themselves or never loaded a module, so
    // closePlayer() has to bear being called with nothing open.
    void TearDown() override {
        closePlayer();
        bmtest::ShowTest::TearDown();
    }
    // Runs the dialogue on `keys`; returns the exit status, or -1 when it returned.
    int run(const std::string& keys) {
        // The dialogue ends the program by throwing ProgramExit, which is caught here so that one
        // test can run many cases. The failing cases below exit with 1, so -1 can't be mistaken
        // for one of them.
        platform::scriptKeys(keys);
        try {
            soundSetup();
        } catch (const platform::ProgramExit& e) {
            return e.status;
        }
        return -1;
    }
    // The set-up loads the module by this name; without the file it reports "could not open file".
    void writeModule() { dir.write("BM.DMF", dmftest::buildDmf(dmftest::timedModule(1, 16, {}))); }
    static std::string utf8(const std::string& cp437) { return platform::cp437ToUtf8(cp437); }
};

// The first key picks the port as 200h plus 10h times the digit, the second is the IRQ itself:
// "67" gives 260h and IRQ 7.
TEST_F(SetupTest, ValidKeysLoadTheModule) {
    struct Case {
        const char* keys;
        uint16_t port;
        uint8_t irq;
    };
    const Case cases[] = {{"25", 0x220, 5}, {"12", 0x210, 2}, {"67", 0x260, 7}, {"33", 0x230, 3}};
    for (const Case& c : cases) {
        useProfile("fast");
        writeModule();
        // The console text is compared whole, so what the case before printed has to go first.
        console.clear();
        EXPECT_EQ(run(c.keys), -1) << c.keys;
        // The typed keys are not echoed.
        EXPECT_EQ(console, utf8(kBanner + kPortQuestion + kIrqQuestion + kOneMoment + kLetsGo))
            << c.keys;
        EXPECT_EQ(SoundConfig.deviceKind, 1);
        EXPECT_EQ(SoundConfig.basePort, c.port);
        EXPECT_EQ(SoundConfig.irq, c.irq);
        EXPECT_EQ(SoundConfig.dma, 1);
        // Reads bytes 6 to 10 of the record by offset, so this check depends on the layout of
        // SoundConfig: a field inserted ahead of them, or other packing, shifts what is compared.
        const uint8_t* tail = reinterpret_cast<const uint8_t*>(&SoundConfig) + 6;
        EXPECT_EQ(std::vector<uint8_t>(tail, tail + 5), (std::vector<uint8_t>{22, 4, 4, 16, 12}));
        EXPECT_EQ(PlayerErrorCode, 0);
        EXPECT_EQ(PlayerState, 1);  // loaded, not playing
        EXPECT_NE(PlayerMemory, nullptr);
        EXPECT_EQ(platform::dosOpenHandleCount(), 0);
        // TearDown() runs only after the last case, so each case gives its player memory back
        // here.
        closePlayer();
    }
}

// The refused digits lie just outside the accepted ones: 0 and 7 around ports 1 to 6, 1 and 8
// around IRQs 2 to 7. The escape sequence is refused at the port question.
TEST_F(SetupTest, InvalidKeysEndTheProgram) {
    struct Case {
        const char* keys;
        // Decides whether the IRQ question is expected: "21" passes the port and fails at the IRQ,
        // while "7" never gets that far.
        bool portAccepted;
    };
    // "" and "2" run out of input: the end of input is a key in no table.
    const Case cases[] = {{"0", false}, {"7", false}, {"a", false}, {"\x1b[A", false},
                          {"", false},  {"21", true}, {"28", true}, {"2", true}};
    for (const Case& c : cases) {
        useProfile("fast");
        writeModule();
        console.clear();
        EXPECT_EQ(run(c.keys), 1) << c.keys;
        std::string expected = kBanner + kPortQuestion;
        if (c.portAccepted)
            expected += kIrqQuestion;
        EXPECT_EQ(console, utf8(expected + kInvalid)) << c.keys;
        EXPECT_EQ(PlayerMemory, nullptr) << c.keys;  // nothing given to the player yet
    }
}

TEST_F(SetupTest, RefusedDeviceIsNotedOnceAndTheShowGoesOn) {
    for (const char* keys : {"24", "26"}) {  // IRQs 4 and 6: offered, but the card cannot use them
        useProfile("fast");
        writeModule();
        console.clear();
        EXPECT_EQ(run(keys), -1);
        // The note stands between the waiting text and the go-ahead. Comparing the whole console
        // also catches a second note.
        EXPECT_EQ(console, utf8(kBanner + kPortQuestion + kIrqQuestion + kOneMoment +
                                "\nDMF Player ERROR: sounddevice error\n" + kLetsGo));
        EXPECT_EQ(PlayerErrorCode, 4);
        // The refusal concerns the device only: the module is loaded all the same, as with a
        // usable IRQ.
        EXPECT_EQ(PlayerState, 1);
        closePlayer();
    }
}

TEST_F(SetupTest, ModuleLoadErrorsAreReported) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // empty: no file
        // The number of allocations that still succeed. With 0 the first one fails, which is the
        // player's memory.
        long allocations;            // -1: the heap gives everything
        const char* text;
    };
    std::vector<uint8_t> good = dmftest::buildDmf(dmftest::timedModule(1, 16, {}));
    std::vector<uint8_t> badVersion = good, notDdmf = good;
    // The signature is the first four bytes and the version follows it. Changing byte 4 therefore
    // passes the signature check, while changing byte 0 fails it.
    badVersion[4] = 9;
    notDdmf[0] = 'X';
    const Case cases[] = {
        {"missing", {}, -1, "could not open file"},
        {"not DDMF", notDdmf, -1, "not a DDMF file"},
        {"version", badVersion, -1, "not a supported DDMF file"},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 80), -1, "diskread error"},
        {"no player memory", good, 0, "could not alloc hmem"},
    };
    for (const Case& c : cases) {
        useProfile("fast");
        if (!c.bytes.empty())
            dir.write("BM.DMF", c.bytes);
        platform::limitAllocations(c.allocations);
        console.clear();
        EXPECT_EQ(run("25"), 1) << c.what;
        EXPECT_EQ(console, utf8(kBanner + kPortQuestion + kIrqQuestion + kOneMoment +
                                "\nERROR loading DMF: " + c.text + "\n"))
            << c.what;
        // The player is shut down and its memory released.
        EXPECT_EQ(PlayerMemory, nullptr) << c.what;
        // Both starting values differ from the expected 0x81 and 0, so a call that wrote nothing
        // would fail the test.
        int32_t error = 0, state = -1;
        platform::playerGetError(&error, &state);
        EXPECT_EQ(error, 0x81) << c.what;
        EXPECT_EQ(state, 0) << c.what;
        EXPECT_EQ(platform::dosOpenHandleCount(), 0) << c.what;
        // Removes the module by its bare name from the current directory, so that no case can load
        // the file of the one before. In the "missing" case there is nothing to remove and the
        // result is ignored.
        std::remove("BM.DMF");
        platform::limitAllocations(-1);
    }
}

// Statuses 1 to 7 have their own text; 8 and -1, on either side of the table, share the fallback.
// Its \xAD and \xA8 are the inverted exclamation and question marks of code page 437.
TEST_F(SetupTest, EveryLoadStatusText) {
    const std::pair<int, std::string> texts[] = {
        {1, "not a DDMF file"},         {2, "not a supported DDMF file"},
        {3, "diskread error"},          {4, "not enough DOS mem"},
        {5, "could not open file"},     {6, "could not alloc hmem"},
        {7, "sample stored in libary"}, {8, "huh ?\xAD!\xA8"},
        {-1, "huh ?\xAD!\xA8"},
    };
    for (const auto& [status, text] : texts) {
        console.clear();
        // Stays -1 if reportLoadError() returns instead of throwing, which the check for 1 then
        // catches.
        int exitStatus = -1;
        try {
            reportLoadError(status);
        } catch (const platform::ProgramExit& e) {
            exitStatus = e.status;
        }
        EXPECT_EQ(exitStatus, 1) << status;
        EXPECT_EQ(console, utf8("\nERROR loading DMF: " + text + "\n")) << status;
    }
    console.clear();
    // Called outside a try block on purpose: an exit thrown for status 0 would fail the test.
    reportLoadError(0);  // success: prints nothing and returns
    EXPECT_EQ(console, "");
}

}  // namespace
