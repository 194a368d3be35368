// The page's animation frames: the refresh measured from their times (the median of the last 30
// intervals, measured anew when it moves), and the program's presents drawn at the next one,
// the program's wait ending there; hidden, nothing waits and the picture is drawn once shown.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {AnimationFrames, kIdleMs, kIntervals, kPresentTimeoutMs, median, RefreshMeter} from
    '../../../src/host/web/frames.js';

test('the median of the intervals', () => {
    for (const [values, m] of [[[5], 5], [[3, 1, 2], 2], [[4, 1, 3, 2], 2.5], [[16.7, 33.3, 16.6], 16.7]])
        assert.equal(median(values), m, JSON.stringify(values));
    assert.ok(Number.isNaN(median([])));
});

// Feeds `meter` `count` frames `period` ms apart from `t`; returns the time after them and on
// which frames (0 = the first) it said the refresh changed.
function feed(meter, t, period, count, follows = () => true) {
    const changes = [];
    for (let i = 0; i < count; ++i, t += period) {
        if (meter.frame(t, follows(i))) changes.push(i);
    }
    return {t, changes};
}

test('the refresh: known after 30 intervals, the same despite a slow frame, anew on a new display', () => {
    const meter = new RefreshMeter();
    let {t, changes} = feed(meter, 1000, 1000 / 60, kIntervals + 1);
    assert.deepEqual(changes, [kIntervals], 'known at the 30th interval');
    assert.ok(Math.abs(meter.hz - 60) < 1e-6, `${meter.hz}`);
    // A frame that came late (the page was busy) and a little jitter move nothing.
    ({t, changes} = feed(meter, t + 1000 / 60, 1000 / 60 + 0.3, 40));
    assert.deepEqual(changes, []);
    assert.ok(Math.abs(meter.hz - 60) < 1e-6);
    // Moved to a display of 144 Hz: told once, when most of the intervals are new ones.
    ({t, changes} = feed(meter, t, 1000 / 144, 40));
    assert.equal(changes.length, 1);
    assert.ok(changes[0] >= kIntervals / 2 - 1 && changes[0] <= kIntervals / 2 + 1, `${changes}`);
    assert.ok(Math.abs(meter.hz - 144) < 1e-6, `${meter.hz}`);
});

test('the refresh counts only frames that follow each other', () => {
    const meter = new RefreshMeter();
    // The loop stopped and started again between these frames: their gaps are no interval.
    const {changes} = feed(meter, 0, 100, 3 * kIntervals, () => false);
    assert.deepEqual(changes, []);
    assert.equal(meter.hz, 0);
    meter.restart();
    assert.equal(meter.measured(), false);
});

// A window whose animation frames, timers and clock the test drives.
function fakeWindow() {
    const win = {
        now: 0,
        hidden: false,
        asked: [],
        timers: new Map(),
        nextTimer: 1,
        document: {get visibilityState() { return win.hidden ? 'hidden' : 'visible'; }},
        performance: {now: () => win.now},
        requestAnimationFrame(callback) { win.asked.push(callback); },
        setTimeout(callback, ms) {
            const id = win.nextTimer++;
            win.timers.set(id, {callback, at: win.now + ms});
            return id;
        },
        clearTimeout(id) { win.timers.delete(id); },
        // Time passes with no animation frame (the browser is busy): the timers due run.
        pass(ms) {
            win.now += ms;
            for (const [id, timer] of [...win.timers]) {
                if (timer.at <= win.now) {
                    win.timers.delete(id);
                    timer.callback();
                }
            }
        },
        // The browser's next animation frame, `ms` after the clock: the callbacks asked for.
        frame(ms = 1000 / 60) {
            win.pass(ms);
            const callbacks = win.asked.splice(0);
            for (const callback of callbacks) callback(win.now);
            return callbacks.length;
        },
    };
    return win;
}

function fakeScreen() {
    const screen = {frames: [], drawn: [], current: null};
    screen.setFrame = (rgba) => { screen.current = rgba; };
    screen.draw = () => screen.drawn.push(screen.current);
    return screen;
}

// Lets the promises that were resolved run their continuations.
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('a present is drawn at the next animation frame and returns there; the latest one wins', async () => {
    const win = fakeWindow();
    const screen = fakeScreen();
    const frames = new AnimationFrames(win, screen, () => {}, true);
    const returned = [];
    frames.present('A', 10, 0.14).then(() => returned.push('A'));
    await settle();
    assert.deepEqual([screen.drawn, returned], [[], []], 'nothing before the animation frame');
    win.frame();
    await settle();
    assert.deepEqual([screen.drawn, returned], [['A'], ['A']]);
    // Two handed before one animation frame: the later is drawn, both return there.
    frames.present('B', 11, 0.154).then(() => returned.push('B'));
    frames.present('C', 12, 0.168).then(() => returned.push('C'));
    win.frame();
    await settle();
    assert.deepEqual([screen.drawn, returned], [['A', 'C'], ['A', 'B', 'C']]);
    // The same picture again: nothing is drawn, the present returns at the frame all the same.
    frames.present(null, 13, 0.182).then(() => returned.push('same'));
    win.frame();
    await settle();
    assert.deepEqual([screen.drawn, returned.at(-1)], [['A', 'C'], 'same']);
    // The log: what was drawn, when handed and at which animation frame.
    assert.deepEqual(win.bmPresents.map((p) => [p.frame, p.changed, p.drawn > p.handed]),
                     [[10, true, true], [12, true, true], [13, false, true]]);
});

test('hidden, a present returns at once and the picture is drawn once shown', async () => {
    const win = fakeWindow();
    const screen = fakeScreen();
    const frames = new AnimationFrames(win, screen, () => {}, false);
    win.hidden = true;
    assert.equal(frames.hz(), 0, 'no refresh while hidden');
    let returned = false;
    await frames.present('D', 20, 0.3).then(() => { returned = true; });
    assert.equal(returned, true);
    assert.equal(win.frame(), 0, 'no animation frame asked for while hidden');
    win.hidden = false;
    frames.visibility();
    win.frame();
    assert.deepEqual(screen.drawn, ['D']);
});

test('a present no animation frame answers returns after a while; the loop sleeps when idle', async () => {
    const win = fakeWindow();
    const frames = new AnimationFrames(win, fakeScreen(), () => {}, false);
    let returned = false;
    frames.present('E', 30, 0.4).then(() => { returned = true; });
    win.pass(kPresentTimeoutMs - 1);
    await settle();
    assert.equal(returned, false);
    win.pass(1);
    await settle();
    assert.equal(returned, true, 'no animation frame came in time');
    // Measured, and with nothing presented for a while, the loop stops asking.
    frames.run(0);
    let asked = 0;
    for (let i = 0; i < kIntervals + 2 + kIdleMs / 10; ++i) asked += win.frame(10);
    assert.ok(frames.meter.measured());
    assert.equal(win.frame(10), 0, 'asleep');
    assert.ok(asked >= kIntervals + 1, `${asked}`);
});

test('the program hears of a new refresh', () => {
    const win = fakeWindow();
    let told = 0;
    const frames = new AnimationFrames(win, fakeScreen(), () => ++told, false);
    frames.run(0);
    for (let i = 0; i <= kIntervals; ++i) win.frame(1000 / 75);
    assert.equal(told, 1);
    assert.ok(Math.abs(frames.hz() - 75) < 1e-6, `${frames.hz()}`);
});
