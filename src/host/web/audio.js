// The page's sound: the program's samples go to an AudioWorklet (worklet.js) that plays them from
// a ring buffer (ring.js), and the count of frames played is the show's clock. Browsers let sound
// start only after a key or a click: until then (locked) the samples are counted as played at once
// and the wall clock paces the show; the first gesture unlocks it.
//
// PageAudio holds the audio context and the worklet; it is made by the page and opened once.

export const kAudioRate = 48000;
// Between two reports of the worklet (about 10 ms apart) the audio clock fills in, but never by
// more than two reports' worth: an old report says nothing about the ring now.
export const kReportSlackS = 0.025;

// The frames played now, of `pushed` handed over: all of them while the sound is not running
// (locked or paused, nothing is heard and the wall clock paces); while it is held, what the
// worklet last said; else that, plus the audio clock's time since it said it.
export function playedEstimate({running, held, pushed, played, sinceS}) {
    if (!running) return pushed;
    if (held) return played;
    const since = Math.min(kReportSlackS, Math.max(0, sinceS)) * kAudioRate;
    return Math.min(pushed, played + since);
}

// From a sample handed over to it being heard, ms: what waits in the ring and the context's own
// latencies (seconds).
export function latencyMs(pushed, played, baseLatency, outputLatency) {
    const ringMs = Math.max(0, pushed - played) / kAudioRate * 1000;
    return ringMs + ((baseLatency || 0) + (outputLatency || 0)) * 1000;
}

export class PageAudio {
    // `hint` is the element that says how to get sound; `isPaused()` whether the show is paused
    // (the page's state); `enabled` false for the test mode, which plays with no sound device.
    constructor({hint, isPaused, enabled}) {
        this.hint = hint;
        this.isPaused = isPaused;
        this.enabled = enabled;
        this.ctx = null;
        this.node = null;
        this.ready = false;
        this.pushed = 0;       // frames handed to the worklet (or dropped while locked)
        this.played = 0;       // frames the worklet has played, at its last report
        this.reportedAt = 0;   // the audio clock at that report, seconds
        this.generation = 0;
        this.held = false;     // paused: the worklet plays silence and keeps its ring
        // The program's volume (percent) and mute, as it last said: its samples come at that
        // volume already.
        this.level = 100;
        this.programMuted = false;
        this.suspended = false;  // paused, the context was suspended by the pause
        this.resuming = false;   // resumed, the context is not running again yet
        this.holdQueued = false;  // the context follows `held` once the program yields
        this.queuedSum = 0;      // for the latency figure
        this.reports = 0;
        this.underruns = 0;
    }

    async open() {
        if (!this.enabled || typeof AudioWorkletNode === 'undefined') return;
        try {
            this.ctx = new AudioContext({sampleRate: kAudioRate, latencyHint: 'interactive'});
            await this.ctx.audioWorklet.addModule('worklet.js');
            this.node = new AudioWorkletNode(this.ctx, 'bm-ring',
                                             {numberOfInputs: 0, outputChannelCount: [2]});
            this.node.connect(this.ctx.destination);
            this.node.port.onmessage = (event) => {
                const m = event.data;
                if (m.generation !== this.generation) return;
                this.played = m.played;
                this.reportedAt = this.ctx.currentTime;
                this.queuedSum += m.queued;
                this.underruns = m.underruns;
                ++this.reports;
            };
            this.ready = true;
        } catch (error) {
            console.error('bmdemo: no sound:', error);
            this.ctx = null;
        }
        this.updateHint();
    }

    running() { return this.ready && this.ctx.state === 'running'; }

    // A gesture: the browser may let the sound start now.
    unlock() {
        if (this.ctx && this.ctx.state === 'suspended' && !this.isPaused()) this.ctx.resume();
        setTimeout(() => this.updateHint(), 100);
    }

    updateHint() {
        const locked = this.ready && this.ctx.state !== 'running' && !this.isPaused() &&
            !this.resuming;
        this.hint.style.display = locked ? 'block' : 'none';
    }

    push(samples) {
        const frames = samples.length >> 1;
        if (this.running() || this.resuming) {
            const copy = new Float32Array(samples);
            this.node.port.postMessage({samples: copy}, [copy.buffer]);
        } else {
            // Locked or paused: nothing is heard, the wall clock paces. The worklet counts the
            // frames as played so that its count stays the page's.
            this.played += frames;
            if (this.node) this.node.port.postMessage({skip: frames});
        }
        this.pushed += frames;
    }

    playedNow() {
        return playedEstimate({
            running: this.running(),
            held: this.held,
            pushed: this.pushed,
            played: this.played,
            sinceS: this.running() ? this.ctx.currentTime - this.reportedAt : 0,
        });
    }

    // A seek replays the show: what the ring holds is from before it.
    reset() {
        ++this.generation;
        this.held = false;
        this.played = this.pushed;
        this.reportedAt = this.ctx ? this.ctx.currentTime : 0;
        if (this.node)
            this.node.port.postMessage({reset: true, played: this.pushed, generation: this.generation});
    }

    // Pause holds the worklet (it keeps its ring for the resume) and suspends the context, so
    // that nothing runs on the audio thread while paused. On resume the sound goes to the ring at
    // once, while the context starts again: the page's clock goes by the wall until the context
    // runs, then by the sound, whose count of frames played goes on from where it stopped. A
    // context the browser has not let start yet is left as it is. The context follows once the
    // program yields, as the pauses it took together leave it (a flood of pauses and plays is
    // one change or none).
    hold(on) {
        this.held = on;
        if (!this.ctx || this.holdQueued) return;
        this.holdQueued = true;
        queueMicrotask(() => {
            this.holdQueued = false;
            this.followHold();
        });
    }

    followHold() {
        const on = this.held;
        if (this.node) this.node.port.postMessage({hold: on});
        if (on && this.ctx.state === 'running' && !this.suspended) {
            this.suspended = true;
            this.ctx.suspend();
        } else if (!on && this.suspended) {
            this.suspended = false;
            this.resuming = true;
            this.ctx.resume().finally(() => {
                this.resuming = false;
                this.updateHint();
            });
        }
    }

    latencyMs() {
        if (!this.ctx) return 0;
        return latencyMs(this.pushed, this.playedNow(), this.ctx.baseLatency,
                         this.ctx.outputLatency);
    }

    // The figures for the page's test and benchmark (window.bmAudioLatency).
    latency() {
        if (!this.ctx) return null;
        return {
            ringMs: this.reports ? this.queuedSum / this.reports / kAudioRate * 1000 : null,
            baseLatencyMs: (this.ctx.baseLatency || 0) * 1000,
            outputLatencyMs: (this.ctx.outputLatency || 0) * 1000,
            underruns: this.underruns,
            state: this.ctx.state,
        };
    }
}
