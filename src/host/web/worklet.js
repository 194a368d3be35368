// The page's sound: a ring buffer of stereo samples at 48 kHz, filled by the page as the show
// renders music and played out by the audio thread. It reports how many frames it has played
// (and how many wait in the ring) so that the page can hold the show's time to the audio clock.
'use strict';

const kCapacity = 48000 * 4;  // frames: far more than the show ever runs ahead

class BmRing extends AudioWorkletProcessor {
    constructor() {
        super();
        this.ring = new Float32Array(kCapacity * 2);
        this.read = 0;
        this.queued = 0;
        this.played = 0;
        this.generation = 0;
        this.quanta = 0;
        this.underruns = 0;  // render quanta that ran out of samples while music was flowing
        this.held = false;   // paused: silence, and the ring keeps what it has for the resume
        this.port.onmessage = (event) => this.receive(event.data);
    }

    receive(message) {
        if (message.reset) {
            this.read = 0;
            this.queued = 0;
            this.played = message.played;
            this.generation = message.generation;
            this.held = false;
            return;
        }
        if (message.hold !== undefined) {
            this.held = message.hold;
            return;
        }
        if (message.skip) {
            this.played += message.skip;
            return;
        }
        const samples = message.samples;
        const frames = samples.length >> 1;
        for (let i = 0; i < frames; ++i) {
            if (this.queued === kCapacity) {  // full: the oldest frame goes
                this.read = (this.read + 1) % kCapacity;
                --this.queued;
                ++this.played;
            }
            const at = ((this.read + this.queued) % kCapacity) * 2;
            this.ring[at] = samples[2 * i];
            this.ring[at + 1] = samples[2 * i + 1];
            ++this.queued;
        }
    }

    process(inputs, outputs) {
        const out = outputs[0];
        const left = out[0];
        const right = out.length > 1 ? out[1] : out[0];
        if (!this.held && this.queued > 0 && this.queued < left.length) ++this.underruns;
        for (let i = 0; i < left.length; ++i) {
            if (this.queued > 0 && !this.held) {
                left[i] = this.ring[2 * this.read];
                right[i] = this.ring[2 * this.read + 1];
                this.read = (this.read + 1) % kCapacity;
                --this.queued;
                ++this.played;
            } else {
                left[i] = 0;
                right[i] = 0;
            }
        }
        // About every 10 ms; nothing while held (nothing is played).
        if (!this.held && ++this.quanta >= 4) {
            this.quanta = 0;
            this.port.postMessage(
                {played: this.played, queued: this.queued, underruns: this.underruns,
                 generation: this.generation});
        }
        return true;
    }
}

registerProcessor('bm-ring', BmRing);
