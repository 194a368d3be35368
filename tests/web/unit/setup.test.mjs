// The set-up's answers on screen: the keys a question offers, by the question on the panel's
// last line that holds text.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {setupChoices} from '../../../src/host/web/setup.js';

const offered = (lines) =>
    setupChoices(lines).map((c) => c.key + (c.label ? `=${c.label}` : '')).join(' ');

test('the keys a question offers', () => {
    for (const [what, lines, keys] of [
             ['a range with ..', ['Pick your card (1..6):', ''], '1 2 3 4 5 6'],
             ['a range with -', ['Port 1-4?'], '1 2 3 4'],
             ['a range with to', ['Choose 3 to 5'], '3 4 5'],
             ['a range the wrong way round is no range', ['Pick 6..1'], '0 1 2 3 4 5 6 7 8 9'],
             ['named keys with etc: all digits, the named ones labelled',
              [' YO! Enter your GUS BaZe Addrezz (2 = 220h, 3=230h etc.): ', ' '],
              '0 1 2=220h 3=230h 4 5 6 7 8 9'],
             ['named keys with ...: all digits', ['Port (2 = 220h, 3 = 230h ...)'],
              '0 1 2=220h 3=230h 4 5 6 7 8 9'],
             ['a complete list of named keys', ['Sound (1 = GUS, 2 = none):'], '1=GUS 2=none'],
             ['the question is the last line with text, not an earlier one',
              ['(1 = one) earlier', ' Mo! eNTeR YouR GUS IRQ : ', ''], '0 1 2 3 4 5 6 7 8 9'],
             ['no text yet', [], '0 1 2 3 4 5 6 7 8 9'],
             ['blank lines only', ['   ', ''], '0 1 2 3 4 5 6 7 8 9'],
         ]) {
        assert.equal(offered(lines), keys, what);
    }
});
