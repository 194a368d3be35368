// A recording's tags as --verify reads them: ffmpeg's FFMETADATA text of any bytes, and the run
// its tags name.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/capture/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    host::RecordingTags tags;
    if (!host::parseFfmetadata(text, &tags))
        return 0;
    for (const host::Chapter& c : tags.chapters) {
        if (c.startNs > c.endNs)
            __builtin_trap();
    }
    host::Options options;
    std::string error;
    if (!host::replayOptions(tags, "/x.mkv", &options, &error) && error.empty())
        __builtin_trap();
    return 0;
}
