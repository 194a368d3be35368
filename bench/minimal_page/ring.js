// The minimal page's sound: stereo frames from the main thread, played in order.
'use strict';

class MinimalRing extends AudioWorkletProcessor {
    constructor() {
        super();
        this.chunks = [];
        this.offset = 0;
        this.port.onmessage = (event) => this.chunks.push(event.data);
    }

    process(inputs, outputs) {
        const [left, right] = outputs[0];
        for (let i = 0; i < left.length; ++i) {
            while (this.chunks.length && this.offset >= this.chunks[0].length) {
                this.chunks.shift();
                this.offset = 0;
            }
            if (!this.chunks.length) {
                left[i] = right[i] = 0;
                continue;
            }
            left[i] = this.chunks[0][this.offset];
            right[i] = this.chunks[0][this.offset + 1];
            this.offset += 2;
        }
        return true;
    }
}

registerProcessor('minimal-ring', MinimalRing);
