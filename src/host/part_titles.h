// The show's parts as people read them: the title of a part call, the title line of the window
// and of the page, and a title made fit for a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The title of the titled part that call `call` (its index in the show's order) belongs to;
// "set-up" before the first part (a negative call) and past the last.
const char* titleOfCall(int call);

// The first call of each titled part, in show order (the transport's part keys go by them).
std::vector<int> titleStarts();

// The hosts' title: "bmdemo - <title of call> - m:ss", the show time `ns` as far as it has
// come, then " (paused)" and " (muted)" when so.
std::string showTitleLine(int call, uint64_t ns, bool paused, bool muted);

// The code names of titled part `index`'s calls, each once, joined by `separator`
// ("loadPictureSet,flashPictureSet").
std::string codeNamesOf(size_t index, std::string_view separator);

// A title as a piece of a file name: lower case, letters and digits kept, every run of
// anything else one '-' ("Picture flashes 2" -> "picture-flashes-2").
std::string fileSafeTitle(std::string_view title);

}  // namespace host
