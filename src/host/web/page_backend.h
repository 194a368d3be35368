// The page's backend of the playback engine (host/playback/): what a host is to the engine, over
// the page's bindings (Module.bmHost, bindings.js). Real time is performance.now(); a wait yields
// to the browser (Asyncify) until its time, an input, or the animation frame it is meant for; the
// input is the page's commands and keys; a frame goes to the canvas at the next animation frame
// (requestAnimationFrame, whose measured interval is the display's refresh); the on-screen
// display is an RGBA image laid over the picture; the sound is the page's AudioWorklet.
//
// The page can only show what it is handed once the program yields to the browser: the status
// (title, controls, the events to an outer page) and the display's image are handed over then,
// as they stand, however often the engine changed them meanwhile (a batch of commands is one
// status and one drawing of the display).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/playback/backend.h"

namespace host {

struct TransportEffect;

// Tells the page the show's video mode (the console text before it goes to the text panel): the
// canvas for mode 13h, the text panel for text mode.
void showPageMode(int mode);

class PageBackend : public PlaybackBackend {
  public:
    explicit PageBackend(bool audio);

    // The run loop's hooks, beside the engine's: a replay begins (the page keeps showing what it
    // shows until it lands), and the run reached its start.
    void replayStarted();
    void wentLive(const TransportEffect& effect);

    // Hands the page what waits for it (the status, the display's image).
    void flush();

    uint64_t realNs() override;
    void waitUntil(uint64_t untilNs, bool wakeOnInput) override;
    // Paused, the page needs no look around: every command and the page's hiding wake it.
    uint64_t pausedTickNs() const override { return 5'000'000'000; }
    bool nextInput(PlaybackInput* input) override;

    bool openPicture(std::string* error) override;
    void closePicture() override;
    DisplayRefresh refresh() override;
    void present(const QueuedFrame& frame, bool changed) override;
    void showOsd(const OsdScene& scene) override;
    void compose() override;
    void landed(const QueuedFrame& frame) override;

    bool audioAvailable() const override { return audio_; }
    AudioPosition audioPosition() override;
    void queueAudio(const float* stereo, size_t frames) override;
    void pauseAudio(bool paused) override;
    void clearAudio() override;

    void showStatus(const PlaybackStatus& status) override;
    Fullscreen toggleFullscreen() override;
    bool screenshot(const QueuedFrame& frame, std::string* saved) override;

  private:
    void showMode(int mode);

    bool audio_;
    bool replaying_ = false;
    int mode_ = -1;  // the mode the page shows
    std::vector<uint8_t> rgba_;
    OsdScene osd_;
    bool osdWanted_ = false;  // the display's image changed since the page was given it
    std::vector<uint8_t> osdPixels_;
    PlaybackStatus status_;
    bool statusWanted_ = false;
};

}  // namespace host
