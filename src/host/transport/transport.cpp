/*
 * Keeps one phase beside two pause flags, and turns show events and commands into effects and
 * decisions for the caller to carry out. A seek command only stores a pending target: takeSeek
 * hands it over, beginRun makes it the start of a replay, and partBegin, partEnd or alarm ends
 * that replay through switchLive. The part spans outlive a run, so later seeks can be placed by
 * what earlier runs saw. Once the phase is Ending, commands change nothing until the next
 * beginRun.
 */
#include "host/transport/transport.h"

#include <algorithm>
#include <string>

#include "platform/machine.h"

namespace host {

const char* transportStateName(TransportState state) {
    switch (state) {
        case TransportState::Replaying:
            return "replaying";
        case TransportState::Live:
            return "live";
        case TransportState::Paused:
            return "paused";
        case TransportState::Stepping:
            return "stepping";
        case TransportState::Ending:
            return "ending";
    }
    return "?";
}

TransportState Transport::state() const {
    // The phase is tested before the pause, so a seek made while paused reports Replaying until it
    // lands.
    if (phase_ == Phase::Ending)
        return TransportState::Ending;
    if (phase_ == Phase::Replaying)
        return TransportState::Replaying;
    if (paused())
        return stepWanted_ ? TransportState::Stepping : TransportState::Paused;
    return TransportState::Live;
}

TransportEffect Transport::beginRun(const SeekTarget* target) {
    // Only what belongs to one run is cleared. The pause flags, the part spans and the time on
    // screen carry over, which is why a seek made while paused lands paused.
    position_ = ShowPosition{};
    partBegins_ = 0;
    runLive_ = false;
    start_.reset();
    heading_.reset();
    if (target) {
        start_ = *target;
        heading_ = *target;
        phase_ = Phase::Replaying;
        return {};
    }
    phase_ = Phase::Live;
    return switchLive(0);
}

std::optional<SeekTarget> Transport::takeSeek() {
    std::optional<SeekTarget> seek = pending_;
    pending_.reset();
    if (seek)
        afterSeek_ = true;
    return seek;
}

TransportEffect Transport::switchLive(uint64_t now) {
    // Relies on the callers updating position_ first: partBegin has set inPart and the begin time,
    // while partEnd has cleared inPart, so going live at the last part's end does not count as
    // starting at a part.
    startedAtPart_ = start_ && start_->kind == SeekTarget::Kind::PartBegin && position_.inPart &&
                     position_.partBeginNs == now;
    TransportEffect effect;
    effect.goLive = true;
    effect.liveNs = now;
    effect.atPartBegin = startedAtPart_;
    effect.firstLive = !everLive_;
    effect.afterSeek = afterSeek_;
    everLive_ = true;
    runLive_ = true;
    if (phase_ == Phase::Replaying) {
        effect.landed = true;
        phase_ = Phase::Live;
        heading_.reset();
        // What is on screen is the target's place until a frame from there is presented.
        landed_ = true;
        landedNs_ = now;
        lastNow_ = now;
        if (paused()) {
            // Paused, the picture of the new place is shown, and the sound waits for resume.
            stepWanted_ = true;
            stepped_ = true;
        }
    }
    return effect;
}

void Transport::knowParts(const std::vector<PartSpan>& parts) {
    if (parts_.size() < parts.size())
        parts_.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        // A span whose begin is known is kept whole, even when its end is still missing.
        if (!parts_[i].begun)
            parts_[i] = parts[i];
    }
}

TransportEffect Transport::partBegin(uint64_t t, std::string_view name) {
    position_.part = partBegins_++;
    position_.name = std::string(name);
    position_.partBeginNs = t;
    position_.inPart = true;
    const size_t i = size_t(position_.part);
    if (parts_.size() <= i)
        parts_.resize(i + 1);
    parts_[i].begun = true;
    parts_[i].beginNs = t;
    if (phase_ == Phase::Replaying && start_->kind == SeekTarget::Kind::PartBegin &&
        position_.part == start_->part)
        return switchLive(t);
    return {};
}

TransportEffect Transport::partEnd(uint64_t t) {
    TransportEffect effect;
    position_.inPart = false;
    if (position_.part < 0)
        return effect;
    const size_t i = size_t(position_.part);
    if (parts_.size() <= i)
        parts_.resize(i + 1);
    parts_[i].ended = true;
    parts_[i].endNs = t;
    // A seek past the show's end goes to its end: the replay goes live as the last part ends,
    // and the show ends from there as it always does. (--start past the end stays an error.)
    if (phase_ == Phase::Replaying && afterSeek_ && position_.part == partCount_ - 1)
        effect = switchLive(t);
    // Tested after the switch above, so one effect can carry both goLive and end.
    if (end_.kind == EndPoint::Kind::PartEnd && position_.part == end_.part) {
        effect.end = true;
        endReached_ = true;
        phase_ = Phase::Ending;
    }
    return effect;
}

// The run goes live at the target, not at the time the alarm came: with a target of 5000 and `now`
// at 5003, liveNs is 5000. The end time is tested in the same call, so both can happen at once.
TransportEffect Transport::alarm(uint64_t now) {
    TransportEffect effect;
    // A time target goes live at that very moment.
    if (phase_ == Phase::Replaying && start_->kind == SeekTarget::Kind::Time && now >= start_->ns)
        effect = switchLive(start_->ns);
    if (end_.kind == EndPoint::Kind::Time && now >= end_.ns) {
        effect.end = true;
        endReached_ = true;
        phase_ = Phase::Ending;
    }
    return effect;
}

// The earlier of the two times wins: a replay towards 8 s with an end at 5 s gives 5 s, and the
// show ends before it lands. After landing, only the end time counts.
uint64_t Transport::nextAlarm() const {
    uint64_t at = UINT64_MAX;
    if (phase_ == Phase::Replaying && start_->kind == SeekTarget::Kind::Time)
        at = start_->ns;
    if (end_.kind == EndPoint::Kind::Time)
        at = std::min(at, end_.ns);
    return at;
}

void Transport::presented(uint64_t t) {
    presentedNs_ = t;
    hasPresented_ = true;
    landed_ = false;
}

void Transport::stepShown(uint64_t t) {
    presented(t);
    stepWanted_ = false;
    stepped_ = true;
}

uint64_t Transport::showTime() const {
    if (landed_)
        return landedNs_;
    return hasPresented_ ? presentedNs_ : lastNow_;
}

// The pending seek comes first so that quick key presses add up: at 20 s, two seeks of 10 s
// forward ask for 30 s and then 40 s, before any replay has begun.
SeekPlace Transport::place() const {
    if (pending_)
        return placeOf(*pending_, parts_, showTime());
    if (phase_ == Phase::Replaying && heading_)
        return placeOf(*heading_, parts_, showTime());
    SeekPlace here;
    here.ns = showTime();
    here.part = position_.part;
    here.inPart = position_.inPart;
    here.partBeginNs = position_.partBeginNs;
    return here;
}

// fromNs is read before pending_ is replaced, since place() would otherwise answer with the new
// target.
void Transport::askSeek(const SeekTarget& target, TransportDecision* d) {
    d->fromNs = place().ns;
    pending_ = target;
    d->seek = target;
}

void Transport::seekTime(uint64_t target, TransportDecision* d) {
    // A time before the first part lands on the first part (the set-up has no picture).
    if (!parts_.empty() && parts_[0].begun && target < parts_[0].beginNs) {
        askSeek({SeekTarget::Kind::PartBegin, 0, 0}, d);
        return;
    }
    askSeek({SeekTarget::Kind::Time, target, 0}, d);
}

TransportDecision Transport::command(const TransportCommand& c) {
    TransportDecision d;
    if (phase_ == Phase::Ending) {
        d.state = state();
        return d;
    }
    // Compared with paused() after the switch, so a second pause on top of the first reports
    // neither paused nor resumed.
    const bool wasPaused = paused();
    using Kind = TransportCommand::Kind;
    switch (c.kind) {
        case Kind::TogglePause:
            // While only the automatic pause holds, Space makes the pause the user's.
            userPaused_ = !userPaused_;
            break;
        case Kind::Pause:
            userPaused_ = true;
            break;
        case Kind::Play:
            userPaused_ = false;
            break;
        case Kind::AutoPause:
            autoPaused_ = true;
            break;
        case Kind::AutoResume:
            autoPaused_ = false;
            break;
        case Kind::Step:
            userPaused_ = true;
            stepWanted_ = true;
            d.stepNow = true;
            break;
        case Kind::StepBack: {
            // The frame before the one on screen, by the VGA's frame times; the replay lands
            // paused and shows it. Nothing before the first frame or before the first part (the
            // set-up has no picture).
            const uint64_t frame = platform::frameNumberAt(place().ns);
            // Also keeps the unsigned `frame - 1` below from wrapping.
            if (frame == 0)
                break;
            const uint64_t target = platform::frameStartNs(frame - 1);
            if (!parts_.empty() && parts_[0].begun && target < parts_[0].beginNs)
                break;
            // Set only once the step is known to be possible, so a refused one leaves a playing
            // show playing.
            userPaused_ = true;
            askSeek({SeekTarget::Kind::Time, target, 0}, &d);
            break;
        }
        case Kind::SeekBy: {
            const uint64_t from = place().ns;
            // Going back stops at 0 instead of wrapping: 10 s back from 3 s gives 0, which
            // seekTime turns into the first part's begin when that is known to come later.
            seekTime(c.back ? (from > c.ns ? from - c.ns : 0) : from + c.ns, &d);
            break;
        }
        case Kind::SeekTime:
            seekTime(c.ns, &d);
            break;
        case Kind::SeekPart:
            if (c.part >= 0 && (partCount_ <= 0 || c.part < partCount_))
                askSeek({SeekTarget::Kind::PartBegin, 0, c.part}, &d);
            break;
        case Kind::NextPart: {
            const int part = nextTitleStart(place().part, titleStarts_, partCount_);
            if (part >= 0)
                askSeek({SeekTarget::Kind::PartBegin, 0, part}, &d);
            break;
        }
        case Kind::PreviousPart: {
            // For a part begun at 60 s, with no title starts, the key pressed at 61 s goes to an
            // earlier part, and from 62 s on it restarts this one.
            const int part = previousPartTarget(place(), parts_, titleStarts_);
            if (part >= 0)
                askSeek({SeekTarget::Kind::PartBegin, 0, part}, &d);
            break;
        }
        case Kind::FromStart:
            askSeek({SeekTarget::Kind::PartBegin, 0, 0}, &d);
            break;
        case Kind::Quit:
            // A seek left pending would make the run loop start another replay instead of
            // finishing.
            pending_.reset();
            phase_ = Phase::Ending;
            d.quit = true;
            break;
    }
    if (!wasPaused && paused()) {
        stepped_ = false;
        d.paused = true;
    } else if (wasPaused && !paused()) {
        // A step still waiting is dropped, or the next pause would begin as Stepping.
        stepWanted_ = false;
        d.resumed = true;
        d.resumeFromPicture = stepped_;
    }
    d.state = state();
    return d;
}

}  // namespace host
