// The window: the playback engine's backend over SDL2 (host/playback/backend.h). It owns the
// window, its textures, the audio device and SDL's events, and nothing of pacing or the
// transport, which are the engine's.
//
// The 320 x 200 frame is enlarged by whole factors (nearest neighbour) into a texture that is
// drawn, with linear filtering, to the window's 4:3 rectangle, letterboxed; the on-screen
// display is a texture blended over it. The window opens at the switch to mode 13h and closes at
// the switch back to text mode. With the display's refresh known (SDL's display mode) the
// renderer waits for vsync and the engine presents on the refresh; BM_DISPLAY_REFRESH=HZ takes
// the place of what SDL reports (a display that reports none, such as a virtual X server).
//
// Keys: the named ones by SDL's key, the character keys by the character they type (text input),
// so that the keyboard's layout decides which key is "?" or ".". Minimised or hidden, the window
// asks for the engine's automatic pause.
//
// When the display goes away (the X server ended, or the window's client was killed), the run
// ends as after SIGHUP: the host finishes the outputs as they stand (onDisplayLost) and the
// process ends with kStatusDisplayLost. A display server that stops answering is cut off by the
// interrupt's watchdog (the same path).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/playback/backend.h"
#include "host/playback/playback.h"

namespace host {

// The exit status when the display goes away: the session that showed the window ended, as for
// SIGHUP.
constexpr int kStatusDisplayLost = 129;

// The whole factors by which the 320 x 200 frame is first enlarged (nearest neighbour) into the
// texture that is then drawn, with linear filtering, to the window's 4:3 picture of the given
// size.
struct UpscaleFactors {
    int x = 1, y = 1;
};
UpscaleFactors upscaleFactors(int pictureWidth, int pictureHeight);

// The file BM_WINDOW_EVENTS names ("" when unset), relative to `startDir` unless absolute.
std::string windowEventLogPath(const std::string& startDir);

class WindowBackend : public PlaybackBackend {
  public:
    WindowBackend();
    ~WindowBackend() override;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    // Sets up video and audio before the show starts; false with a reason when it cannot.
    bool open(const Options& options, std::string* error);
    // Shuts video and audio down (after the show).
    void close();
    // Where F12 writes its screenshots; before open.
    void setScreenshotDir(const std::string& dir);
    // The engine's event lines, for the window's own (full screen, display lost).
    void setEventLog(EventLog* log);
    // What to do when the display goes away: `finish` finishes the outputs as they stand and
    // returns the status the process then ends with. It is called from where the window noticed
    // (the display library cannot be unwound through, nor used again), and the process ends
    // after it.
    void onDisplayLost(std::function<int()> finish);

    // PlaybackBackend.
    uint64_t realNs() override;
    void waitUntil(uint64_t untilNs, bool wakeOnInput) override;
    bool interrupted() override;
    bool nextInput(PlaybackInput* input) override;
    bool takeKnownParts(std::vector<PartSpan>* parts) override;
    bool openPicture(std::string* error) override;
    void closePicture() override;
    DisplayRefresh refresh() override;
    void present(const QueuedFrame& frame, bool changed) override;
    void showOsd(const OsdScene& scene) override;
    void compose() override;
    bool audioAvailable() const override;
    AudioPosition audioPosition() override;
    void queueAudio(const float* stereo, size_t frames) override;
    void pauseAudio(bool paused) override;
    void clearAudio() override;
    void showStatus(const PlaybackStatus& status) override;
    Fullscreen toggleFullscreen() override;
    bool screenshot(const QueuedFrame& frame, std::string* saved) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
