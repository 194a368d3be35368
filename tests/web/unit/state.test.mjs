// Where the show is, as the page knows it: paused once the queued commands are taken, when a seek
// has landed, the part the show is in, and the page's own pause while it is hidden.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {Command} from '../../../src/host/web/protocol.js';
import {hidingPause, pageTitle, partAt, pausedAfter, seekLanded, ShowState, State} from
    '../../../src/host/web/state.js';

const pause = {kind: Command.pause};
const seek = {kind: Command.seekTime, value: 30};
const key = {kind: Command.key, value: 0, key: 'm'};

test('paused once the program has taken the queued commands: each pause command toggles', () => {
    for (const [paused, queue, soon] of [
             [false, [], false], [true, [], true],
             [false, [pause], true], [true, [pause], false],
             [false, [pause, pause], false], [true, [pause, seek, pause, pause], false],
             [false, [seek, key], false], [true, [seek, key], true],
             [false, [pause, key, pause, seek, pause], true],
         ]) {
        assert.equal(pausedAfter(paused, queue), soon, `${paused}, ${JSON.stringify(queue)}`);
    }
    const store = new ShowState();
    store.paused = true;
    assert.equal(store.pausedSoon([pause]), false);
    assert.equal(store.pausedSoon([]), true);
});

test('a seek has landed at a status near its target that is not a replay\'s', () => {
    for (const [target, seconds, state, landed] of [
             [100, 100, State.live, true], [100, 100.99, State.paused, true],
             [100, 99.01, State.live, true], [100, 101, State.live, false],
             [100, 98.9, State.paused, false], [100, 100, State.seeking, false],
             [0, 0.5, State.live, true], [100, NaN, State.live, false],
         ]) {
        assert.equal(seekLanded(target, seconds, state), landed, `${target}: ${seconds}, ${state}`);
    }
});

test('the store keeps a seek\'s target as the time shown until it lands or is given up', () => {
    const store = new ShowState();
    store.status(20, State.live, 0);
    store.seekSent(100, 1000);
    assert.equal(store.shownTime(), 100);
    // The replay's progress and the old place's last statuses are not the landing.
    for (const [seconds, state] of [[40, State.seeking], [99.5, State.seeking], [20.1, State.live]]) {
        store.status(seconds, state, 2000);
        assert.equal(store.shownTime(), 100, `${seconds}, ${state}`);
    }
    assert.equal(store.seconds, 20.1, 'a replay\'s status is not where the show is');
    store.status(100.02, State.live, 3000);
    assert.equal(store.seekingTo, null);
    assert.equal(store.shownTime(), 100.02);
    // A seek never seen landing is given up after 10 s.
    store.seekSent(50, 10000);
    store.status(100.1, State.live, 19999);
    assert.equal(store.shownTime(), 50);
    store.status(100.2, State.live, 20001);
    assert.equal(store.shownTime(), 100.2);
});

test('the store tells each titled part once as the show enters it, and when a pause ends', () => {
    const store = new ShowState();
    store.setParts([{title: 'A', begin: 0}, {title: 'B', begin: 10}, {title: 'C', begin: 20}], 30);
    for (const [seconds, state, part, wasPaused] of [
             [0, State.live, 0, false], [5, State.live, -1, false], [12, State.seeking, -1, false],
             [10, State.live, 1, false], [11, State.paused, -1, false], [11, State.live, -1, true],
             [25, State.live, 2, false], [5, State.paused, 0, false], [15, State.live, 1, true]]) {
        const changed = store.status(seconds, state, 0);
        assert.deepEqual(changed, {part, wasPaused}, `${seconds} s, state ${state}`);
    }
    // New parts (a new instance) tell the part again.
    store.setParts(store.parts, 30);
    assert.equal(store.status(16, State.live, 0).part, 1);
});

test('the part at a time: the last that begins at or before it', () => {
    const parts = [{begin: 0}, {begin: 6.2}, {begin: 80}, {begin: 80}];
    for (const [s, index] of [[-1, -1], [0, 0], [6.1999, 0], [6.2 - 1e-7, 1], [6.2, 1],
                              [79.99, 1], [80, 3], [1000, 3]]) {
        assert.equal(partAt(parts, s), index, `${s} s`);
    }
    assert.equal(partAt([], 5), -1);
});

test('hidden, a playing show pauses; shown again it plays only if the hiding paused it', () => {
    const playing = {graphics: true, pausedSoon: false, ended: false, pausedByHiding: false};
    for (const [what, hidden, show, action] of [
             ['hidden while playing', true, playing, {pause: true, pausedByHiding: true}],
             ['hidden while the user paused', true, {...playing, pausedSoon: true},
              {pause: false, pausedByHiding: false}],
             ['hidden in text mode (the set-up)', true, {...playing, graphics: false},
              {pause: false, pausedByHiding: false}],
             ['hidden after the end', true, {...playing, ended: true},
              {pause: false, pausedByHiding: false}],
             ['hidden again while the hiding paused it (a flicker)', true,
              {...playing, pausedSoon: true, pausedByHiding: true},
              {pause: false, pausedByHiding: true}],
             ['shown after the hiding paused it', false,
              {...playing, pausedSoon: true, pausedByHiding: true},
              {pause: true, pausedByHiding: false}],
             ['shown after the hiding paused it and the user resumed meanwhile', false,
              {...playing, pausedByHiding: true}, {pause: false, pausedByHiding: false}],
             ['shown after the hiding paused it, the show ended meanwhile', false,
              {...playing, pausedSoon: true, pausedByHiding: true, ended: true},
              {pause: false, pausedByHiding: false}],
             ['shown while the user paused', false, {...playing, pausedSoon: true},
              {pause: false, pausedByHiding: false}],
         ]) {
        assert.deepEqual(hidingPause(hidden, show), action, what);
    }
});

test('the title says a replay is under way', () => {
    assert.equal(pageTitle('bmdemo - Cube - 1:50', State.seeking), 'bmdemo - Cube - 1:50 (seeking)');
    assert.equal(pageTitle('bmdemo - Cube - 1:50', State.live), 'bmdemo - Cube - 1:50');
    assert.equal(pageTitle('bmdemo - Cube - 1:50 (paused)', State.paused),
                 'bmdemo - Cube - 1:50 (paused)');
});
