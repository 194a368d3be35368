// Where the show is, as the page knows it: what the program's statuses say of the pauses (the
// user's and the automatic one, told apart), a seek's target shown until the program says it
// landed, and the part the show is in.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {pageTitle, partAt, PausedBy, ShowState, State} from '../../../src/host/web/state.js';

const {user, auto} = PausedBy;

test('the pauses are the statuses\', each change told once, the user\'s apart from the automatic', () => {
    const store = new ShowState();
    for (const [what, state, pausedBy, paused, pauses] of [
             ['playing, as it began', State.live, 0, false, null],
             ['the user paused', State.paused, user, true, {user: true, auto: false}],
             ['still paused: nothing new', State.paused, user, true, null],
             ['hidden as well', State.paused, user | auto, true, {user: true, auto: true}],
             ['the user played while hidden', State.paused, auto, true, {user: false, auto: true}],
             ['shown: it plays', State.live, 0, false, {user: false, auto: false}],
             ['a seek while playing', State.seeking, 0, false, null],
             ['paused during the replay: it lands paused', State.seeking, user, true,
              {user: true, auto: false}],
             ['landed paused', State.paused, user, true, null],
         ]) {
        const changed = store.status(12, state, pausedBy);
        assert.equal(store.paused, paused, what);
        assert.deepEqual(changed.pauses, pauses, what);
    }
});

test('a seek\'s target is the time shown until the program says it landed', () => {
    const store = new ShowState();
    store.status(20, State.live, 0);
    store.seekSent(100);
    assert.equal(store.shownTime(), 100);
    // The replay's progress, the old place's last statuses, and even a status near the target
    // are not the landing: only the program's word is.
    for (const [seconds, state] of [[40, State.seeking], [99.5, State.seeking], [20.1, State.live],
                                    [100.02, State.live]]) {
        store.status(seconds, state, 0);
        assert.equal(store.shownTime(), 100, `${seconds}, ${state}`);
    }
    assert.equal(store.seconds, 100.02, 'a replay\'s status is not where the show is');
    store.landed(100.014);
    assert.equal(store.seekingTo, null);
    assert.equal(store.shownTime(), 100.014);
    // A seek that never lands (the show ended first) is over with the show.
    store.seekSent(50);
    store.ended();
    assert.equal(store.shownTime(), 100.014);
    // A new run starts with nothing asked and nothing paused.
    store.status(5, State.paused, user);
    store.seekSent(70);
    store.newRun();
    assert.deepEqual([store.paused, store.seekingTo, store.state], [false, null, State.none]);
});

test('the store tells each titled part once as the show enters it, and when a pause ends', () => {
    const store = new ShowState();
    store.setParts([{title: 'A', begin: 0}, {title: 'B', begin: 10}, {title: 'C', begin: 20}], 30);
    for (const [seconds, state, pausedBy, part, wasPaused] of [
             [0, State.live, 0, 0, false], [5, State.live, 0, -1, false],
             [12, State.seeking, 0, -1, false], [10, State.live, 0, 1, false],
             [11, State.paused, user, -1, false], [11, State.live, 0, -1, true],
             [25, State.live, 0, 2, false], [5, State.paused, auto, 0, false],
             [15, State.live, 0, 1, true]]) {
        const changed = store.status(seconds, state, pausedBy);
        assert.deepEqual([changed.part, changed.wasPaused], [part, wasPaused],
                         `${seconds} s, state ${state}`);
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

test('the title says a replay is under way', () => {
    assert.equal(pageTitle('bmdemo - Cube - 1:50', State.seeking), 'bmdemo - Cube - 1:50 (seeking)');
    assert.equal(pageTitle('bmdemo - Cube - 1:50', State.live), 'bmdemo - Cube - 1:50');
    assert.equal(pageTitle('bmdemo - Cube - 1:50 (paused)', State.paused),
                 'bmdemo - Cube - 1:50 (paused)');
});
