// The yardstick for the page's processor time: a 320 x 200 picture changed and drawn 70 times a
// second, scaled into the same 4:3 rectangle as the show's page, and stereo sound at 48 kHz made
// on the main thread and played through an AudioWorklet from a ring. Space pauses both.
'use strict';

(() => {
    const kWidth = 320;
    const kHeight = 200;
    const kRate = 48000;
    const kFps = 70.086;

    const screen = document.getElementById('screen');
    const screenCtx = screen.getContext('2d');
    const frame = document.createElement('canvas');
    frame.width = kWidth;
    frame.height = kHeight;
    const frameCtx = frame.getContext('2d');
    const image = frameCtx.createImageData(kWidth, kHeight);
    let rect = {x: 0, y: 0, w: kWidth, h: kHeight};

    function layout() {
        const ratio = window.devicePixelRatio || 1;
        screen.width = Math.max(1, Math.round(window.innerWidth * ratio));
        screen.height = Math.max(1, Math.round(window.innerHeight * ratio));
        const w = Math.min(screen.width, Math.floor(screen.height * 4 / 3));
        const h = Math.min(screen.height, Math.floor(w * 3 / 4));
        rect = {x: Math.floor((screen.width - w) / 2), y: Math.floor((screen.height - h) / 2), w, h};
    }
    layout();
    window.addEventListener('resize', layout);

    let audio = null;
    async function openAudio() {
        try {
            const ctx = new AudioContext({sampleRate: kRate, latencyHint: 'interactive'});
            await ctx.audioWorklet.addModule('ring.js');
            const node = new AudioWorkletNode(ctx, 'minimal-ring',
                                              {numberOfInputs: 0, outputChannelCount: [2]});
            node.connect(ctx.destination);
            audio = {ctx, node};
        } catch (error) {
            console.error('minimal page: no sound:', error);
        }
    }

    let n = 0;
    let sampleTime = 0;
    let paused = false;
    let timer = 0;
    const start = performance.now();

    function tick() {
        if (paused) return;
        ++n;
        // A changing picture: every pixel written, as a palette lookup would.
        const d = image.data;
        for (let i = 0, p = 0; p < kWidth * kHeight; ++p, i += 4) {
            const v = (p + n) & 255;
            d[i] = v;
            d[i + 1] = (v * 3) & 255;
            d[i + 2] = 255 - v;
            d[i + 3] = 255;
        }
        frameCtx.putImageData(image, 0, 0);
        screenCtx.imageSmoothingEnabled = true;
        screenCtx.drawImage(frame, rect.x, rect.y, rect.w, rect.h);
        // The sound for this frame's time, a quiet tone in both channels.
        const due = Math.floor((n / kFps) * kRate);
        const count = due - sampleTime;
        if (audio && count > 0) {
            const samples = new Float32Array(2 * count);
            for (let i = 0; i < count; ++i) {
                const s = 0.1 * Math.sin(2 * Math.PI * 440 * (sampleTime + i) / kRate);
                samples[2 * i] = s;
                samples[2 * i + 1] = s;
            }
            audio.node.port.postMessage(samples, [samples.buffer]);
        }
        sampleTime = due;
        // The next frame at its own time, not a drifting interval.
        const next = start + (n + 1) * 1000 / kFps;
        timer = setTimeout(tick, Math.max(0, next - performance.now()));
    }

    window.addEventListener('keydown', (event) => {
        if (event.key !== ' ') return;
        paused = !paused;
        clearTimeout(timer);
        if (audio) paused ? audio.ctx.suspend() : audio.ctx.resume();
        if (!paused) {
            n = Math.floor((performance.now() - start) * kFps / 1000);
            sampleTime = Math.floor((n / kFps) * kRate);
            tick();
        }
    });

    openAudio().then(() => {
        window.minimalReady = true;
        tick();
    });
})();
