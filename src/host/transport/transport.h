// The transport: pause, one frame on, seek, the part keys, going live and ending, as one state
// machine that every host drives. It knows nothing of SDL or the browser: the host feeds it the
// show's events (part begin and end, the clock's alarm, frames shown) and the user's commands,
// and carries out what it decides (unwinding the show for a seek, opening the outputs when the
// run goes live, pausing the sound).
//
// A seek is a replay: the host unwinds the show, resets the PC and runs the show again, unseen
// and unheard, until the transport goes live at the target (a time, caught by the alarm, or a
// part's begin, by its index in the show's order: a part can be called twice). Commands are read
// during a replay too: a seek then replaces the one under way and counts from its target, and
// quitting ends at once.
//
// The user's pause and the automatic one (the window minimised, the page hidden) are kept apart:
// the show is paused while either holds, and an automatic pause or resume never makes or ends the
// user's. Space while only the automatic pause holds makes it the user's too, so the show stays
// paused when the window comes back; Space while both hold ends the user's, and the show plays
// again once the window is back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/transport/seek.h"

namespace host {

enum class TransportState {
    Replaying,  // running unseen towards a seek's target (or --start)
    Live,       // playing in real time
    Paused,     // virtual time stands still
    Stepping,   // paused, with one frame on asked for: the machine runs to its next frame
    Ending,     // quit, or --end reached: the show is being ended
};

const char* transportStateName(TransportState state);

struct TransportCommand {
    enum class Kind {
        TogglePause,   // Space
        Step,          // one frame on (pauses first when playing)
        StepBack,      // one frame back: a replay to the previous frame's time, paused
        SeekBy,        // ns forward, or back when `back` (Right, Left)
        SeekTime,      // to virtual time `ns`
        SeekPart,      // to the begin of part `part` (its index in the show's order)
        PreviousPart,  // Page Up
        NextPart,      // Page Down
        FromStart,     // Home: the first part
        Quit,          // Esc, q, the window closed
        AutoPause,     // the window minimised, the page hidden
        AutoResume,    // and back
        Pause,         // the user's pause, whatever held before (an outer page's "pause")
        Play,          // the user's pause ends, whatever held before ("play")
    };
    Kind kind = Kind::TogglePause;
    uint64_t ns = 0;
    int part = 0;
    bool back = false;

    static TransportCommand of(Kind kind) { return {kind, 0, 0, false}; }
    static TransportCommand seekBy(uint64_t ns, bool back) { return {Kind::SeekBy, ns, 0, back}; }
    static TransportCommand seekTime(uint64_t ns) { return {Kind::SeekTime, ns, 0, false}; }
    static TransportCommand seekPart(int part) { return {Kind::SeekPart, 0, part, false}; }
};

// Where the show ends by the user's wish (--end): at a time or at a part's end.
struct EndPoint {
    enum class Kind { None, Time, PartEnd };
    Kind kind = Kind::None;
    uint64_t ns = 0;
    int part = -1;
};

// What a command decided, for the host to carry out.
struct TransportDecision {
    TransportState state = TransportState::Live;
    bool paused = false;   // the command paused the show (the host stops the sound)
    bool resumed = false;  // the command resumed it (neither pause holds any more)
    // Resumed after the picture moved on without the sound (frames stepped, or a seek landed):
    // the sound starts again from the picture's time rather than from where it stopped.
    bool resumeFromPicture = false;
    bool stepNow = false;            // show the next frame now (one is waiting, or not)
    std::optional<SeekTarget> seek;  // a seek asked for (taken by takeSeek)
    uint64_t fromNs = 0;             // where a seek counted from
    bool quit = false;
};

// What an event of the show decided.
struct TransportEffect {
    bool goLive = false;  // the run reached its start: the outputs open at `liveNs`
    uint64_t liveNs = 0;
    bool atPartBegin = false;  // it went live at a part's begin (that part's event comes live)
    bool firstLive = false;    // the first time this program goes live (not after a seek)
    bool afterSeek = false;    // the run is a seek's replay
    bool landed = false;       // went live at the end of a replay (not live from the start)
    bool end = false;          // --end reached: the host ends the show
};

class Transport {
  public:
    // `partCount`: how many part calls the show makes (the part keys stop at the last).
    // `titleStarts`: the first call of each titled part, in show order; the part keys go from
    // titled part to titled part (a part's loading and freeing calls are not parts of their
    // own). Empty: every call is a part of its own.
    explicit Transport(int partCount = 0, std::vector<int> titleStarts = {})
        : partCount_(partCount), titleStarts_(std::move(titleStarts)) {}

    void setPartCount(int count) { partCount_ = count; }
    // The part calls' spans as a quiet run of the same show found them (by call index), known
    // before this program's runs reach them: the seek bar and the display then cover the whole
    // show from the start. Spans the runs have seen stay as they saw them.
    void knowParts(const std::vector<PartSpan>& parts);
    void setEnd(const EndPoint& end) { end_ = end; }

    // ---- The run loop ----
    // A run of the show from program start: live from the start (`target` null; the effect
    // says so) or replaying towards `target`.
    TransportEffect beginRun(const SeekTarget* target);
    // The seek asked for (the show was unwound for it), once; nullopt if none.
    std::optional<SeekTarget> takeSeek();
    // The seek asked for and not taken yet (the host unwinds the show when there is one).
    const std::optional<SeekTarget>& pendingSeek() const { return pending_; }

    // ---- The show's events ----
    TransportEffect partBegin(uint64_t t, std::string_view name);
    TransportEffect partEnd(uint64_t t);
    TransportEffect alarm(uint64_t now);
    // The next moment the transport must act at by itself (UINT64_MAX: none).
    uint64_t nextAlarm() const;
    // Virtual time moved on to `now` (every frame and pacing step).
    void advanced(uint64_t now) { lastNow_ = now; }
    // A frame at `t` was presented as it came due.
    void presented(uint64_t t);
    // A frame at `t` was presented as the step asked for (the show stays paused).
    void stepShown(uint64_t t);
    // The picture went away (back to text mode).
    void pictureCleared() { hasPresented_ = false; }

    // ---- Commands ----
    TransportDecision command(const TransportCommand& c);

    // ---- What the hosts ask ----
    TransportState state() const;
    // Whether this run has reached its start (the outputs are open): the one place that knows.
    bool live() const { return runLive_; }
    // Whether any run of this program has reached its start (a --start past the show's end
    // never does).
    bool everLive() const { return everLive_; }
    bool replaying() const { return phase_ == Phase::Replaying; }
    // Whether the show is paused, by the user or automatically.
    bool paused() const { return userPaused_ || autoPaused_; }
    bool userPaused() const { return userPaused_; }
    bool autoPaused() const { return autoPaused_; }
    bool stepWanted() const { return stepWanted_; }
    bool endReached() const { return endReached_; }
    bool startedAtPart() const { return startedAtPart_; }
    // The replay's target while one runs.
    const std::optional<SeekTarget>& heading() const { return heading_; }
    const ShowPosition& position() const { return position_; }
    const std::vector<PartSpan>& parts() const { return parts_; }
    // The show time of what is on screen (after a seek, its target's until a frame from there is
    // presented).
    uint64_t showTime() const;
    // Where the seek keys count from: the seek asked for, or the replay's target, else what is
    // on screen.
    SeekPlace place() const;

  private:
    enum class Phase { Replaying, Live, Ending };

    TransportEffect switchLive(uint64_t now);
    void askSeek(const SeekTarget& target, TransportDecision* d);
    void seekTime(uint64_t target, TransportDecision* d);

    int partCount_;
    std::vector<int> titleStarts_;
    EndPoint end_;
    Phase phase_ = Phase::Live;
    bool userPaused_ = false;
    bool autoPaused_ = false;
    bool stepWanted_ = false;
    bool stepped_ = false;  // the picture moved on during this pause
    bool endReached_ = false;
    bool startedAtPart_ = false;
    bool runLive_ = true;
    bool everLive_ = false;
    bool afterSeek_ = false;
    std::optional<SeekTarget> start_;    // the target of this run
    std::optional<SeekTarget> heading_;  // the same, while the replay runs
    std::optional<SeekTarget> pending_;  // asked for, not taken yet
    ShowPosition position_;
    int partBegins_ = 0;
    std::vector<PartSpan> parts_;  // as the runs have seen them (every run plays the same show)
    uint64_t lastNow_ = 0;
    uint64_t presentedNs_ = 0;
    bool hasPresented_ = false;
    bool landed_ = false;  // a replay reached its target and no frame from there is on screen
    uint64_t landedNs_ = 0;
};

}  // namespace host
