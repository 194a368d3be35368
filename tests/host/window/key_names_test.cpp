// SDL's keys named as the keys' table names them: the keys that type nothing by SDL's key, the
// character keys by what they type.
#include "host/window/key_names.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyNamesTest, KeysThatTypeNothingBySdlsKey) {
    struct Case {
        SDL_Keycode sym;
        uint16_t mod;
        const char* name;
    };
    const Case cases[] = {
        {SDLK_LEFT, KMOD_NONE, "ArrowLeft"},
        {SDLK_LEFT, KMOD_LSHIFT, "ArrowLeft"},  // Shift is the table's to read
        {SDLK_PAGEUP, KMOD_NONE, "PageUp"},
        {SDLK_SPACE, KMOD_NONE, " "},
        {SDLK_KP_ENTER, KMOD_NONE, "Enter"},
        {SDLK_F12, KMOD_NONE, "F12"},
        {SDLK_F1, KMOD_NONE, ""},
        {SDLK_LCTRL, KMOD_NONE, ""},
        // Character keys are named by what they type, whatever the layout makes of them.
        {SDLK_a, KMOD_NONE, ""},
        {SDLK_SLASH, KMOD_RSHIFT, ""},
        {SDLK_KP_PLUS, KMOD_NONE, ""},
    };
    for (const Case& c : cases) {
        SDL_Keysym keysym{};
        keysym.sym = c.sym;
        keysym.mod = c.mod;
        EXPECT_EQ(host::keyNameOf(keysym), c.name) << c.sym;
    }
}

TEST(KeyNamesTest, CharacterKeysByWhatTheyType) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"?", "?"},       {".", "."}, {"+", "+"},
        {"M", "M"},       {"q", "q"}, {" ", ""},  // the space is a named key: not twice
        {"", ""},         {"ab", ""},  // nothing, or more than one character (an input method's)
        {"\xc3\x9f", ""},              // a character beyond ASCII (ß)
        {"\x7f", ""},     {"\t", ""},  // control characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::keyNameOfText(c.text), c.name) << c.text;
    EXPECT_EQ(host::keyNameOfText(nullptr), "");
}

}  // namespace
