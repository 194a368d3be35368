#include "host/window/x11_display.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace host {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// The Xlib functions used here, from the copy of the library SDL loaded.
struct Xlib {
    decltype(&XSetIOErrorHandler) setIOErrorHandler = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XConnectionNumber) connectionNumber = nullptr;

    // False when Xlib is not loaded (SDL uses another video driver).
    bool load() {
        if (setIOErrorHandler)
            return true;
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!lib)
            return false;
        auto find = [lib](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(lib, name));
            return function != nullptr;
        };
        const bool all = find(setErrorHandler, "XSetErrorHandler") &&
                         find(internAtom, "XInternAtom") &&
                         find(getWindowProperty, "XGetWindowProperty") &&
                         find(defaultRootWindow, "XDefaultRootWindow") && find(sync, "XSync") &&
                         find(free, "XFree") && find(connectionNumber, "XConnectionNumber") &&
                         find(setIOErrorHandler, "XSetIOErrorHandler");
        if (!all)
            setIOErrorHandler = nullptr;
        return all;
    }
};

Xlib xlib;
void (*lostConnection)() = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;
bool watching = false;

int onIOError(Display*) {
    lostConnection();
    return 0;  // not reached: lostConnection ends the process
}

// X errors while looking at another client's window (it can go away at any moment).
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// The 32-bit items of `property` on `window` when it has the type `type`.
std::vector<unsigned long> readProperty(Display* display, Window window, Atom property, Atom type) {
    std::vector<unsigned long> items;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (xlib.getWindowProperty(display, window, property, 0, 4096, False, type, &actualType,
                               &format, &count, &after, &data) == Success &&
        actualType == type && format == 32 && data) {
        // Xlib hands 32-bit items over as longs.
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        xlib.free(data);
    return items;
}

}  // namespace

bool watchX11Connection(void (*lost)()) {
    if (!xlib.load())
        return false;
    lostConnection = lost;
    if (!watching)
        previousIOErrorHandler = xlib.setIOErrorHandler(onIOError);
    watching = true;
    return true;
}

void unwatchX11Connection() {
    if (!watching)
        return;
    xlib.setIOErrorHandler(previousIOErrorHandler);
    watching = false;
    lostConnection = nullptr;
}

int x11ConnectionSocket(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
        !xlib.load())
        return -1;
    return xlib.connectionNumber(info.info.x11.display);
}

bool fullscreenPossible(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    if (!xlib.load())
        return true;  // cannot tell: let SDL try
    Display* display = info.info.x11.display;
    const Window root = xlib.defaultRootWindow(display);
    // A window manager following the EWMH names its check window on the root window, and the
    // check window names itself (else the root's property is left over from one that ended).
    const Atom check = xlib.internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const std::vector<unsigned long> named = readProperty(display, root, check, XA_WINDOW);
    if (named.empty())
        return false;
    XErrorHandler previous = xlib.setErrorHandler(ignoreError);
    const std::vector<unsigned long> own =
        readProperty(display, Window(named[0]), check, XA_WINDOW);
    xlib.sync(display, False);
    xlib.setErrorHandler(previous);
    if (own.empty() || own[0] != named[0])
        return false;
    const Atom supported = xlib.internAtom(display, "_NET_SUPPORTED", False);
    const Atom fullscreen = xlib.internAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const std::vector<unsigned long> atoms = readProperty(display, root, supported, XA_ATOM);
    return std::find(atoms.begin(), atoms.end(), fullscreen) != atoms.end();
}

#else  // SDL without its X11 driver

bool watchX11Connection(void (*)()) {
    return false;
}
void unwatchX11Connection() {}
int x11ConnectionSocket(SDL_Window*) {
    return -1;
}
bool fullscreenPossible(SDL_Window*) {
    return true;
}

#endif

}  // namespace host
