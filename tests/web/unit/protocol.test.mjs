// The outer page's messages as the page reads them: what each asks, and every message it cannot
// act on left alone; the events it posts back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {Command, events, partIndex, readMessage} from '../../../src/host/web/protocol.js';

const kParts = [
    {title: 'Clock', firstCall: 0, begin: 0, end: 6.2},
    {title: 'Picture flashes 2', firstCall: 6, begin: 30, end: 33},
    {title: 'Cube', firstCall: 10, begin: 109, end: 122},
];
const m = (fields) => ({type: 'bmdemo', ...fields});

test('the commands an outer page may send', () => {
    for (const [message, read] of [
             [m({command: 'play'}), {command: 'play'}],
             [m({command: 'pause'}), {command: 'pause'}],
             [m({command: 'seek', time: 90}), {command: 'seekTime', time: 90}],
             [m({command: 'seek', time: 0}), {command: 'seekTime', time: 0}],
             [m({command: 'seek', time: -4}), {command: 'seekTime', time: -4}],  // clamped by the bar
             [m({command: 'seek', time: 90, part: undefined}), {command: 'seekTime', time: 90}],
             [m({command: 'seek', time: 90, part: null}), {command: 'seekTime', time: 90}],
             [m({command: 'seek', part: 'Cube'}), {command: 'seekPart', index: 2}],
             [m({command: 'seek', part: 'cUBE'}), {command: 'seekPart', index: 2}],
             [m({command: 'seek', part: 'picture flashes 2'}), {command: 'seekPart', index: 1}],
             [m({command: 'seek', part: 0}), {command: 'seekPart', index: 0}],
             [m({command: 'seek', part: 2, time: 5}), {command: 'seekPart', index: 2}],
             [m({command: 'volume', volume: 50}), {command: 'volume', volume: 0.5}],
             [m({command: 'volume', volume: 0}), {command: 'volume', volume: 0}],
             [m({command: 'volume', volume: 150}), {command: 'volume', volume: 1}],
             [m({command: 'volume', volume: -20}), {command: 'volume', volume: 0}],
             [m({command: 'volume', volume: 25}), {command: 'volume', volume: 0.25}],
         ]) {
        assert.deepEqual(readMessage(message, kParts), read, JSON.stringify(message));
    }
});

test('messages the page cannot act on are left alone', () => {
    for (const [what, message] of [
             ['nothing', undefined], ['null', null], ['a string', 'bmdemo'], ['a number', 7],
             ['another type', {type: 'other', command: 'play'}],
             ['no type', {command: 'play'}],
             ['an unknown command', m({command: 'stop'})],
             ['a command of another case', m({command: 'Play'})],
             ['no command', m({})],
             ['a command that is no string', m({command: ['play']})],
             ['a program command by number', m({command: Command.togglePause})],
             ['a seek to NaN', m({command: 'seek', time: NaN})],
             ['a seek to Infinity', m({command: 'seek', time: Infinity})],
             ['a seek to -Infinity', m({command: 'seek', time: -Infinity})],
             ['a seek to a string', m({command: 'seek', time: '90'})],
             ['a seek to nowhere', m({command: 'seek'})],
             ['a seek to a part not in the show', m({command: 'seek', part: 'Cubes'})],
             ['a seek to a part past the last', m({command: 'seek', part: 3})],
             ['a seek to a negative part index', m({command: 'seek', part: -1})],
             ['a seek to a part index that is no whole number', m({command: 'seek', part: 1.5})],
             ['a seek to a part index of NaN', m({command: 'seek', part: NaN})],
             ['a seek to a part index of Infinity', m({command: 'seek', part: Infinity})],
             ['a seek to a part index given as a string', m({command: 'seek', part: '2'})],
             ['a seek to a part named by an empty title', m({command: 'seek', part: ''})],
             ['a bad part, even with a good time', m({command: 'seek', part: 'x', time: 5})],
             ['a volume of NaN', m({command: 'volume', volume: NaN})],
             ['a volume of Infinity', m({command: 'volume', volume: Infinity})],
             ['a volume as a string', m({command: 'volume', volume: '50'})],
             ['no volume', m({command: 'volume'})],
         ]) {
        assert.equal(readMessage(message, kParts), null, what);
    }
    assert.equal(readMessage(m({command: 'seek', part: 'Cube'}), []), null, 'parts not known yet');
});

test('a part is named by its index or its title in any case', () => {
    for (const [part, index] of [[0, 0], [2, 2], [3, -1], ['clock', 0], ['CLOCK', 0],
                                 ['Clock ', -1], [true, -1], [{}, -1]]) {
        assert.equal(partIndex(part, kParts), index, JSON.stringify(part));
    }
});

test('the events the page posts', () => {
    assert.deepEqual(events.ready(164.4, kParts), {
        type: 'bmdemo', event: 'ready', length: 164.4,
        parts: kParts.map(({title, begin, end}) => ({title, begin, end})),
    });
    assert.deepEqual(events.part('Cube', 2, 109.1),
                     {type: 'bmdemo', event: 'part', title: 'Cube', index: 2, time: 109.1});
    assert.deepEqual(events.time(3.5), {type: 'bmdemo', event: 'time', time: 3.5});
    assert.deepEqual(events.paused(true, false),
                     {type: 'bmdemo', event: 'paused', user: true, auto: false});
    assert.deepEqual(events.playing(), {type: 'bmdemo', event: 'playing'});
    assert.deepEqual(events.landed(7019, 100.15),
                     {type: 'bmdemo', event: 'landed', frame: 7019, time: 100.15});
    assert.deepEqual(events.ended(), {type: 'bmdemo', event: 'ended'});
    assert.deepEqual(events.error('no'), {type: 'bmdemo', event: 'error', message: 'no'});
});

test('the command numbers are the program\'s', () => {
    // page_backend.cpp's enum PageCommand, value for value: kTogglePause = 1 is
    // Command.togglePause.
    const source = fs.readFileSync(
        new URL('../../../src/host/web/page_backend.cpp', import.meta.url), 'utf8');
    const body = source.match(/enum PageCommand \{([^}]*)\}/);
    assert.ok(body, 'page_backend.cpp has its enum PageCommand');
    const program = {};
    for (const [, name, value] of body[1].matchAll(/\bk(\w+) = (\d+)/g)) {
        if (name !== 'None') program[name[0].toLowerCase() + name.slice(1)] = Number(value);
    }
    assert.deepEqual({...Command}, program);
});
