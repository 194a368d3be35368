#include "host/window/sdl_audio.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/capture/wav.h"

namespace host {

namespace {

// The block asked of the device.
constexpr int kDeviceFrames = 480;  // 10 ms
constexpr size_t kFrameBytes = sizeof(float) * 2;

uint64_t nowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

uint64_t framesToNs(uint64_t frames) {
    return frames * 1'000'000'000ull / kAudioRate;
}

}  // namespace

// Looking for a device, the sound libraries (SDL, ALSA under it) write lines of their own to
// standard error, a screenful when there is no sound card. Unless BMDEMO_DEBUG_AUDIO is set (to
// anything but 0) they go to /dev/null while the device is opened, and a device that cannot be
// opened is one line of ours.
bool SdlAudio::open() {
    const char* debugAudio = std::getenv("BMDEMO_DEBUG_AUDIO");
    const bool quiet = !debugAudio || !*debugAudio || std::strcmp(debugAudio, "0") == 0;
    int savedStderr = -1;
    if (quiet) {
        std::fflush(stderr);
        savedStderr = dup(STDERR_FILENO);
        if (std::FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), STDERR_FILENO);
            std::fclose(null);
        }
    }
    std::string reason;
    SDL_AudioSpec want{}, have{};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = SDL_GetError();
    } else {
        want.freq = kAudioRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kDeviceFrames;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device_) {
            reason = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    if (savedStderr >= 0) {
        dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
    }
    if (!device_) {
        std::fprintf(stderr, "bmdemo: sound device unavailable, playing silently\n");
        if (!quiet)
            std::fprintf(stderr, "bmdemo: %s\n", reason.c_str());
        return false;
    }
    block_ = have.samples > 0 ? have.samples : kDeviceFrames;
    SDL_PauseAudioDevice(device_, 0);
    takenNs_ = nowNs();
    return true;
}

void SdlAudio::close() {
    if (!device_)
        return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioPosition SdlAudio::position() {
    AudioPosition p;
    if (!device_)
        return p;
    const uint64_t now = nowNs();
    const uint64_t queued = SDL_GetQueuedAudioSize(device_) / kFrameBytes;
    const uint64_t taken = pushed_ - std::min(pushed_, queued);
    if (taken != taken_) {
        taken_ = taken;
        takenNs_ = now;
    }
    const uint64_t blockNs = framesToNs(block_);
    const uint64_t since = now - std::min(now, takenNs_);
    p.running = true;
    p.pushed = double(pushed_);
    if (queued == 0 && since >= blockNs) {
        p.played = double(taken);  // all of it has been heard
    } else {
        p.played = double(taken - std::min(taken, block_));
        p.fillNs = std::min(since, blockNs);
    }
    // What waits in the queue, and the device's own block.
    p.latencyMs = double(framesToNs(queued + block_)) / 1e6;
    return p;
}

void SdlAudio::queue(const float* stereo, size_t frames) {
    if (!device_ || frames == 0)
        return;
    SDL_QueueAudio(device_, stereo, uint32_t(frames * kFrameBytes));
    pushed_ += frames;
}

void SdlAudio::pause(bool paused) {
    if (!device_)
        return;
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    if (!paused)
        takenNs_ = nowNs();  // it takes up again from here
}

void SdlAudio::clear() {
    if (device_)
        SDL_ClearQueuedAudio(device_);
}

}  // namespace host
