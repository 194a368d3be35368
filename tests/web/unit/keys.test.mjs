// The keyboard on the page's side: which keys the set-up types, which go to the program with
// which modifiers, which the browser is kept from acting on, and what acts after the show's end.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {boundName, modifierBits, routeKey, typedCode} from '../../../src/host/web/keys.js';

const key = (k, fields = {}) => ({key: k, shiftKey: false, altKey: false, ctrlKey: false,
                                  metaKey: false, repeat: false, ...fields});
const bound = new Set([' ', '.', ',', 'arrowleft', 'ArrowLeft', 'PageUp', 'Home', 'm', 'q', '?',
                       'Escape', 'F11']);
const playing = {ended: false, waiting: false, wanting: false, graphics: true, bound};
const setup = {...playing, wanting: true, graphics: false};

test('the bytes the set-up\'s keys type', () => {
    for (const [k, code] of [['2', 50], ['a', 97], ['A', 65], [' ', 32], ['\u00e9', 233],
                             ['\u00ff', 255], ['Enter', 13], ['Escape', 27], ['Backspace', 8],
                             ['\u20ac', -1], ['\u0100', -1], ['Tab', -1], ['ArrowUp', -1],
                             ['F1', -1], ['Shift', -1], ['Dead', -1], ['Unidentified', -1]]) {
        assert.equal(typedCode(k), code, k);
    }
});

test('modifiers as the program takes them', () => {
    for (const [fields, bits] of [[{}, 0], [{shiftKey: true}, 1], [{altKey: true}, 2],
                                  [{ctrlKey: true}, 4], [{metaKey: true}, 4],
                                  [{ctrlKey: true, metaKey: true}, 4], [{repeat: true}, 8],
                                  [{shiftKey: true, altKey: true, ctrlKey: true, repeat: true}, 15]]) {
        assert.equal(modifierBits(key('x', fields)), bits, JSON.stringify(fields));
    }
    assert.equal(boundName('Q'), 'q');
    assert.equal(boundName('PageUp'), 'PageUp');
});

test('where each key goes', () => {
    for (const [what, event, show, route] of [
             ['a digit for the set-up', key('2'), setup, {action: 'type', code: 50, preventDefault: true}],
             ['Enter for the set-up', key('Enter'), setup, {action: 'type', code: 13, preventDefault: true}],
             ['a key that types nothing, in the set-up', key('ArrowUp'), setup,
              {action: 'type', code: -1, preventDefault: false}],
             ['the set-up asked in graphics mode still takes keys', key('5'),
              {...setup, graphics: true}, {action: 'type', code: 53, preventDefault: true}],
             ['text mode (the show\'s text) takes keys', key('x'),
              {...playing, graphics: false}, {action: 'type', code: 120, preventDefault: true}],
             ['Ctrl with a set-up key is the program\'s', key('r', {ctrlKey: true}), setup,
              {action: 'send', key: 'r', modifiers: 4, preventDefault: false}],
             ['Alt+Enter in the set-up is the program\'s', key('Enter', {altKey: true}), setup,
              {action: 'send', key: 'Enter', modifiers: 2, preventDefault: false}],
             ['Space while playing', key(' '), playing,
              {action: 'send', key: ' ', modifiers: 0, preventDefault: true}],
             ['Shift+Left', key('ArrowLeft', {shiftKey: true}), playing,
              {action: 'send', key: 'ArrowLeft', modifiers: 1, preventDefault: true}],
             ['M (Shift+m) is bound by its lower case', key('M', {shiftKey: true}), playing,
              {action: 'send', key: 'M', modifiers: 1, preventDefault: true}],
             ['a held key repeats', key('.', {repeat: true}), playing,
              {action: 'send', key: '.', modifiers: 8, preventDefault: true}],
             ['a key the program does not take: the browser keeps it', key('F5'), playing,
              {action: 'send', key: 'F5', modifiers: 0, preventDefault: false}],
             ['Ctrl+q stays the browser\'s', key('q', {ctrlKey: true}), playing,
              {action: 'send', key: 'q', modifiers: 4, preventDefault: false}],
             ['Cmd+q stays the browser\'s', key('q', {metaKey: true}), playing,
              {action: 'send', key: 'q', modifiers: 4, preventDefault: false}],
             ['Alt+F11 is still the program\'s', key('F11', {altKey: true}), playing,
              {action: 'send', key: 'F11', modifiers: 2, preventDefault: true}],
             ['after the end, waiting: a seek key goes to the program', key('ArrowLeft'),
              {...playing, ended: true, waiting: true, graphics: false},
              {action: 'send', key: 'ArrowLeft', modifiers: 0, preventDefault: true}],
             ['after the end: Home plays again', key('Home'),
              {...playing, ended: true, waiting: true}, {action: 'playAgain', preventDefault: true}],
             ['quit: Home plays again', key('Home'), {...playing, ended: true},
              {action: 'playAgain', preventDefault: true}],
             ['quit: other keys do nothing', key(' '), {...playing, ended: true}, {action: 'none'}],
             ['quit in the set-up: a digit does nothing', key('2'), {...setup, ended: true},
              {action: 'none'}],
         ]) {
        assert.deepEqual(routeKey(event, show), route, what);
    }
});
