// What the window needs of an X server beyond what SDL offers: to notice that the connection
// broke (the server ended, the session was logged out, or the window's client was killed), and
// to know whether a window manager is there to make the window full screen.
//
// SDL loads Xlib itself; these functions reach the same library, already loaded, and do nothing
// when SDL shows the window some other way (Wayland, KMS).
#pragma once

#include <SDL.h>

namespace host {

// Makes `lost` Xlib's handler for a broken connection (in place of Xlib's own, which prints a
// line and calls exit()). Xlib does not allow the handler to return, and the connection cannot
// be used again: `lost` must end the process. Returns whether SDL's connection goes through Xlib.
bool watchX11Connection(void (*lost)());
// Puts back the handler that was there before.
void unwatchX11Connection();

// The socket of the window's connection to the X server, or -1 (another video driver).
int x11ConnectionSocket(SDL_Window* window);

// Whether asking for full screen can change the window: on X, only a window manager that
// supports full-screen windows (_NET_WM_STATE_FULLSCREEN) does it, and without one SDL takes the
// request as done and draws for a size the window never gets. True for other video drivers.
bool fullscreenPossible(SDL_Window* window);

}  // namespace host
