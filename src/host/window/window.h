// The window host: the show in an SDL2 window with sound, paced to real time.
//
// Virtual time runs a little ahead of the real clock (the audio device's clock while music
// plays, the wall clock otherwise): frames wait in a short queue and are presented when the
// clock reaches their display start, so picture and sound meet. The host sleeps, never spins.
//
// The window's keys are the host's, as a media player's are, from the table it shares with the
// page (host/input/keys.h): Space pauses (virtual time and sound stop together), "." and ","
// step one frame on and back, the arrows seek, Page Up/Page Down go to the previous/next part,
// Home to the first part, +/- set the volume, m mutes, s or F12 save a screenshot, Alt+Enter
// or F11 toggle full screen, o, i and ? the on-screen display, Esc or q quit. The transport's
// keys are commands to it (host/transport/), which decides; the window carries out what it
// decides. The on-screen display (host/osd/) is a texture blended over the picture when it is
// presented, drawn anew only when it changes; while paused the window wakes for its fades. A seek
// leaves the show by unwinding it (platform::ProgramExit with restart); the run loop replays the
// show up to the target (replayStarted ... replayReached), unseen and unheard. The keys are read
// during a replay too: a seek then replaces the one under way (counting from its target), and
// quitting ends at once.
//
// When the display goes away (the X server ended, or the window's client was killed), the run
// ends as after SIGHUP: the host finishes the outputs as they stand (onDisplayLost) and the
// process ends with kStatusDisplayLost.
//
// With BM_WINDOW_EVENTS naming a file, the window writes one line per thing it does (a frame
// presented, a key handled, a tick while paused), so that a test can wait for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/options.h"
#include "host/transport/transport.h"
#include "platform/machine.h"
#include "platform/sink.h"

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

struct WindowStats {
    uint64_t framesShown = 0;      // frames handed over by the machine
    uint64_t framesPresented = 0;  // frames drawn to the window
    uint64_t framesUnchanged = 0;  // frames equal to the one on screen (nothing to draw)
    uint64_t framesDropped = 0;    // frames whose time had passed before they could be drawn
    uint64_t maxLatenessNs = 0;    // how long after its display start a frame was presented
    uint64_t sumLatenessNs = 0;
    uint64_t audioFramesQueued = 0;
    uint64_t underruns = 0;  // times the audio queue ran dry (a pause, the end, or a stall)
    bool audioDevice = false;
};

class WindowHost : public platform::Sink {
  public:
    WindowHost();
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Sets up video and audio before the show starts; false with a reason when it cannot.
    // Without an audio device the player is told so (the show then runs silently).
    bool open(const Options& options, std::string* error);
    // Shuts video and audio down (after the show).
    void close();
    // Whether the user closed the window (the program then ends with status 0).
    bool closedByUser() const { return closedByUser_; }
    // A failure after open (the window could not be created); "" if none.
    const std::string& failure() const { return failure_; }
    const WindowStats& stats() const;

    // The transport the keys command (it knows the show's position, the pause and the replay).
    void drive(Transport* transport);
    // Where F12 writes its screenshots (and where a relative BM_WINDOW_EVENTS is); before open.
    void setScreenshotDir(const std::string& dir);
    // What to do when the display goes away: `finish` finishes the outputs as they stand and
    // returns the status the process then ends with. It is called from where the window noticed
    // (the display library cannot be unwound through, nor used again), and the process ends
    // after it.
    void onDisplayLost(std::function<int()> finish);
    // A replay begins: nothing is presented or heard until it ends.
    void replayStarted();
    // The replay reached its target at virtual time `now`: real-time play resumes from there.
    void replayReached(uint64_t now);

    // Every frame paces the show to real time (and reads the window's events); those of mode
    // 13h are presented when their time comes. The switch to mode 13h opens the window, the
    // switch back to text mode closes it.
    void frame(const platform::Frame& frame) override;
    void event(const platform::ShowEvent& event) override;
    void audio(uint64_t t, const float* stereo, size_t frames) override;
    bool wantsAudio() const override;

  private:
    void pace(uint64_t now);
    void frameShown(const platform::Frame& frame);
    void modeChanged(int mode, uint64_t now);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool closedByUser_ = false;
    std::string failure_;
};

}  // namespace host
