/*
 * Turns what the show does into two records on the virtual time line: a trace of one JSON object a
 * line, and a WAV of the music. Events are formatted and written as they arrive, except the exit,
 * of which only the time is kept until recordExit. A chunk of audio first passes through
 * AudioTimeline, which answers with the silence due before it, and then through writeFrom, which
 * cuts silence and samples alike to the window set by startAt and stopAt.
 */
#include "host/capture/outputs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

TraceWriter::~TraceWriter() = default;

bool TraceWriter::open(const std::string& path, std::string* error) {
    return file_.open(path, error);
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string traceLine(const platform::ShowEvent& e) {
    using Kind = platform::ShowEvent::Kind;
    std::string line = "{\"t\":" + std::to_string(e.t) + ",\"event\":";
    const char* phase = e.begin ? "begin" : "end";
    switch (e.kind) {
        case Kind::Part:
            line += "\"part\",\"name\":" + jsonString(e.name) + ",\"phase\":\"" + phase + "\"";
            break;
        case Kind::CueWait:
            line += "\"waitForSync\",\"value\":" + std::to_string(e.value) + ",\"phase\":\"" +
                    phase + "\"";
            // Written only when true, so a reader takes a missing key as false.
            if (e.gaveUp)
                line += ",\"gaveUp\":true";
            break;
        case Kind::Sync:
            line += "\"sync\",\"value\":" + std::to_string(e.value);
            break;
        case Kind::Mode:
            line += "\"mode\",\"mode\":" + std::to_string(e.value);
            break;
        case Kind::Exit:
            line += "\"exit\",\"status\":" + std::to_string(e.value);
            break;
    }
    return line + "}";
}

void TraceWriter::event(const platform::ShowEvent& event) {
    if (event.kind == platform::ShowEvent::Kind::Exit) {
        exitSeen_ = true;
        exitTime_ = event.t;
        return;
    }
    writeLine(traceLine(event));
}

void TraceWriter::writeLine(const std::string& line) {
    if (file_.write(line.data(), line.size()))
        file_.write("\n", 1);
}

void TraceWriter::recordExit(int status) {
    // The flag is cleared below, so a second call would take the machine's present time.
    const uint64_t t = exitSeen_ ? exitTime_ : platform::machine().now();
    exitSeen_ = false;
    platform::ShowEvent exit;
    exit.kind = platform::ShowEvent::Kind::Exit;
    exit.t = t;
    exit.value = status;
    writeLine(traceLine(exit));
}

bool TraceWriter::close(std::string* error) {
    return file_.close(error);
}

namespace {
// A chunk that starts more than this after the previous one ended follows a pause.
constexpr uint64_t kGapToleranceFrames = kAudioRate / 100;  // 10 ms
// Read by a timeline only at its first chunk; a later change does not move one that has started.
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
        // Holds until a frame is kept, so a chunk cut away whole leaves the next one to be trimmed
        // too. The count rounds up: a chunk 1.5 frames early loses 2, and no kept sample starts
        // before frame 0.
        if (frames_ == 0 && t < startNs_) {
            const uint64_t before =
                ((startNs_ - t) * kAudioRate + 999'999'999ull) / 1'000'000'000ull;
            *early = size_t(std::min<uint64_t>(before, frames));
            frames -= *early;
        }
    }
    // Where the chunk begins, in frames since frame 0.
    const uint64_t at = t > startNs_ ? (t - startNs_) * kAudioRate / 1'000'000'000ull : 0;
    // A smaller gap, or an overlap, adds nothing and the chunk simply follows on. With a tolerance
    // of 441 and 1000 frames placed, a chunk at 1441 gets no silence and one at 1442 gets 442
    // frames.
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

// The end is cut first, then the start. With a window of 100 to 250, 200 frames from 80 shrink to
// 170, skip 20 and write 150.
void AudioFileWriter::writeFrom(uint64_t first, const float* stereo, uint64_t frames,
                                bool silence) {
    if (first + frames > endFrame_)
        frames = endFrame_ > first ? endFrame_ - first : 0;
    if (!started_ || first + frames <= firstFrame_)
        return;
    // Less than `frames` after the return above, so the subtractions below cannot wrap.
    const uint64_t skip = first < firstFrame_ ? firstFrame_ - first : 0;
    if (silence) {
        wav_.writeSilence(size_t(frames - skip));
    } else {
        wav_.write(stereo + skip * 2, size_t(frames - skip));
    }
}

void AudioFileWriter::audio(uint64_t t, const float* stereo, size_t frames) {
    // Taken before place, which moves the count past this chunk.
    const uint64_t before = timeline_.frames();
    uint64_t silence = timeline_.place(t, frames);
    writeFrom(before, nullptr, silence, true);
    writeFrom(before + silence, stereo, frames, false);
}

bool AudioFileWriter::close(std::string* error) {
    // Once the music plays, its chunks run up to the present moment themselves.
    if (!timeline_.started())
        writeFrom(0, nullptr, platform::machine().now() * kAudioRate / 1'000'000'000ull, true);
    return wav_.close(error);
}

}  // namespace host
