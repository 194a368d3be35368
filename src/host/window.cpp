#include "host/window.h"

namespace host {

WindowHost::WindowHost() = default;
WindowHost::~WindowHost() = default;

bool WindowHost::open(const Options& options, std::string* error) {
    (void)options;
    *error = "the window host is not built yet; use --headless";
    return false;
}

void WindowHost::close() {}

}  // namespace host
