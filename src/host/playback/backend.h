// What a host is to the playback engine (playback.h): a real clock and a way to wait, the user's
// input, a screen to present frames and the on-screen display on, a sound device, the display's
// refresh, and the few things only a host can do (full screen, a screenshot, its title). The
// window implements it over SDL (host/window/), the page over its bindings, the tests over a
// virtual display and a virtual audio clock.
//
// The engine calls it from the show's one thread, never from another, and never re-enters it: a
// backend needs no locking. Every call returns promptly except waitUntil (and present, when the
// display holds it back for its refresh; the engine never relies on that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/osd/osd.h"
#include "host/transport/frame_queue.h"
#include "host/transport/seek.h"
#include "host/transport/transport.h"

namespace host {

// The display's refresh, as the backend knows it.
struct DisplayRefresh {
    double hz = 0;          // refreshes a second; 0 when not known (the engine then uses a timer)
    bool variable = false;  // it refreshes when a frame comes (VRR): each frame on its own time
};

// One thing the user or the system did, as the backend read it.
struct PlaybackInput {
    enum class Kind {
        Key,             // a key press: `key` named as KeyboardEvent.key names it, its modifiers
        Command,         // a transport command from the host's own controls (`command`)
        SetVolume,       // the volume set to `percent` (the host's own control)
        Quit,            // the window closed, the page's quit: the program ends (status 0)
        Exposed,         // what is on screen must be drawn again (exposed, resized)
        Hidden,          // minimised or hidden: an automatic pause (never the user's)
        Shown,           // restored or shown again: the automatic pause ends
        DisplayChanged,  // the picture moved to another display: the refresh is asked again
    };
    Kind kind = Kind::Key;
    std::string key;
    bool shift = false;
    bool alt = false;
    bool ctrl = false;    // Control or the command key
    bool repeat = false;  // the key is held down
    TransportCommand command{};
    int percent = 0;
};

// How far the sound device has got, counted in audio frames (kAudioRate) since it was opened.
struct AudioPosition {
    // The device plays: sound handed over is heard. A page waits for a gesture before it may
    // play; until then what it is given counts as played at once, and the wall clock paces.
    bool running = false;
    double pushed = 0;  // frames handed over (queueAudio, silence included)
    double played = 0;  // frames heard (or dropped by clearAudio)
    // The real time since `played` last moved, up to one of the device's blocks: the device
    // reports its position a block at a time, and the wall clock fills in between.
    uint64_t fillNs = 0;
    double latencyMs = 0;  // from a sample handed over to it being heard (the info block)
};

// What the host shows of where the show is (the window's title, the page's status line and
// controls).
struct PlaybackStatus {
    enum class State { Seeking, Playing, Paused };
    State state = State::Playing;
    std::string title;     // "bmdemo - <part> - m:ss", " (paused)", " (muted)" (showTitleLine)
    std::string partName;  // the part call's code name ("clockPart"); "" before the first
    int part = -1;         // its index in the show's order
    uint64_t showNs = 0;   // the show time of what is on screen
    int volume = 100;      // percent
    bool muted = false;
    float gain = 1.0f;  // what the samples are multiplied by (already applied to queued sound)

    // Which pauses hold (Paused; or Seeking, to land paused).
    bool userPaused = false;  // the user's
    bool autoPaused = false;  // the automatic one (minimised, hidden)
    bool operator==(const PlaybackStatus&) const = default;
};

class PlaybackBackend {
  public:
    virtual ~PlaybackBackend() = default;

    // ---- Time ----
    // The host's monotonic real clock, in ns.
    virtual uint64_t realNs() = 0;
    // Returns at real time `untilNs`, or earlier when `wakeOnInput` and input comes in (a wait
    // that cannot be woken returns at its time). A time already past returns at once; a backend
    // that receives input only while it waits (the page yields to the browser) takes its turn
    // then. Sleeps: never spins.
    virtual void waitUntil(uint64_t untilNs, bool wakeOnInput) = 0;
    // A signal asks the run to end: the engine returns to the show at once (the host's interrupt
    // sink ends it at the next frame).
    virtual bool interrupted() { return false; }
    // How long the paused engine may wait for input before it looks around again; 0: its own
    // tick (kPausedTickNs), which a host that must be looked at for a signal needs. A host whose
    // wait for input returns for all the engine must notice (the page) may let it sleep long.
    virtual uint64_t pausedTickNs() const { return 0; }

    // ---- Input ----
    // The next input that came in since the last call, oldest first; false when there is none.
    virtual bool nextInput(PlaybackInput* input) = 0;
    // The spans of the whole show's part calls once the host has learnt them beside the show
    // (the window's quiet child run): true once with them, false until then and after.
    virtual bool takeKnownParts(std::vector<PartSpan>* parts) {
        (void)parts;
        return false;
    }

    // ---- The picture ----
    // The show switched to mode 13h: the picture appears (the window opens). False, with a
    // reason, when it cannot (the program then ends with status 2).
    virtual bool openPicture(std::string* error) = 0;
    // The show switched back to text mode: the picture goes (the window closes, the page shows
    // its text panel). The engine has presented the last frames.
    virtual void closePicture() = 0;
    // The refresh of the display the picture is on (asked when it opens and when it moves).
    virtual DisplayRefresh refresh() = 0;
    // Shows `frame` as the picture, with the display's image as it stands over it. `changed`
    // false: the frame is the picture on screen already (the backend may leave it as it is).
    virtual void present(const QueuedFrame& frame, bool changed) = 0;
    // The on-screen display's image is now `scene` (empty: nothing). It reaches the screen with
    // the next present or compose; the backend draws it its own way (a texture, an RGBA image).
    virtual void showOsd(const OsdScene& scene) = 0;
    // Shows the picture as it stands with the display's image over it (after showOsd while no
    // frame is presented, or after Exposed).
    virtual void compose() = 0;

    // A seek or a step landed: `frame` is the first frame presented at its place (playing or
    // paused), just presented. A host whose controls wait for a seek to land hears of it here.
    virtual void landed(const QueuedFrame& frame) { (void)frame; }

    // ---- The sound ----
    // Whether a sound device plays the music (without one the show runs silently).
    virtual bool audioAvailable() const = 0;
    virtual AudioPosition audioPosition() = 0;
    // Hands sound to the device, after what it holds: interleaved stereo float at kAudioRate,
    // already multiplied by the volume's gain.
    virtual void queueAudio(const float* stereo, size_t frames) = 0;
    // Stops the device where it is (true), or lets it play on (false); what it holds stays.
    virtual void pauseAudio(bool paused) = 0;
    // Drops what the device holds and has not played (it counts as played).
    virtual void clearAudio() = 0;

    // ---- The host's own ----
    // Where the show is, what the host's title and controls show: called when it changes, at
    // most every few tenths of a second while playing.
    virtual void showStatus(const PlaybackStatus& status) { (void)status; }
    // Full screen on or off (the key). The result, for the event lines: Unavailable when it
    // cannot happen here (the picture stays as it is; the backend says why).
    enum class Fullscreen { On, Off, Unavailable };
    virtual Fullscreen toggleFullscreen() { return Fullscreen::Unavailable; }
    // A screenshot of `frame` (the picture on screen, without the display's image): true with
    // the path (or name) it was saved under; false when it was not (the backend says why).
    virtual bool screenshot(const QueuedFrame& frame, std::string* saved) {
        (void)frame, (void)saved;
        return false;
    }
};

}  // namespace host
