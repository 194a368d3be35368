// SDL's keys by the names of the keys' table (keys.h), which are the browser's KeyboardEvent.key
// names, so that the window and the page share the table.
#pragma once

#include <SDL.h>

#include <string>

namespace host {

// The name of a key that types no character the table binds ("ArrowLeft", "PageUp", " ",
// "Enter", "F12"); "" for every other key. A character key is named by what it types (see
// keyNameOfText), which follows the keyboard's layout: "?" is Shift+/ on a US keyboard, Shift+ß on
// a German one, and "." is Shift+; on a French one.
std::string keyNameOf(const SDL_Keysym& keysym);

// The table's name for what a key typed (SDL's text input): the character, for one printable
// ASCII character other than the space (a named key); "" for anything else.
std::string keyNameOfText(const char* text);

}  // namespace host
