// SDL's keys named as the keys' table names them.
#include "host/window/key_names.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyNamesTest, SdlKeysByTheTablesNames) {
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
        {SDLK_KP_PLUS, KMOD_NONE, "+"},
        {SDLK_a, KMOD_NONE, "a"},
        {SDLK_COMMA, KMOD_NONE, ","},
        {SDLK_SLASH, KMOD_RSHIFT, "?"},
        {SDLK_EQUALS, KMOD_LSHIFT, "+"},
        {SDLK_F12, KMOD_NONE, "F12"},
        {SDLK_F1, KMOD_NONE, ""},
        {SDLK_LCTRL, KMOD_NONE, ""},
    };
    for (const Case& c : cases) {
        SDL_Keysym keysym{};
        keysym.sym = c.sym;
        keysym.mod = c.mod;
        EXPECT_EQ(host::keyNameOf(keysym), c.name) << c.sym;
    }
}

}  // namespace
