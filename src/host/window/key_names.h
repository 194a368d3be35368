// SDL's keys by the names of the keys' table (keys.h), which are the browser's KeyboardEvent.key
// names, so that the window and the page share the table.
#pragma once

#include <SDL.h>

#include <string>

namespace host {

// The key's name ("ArrowLeft", "PageUp", " ", "a", "?"); "" for a key the table has no use for.
// A character key gives its character, with Shift as on a US keyboard ("?" for Shift+/).
std::string keyNameOf(const SDL_Keysym& keysym);

}  // namespace host
