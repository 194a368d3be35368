#include "host/capture/wav.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "host/capture/output_file.h"

namespace host {

namespace {

// A WAV's sizes are 32-bit: past that the data is cut off at the last whole frame that fits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 3;

}  // namespace

void wavHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    le::write32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    le::write32(h + 16, 16);  // fmt chunk size
    le::write16(h + 20, 1);   // PCM
    le::write16(h + 22, kAudioChannels);
    le::write32(h + 24, kAudioRate);
    le::write32(h + 28, kAudioRate * kAudioChannels * 2);  // bytes per second
    le::write16(h + 32, kAudioChannels * 2);               // block align
    le::write16(h + 34, 16);                               // bits per sample
    std::memcpy(h + 36, "data", 4);
    le::write32(h + 40, dataBytes);
}

int16_t floatToPcm16(float v) {
    if (!(v > -1.0f))
        return -32767;  // also NaN
    if (v >= 1.0f)
        return 32767;
    return int16_t(std::lrint(v * 32767.0f));
}

WavWriter::~WavWriter() {
    std::string ignored;
    close(&ignored);
}

bool WavWriter::open(const std::string& path, std::string* error) {
    if (!file_.open(path, error))
        return false;
    // The sizes are 0 until close puts the real ones in.
    uint8_t header[kWavHeaderBytes];
    wavHeader(header, 0);
    if (!file_.write(header, sizeof header)) {
        file_.close(error);
        return false;
    }
    return true;
}

void WavWriter::put(const int16_t* samples, size_t count) {
    if (!file_.isOpen() || failed())
        return;
    size_t frames = count / 2;
    if ((frames_ + frames) * 4 > kMaxDataBytes) {
        frames = size_t(kMaxDataBytes / 4 - frames_);
    }
    const size_t bytes = frames * 4;
    bool written;
    if constexpr (std::endian::native == std::endian::little) {
        written = file_.write(samples, bytes);
    } else {
        std::vector<uint8_t> bytesLe(bytes);
        for (size_t i = 0; i < frames * 2; ++i) {
            le::write16(&bytesLe[2 * i], uint16_t(samples[i]));
        }
        written = file_.write(bytesLe.data(), bytes);
    }
    if (written)
        frames_ += frames;
}

void floatsToPcm16(const float* in, int16_t* out, size_t count) {
    // The same rounding as floatToPcm16, in a form the compiler turns into vector code: clamp
    // (NaN counts as -1), scale, then round to nearest even by adding and taking away 1.5 * 2^23,
    // which leaves a whole number in a float that converts exactly.
    constexpr float kRound = 12582912.0f;
    for (size_t i = 0; i < count; ++i) {
        float v = in[i];
        v = v > -1.0f ? v : -1.0f;
        v = v < 1.0f ? v : 1.0f;
        const float scaled = v * 32767.0f;
        out[i] = int16_t(int32_t((scaled + kRound) - kRound));
    }
}

void WavWriter::write(const float* stereo, size_t frames) {
    int16_t samples[4096];
    while (frames > 0) {
        size_t n = std::min<size_t>(frames, 2048);
        floatsToPcm16(stereo, samples, n * 2);
        put(samples, n * 2);
        stereo += n * 2;
        frames -= n;
    }
}

void WavWriter::writeSilence(size_t frames) {
    int16_t samples[4096] = {};
    while (frames > 0) {
        size_t n = std::min<size_t>(frames, 2048);
        put(samples, n * 2);
        frames -= n;
    }
}

bool WavWriter::close(std::string* error) {
    if (file_.isOpen()) {
        uint8_t header[kWavHeaderBytes];
        wavHeader(header, uint32_t(frames_ * 4));
        file_.writeAt(0, header, sizeof header);
    }
    return file_.close(error);
}

}  // namespace host
