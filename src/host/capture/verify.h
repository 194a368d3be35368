// --verify: a recording compared with a replay of the run it names. Its tags say which program
// made it, from which data set, on which profile and with which options; the run is replayed
// headless with the data set found as for playing, and fed into pipes exactly as it would be fed
// to ffmpeg, while ffmpeg decodes the recording beside it into another pipe. Frame by frame
// (and, for a lossless recording, sample by sample) the two are compared as they come, so the
// show is never held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/capture/video_recorder.h"
#include "host/options.h"

namespace host {

// The tags and chapters of a recording as ffmpeg's FFMETADATA text gives them (tag names in
// lower case: Matroska keeps them in upper case). False when the text is not FFMETADATA.
// Whatever the bytes, it returns: a chapter with a time it cannot read is left out.
struct RecordingTags {
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<Chapter> chapters;
    // The value of a tag, "" when it is absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
};
bool parseFfmetadata(std::string_view text, RecordingTags* out);

// The replay's options from a recording's tags and its file name: the profile, the set-up's
// keys, --start, --end, the size and scaling, the frame rate and form, lossless or the chroma.
// False with a reason when the tags name no run this program can replay.
bool replayOptions(const RecordingTags& tags, const std::string& path, Options* options,
                   std::string* error);

// The peak signal-to-noise ratio of 8-bit samples from their summed squared error: +inf when
// there is none.
double psnr(uint64_t squaredError, uint64_t samples);

// The lossy recordings' bound: every part's PSNR at least this (dB). Measured on the whole show:
// the default .mp4 gives its parts 22 to 42 dB (the plasma, whose colour changes at every pixel,
// loses most to 4:2:0 and the smooth scaling), the upload preset more; the N part's pictures
// compared with those half a second or more away come out at 15 to 17 dB. A shift by a frame or
// two is the frame count's and the chapters' to find.
constexpr double kLossyPsnrBound = 20.0;

// bmdemo --verify FILE [--data DIR]: prints a line per part and the verdict; 0 when the
// recording is the run (exactly, or for a lossy one within the bound), 1 when it is not, 2 when
// it cannot tell.
int runVerify(const Options& options);

}  // namespace host
