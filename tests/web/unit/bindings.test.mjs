// The host bindings the program calls: the page's keys and commands handed over in order, the
// program woken from its wait by them (when it waits for them), what an instance that no longer
// runs says kept from the page, the status and the landing handed on, and the show's end told
// once.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {createHost, parseBoundKeys} from '../../../src/host/web/bindings.js';
import {Command} from '../../../src/host/web/protocol.js';

// A page that writes down what it is told.
function fakePage() {
    const told = [];
    const page = {
        told,
        running: null,
        current: () => page.running,
        write: (s) => told.push(['write', s]),
        showGraphics: (on) => told.push(['graphics', on]),
        screen: {showOsd: () => told.push(['osd'])},
        frames: {present: (rgba, frame, time) => told.push(['present', frame, time])},
        audio: {
            hold: (on) => told.push(['hold', on]), updateHint() {}, reset: () => told.push(['reset']),
            level: 100, programMuted: false,
        },
        ui: {
            status: (s, st, by) => told.push(['status', s, st, by]),
            landed: (frame, time) => told.push(['landed', frame, time]),
            wantsKey: (w) => told.push(['wants', w]),
            setParts: (parts, length) => told.push(['parts', parts.length, length]),
            ended: () => told.push(['ended']), failed: (m) => told.push(['failed', m]),
            update() {},
        },
        setBoundKeys: (keys) => told.push(['bound', [...keys]]),
        setTitle: (t) => told.push(['title', t]),
        lastError: () => 'bmdemo: no',
        showEnded: (host, result) => told.push(['showEnded', result.status]),
    };
    return page;
}

test('commands go to the program in order, each with its value and key', () => {
    const host = createHost(fakePage());
    host.send(Command.seekTime, 90.5);
    host.send(Command.key, 9, 'ArrowLeft');
    host.send(Command.togglePause);
    const taken = [];
    for (let kind; (kind = host.takeCommand()) !== 0;)
        taken.push([kind, host.commandValue(), host.commandKey()]);
    assert.deepEqual(taken, [[Command.seekTime, 90.5, ''], [Command.key, 9, 'ArrowLeft'],
                             [Command.togglePause, 0, '']]);
    assert.equal(host.takeCommand(), 0, 'none left');
    host.pushKey(50);
    host.pushKey(53);
    assert.deepEqual([host.takeKey(), host.takeKey(), host.takeKey()], [50, 53, -1]);
});

test('a key or a command wakes the program waiting for one; else the wait ends in time',
     {timeout: 60000}, async (t) => {
    // The page's timers are the test's: a wait ends only when woken or when the test moves the
    // clock on (and a wait never woken fails by the deadline, leaving no timer behind).
    t.mock.timers.enable({apis: ['setTimeout']});
    const host = createHost(fakePage());
    for (const give of [() => host.send(Command.togglePause), () => host.pushKey(50),
                        () => host.wake()]) {
        const waited = host.wait(1000, true);
        assert.ok(host.waiter, 'the program is waiting');
        give();
        await waited;
        assert.equal(host.waiter, null);
    }
    const waited = host.wait(250, true);
    t.mock.timers.tick(249);
    assert.ok(host.waiter, 'still waiting 1 ms before its time');
    t.mock.timers.tick(1);
    await waited;
    assert.equal(host.waiter, null);
    host.wake();  // nobody waits: nothing happens
    // A wait for its time only is not cut short by a command.
    let over = false;
    const timed = host.wait(100, false).then(() => { over = true; });
    host.send(Command.seekTime, 5);
    await Promise.resolve();
    assert.equal(over, false, 'a command does not end a wait for a time');
    t.mock.timers.tick(100);
    await timed;
    assert.equal(over, true);
});

test('only the instance that runs now reaches the page', () => {
    const page = fakePage();
    const old = createHost(page);
    const now = createHost(page);
    page.running = now;
    old.status('clockPart', 3, '0:03', 'bmdemo - Clock - 0:03', 1, 0, 100, false);
    old.landed(200, 2.85);
    old.wantsKey(1);
    old.over();
    old.showLength(164);
    now.titledPart('Clock', 0, 0, 6.2);
    now.showLength(164.4);
    now.status('clockPart', 1, '0:01', 'bmdemo - Clock - 0:01', 0, 1, 70, true);
    now.landed(70, 0.999);
    assert.deepEqual(page.told, [['parts', 1, 164.4], ['title', 'bmdemo - Clock - 0:01 (seeking)'],
                                 ['status', 1, 0, 1], ['landed', 70, 0.999]]);
    assert.deepEqual(globalThis.bmStatus,
                     {part: 'clockPart', seconds: 1, state: 0, pausedBy: 1, volume: 70, muted: true});
    assert.deepEqual([page.audio.level, page.audio.programMuted], [70, true],
                     'the program\'s volume is the controls\'');
    assert.equal(old.ended, true, 'the old instance keeps its own state');
});

test('the sound follows the program: held, cleared, and where it is', () => {
    const page = fakePage();
    Object.assign(page.audio, {
        pushed: 4800, running: () => true, playedNow: () => 4320, latencyMs: () => 40,
    });
    const host = createHost(page);
    host.audioPause(1);
    host.audioPause(0);
    host.audioClear();
    assert.deepEqual(page.told, [['hold', true], ['hold', false], ['reset']]);
    assert.deepEqual({...host.audioPosition()},
                     {running: true, pushed: 4800, played: 4320, latencyMs: 40});
});

test('the show\'s end is told once: not after the page heard of the end or a refusal', () => {
    for (const [what, before, told] of [
             ['quit while playing', [], [['showEnded', 0]]],
             ['quit while waiting after the end', ['over'], [['ended']]],
             ['quit after waiting, playing again', ['over', 'again'], [['ended'], ['showEnded', 0]]],
             ['a refused start', ['failed'], [['title', 'bmdemo'], ['failed', 'bmdemo: no']]],
         ]) {
        const page = fakePage();
        const host = createHost(page);
        page.running = host;
        for (const call of before) host[call]();
        host.showEnd(0, '', '', 0, 0);
        assert.deepEqual(page.told, told, what);
        assert.deepEqual([host.ended, host.waiting], [true, false], what);
    }
});

test('the keys the program takes: one name a line', () => {
    assert.deepEqual([...parseBoundKeys(' \n.\nArrowLeft\n\nm\n')], [' ', '.', 'ArrowLeft', 'm']);
    assert.deepEqual([...parseBoundKeys('')], []);
});
