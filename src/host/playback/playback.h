// The playback engine: everything between the transport and a screen and speakers, once, for
// every host. It is the PC's sink for a paced host (the window, the page), over a backend
// (backend.h) that gives it real time, input, a screen and a sound device.
//
// Pacing. Virtual time runs a little ahead (kLeadNs) of the media clock (media_clock.h: the sound
// device while the music flows, the wall clock otherwise): the show renders ahead, its frames
// wait in a short queue (kQueuedFrames; when it is full the oldest waiting frame is dropped),
// and the engine sleeps until the next present is due or the lead has shrunk. It never spins.
//
// Presenting on the display's refresh. With a fixed refresh of period P known, the engine keeps
// a grid of refresh times on the real clock, its own, so that a display without real vsync (a
// virtual X server) is paced by it alone; when the presents are found to wait for the display's
// refresh (vsync), the grid is locked to them: the show first runs on to its lead, then a present
// goes for the next refresh and returns as it comes. Each refresh is put on the virtual time line
// through the media clock, smoothed so that it steps by P and follows the sound by a small fraction
// of any difference (a jump of more than P, after a pause, a seek or a stall, is taken at once). At
// the refresh whose virtual time is v, the frame shown is the one on screen at v + P/2 (the middle
// of the refresh's time on screen): the newest frame whose display start is at or before v + P/2.
// The show's frames last T = 14.268 ms (70.086 Hz); so
//   - at 60 Hz (P > T) every refresh shows a new frame and about one frame in seven is left out
//     (10.09 a second, evenly spread: each 6 or 7 frames after the last, never two in a row);
//   - at 75, 120, 144 Hz (P < T) no frame is left out and each is held a whole number of
//     refreshes, floor(T/P) or one more: 1-2, 1-2, 2-3;
//   - the picture's offset from the sound, (v + P/2) - (frame start + T/2), stays within half a
//     frame, zero on average.
// With a variable refresh (VRR), or none known (0: a timer, as a display without vsync needs),
// each frame is presented on its own time: the newest frame due when the engine wakes for the
// next one.
//
// The transport (host/transport/) decides; the engine carries out what it decides: a pause stops
// the sound where it is and time with it (resumed, the clock goes on from the paused clock); one
// frame on while paused presents exactly the next frame; resuming after the picture moved on
// without the sound (a step, a seek that landed paused) starts the sound again from the picture's
// time; a seek unwinds the show (platform::ProgramExit with restart) and the run loop replays it,
// unseen and unheard, to the target (replayStarted ... wentLive). Input is read during a replay
// too: a seek then replaces the one under way, quitting ends at once. The window minimised (the
// page hidden) is an automatic pause that never touches the user's.
//
// Keys go through the keys' table (actionOfKey); the volume and the on-screen display's toggles
// are the engine's (applyPlayerAction), the transport's commands the transport's, full screen and
// the screenshot the backend's. Quitting, by any key, control or the window closed, is one path:
// the engine tells the transport, says so in the event lines and unwinds the show with
// platform::ProgramExit{0}; quitRequested() is then true, and the host stops the music as for
// any end it made.
//
// Event lines: with a log file open (start), one line per thing the engine does, which tests wait
// for (the window's BM_WINDOW_EVENTS):
//   window t=T                     the picture opened (mode 13h)
//   display hz=H variable=0|1 pacing=refresh|timer t=T
//   present frame=N t=F at=A       frame N (display start F) presented at A on the virtual time
//                                  line (the refresh's time, or the clock's when on a timer)
//   step frame=N t=F               one frame on while paused
//   paused t=T                     a turn of the paused wait (after drawing what it shows)
//   key pause t=T frame=N, key resume t=T, auto pause t=T, auto resume t=T
//   key seek time=NS from=NS, key seek part=I name=NAME from=NS
//   live t=T                       a replay reached its target
//   key volume P t=T, key mute on|off t=T, key osd on|off t=T, key info t=T, key help t=T
//   fullscreen on|off|unavailable t=T, screenshot PATH
//   osd faded t=T, key quit t=T, quit t=T (closed), closed (at finish)
// (the window backend adds "display lost t=T").
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/playback/backend.h"
#include "platform/sink.h"

namespace host {

class Transport;
struct TransportEffect;

// The engine's constants, one set for every host.
// How far virtual time may run ahead of the media clock (the sound queued holds about this).
constexpr uint64_t kLeadNs = 80'000'000;
// How many frames may wait for their time (the lead holds about six).
constexpr size_t kQueuedFrames = 16;
// Virtual time moves on in small steps between frames; the engine looks at the clock only when
// it has moved this much (or a frame is waiting).
constexpr uint64_t kPaceStepNs = 1'000'000;
// The longest sleep while playing (the clock is looked at again after it).
constexpr uint64_t kMaxSleepNs = 50'000'000;
// How often input is read while playing, and while a replay runs (a page must yield to the
// browser for it, which costs the replay time).
constexpr uint64_t kInputIntervalNs = 10'000'000;
constexpr uint64_t kReplayInputIntervalNs = 50'000'000;
// Paused, how long the engine waits for input before it looks around again (and says so).
constexpr uint64_t kPausedTickNs = 100'000'000;
// How often the on-screen display is looked at while playing on a timer (on a refresh: at every
// refresh), and how often its figures are taken anew.
constexpr uint64_t kOsdIntervalNs = 15'000'000;
constexpr uint64_t kOsdFiguresIntervalNs = 500'000'000;
// How often the host's status (title) is brought up to date while playing.
constexpr uint64_t kStatusIntervalNs = 100'000'000;
// A chunk of sound that starts this much after the queued sound ends follows a pause in the
// music: silence fills the gap.
constexpr uint64_t kAudioGapNs = 10'000'000;
// A present that took longer than this may have waited for the display's refresh (one that
// took more than half a refresh did).
constexpr uint64_t kBlockedPresentNs = 2'000'000;

// The event lines (see above): one line per call, flushed at once; nothing when not open.
class EventLog {
  public:
    EventLog() = default;
    ~EventLog() { close(); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens (truncates) `path`; false with a reason when it cannot.
    bool open(const std::string& path, std::string* error);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Virtual time as the engine last saw it (the t= of the backend's own lines).
    uint64_t now = 0;

  private:
    std::FILE* file_ = nullptr;
};

struct PlaybackSettings {
    int volume = 100;          // percent (--volume)
    std::string eventLogPath;  // "" for none
    bool stats = false;        // the figures on standard error at finish (BM_WINDOW_STATS)
};

// What the engine counted, for BM_WINDOW_STATS and the tests.
struct PlaybackStats {
    uint64_t framesShown = 0;      // frames of mode 13h handed over by the machine while live
    uint64_t framesPresented = 0;  // new frames presented (drawn)
    uint64_t framesUnchanged = 0;  // new frames equal to the one on screen (nothing to draw)
    uint64_t framesDropped = 0;    // frames never presented (overtaken, or the queue was full)
    uint64_t refreshes = 0;        // refreshes of the grid while playing
    uint64_t repeats = 0;          // refreshes that kept the frame on screen
    uint64_t maxLatenessNs = 0;    // a present's time after its frame's display start
    uint64_t sumLatenessNs = 0;
    uint64_t audioFramesQueued = 0;
    uint64_t underruns = 0;  // times the sound ran dry (a pause, the end, a stall)
    uint64_t sleeps = 0, sleptNs = 0;
};

class Playback : public platform::Sink {
  public:
    Playback(PlaybackBackend* backend, Transport* transport);
    ~Playback() override;
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Before the show: the volume, the event lines; false with a reason when the log cannot be
    // opened. Tells the player when there is no sound device (the show then runs silently).
    bool start(const PlaybackSettings& settings, std::string* error);
    // After the show: the figures (when asked) and the event log's last line.
    void finish();

    // The run loop's hooks: a replay begins (nothing is presented or heard until it lands), and
    // the run reached its start (at program start, --start or a seek's target; `effect.landed`
    // when a replay brought it there).
    void replayStarted();
    void wentLive(const TransportEffect& effect);

    // After the show's end, for a host that stays (the page: a player waits to be told where to
    // play from): reads input until a seek is asked for, and returns it (taken from the
    // transport), or until quit (nullopt). Meanwhile the volume works, and nothing else does.
    std::optional<SeekTarget> seekAfterEnd();

    // Quit by the user (a key, a control, the window closed).
    bool quitRequested() const;
    // Why the picture could not be opened ("" if it could).
    const std::string& failure() const;
    const PlaybackStats& stats() const;
    // The event lines, for the backend's own (full screen, display lost).
    EventLog& events();

    // The sink: every frame paces the show (and reads input); those of mode 13h are presented
    // when their time comes. The switch to mode 13h opens the picture, the switch back to text
    // mode presents the last frames and closes it.
    void frame(const platform::Frame& frame) override;
    void event(const platform::ShowEvent& event) override;
    void audio(uint64_t t, const float* stereo, size_t frames) override;
    bool wantsAudio() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
