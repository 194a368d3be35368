/*
 * Turns user actions and the transport's state into a scene of text and numbers for a renderer to
 * draw. Each action stores a flag or a time, and opacities are worked out from the stored times on
 * request, so no timer runs here. A host asks for a view, takes the place from the transport,
 * composes both with its own figures into a scene, and uses the wait time to know when a fade
 * needs drawing again. All real times passed in must come from one clock, since they are
 * subtracted from each other.
 */
#include "host/osd/osd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/show_clock.h"
#include "show/show.h"

namespace host {

// Full through the hold, then linear: shown at 0 and asked at 1.65 s, the fade is 150 of 300 ms
// old and the result is 0.5. A `realNs` before `shownAt` also gives 1.
double osdOpacity(uint64_t shownAt, uint64_t realNs) {
    if (realNs < shownAt + kOsdHoldNs)
        return 1.0;
    const uint64_t into = realNs - shownAt - kOsdHoldNs;
    if (into >= kOsdFadeNs)
        return 0.0;
    return 1.0 - double(into) / double(kOsdFadeNs);
}

void Osd::flashPosition(uint64_t realNs) {
    positionShown_ = true;
    positionAt_ = realNs;
}

void Osd::pause(uint64_t realNs) {
    paused_ = true;
    flashPosition(realNs);
}

void Osd::resume(uint64_t realNs) {
    paused_ = false;
    flashPosition(realNs);
}

void Osd::volume(uint64_t realNs, int level, bool muted) {
    level_ = level;
    muted_ = muted;
    volumeShown_ = true;
    volumeAt_ = realNs;
}

void Osd::toggleAlwaysOn(uint64_t realNs) {
    alwaysOn_ = !alwaysOn_;
    // Turned off, the block fades as after any other change.
    flashPosition(realNs);
}

OsdView Osd::view(uint64_t realNs) const {
    OsdView v;
    v.position = alwaysOn_ ? 1.0 : positionShown_ ? osdOpacity(positionAt_, realNs) : 0.0;
    v.volume = volumeShown_ ? osdOpacity(volumeAt_, realNs) : 0.0;
    v.pauseSign = paused_;
    v.info = info_;
    v.help = help_;
    v.level = level_;
    v.muted = muted_;
    return v;
}

// For something shown at 0: asked at 1.0 s it answers 1.5 s (the fade begins), at 1.6 s it answers
// 1.633 s (the next step), at 1.79 s it answers 1.8 s (gone), and from then on nothing.
uint64_t Osd::nextChangeNs(uint64_t realNs) const {
    uint64_t next = UINT64_MAX;
    auto consider = [&](bool shown, uint64_t at) {
        if (!shown)
            return;
        const uint64_t fadeFrom = at + kOsdHoldNs, gone = fadeFrom + kOsdFadeNs;
        if (realNs < fadeFrom)
            next = std::min(next, fadeFrom);
        else if (realNs < gone)
            next = std::min(next, std::min(gone, realNs + kOsdFadeStepNs));
    };
    // Kept on, the position does not fade, so its old time must not wake the host.
    if (!alwaysOn_)
        consider(positionShown_, positionAt_);
    consider(volumeShown_, volumeAt_);
    return next;
}

int Osd::waitMs(uint64_t realNs, int longestMs) const {
    const uint64_t next = nextChangeNs(realNs);
    if (next == UINT64_MAX)
        return longestMs;
    // The added millisecond makes up for the division rounding down, so that the host does not
    // wake just before the change: 33 ms gives 34. The clamp needs `longestMs` to be at least 1.
    return int(std::clamp<uint64_t>((next - realNs) / 1'000'000 + 1, 1, uint64_t(longestMs)));
}

OsdPlace osdPlaceOf(const Transport& transport) {
    OsdPlace place;
    const SeekPlace at = transport.place();
    place.showNs = at.ns;
    if (at.part >= 0) {
        const size_t titled = titledPartOfCall(size_t(at.part));
        place.title = titledPart(titled).title;
    }
    const std::vector<PartSpan>& parts = transport.parts();
    // The latest begin or end known, whatever the order of the parts; those not yet reached do not
    // count.
    uint64_t seen = 0;
    for (const PartSpan& p : parts) {
        if (p.begun)
            seen = std::max(seen, p.beginNs);
        if (p.ended)
            seen = std::max(seen, p.endNs);
    }
    for (size_t i = 0; i < titledPartCount(); ++i) {
        const size_t first = titledPart(i).firstCall;
        if (first < parts.size() && parts[first].begun)
            place.partStarts.push_back(parts[first].beginNs);
    }
    place.wholeShow = !parts.empty() && parts.size() >= showPartCount() && parts.back().ended;
    // Never shorter than the present place, so the bar's fraction stays within 1.
    place.lengthNs = std::max(seen, place.showNs);
    return place;
}

namespace {

int alphaOf(double opacity) {
    return int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
}

std::string fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

OsdScene composeOsd(const OsdView& view, const OsdPlace& place, const OsdFigures& figures,
                    const std::vector<std::string>& help) {
    OsdScene s;
    s.positionAlpha = alphaOf(view.position);
    // While hidden, the time and title stay empty; a running show then leaves the scene equal to
    // the last one.
    if (s.positionAlpha > 0) {
        s.time = showClock(place.showNs, 1, ClockRounding::Down);
        if (place.wholeShow)
            s.time += " / " + showClock(place.lengthNs, 0, ClockRounding::Down);
        s.title = place.title;
        // At length 0 there is nothing to divide by: the bar stays at 0 without marks.
        if (place.lengthNs > 0) {
            s.barAt = std::min(1.0, double(place.showNs) / double(place.lengthNs));
            for (uint64_t start : place.partStarts)
                s.marks.push_back(std::min(1.0, double(start) / double(place.lengthNs)));
        }
    }
    s.pauseSign = view.pauseSign;
    s.volumeAlpha = alphaOf(view.volume);
    if (s.volumeAlpha > 0) {
        s.volumeText = view.muted ? "Muted" : "Volume " + std::to_string(view.level) + "%";
        s.volumeLevel = view.muted ? 0 : view.level;
    }
    if (view.info) {
        s.info.push_back(fixed("%.1f fps", figures.framesPerSecond));
        s.info.push_back(std::to_string(figures.framesDropped) + " dropped, " +
                         std::to_string(figures.repeats) + " repeated");
        s.info.push_back(figures.audio ? fixed("audio %.0f ms", figures.audioLatencyMs)
                                       : std::string("no sound"));
        if (figures.variableRefresh) {
            s.info.push_back("variable refresh");
        } else if (figures.refreshHz > 0) {
            std::string line = fixed("%.0f Hz", figures.refreshHz);
            if (!figures.cadence.empty())
                line += ", cadence " + figures.cadence;
            s.info.push_back(line);
        } else {
            s.info.push_back("refresh unknown: timer");
        }
        s.info.push_back(fixed("picture %+.1f ms", figures.offsetMs) +
                         (figures.audio ? " from sound" : " from clock"));
    }
    if (view.help)
        s.help = help;
    return s;
}

bool OsdScene::empty() const {
    return positionAlpha == 0 && !pauseSign && volumeAlpha == 0 && info.empty() && help.empty();
}

std::string OsdScene::text() const {
    std::string out;
    auto add = [&](const std::string& piece) {
        if (piece.empty())
            return;
        if (!out.empty())
            out += " | ";
        out += piece;
    };
    if (pauseSign)
        add("Paused");
    if (positionAlpha > 0) {
        add(title);
        // Whole seconds: a screen reader is not to read out every tenth.
        std::string seconds = time;
        // Cuts from the point to the next space or the end: "1:05.2 / 3:42" becomes "1:05 / 3:42".
        if (const size_t point = seconds.find('.'); point != std::string::npos)
            seconds.erase(point, std::min(seconds.find(' ', point), seconds.size()) - point);
        add(seconds);
    }
    if (volumeAlpha > 0)
        add(volumeText);
    for (const std::string& line : info)
        add(line);
    for (const std::string& line : help)
        add(line);
    return out;
}

void RateMeter::tick(uint64_t realNs) {
    times_.push_back(realNs);
    // Called for its trimming, which keeps the queue to one second of events.
    perSecond(realNs);
}

double RateMeter::perSecond(uint64_t realNs) {
    constexpr uint64_t kWindowNs = 1'000'000'000;
    // Only the front is tested, so ticks must come in time order. An event exactly one second old
    // no longer counts.
    while (!times_.empty() && times_.front() + kWindowNs <= realNs)
        times_.pop_front();
    return double(times_.size());
}

}  // namespace host
