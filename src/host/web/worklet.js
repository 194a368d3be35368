// The page's sound on the audio thread: the ring buffer (ring.js) of stereo samples at 48 kHz,
// filled by the page as the show renders music and played out here. It reports how many frames
// it has played (and how many wait in the ring) so that the page can hold the show's time to the
// audio clock.
import {Ring} from './ring.js';

const kCapacity = 48000 * 4;  // frames: far more than the show ever runs ahead
const kQuantaPerReport = 4;   // about every 10 ms

class BmRing extends AudioWorkletProcessor {
    constructor() {
        super();
        this.ring = new Ring(kCapacity);
        this.generation = 0;
        this.quanta = 0;
        this.port.onmessage = (event) => this.receive(event.data);
    }

    receive(message) {
        if (message.reset) {
            this.ring.reset(message.played);
            this.generation = message.generation;
        } else if (message.hold !== undefined) {
            this.ring.held = message.hold;
        } else if (message.skip) {
            this.ring.skip(message.skip);
        } else {
            this.ring.push(message.samples);
        }
    }

    process(inputs, outputs) {
        const out = outputs[0];
        this.ring.render(out[0], out.length > 1 ? out[1] : out[0]);
        // Nothing while held: nothing is played.
        if (!this.ring.held && ++this.quanta >= kQuantaPerReport) {
            this.quanta = 0;
            const {played, queued, underruns} = this.ring;
            this.port.postMessage({played, queued, underruns, generation: this.generation});
        }
        return true;
    }
}

registerProcessor('bm-ring', BmRing);
