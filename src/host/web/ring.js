// The sound's ring buffer: interleaved stereo frames, written by the page as the show renders its
// music and read by the audio thread one render quantum at a time. It counts the frames played
// (a frame dropped because the ring was full counts as played, and so does one skipped while no
// sound is heard) so that the page can hold the show's time to it, and the quanta that ran dry
// while music was flowing. worklet.js plays it; nothing here touches Web Audio.

export class Ring {
    constructor(capacity) {
        this.capacity = capacity;  // frames
        this.samples = new Float32Array(capacity * 2);
        this.read = 0;             // the frame played next
        this.queued = 0;           // frames waiting
        this.played = 0;
        this.underruns = 0;
        this.held = false;  // paused: silence, and the ring keeps what it has for the resume
    }

    // Empties the ring (a seek: what it held is from before it); the count goes on from `played`.
    reset(played) {
        this.read = 0;
        this.queued = 0;
        this.played = played;
        this.held = false;
    }

    // Frames nobody hears (the sound is locked or paused) that count as played all the same.
    skip(frames) { this.played += frames; }

    // Appends interleaved stereo samples; when the ring is full the oldest frame makes room.
    push(stereo) {
        const frames = stereo.length >> 1;
        for (let i = 0; i < frames; ++i) {
            if (this.queued === this.capacity) {
                this.read = (this.read + 1) % this.capacity;
                --this.queued;
                ++this.played;
            }
            const at = ((this.read + this.queued) % this.capacity) * 2;
            this.samples[at] = stereo[2 * i];
            this.samples[at + 1] = stereo[2 * i + 1];
            ++this.queued;
        }
    }

    // Fills one quantum of output (`right` may be `left`, for a mono output): the frames queued,
    // then silence. A quantum that starts with some frames but not enough is an underrun; an
    // empty ring is music not flowing (not started, or ended), and a held one plays silence.
    render(left, right) {
        if (!this.held && this.queued > 0 && this.queued < left.length) ++this.underruns;
        for (let i = 0; i < left.length; ++i) {
            if (this.queued > 0 && !this.held) {
                left[i] = this.samples[2 * this.read];
                right[i] = this.samples[2 * this.read + 1];
                this.read = (this.read + 1) % this.capacity;
                --this.queued;
                ++this.played;
            } else {
                left[i] = 0;
                right[i] = 0;
            }
        }
    }
}
