// The page's animation frames (requestAnimationFrame): the program's frames are drawn in them,
// and their measured interval is the display's refresh that the program presents on.
//
// The program hands a frame (present) and waits: the frame is drawn at the next animation frame,
// and the wait ends there, as a present ends at the display's vsync in the window. The program
// (its playback engine) decides which frame each refresh shows; the page draws the latest one it
// was handed. While the page is hidden no animation frame comes: a present returns at once, the
// refresh is not known (the program then paces by its timer) and the picture is drawn once the
// page is shown again.
//
// The refresh is the median of the last kIntervals (about 30) intervals between animation frames
// that follow each other, measured while the loop runs (at the start, and whenever the program
// presents); a median that has moved by more than kChangeFraction (the page went to another
// display) is a new refresh, and the page tells the program.
//
// With ?presents in the address every frame drawn is logged in window.bmPresents: {frame, time
// (its show time, s), handed (when the program handed it, ms of performance.now()), refresh (the
// animation frame's time), drawn (when it was drawn in it), changed (false: the picture on the
// canvas stayed)}.

export const kIntervals = 31;  // odd: the median is one of them
export const kChangeFraction = 0.05;
// The loop runs on this long after the program last presented (then it sleeps: paused, the
// page costs nothing), and at the start until the refresh is known.
export const kIdleMs = 500;
// A present that no animation frame answers within this time returns all the same.
export const kPresentTimeoutMs = 100;
export const kPresentLogLength = 100000;

export function median(values) {
    if (!values.length) return NaN;
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The refresh, from the times of animation frames.
export class RefreshMeter {
    constructor() {
        this.intervals = [];
        this.last = null;
        this.hz = 0;  // 0 until measured
    }

    // An animation frame at `t` (ms); `follows` when it is the one right after the last (the
    // loop ran on). Returns true when it makes the refresh known, or a new one.
    frame(t, follows) {
        if (follows && this.last !== null && t > this.last) {
            this.intervals.push(t - this.last);
            if (this.intervals.length > kIntervals) this.intervals.shift();
        }
        this.last = t;
        if (this.intervals.length < kIntervals) return false;
        const hz = 1000 / median(this.intervals);
        if (this.hz && Math.abs(hz - this.hz) <= kChangeFraction * this.hz) return false;
        this.hz = hz;
        return true;
    }

    // Measures anew (the refresh known stays until a new one is measured).
    restart() {
        this.intervals = [];
        this.last = null;
    }

    measured() { return this.intervals.length >= kIntervals; }
}

export class AnimationFrames {
    // `screen` draws the frame (setFrame, draw); `refreshChanged()` tells the program.
    constructor(win, screen, refreshChanged, logPresents) {
        this.win = win;
        this.screen = screen;
        this.refreshChanged = refreshChanged;
        this.meter = new RefreshMeter();
        this.asked = false;    // an animation frame is asked for
        this.chained = false;  // and it was asked by the one before
        this.runUntil = 0;
        this.handed = null;    // the frame handed and not drawn yet: {frame, time, handed, changed}
        this.waiting = [];     // the presents that wait for it to be drawn
        this.stale = false;    // hidden, a frame was handed that the canvas does not show
        this.log = logPresents ? [] : null;
        if (this.log) win.bmPresents = this.log;
        this.onFrame = (t) => this.frame(t);
    }

    hidden() { return this.win.document.visibilityState === 'hidden'; }

    // The refresh the program presents on: 0 while not known or hidden.
    hz() { return this.hidden() ? 0 : this.meter.hz; }

    // Keeps the loop running for `ms` more (and until the refresh is measured).
    run(ms) {
        this.runUntil = Math.max(this.runUntil, this.win.performance.now() + ms);
        if (!this.asked && !this.hidden()) this.ask(false);
    }

    ask(chained) {
        this.asked = true;
        this.chained = chained;
        this.win.requestAnimationFrame(this.onFrame);
    }

    // The program hands frame `number` at show time `time` (s): `rgba` its picture (null: the
    // picture on the canvas stays). Resolves once it is drawn.
    present(rgba, number, time) {
        if (rgba) this.screen.setFrame(rgba);
        const changed = !!rgba || (this.handed !== null && this.handed.changed);
        this.handed = {frame: number, time, handed: this.win.performance.now(), changed};
        if (this.hidden()) {
            this.stale = this.stale || changed;
            this.handed = null;
            return Promise.resolve();
        }
        this.run(kIdleMs);
        return new Promise((resolve) => {
            const timer = this.win.setTimeout(() => this.release(resolve), kPresentTimeoutMs);
            this.waiting.push({resolve, timer});
        });
    }

    release(resolve) {
        const i = this.waiting.findIndex((w) => w.resolve === resolve);
        if (i >= 0) this.waiting.splice(i, 1);
        resolve();
    }

    frame(t) {
        const chained = this.chained;
        this.asked = false;
        if (this.meter.frame(t, chained)) this.refreshChanged();
        if (this.handed || this.stale) {
            if ((this.handed && this.handed.changed) || this.stale) this.screen.draw();
            this.stale = false;
            if (this.handed && this.log && this.log.length < kPresentLogLength)
                this.log.push({...this.handed, refresh: t, drawn: this.win.performance.now()});
            this.handed = null;
        }
        for (const w of this.waiting.splice(0)) {
            this.win.clearTimeout(w.timer);
            w.resolve();
        }
        if (!this.hidden() &&
            (this.win.performance.now() < this.runUntil || !this.meter.measured()))
            this.ask(true);
    }

    // The page was hidden or shown again: shown, the refresh is measured anew (the page may be
    // on another display now) and what was handed meanwhile is drawn.
    visibility() {
        if (this.hidden()) {
            for (const w of this.waiting.splice(0)) {
                this.win.clearTimeout(w.timer);
                w.resolve();
            }
            return;
        }
        this.meter.restart();
        this.run(kIdleMs);
    }
}
