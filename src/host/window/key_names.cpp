/*
 * Names a key by one of two routes, its key symbol for named keys or the text it typed for
 * characters; an empty string means that route has no name for it.
 */
#include "host/window/key_names.h"

namespace host {

std::string keyNameOf(const SDL_Keysym& keysym) {
    switch (keysym.sym) {
        case SDLK_SPACE:
            return " ";
        case SDLK_ESCAPE:
            return "Escape";
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return "Enter";
        case SDLK_LEFT:
            return "ArrowLeft";
        case SDLK_RIGHT:
            return "ArrowRight";
        case SDLK_UP:
            return "ArrowUp";
        case SDLK_DOWN:
            return "ArrowDown";
        case SDLK_PAGEUP:
            return "PageUp";
        case SDLK_PAGEDOWN:
            return "PageDown";
        case SDLK_HOME:
            return "Home";
        case SDLK_F11:
            return "F11";
        case SDLK_F12:
            return "F12";
        default:
            return "";
    }
}

std::string keyNameOfText(const char* text) {
    const unsigned char c = text ? (unsigned char)text[0] : 0;
    // Null text gives c = 0 and returns before text[1] is read. Space (0x20) is refused because
    // keyNameOf already names it, so one press does not count twice.
    if (c <= 0x20 || c >= 0x7f || text[1] != 0)
        return "";
    return std::string(1, text[0]);
}

}  // namespace host
