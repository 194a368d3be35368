/*
 * Reduces frames and sound to 64-bit XXH3 hashes. Each frame run becomes one text line, which the
 * writer sends to its file between open and close. Sound passes through a timeline that fills gaps
 * and drops overlaps, becomes 16-bit samples, and feeds one running hash that can be read at any
 * point.
 */
#include "host/capture/frame_digest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "base/bytes.h"
#include "base/screen_sizes.h"
#include "host/capture/wav.h"

// The header-only form of xxHash: the same code in the native and the browser builds, and no
// library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace host {

// The palette goes in before the pixels; swapping the two updates would change every hash.
uint64_t frameHash(const uint8_t* dac, const uint8_t* vram) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, dac, kPaletteBytes);
    XXH3_64bits_update(&state, vram, kFrameBytes);
    return XXH3_64bits_digest(&state);
}

std::string frameDigestLine(const host::FrameRun& run) {
    // The longest line is 20 + 10 + 10 + 16 characters plus three spaces, a newline and the
    // terminator: 61 bytes.
    char line[80];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu32 " %" PRIu32 " %016" PRIx64 "\n",
                  run.timeNs, run.number, run.count, frameHash(run.dac.data(), run.vram.data()));
    return line;
}

FrameDigestWriter::~FrameDigestWriter() = default;

bool FrameDigestWriter::open(const std::string& path, std::string* error) {
    return file_.open(path, error);
}

void FrameDigestWriter::write(const host::FrameRun& run) {
    const std::string line = frameDigestLine(run);
    file_.write(line.data(), line.size());
}

bool FrameDigestWriter::close(std::string* error) {
    return file_.close(error);
}

struct AudioDigest::State {
    XXH3_state_t xxh;
};

AudioDigest::AudioDigest() : state_(std::make_unique<State>()) {
    XXH3_64bits_reset(&state_->xxh);
}

// Defined here because unique_ptr can only delete State where the type is complete.
AudioDigest::~AudioDigest() = default;

void AudioDigest::put(const int16_t* samples, size_t count) {
    // Little-endian bytes, as the WAV file stores them.
    uint8_t bytes[4096];
    size_t done = 0;
    while (done < count) {
        // At most 2048 samples fit the buffer at two bytes each. Chunk sizes do not affect the
        // hash, only the byte sequence does.
        size_t n = std::min(count - done, sizeof bytes / 2);
        for (size_t i = 0; i < n; ++i) {
            le::write16(&bytes[2 * i], uint16_t(samples[done + i]));
        }
        XXH3_64bits_update(&state_->xxh, bytes, 2 * n);
        done += n;
    }
}

void AudioDigest::audio(uint64_t t, const float* stereo, size_t frames) {
    size_t early = 0;
    uint64_t silence = timeline_.place(t, frames, &early);
    // Both results count frames, so the pointer moves two floats for each early frame.
    stereo += early * 2;
    frames -= early;
    static const int16_t kZeros[1024] = {};
    // Gaps are hashed as real zero samples: 600 stereo frames make 1200 values, fed as 1024 and
    // then 176.
    for (uint64_t left = silence * kAudioChannels; left > 0;) {
        size_t n = size_t(std::min<uint64_t>(left, 1024));
        put(kZeros, n);
        left -= n;
    }
    int16_t pcm[2048];
    for (size_t done = 0; done < frames * kAudioChannels;) {
        size_t n = std::min(frames * kAudioChannels - done, size_t(2048));
        for (size_t i = 0; i < n; ++i)
            pcm[i] = floatToPcm16(stereo[done + i]);
        put(pcm, n);
        done += n;
    }
    frames_ += silence + frames;
}

uint64_t AudioDigest::value() const {
    return XXH3_64bits_digest(&state_->xxh);
}

}  // namespace host
