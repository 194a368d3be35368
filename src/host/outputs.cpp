/*
 * Writes trace lines to a file and fits rendered audio to virtual time. The first failed trace
 * write stops all later ones, and its message is handed on when the file is closed. Each audio
 * chunk is placed on the timeline before it is written, so that any silence it needs goes into the
 * WAV ahead of it.
 */
#include "host/outputs.h"

#include <cerrno>
#include <cstring>

#include "host/output_file.h"

namespace host {

TraceWriter::~TraceWriter() {
    if (file_)
        std::fclose(file_);
}

bool TraceWriter::open(const std::string& path, std::string* error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void TraceWriter::traceLine(uint64_t t, const std::string& line) {
    (void)t;
    if (!file_ || !error_.empty())
        return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF) {
        error_ = path_ + ": " + std::strerror(errno);
    }
}

bool TraceWriter::close(std::string* error) {
    return closeOutputFile(file_, path_, error_, error);
}

namespace {
// A chunk that starts more than this after the previous one ended follows a pause.
constexpr uint64_t kGapToleranceFrames = kAudioRate / 100;  // 10 ms
}  // namespace

uint64_t AudioTimeline::timeOfFrame(uint64_t i) const {
    return startNs_ + i * 1'000'000'000ull / kAudioRate;
}

uint64_t AudioTimeline::place(uint64_t now, size_t frames) {
    const uint64_t length = uint64_t(frames) * 1'000'000'000ull / kAudioRate;
    // The chunk ends at `now`, so it began its own length earlier; a chunk longer than `now`
    // starts at 0, as the unsigned difference would wrap.
    const uint64_t chunkStart = now > length ? now - length : 0;
    uint64_t silence = 0;
    const bool sameStretch = started_ && now == lastNow_;
    if (!started_) {
        started_ = true;
        startNs_ = fromProgramStart_ ? 0 : chunkStart;
    }
    if (!sameStretch) {
        // Where the chunk begins, in frames since frame 0.
        uint64_t at =
            chunkStart > startNs_ ? (chunkStart - startNs_) * kAudioRate / 1'000'000'000ull : 0;
        // A chunk starting half a second past frames_ gets kAudioRate / 2 frames of silence; one
        // within the tolerance simply follows on.
        if (at > frames_ + kGapToleranceFrames)
            silence = at - frames_;
    }
    lastNow_ = now;
    frames_ += silence + frames;
    return silence;
}

void AudioFileWriter::audio(const float* stereo, size_t frames) {
    uint64_t silence = timeline_.place(platform::machine().now(), frames);
    if (silence)
        wav_.writeSilence(size_t(silence));
    wav_.write(stereo, frames);
}

}  // namespace host
