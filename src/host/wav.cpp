/*
 * Writes 16-bit stereo PCM to a WAV file whose length is unknown until the end. open() writes a
 * header with a data size of zero, write() and writeSilence() pass blocks of samples to put(),
 * which counts the frames, and close() goes back to fill in the real sizes. A write error is kept
 * in error_ and handed on at close().
 */
#include "host/wav.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/output_file.h"

namespace host {

namespace {

// Stores the low byte first, as WAV requires, whatever the machine's byte order.
void putU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A WAV's sizes are 32-bit: past that the data is cut off at the last whole frame that fits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 3;

}  // namespace

void wavHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // Counts what follows the first 8 bytes: 36 more header bytes plus the data, so 4000 data
    // bytes give 4036.
    putU32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putU32(h + 16, 16);  // fmt chunk size
    putU16(h + 20, 1);   // PCM
    putU16(h + 22, kAudioChannels);
    putU32(h + 24, kAudioRate);
    putU32(h + 28, kAudioRate * kAudioChannels * 2);  // bytes per second
    putU16(h + 32, kAudioChannels * 2);               // block align
    putU16(h + 34, 16);                               // bits per sample
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, dataBytes);
}

// Scaling by 32767 keeps both signs symmetric, so -32768 does not occur. 0.5 becomes 16383.5 and,
// in the default rounding mode, 16384.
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
        // With file_ null, later put() calls do nothing.
        file_ = nullptr;
        return false;
    }
    return true;
}

// `count` is in samples, two to a frame, and each frame takes 4 bytes.
void WavWriter::put(const int16_t* samples, size_t count) {
    if (!file_ || failed())
        return;
    size_t frames = count / 2;
    // The limit is 1073741814 frames: with 1073741800 written, a block of 1024 is cut to 14, and
    // later blocks to none, without an error.
    if ((frames_ + frames) * 4 > kMaxDataBytes) {
        frames = size_t(kMaxDataBytes / 4 - frames_);
    }
    uint8_t bytes[4096];
    size_t done = 0;
    while (done < frames * 2) {
        size_t n = std::min<size_t>(frames * 2 - done, sizeof bytes / 2);
        for (size_t i = 0; i < n; ++i) {
            uint16_t s = uint16_t(samples[done + i]);
            bytes[2 * i] = uint8_t(s);
            bytes[2 * i + 1] = uint8_t(s >> 8);
        }
        if (std::fwrite(bytes, 1, n * 2, file_) != n * 2) {
            error_ = path_ + ": " + std::strerror(errno);
            return;
        }
        done += n;
    }
    // Reached when the whole block is written, so a failed block is not counted.
    frames_ += frames;
}

// Converts in blocks of up to 1024 frames to keep the buffer on the stack: 2500 frames go out as
// 1024, 1024 and 452.
void WavWriter::write(const float* stereo, size_t frames) {
    int16_t samples[2048];
    while (frames > 0) {
        size_t n = std::min<size_t>(frames, 1024);
        for (size_t i = 0; i < n * 2; ++i)
            samples[i] = floatToPcm16(stereo[i]);
        put(samples, n * 2);
        stereo += n * 2;
        frames -= n;
    }
}

void WavWriter::writeSilence(size_t frames) {
    int16_t samples[2048] = {};
    while (frames > 0) {
        size_t n = std::min<size_t>(frames, 1024);
        put(samples, n * 2);
        frames -= n;
    }
}

bool WavWriter::close(std::string* error) {
    if (file_) {
        uint8_t header[kWavHeaderBytes];
        // The limit in put() makes this product fit 32 bits.
        wavHeader(header, uint32_t(frames_ * 4));
        // After an earlier error the header keeps its zero size and that first error stands.
        if (error_.empty() && (std::fseek(file_, 0, SEEK_SET) != 0 ||
                               std::fwrite(header, 1, sizeof header, file_) != sizeof header)) {
            error_ = path_ + ": " + std::strerror(errno);
        }
    }
    return closeOutputFile(file_, path_, error_, error);
}

}  // namespace host
