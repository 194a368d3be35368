// Where the show is, as the page knows it: the one place that holds whether it is paused, the
// program's last status, the titled parts, and a seek asked from the page that has not landed
// yet (and the one rule that says when it has). Plain values: the times come in as arguments.
//
// The program says it is paused (audioPause) when it has taken a pause command; commands it has
// not taken yet are still queued. The program tells no more than that, so the page works out the
// rest here: it counts the pause commands in the queue (each one toggles) to know what the show
// will be (pausedSoon), and takes a seek as landed once a status near its place comes (status).
// Those two are the only places that guess; events from the program saying so would replace them.

import {Command} from './protocol.js';

// The program's status states.
export const State = Object.freeze({none: -1, seeking: 0, live: 1, paused: 2});

export const kSeekGiveUpMs = 10000;  // a seek not seen landing by then is taken as landed
const kLandedWithinS = 1;            // a status this near a seek's target is from its place
const kPartEpsilonS = 1e-6;

// Whether the show will be paused once the program has taken `queue` (its commands, {kind}):
// each pause command in it toggles what the program last said.
export function pausedAfter(paused, queue) {
    const toggles = queue.filter((c) => c.kind === Command.pause).length;
    return paused !== (toggles % 2 === 1);
}

// Whether a status (`seconds`, `state`) is from the place a seek to `target` goes: a replay's
// statuses (seeking) tell how far it got, not where it landed.
export function seekLanded(target, seconds, state) {
    return state !== State.seeking && Math.abs(seconds - target) < kLandedWithinS;
}

// The titled part at show time `s` in `parts` ({begin} in show order): -1 before the first.
export function partAt(parts, s) {
    let found = -1;
    for (let i = 0; i < parts.length; ++i) {
        if (parts[i].begin <= s + kPartEpsilonS) found = i;
    }
    return found;
}

// The page's own pause: hidden (another tab, the window minimised), a playing show pauses, and
// shown again it plays on only when it was the hiding that paused it, so that the user's pause
// is never undone nor made by it. `show`: graphics on screen, paused once the queued commands are
// taken (`pausedSoon`), ended, and whether the hiding paused it (`pausedByHiding`). Returns
// whether to send a pause command (it toggles) and whether the hiding has paused the show now.
export function hidingPause(hidden, show) {
    if (hidden) {
        const pause = show.graphics && !show.pausedSoon && !show.ended;
        return {pause, pausedByHiding: pause || show.pausedByHiding};
    }
    if (!show.pausedByHiding) return {pause: false, pausedByHiding: false};
    return {pause: show.pausedSoon && !show.ended, pausedByHiding: false};
}

// The page's title while the show is at `state`: the program's, which says the part and the time.
export function pageTitle(title, state) {
    return state === State.seeking ? `${title} (seeking)` : title;
}

export class ShowState {
    constructor() {
        this.paused = false;        // as the program last said (audioPause)
        this.seconds = 0;           // where the show is, at the last status that was not seeking
        this.state = State.none;    // the last status's state
        this.seekingTo = null;      // {time, sentAt}: a seek sent from the page, not landed yet
        this.parts = [];            // the titled parts, {title, firstCall, begin, end}, seconds
        this.length = 0;            // the show's length, seconds
        this.lastPart = -1;         // the titled part last told to the outer page
    }

    // What the show will be once the program has taken the commands in `queue`.
    pausedSoon(queue) { return pausedAfter(this.paused, queue); }

    setParts(parts, length) {
        this.parts = parts.slice();
        this.length = length;
        this.lastPart = -1;
    }

    partAt(s) { return partAt(this.parts, s); }

    // A seek sent at `now` (ms) to `time` (seconds).
    seekSent(time, now) { this.seekingTo = {time, sentAt: now}; }

    // The time the page shows: a seek's target until it has landed, else the show's.
    shownTime() { return this.seekingTo ? this.seekingTo.time : this.seconds; }

    // The show ended (or was quit) before any status came: the controls are there all the same.
    ended() { this.state = Math.max(this.state, State.seeking); }

    // The program's status at `now` (ms). Returns what it changed: {wasPaused, part}, `part` the
    // titled part entered (its index) when the show is in another one than last told, else -1.
    status(seconds, state, now) {
        const wasPaused = this.state === State.paused;
        if (this.seekingTo &&
            (seekLanded(this.seekingTo.time, seconds, state) ||
             now - this.seekingTo.sentAt > kSeekGiveUpMs))
            this.seekingTo = null;
        this.state = state;
        let part = -1;
        if (state !== State.seeking) {
            this.seconds = seconds;
            const index = this.partAt(seconds);
            if (index >= 0 && index !== this.lastPart) part = this.lastPart = index;
        }
        return {wasPaused, part};
    }
}
