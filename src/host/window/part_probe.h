// The window's knowledge of the whole show's parts, learnt without delaying its start: a child
// process runs the show once quietly (a fifth of a second on most profiles, two seconds on the
// fastest, which renders the most frames) and hands the parts' spans back through a pipe, so
// that the on-screen display's bar covers the whole show from the first seek on.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/transport/seek.h"
#include "platform/machine.h"

namespace host {

class PartProbe {
  public:
    PartProbe() = default;
    ~PartProbe();  // a child still running is stopped and reaped
    PartProbe(const PartProbe&) = delete;
    PartProbe& operator=(const PartProbe&) = delete;

    // Forks the child; false (and no probe) when it cannot be started. To be called before the
    // process starts threads or a display library, and from the data folder the show plays in.
    bool start(const platform::Profile& profile, const std::string& setupKeys);
    // The spans of the show's part calls, in the transport's form, once the child has given
    // them; nothing until then, and for good when it failed (the bar then grows as the show is
    // seen). Never waits.
    std::optional<std::vector<PartSpan>> poll();
    // Stops the child (if running) and forgets it.
    void stop();

  private:
    pid_t child_ = -1;
    int pipe_ = -1;
    std::string received_;
};

// The spans as the child writes them, and back; decode gives nothing for bytes that are not a
// whole message.
std::string encodePartSpans(const std::vector<PartSpan>& spans);
std::optional<std::vector<PartSpan>> decodePartSpans(const std::string& bytes);

}  // namespace host
