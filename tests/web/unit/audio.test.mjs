// The sound's clock: the frames played as the page counts them, locked, held and running, and
// the latency from a sample handed over to it being heard.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {kAudioRate, latencyMs, playedEstimate} from '../../../src/host/web/audio.js';

test('the frames played now', () => {
    const at = {running: true, held: false, pushed: 48000, played: 40000};
    for (const [what, state, played] of [
             ['locked or paused: all that was handed over (the wall clock paces)',
              {...at, running: false, sinceS: 0.01}, 48000],
             ['held: what the worklet last said', {...at, held: true, sinceS: 0.01}, 40000],
             ['at the report', {...at, sinceS: 0}, 40000],
             ['10 ms after it', {...at, sinceS: 0.01}, 40480],
             ['25 ms after it', {...at, sinceS: 0.025}, 41200],
             ['an old report fills in no more than 25 ms', {...at, sinceS: 3}, 41200],
             ['a report from the future (a clock that went back) fills in nothing',
              {...at, sinceS: -0.5}, 40000],
             ['never more than was handed over', {...at, played: 47800, sinceS: 0.02}, 48000],
         ]) {
        assert.equal(playedEstimate(state), played, what);
    }
});

test('the latency: what waits in the ring and the context\'s own', () => {
    for (const [pushed, played, base, output, ms] of [
             [48000, 48000, 0, 0, 0], [48000, 44160, 0, 0, 80], [48000, 44160, 0.01, 0.02, 110],
             [48000, 44160, undefined, undefined, 80], [100, 200, 0.005, 0, 5]]) {
        assert.ok(Math.abs(latencyMs(pushed, played, base, output) - ms) < 1e-9,
                  `${pushed} - ${played} frames, ${base} + ${output} s`);
    }
    assert.equal(kAudioRate, 48000);
});
