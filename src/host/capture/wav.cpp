#include "host/capture/wav.h"

#include <algorithm>
#include <bit>
#include <cerrno>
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
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    uint8_t header[kWavHeaderBytes];
    wavHeader(header, 0);
    if (!file_ || std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
        *error = path + ": " + std::strerror(errno);
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

void WavWriter::put(const int16_t* samples, size_t count) {
    if (!file_ || failed())
        return;
    size_t frames = count / 2;
    if ((frames_ + frames) * 4 > kMaxDataBytes) {
        frames = size_t(kMaxDataBytes / 4 - frames_);
    }
    const size_t bytes = frames * 4;
    size_t written;
    if constexpr (std::endian::native == std::endian::little) {
        written = std::fwrite(samples, 1, bytes, file_);
    } else {
        std::vector<uint8_t> bytesLe(bytes);
        for (size_t i = 0; i < frames * 2; ++i) {
            le::write16(&bytesLe[2 * i], uint16_t(samples[i]));
        }
        written = std::fwrite(bytesLe.data(), 1, bytes, file_);
    }
    if (written != bytes) {
        error_ = path_ + ": " + std::strerror(errno);
        return;
    }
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
    if (file_) {
        uint8_t header[kWavHeaderBytes];
        wavHeader(header, uint32_t(frames_ * 4));
        if (error_.empty() && (std::fseek(file_, 0, SEEK_SET) != 0 ||
                               std::fwrite(header, 1, sizeof header, file_) != sizeof header)) {
            error_ = path_ + ": " + std::strerror(errno);
        }
    }
    return closeOutputFile(file_, path_, error_, error);
}

}  // namespace host
