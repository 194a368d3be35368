// Where the show is, as the page knows it: the one place that holds whether it is paused, the
// program's last status, the titled parts, and a seek asked from the page that has not landed
// yet. All of it is what the program said: its status (where the show is and which pauses hold:
// the user's, and the automatic one while the page is hidden) and its word that a seek or a step
// landed. The page works nothing out from the commands it sent. Plain values, no browser.

// The program's status states.
export const State = Object.freeze({none: -1, seeking: 0, live: 1, paused: 2});

// The pauses a status names (`pausedBy`: 1 the user's, 2 the automatic one).
export const PausedBy = Object.freeze({user: 1, auto: 2});

const kPartEpsilonS = 1e-6;

// The titled part at show time `s` in `parts` ({begin} in show order): -1 before the first.
export function partAt(parts, s) {
    let found = -1;
    for (let i = 0; i < parts.length; ++i) {
        if (parts[i].begin <= s + kPartEpsilonS) found = i;
    }
    return found;
}

// The page's title while the show is at `state`: the program's, which says the part and the time.
export function pageTitle(title, state) {
    return state === State.seeking ? `${title} (seeking)` : title;
}

export class ShowState {
    constructor() {
        this.newRun();
        this.parts = [];     // the titled parts, {title, firstCall, begin, end}, seconds
        this.length = 0;     // the show's length, seconds
        this.lastPart = -1;  // the titled part last told to the outer page
    }

    // A new instance of the program: it plays, nothing asked of it yet.
    newRun() {
        this.pauses = {user: false, auto: false};  // as the program last said
        this.seconds = 0;         // where the show is, at the last status that was not seeking
        this.state = State.none;  // the last status's state
        this.seekingTo = null;    // {time}: a seek sent from the page that has not landed yet
    }

    // Whether the show is paused (by either pause), as the program last said.
    get paused() { return this.pauses.user || this.pauses.auto; }

    setParts(parts, length) {
        this.parts = parts.slice();
        this.length = length;
        this.lastPart = -1;
    }

    partAt(s) { return partAt(this.parts, s); }

    // A seek sent to `time` (seconds).
    seekSent(time) { this.seekingTo = {time}; }

    // The time the page shows: a seek's target until it has landed, else the show's.
    shownTime() { return this.seekingTo ? this.seekingTo.time : this.seconds; }

    // The show ended (or was quit), perhaps before any status came: the controls are there all
    // the same, and no seek is under way.
    ended() {
        this.state = Math.max(this.state, State.seeking);
        this.seekingTo = null;
    }

    // The program's word that a seek or a step landed on the frame shown at `seconds`.
    landed(seconds) {
        this.seekingTo = null;
        this.seconds = seconds;
    }

    // The program's status: the show time, its state and the pauses that hold (`pausedBy`).
    // Returns what it changed: `part` the titled part entered (its index) when the show is in
    // another one than last told, else -1; `pauses` the pauses that hold when they changed
    // ({user, auto}), else null; `wasPaused` whether the show was paused before.
    status(seconds, state, pausedBy) {
        const wasPaused = this.paused;
        const pauses = {user: (pausedBy & PausedBy.user) !== 0,
                        auto: (pausedBy & PausedBy.auto) !== 0};
        const pausesChanged = pauses.user !== this.pauses.user || pauses.auto !== this.pauses.auto;
        this.pauses = pauses;
        this.state = state;
        let part = -1;
        if (state !== State.seeking) {
            this.seconds = seconds;
            const index = this.partAt(seconds);
            if (index >= 0 && index !== this.lastPart) part = this.lastPart = index;
        }
        return {wasPaused, part, pauses: pausesChanged ? pauses : null};
    }
}
