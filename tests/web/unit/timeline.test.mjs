// The seek bar's arithmetic: times as the bar writes them, places on the bar, the part marks and
// the tooltip.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {formatClock, fractionAtTime, fractionAtX, partMarks, seekTarget, timeText, tipCentre,
        tipText} from '../../../src/host/web/timeline.js';

// A show of four titled parts, 164.4 s long; the third part ends where it begins (a call that
// shows nothing keeps its mark).
const kParts = [
    {title: 'Clock', firstCall: 0, begin: 0, end: 6.2},
    {title: 'Warp', firstCall: 1, begin: 6.2, end: 10.1},
    {title: 'Empty', firstCall: 3, begin: 80, end: 80},
    {title: 'Credits', firstCall: 4, begin: 80, end: 164.4},
];
const kLength = 164.4;

test('a show time is m:ss in whole seconds, rounded down, never below 0:00', () => {
    for (const [s, text] of [
             [0, '0:00'], [0.999, '0:00'], [1, '0:01'], [59.999, '0:59'], [60, '1:00'],
             [61.5, '1:01'], [599.99, '9:59'], [600, '10:00'], [3599.9, '59:59'], [3600, '60:00'],
             [-0.5, '0:00'], [-61, '0:00'], [NaN, '0:00'], [Infinity, '0:00']]) {
        assert.equal(formatClock(s), text, `${s} s`);
    }
    assert.equal(timeText(99.7, kLength), '1:39 / 2:44');
    assert.equal(timeText(0, 0), '0:00 / 0:00');
});

test('a time lies on the bar at its fraction of the show, clamped to the bar', () => {
    for (const [s, length, fraction] of [
             [0, kLength, 0], [kLength / 2, kLength, 0.5], [kLength, kLength, 1],
             [kLength + 10, kLength, 1], [-3, kLength, 0], [50, 0, 0]]) {
        assert.equal(fractionAtTime(s, length), fraction, `${s} s of ${length} s`);
    }
});

test('a pointer lies at its fraction of the slider, clamped to its ends', () => {
    // A slider from x = 100, 400 wide.
    for (const [x, fraction] of [[100, 0], [300, 0.5], [500, 1], [40, 0], [900, 1], [200, 0.25]])
        assert.equal(fractionAtX(x, 100, 400), fraction, `x = ${x}`);
    assert.equal(fractionAtX(300, 100, 0), 0, 'a slider of no width (not laid out yet)');
});

test('x on the bar -> time -> part, and the part\'s begin -> x again', () => {
    const left = 10;
    const width = 822;  // 5 px a second
    const timeAt = (x) => fractionAtX(x, left, width) * kLength;
    const xAt = (s) => left + fractionAtTime(s, kLength) * width;
    for (const [x, part] of [[10, 'Clock'], [40, 'Clock'], [41, 'Warp'], [409, 'Warp'],
                             [410, 'Credits'], [832, 'Credits'], [2000, 'Credits']]) {
        const s = timeAt(x);
        assert.ok(tipText(kParts, s).startsWith(`${part}  `), `x = ${x}: ${tipText(kParts, s)}`);
    }
    for (const mark of partMarks(kParts, kLength)) {
        const x = xAt(mark.begin);
        assert.ok(Math.abs(timeAt(x) - mark.begin) < 1e-9, `${mark.title} at x = ${x}`);
        assert.ok(Math.abs(mark.left / 100 * width + left - x) < 1e-9, mark.title);
    }
});

test('the marks are at each titled part\'s begin, in percent, with its call', () => {
    assert.deepEqual(partMarks(kParts, kLength).map((m) => [m.title, m.firstCall, m.left]), [
        ['Clock', 0, 0],
        ['Warp', 1, 6.2 / kLength * 100],
        ['Empty', 3, 80 / kLength * 100],
        ['Credits', 4, 80 / kLength * 100],
    ]);
    // A part the program places past the length it gave stays on the bar; no length, no marks.
    assert.equal(partMarks([{title: 'Late', firstCall: 9, begin: 200}], kLength)[0].left, 100);
    assert.deepEqual(partMarks(kParts, 0), []);
});

test('the tooltip names the part under the pointer (the later of two that begin together)', () => {
    for (const [s, text] of [[0, 'Clock  0:00'], [6.1999, 'Clock  0:06'], [6.2, 'Warp  0:06'],
                             [79.9999999, 'Credits  1:19'], [80, 'Credits  1:20'],
                             [164.4, 'Credits  2:44']]) {
        assert.equal(tipText(kParts, s), text, `${s} s`);
    }
    assert.equal(tipText([{title: 'Late', begin: 5}], 2), '0:02', 'before the first part');
    assert.equal(tipText([], 2), '0:02', 'no parts known yet');
});

test('the tooltip follows the pointer but keeps within the bar', () => {
    for (const [x, centre] of [[0, 30], [30, 30], [200, 200], [370, 370], [400, 370], [-20, 30]])
        assert.equal(tipCentre(x, 400, 60), centre, `x = ${x}`);
});

test('a seek goes into the show, short of its very end', () => {
    for (const [s, target] of [[90, 90], [-5, 0], [0, 0], [kLength - 0.05, kLength - 0.05],
                               [kLength, kLength - 0.05], [1e9, kLength - 0.05]]) {
        assert.ok(Math.abs(seekTarget(s, kLength) - target) < 1e-9, `${s} s`);
    }
    assert.equal(seekTarget(90, 0), 0, 'the length not known yet');
    assert.equal(seekTarget(90, 0.01), 0, 'a show shorter than the margin');
});
