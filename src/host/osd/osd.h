// The on-screen display, as a model both hosts feed: real time (ns of the host's own clock) and
// what the user did. A seek, a pause or a resume shows the show time, the part's title and a thin
// bar with the parts marked; a volume change shows the level; each stays for kOsdHoldNs, fades
// over kOsdFadeNs and is gone. While paused a pause sign stays. `o` keeps the time, the part and
// the bar on; `i` adds the host's figures (frame rate, drops, audio latency); `?` lists the keys.
//
// The display is drawn over the picture only when it is presented (osd_render.h): nothing of it
// reaches the show's frames, the frame log, a recording or a snapshot.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/transport/transport.h"

namespace host {

constexpr uint64_t kOsdHoldNs = 1'500'000'000;
constexpr uint64_t kOsdFadeNs = 300'000'000;
// How often a fade is drawn anew.
constexpr uint64_t kOsdFadeStepNs = 33'000'000;

// What is visible at a moment, and how opaque (0 gone .. 1 fully there).
struct OsdView {
    double position = 0;  // the time, the part's title and the bar
    double volume = 0;    // the volume's level
    bool pauseSign = false;
    bool info = false;
    bool help = false;
    int level = 100;
    bool muted = false;
};

class Osd {
  public:
    // A seek asked for, or landed.
    void seek(uint64_t realNs) { flashPosition(realNs); }
    void pause(uint64_t realNs);
    void resume(uint64_t realNs);
    void volume(uint64_t realNs, int level, bool muted);
    void toggleAlwaysOn(uint64_t realNs);
    void toggleInfo() { info_ = !info_; }
    void toggleHelp() { help_ = !help_; }

    bool alwaysOn() const { return alwaysOn_; }
    OsdView view(uint64_t realNs) const;
    // The next real time after `realNs` at which the view changes by itself (a fade begins or
    // goes on): UINT64_MAX when it stays as it is.
    uint64_t nextChangeNs(uint64_t realNs) const;
    // How long (ms, 1 to `longestMs`) a paused host may sleep at real time `realNs` before the
    // display changes by itself.
    int waitMs(uint64_t realNs, int longestMs) const;

  private:
    void flashPosition(uint64_t realNs);

    bool positionShown_ = false;
    uint64_t positionAt_ = 0;
    bool volumeShown_ = false;
    uint64_t volumeAt_ = 0;
    bool paused_ = false;
    bool alwaysOn_ = false;
    bool info_ = false;
    bool help_ = false;
    int level_ = 100;
    bool muted_ = false;
};

// The opacity of something shown at `shownAt`, at `realNs`.
double osdOpacity(uint64_t shownAt, uint64_t realNs);

// The host's own figures for the info block.
struct OsdFigures {
    double framesPerSecond = 0;  // frames presented over the last second
    uint64_t framesDropped = 0;  // since program start: frames never presented
    uint64_t repeats = 0;        // refreshes that kept the frame on screen
    bool audio = false;          // a sound device plays
    double audioLatencyMs = 0;   // from a sample handed over to it being heard
    double refreshHz = 0;        // the display's refresh; 0 when not known (presented on a timer)
    bool variableRefresh = false;
    std::string cadence;  // the show's frames per refreshes lately, "7:6"; "" on a timer
    double offsetMs = 0;  // the picture's offset from the sound (positive: behind it)
};

// Where the show is, for the display: taken from the transport.
struct OsdPlace {
    uint64_t showNs = 0;
    std::string title;  // the titled part's; "" before the first
    // The bar's length: the show's as far as the transport knows its parts (from the runs seen,
    // or the whole show from a quiet run), its whole length once its last part's end is known.
    uint64_t lengthNs = 0;
    bool wholeShow = false;
    std::vector<uint64_t> partStarts;  // the titled parts' begins seen so far
};
OsdPlace osdPlaceOf(const Transport& transport);

// Everything the renderer draws, as text and numbers; two equal scenes draw the same picture.
struct OsdScene {
    int positionAlpha = 0;  // 0..255
    std::string time;       // "1:05.2", with " / 3:42" once the show's length is known
    std::string title;
    double barAt = 0;           // 0..1
    std::vector<double> marks;  // 0..1: where the parts begin
    bool pauseSign = false;
    int volumeAlpha = 0;
    std::string volumeText;  // "Volume 50%", "Muted"
    int volumeLevel = 0;
    std::vector<std::string> info;
    std::vector<std::string> help;

    bool empty() const;
    // The display as one line of text (for screen readers): what is visible, "" when nothing;
    // the time in whole seconds.
    std::string text() const;
    bool operator==(const OsdScene&) const = default;
};
// `help`: the lines `?` lists, as the host's keys' table words them (shown while `view.help`).
OsdScene composeOsd(const OsdView& view, const OsdPlace& place, const OsdFigures& figures,
                    const std::vector<std::string>& help);

// Counts events (frames presented) over the last second of real time.
class RateMeter {
  public:
    void tick(uint64_t realNs);
    double perSecond(uint64_t realNs);

  private:
    std::deque<uint64_t> times_;
};

}  // namespace host
