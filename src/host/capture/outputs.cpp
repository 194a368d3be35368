#include "host/capture/outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/capture/output_file.h"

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

namespace {

// The exit event's line: {"t":N,"event":"exit",...}
bool isExitLine(const std::string& line) {
    static const std::string kExit = ",\"event\":\"exit\",";
    const size_t comma = line.find(',');
    return comma != std::string::npos && line.compare(comma, kExit.size(), kExit) == 0;
}

}  // namespace

void TraceWriter::traceLine(uint64_t t, const std::string& line) {
    if (isExitLine(line)) {
        exitSeen_ = true;
        exitTime_ = t;
        return;
    }
    writeLine(line);
}

void TraceWriter::writeLine(const std::string& line) {
    if (!file_ || !error_.empty())
        return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF) {
        error_ = path_ + ": " + std::strerror(errno);
    }
}

void TraceWriter::recordExit(int status) {
    const uint64_t t = exitSeen_ ? exitTime_ : platform::machine().now();
    exitSeen_ = false;
    writeLine("{\"t\":" + std::to_string(t) +
              ",\"event\":\"exit\",\"status\":" + std::to_string(status) + "}");
}

bool TraceWriter::close(std::string* error) {
    return closeOutputFile(file_, path_, error_, error);
}

namespace {
// A chunk that starts more than this after the previous one ended follows a pause.
constexpr uint64_t kGapToleranceFrames = kAudioRate / 100;  // 10 ms
uint64_t mediaOriginNs = 0;
}  // namespace

void setMediaOrigin(uint64_t ns) {
    mediaOriginNs = ns;
}

uint64_t mediaOrigin() {
    return mediaOriginNs;
}

uint64_t AudioTimeline::timeOfFrame(uint64_t i) const {
    return startNs_ + i * 1'000'000'000ull / kAudioRate;
}

uint64_t AudioTimeline::place(uint64_t t, size_t frames, size_t* early) {
    uint64_t silence = 0;
    if (!started_) {
        started_ = true;
        startNs_ = fromProgramStart_ ? (atMediaOrigin_ ? mediaOriginNs : 0) : t;
    }
    if (early) {
        *early = 0;
        if (frames_ == 0 && t < startNs_) {
            const uint64_t before =
                ((startNs_ - t) * kAudioRate + 999'999'999ull) / 1'000'000'000ull;
            *early = size_t(std::min<uint64_t>(before, frames));
            frames -= *early;
        }
    }
    // Where the chunk begins, in frames since frame 0.
    const uint64_t at = t > startNs_ ? (t - startNs_) * kAudioRate / 1'000'000'000ull : 0;
    if (at > frames_ + kGapToleranceFrames)
        silence = at - frames_;
    frames_ += silence + frames;
    return silence;
}

void AudioFileWriter::startAt(uint64_t ns) {
    started_ = true;
    firstFrame_ = ns * kAudioRate / 1'000'000'000ull;
}

void AudioFileWriter::stopAt(uint64_t ns) {
    endFrame_ = ns * kAudioRate / 1'000'000'000ull;
}

void AudioFileWriter::writeFrom(uint64_t first, const float* stereo, uint64_t frames,
                                bool silence) {
    if (first + frames > endFrame_)
        frames = endFrame_ > first ? endFrame_ - first : 0;
    if (!started_ || first + frames <= firstFrame_)
        return;
    const uint64_t skip = first < firstFrame_ ? firstFrame_ - first : 0;
    if (silence) {
        wav_.writeSilence(size_t(frames - skip));
    } else {
        wav_.write(stereo + skip * 2, size_t(frames - skip));
    }
}

void AudioFileWriter::audio(uint64_t t, const float* stereo, size_t frames) {
    const uint64_t before = timeline_.frames();
    uint64_t silence = timeline_.place(t, frames);
    writeFrom(before, nullptr, silence, true);
    writeFrom(before + silence, stereo, frames, false);
}

}  // namespace host
