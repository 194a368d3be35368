// The window's sound device: SDL's audio, fed through its queue (SDL_QueueAudio), and how far it
// has got, as the playback engine wants it (host/playback/backend.h).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "host/playback/backend.h"

namespace host {

class SdlAudio {
  public:
    SdlAudio() = default;
    ~SdlAudio() { close(); }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Opens the default device for stereo float at kAudioRate and starts it; false, with one line
    // on standard error, when there is none (the show then plays silently).
    bool open();
    void close();
    bool available() const { return device_ != 0; }

    // The device takes the queue a block at a time into a buffer of its own and plays it over
    // the block's time: the frames heard are those taken before the block it plays, and the
    // real time since it took that block fills in.
    AudioPosition position();
    void queue(const float* stereo, size_t frames);
    void pause(bool paused);
    void clear();

  private:
    SDL_AudioDeviceID device_ = 0;
    uint64_t block_ = 0;    // frames the device takes at a time
    uint64_t pushed_ = 0;   // frames queued since it opened
    uint64_t taken_ = 0;    // of them, taken by the device when last looked
    uint64_t takenNs_ = 0;  // the real time that was first seen
};

}  // namespace host
