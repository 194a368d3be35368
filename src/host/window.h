// The window host: the show in an SDL2 window with sound, paced to real time.
#pragma once

#include <string>

#include "host/options.h"
#include "platform/machine.h"

namespace host {

class WindowHost : public platform::MachineObserver {
  public:
    WindowHost();
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Sets up video and audio before the show starts; false with a reason when it cannot.
    bool open(const Options& options, std::string* error);
    void close();
    // Whether the user closed the window (the program then ends with status 0).
    bool closedByUser() const { return closedByUser_; }

  private:
    bool closedByUser_ = false;
};

}  // namespace host
