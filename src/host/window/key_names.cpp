#include "host/window/key_names.h"

#include <string_view>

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
        case SDLK_KP_PLUS:
            return "+";
        case SDLK_KP_MINUS:
            return "-";
        default:
            break;
    }
    if (keysym.sym <= 0x20 || keysym.sym >= 0x7f)
        return "";
    char c = char(keysym.sym);
    if (keysym.mod & KMOD_SHIFT) {
        static constexpr std::string_view plain = "`1234567890-=[]\\;',./";
        static constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";
        if (const size_t at = plain.find(c); at != std::string_view::npos)
            c = shifted[at];
    }
    return std::string(1, c);
}

}  // namespace host
