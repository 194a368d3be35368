// The sound's ring buffer: frames in and out in order across the wrap, the oldest dropped (and
// counted as played) when full, silence and an underrun when it runs short, a held ring silent.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {Ring} from '../../../src/host/web/ring.js';

// Interleaved stereo frames numbered from `first`: left n, right -n.
function frames(first, count) {
    const stereo = new Float32Array(count * 2);
    for (let i = 0; i < count; ++i) {
        stereo[2 * i] = first + i;
        stereo[2 * i + 1] = -(first + i);
    }
    return stereo;
}

// One quantum of `size` frames out of `ring`, as [left, right].
function render(ring, size) {
    const left = new Float32Array(size);
    const right = new Float32Array(size);
    ring.render(left, right);
    return [Array.from(left), Array.from(right)];
}

test('frames come out in order, left and right, across the wrap-around', () => {
    const ring = new Ring(8);
    const out = [];
    let next = 1;
    // Pushes of 5 and quanta of 4 wrap the 8-frame ring at every other push.
    for (let round = 0; round < 6; ++round) {
        ring.push(frames(next, 5));
        next += 5;
        while (ring.queued >= 4) {
            const [left, right] = render(ring, 4);
            assert.deepEqual(right, left.map((v) => -v || 0));
            out.push(...left);
        }
    }
    assert.deepEqual(out, Array.from({length: out.length}, (_, i) => i + 1));
    assert.equal(out.length, 28);
    assert.equal(ring.played, 28);
    assert.equal(ring.queued, 2);
    assert.equal(ring.underruns, 0);
});

test('a full ring drops its oldest frames and counts them as played', () => {
    const ring = new Ring(4);
    ring.push(frames(1, 3));
    ring.push(frames(4, 3));  // 6 frames into 4: 1 and 2 go
    assert.equal(ring.queued, 4);
    assert.equal(ring.played, 2);
    assert.deepEqual(render(ring, 4)[0], [3, 4, 5, 6]);
    assert.equal(ring.played, 6);
    // One push of more than the whole ring keeps its last frames.
    ring.push(frames(10, 9));
    assert.equal(ring.played, 11);
    assert.deepEqual(render(ring, 4)[0], [15, 16, 17, 18]);
});

test('a quantum that runs short is filled with silence and counted as an underrun', () => {
    const ring = new Ring(16);
    for (const [push, size, left, underruns, played] of [
             [3, 4, [1, 2, 3, 0], 1, 3],    // 3 of 4: an underrun
             [0, 4, [0, 0, 0, 0], 1, 3],    // empty: the music is not flowing, no underrun
             [4, 4, [4, 5, 6, 7], 1, 7],    // exactly enough
             [5, 4, [8, 9, 10, 11], 1, 11], // more than enough: one stays
             [0, 4, [12, 0, 0, 0], 2, 12],  // the one left: an underrun
         ]) {
        ring.push(frames(ring.played + ring.queued + 1, push));
        const [out, right] = render(ring, size);
        assert.deepEqual(out, left, `pushed ${push}`);
        assert.deepEqual(right, out.map((v) => -v || 0));
        assert.equal(ring.underruns, underruns, `pushed ${push}`);
        assert.equal(ring.played, played, `pushed ${push}`);
    }
});

test('a held ring plays silence and keeps its frames for the resume', () => {
    const ring = new Ring(16);
    ring.push(frames(1, 6));
    ring.held = true;
    assert.deepEqual(render(ring, 4)[0], [0, 0, 0, 0]);
    assert.equal(ring.queued, 6);
    assert.equal(ring.played, 0);
    ring.push(frames(7, 1));  // held with fewer than a quantum queued: no underrun either
    ring.render(new Float32Array(128), new Float32Array(128));
    assert.equal(ring.underruns, 0);
    ring.held = false;
    assert.deepEqual(render(ring, 4)[0], [1, 2, 3, 4]);
    assert.equal(ring.played, 4);
});

test('reset empties the ring and counts on from the page\'s count; skipped frames count as played', () => {
    const ring = new Ring(8);
    ring.push(frames(1, 6));
    render(ring, 2);
    ring.held = true;
    ring.reset(1000);
    assert.equal(ring.held, false);
    assert.equal(ring.queued, 0);
    assert.equal(ring.played, 1000);
    ring.skip(480);
    assert.equal(ring.played, 1480);
    ring.push(frames(50, 3));
    assert.deepEqual(render(ring, 3)[0], [50, 51, 52]);
    assert.equal(ring.played, 1483);
});

test('a mono output (one channel for both) gets the right channel last', () => {
    const ring = new Ring(8);
    ring.push(frames(1, 2));
    const out = new Float32Array(2);
    ring.render(out, out);
    assert.deepEqual(Array.from(out), [-1, -2]);
});
