// The text panel's cells: what the console's control characters do, the wrap at 80 columns and
// the scroll at 25 rows, the text on either side of the cursor, and its fit to the picture.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {kCols, kRows, panelFit, TextGrid} from '../../../src/host/web/text_panel.js';

// The grid's text with its trailing blanks cut, the lines down to the cursor's.
const shown = (grid) => grid.linesToCursor().map((line) => line.trimEnd());

test('control characters move the cursor or show nothing', () => {
    for (const [what, input, lines, col] of [
             ['plain text', 'Port?', ['Port?'], 5],
             ['line feed: the next line\'s start', 'ab\ncd', ['ab', 'cd'], 2],
             ['carriage return: this line\'s start, overwriting', 'abc\rX', ['Xbc'], 1],
             ['CR LF', 'ab\r\ncd', ['ab', 'cd'], 2],
             ['backspace', 'abc\b\bX', ['aXc'], 2],
             ['backspace at the line\'s start stays there', '\n\b\bX', ['', 'X'], 1],
             ['tab to the next multiple of 8', 'a\tb', ['a       b'], 9],
             ['tab at a multiple of 8 goes on by 8', '12345678\tb', ['12345678        b'], 17],
             ['the bell shows nothing', 'a\x07b', ['ab'], 2],
             ['other control characters show nothing', 'a\x00\x1b\x0c\x01b', ['ab'], 2],
             ['code page 437 graphics are one cell each', '\u2588\u2591\u00e9', ['\u2588\u2591\u00e9'], 3],
         ]) {
        const grid = new TextGrid();
        grid.write(input);
        assert.deepEqual(shown(grid), lines, what);
        assert.equal(grid.col, col, what);
        assert.ok(grid.lines.every((line) => line.length === kCols), `${what}: 80 cells a line`);
    }
});

test('the 81st character goes to the next line; a tab never passes the last column', () => {
    const grid = new TextGrid();
    grid.write('x'.repeat(80));
    assert.deepEqual([grid.row, grid.col], [1, 0], 'a full line puts the cursor on the next');
    grid.write('y');
    assert.deepEqual(shown(grid), ['x'.repeat(80), 'y']);
    // A line filled to its last column and then a line feed leave an empty line, as on DOS.
    grid.clear();
    grid.write('x'.repeat(80) + '\n' + 'z');
    assert.deepEqual(shown(grid), ['x'.repeat(80), '', 'z']);
    grid.clear();
    grid.write('x'.repeat(75) + '\t');
    assert.deepEqual([grid.row, grid.col], [0, 79]);
    grid.write('\tE');  // at the last column already: the character takes it, then the wrap
    assert.deepEqual(shown(grid), ['x'.repeat(75) + '    E', '']);
});

test('below the 25th row the text scrolls up by one line', () => {
    const grid = new TextGrid();
    for (let i = 1; i <= 30; ++i) grid.write(`line ${i}\n`);
    assert.equal(grid.row, kRows - 1);
    assert.equal(grid.lines.length, kRows);
    assert.equal(grid.lines[0].trimEnd(), 'line 7');
    assert.equal(grid.lines[kRows - 2].trimEnd(), 'line 30');
    assert.equal(grid.lines[kRows - 1].trim(), '');
    // The 25th line filled to its last column scrolls too.
    grid.write('w'.repeat(80));
    assert.equal(grid.lines[kRows - 2], 'w'.repeat(80));
    assert.equal(grid.lines[0].trimEnd(), 'line 8');
});

test('the text on either side of the cursor leaves its cell to the cursor', () => {
    const grid = new TextGrid(6, 3);
    grid.write('ab\ncdef\rc');
    // The cursor is on the 'd' (its cell shows the cursor, not the letter).
    assert.deepEqual(grid.aroundCursor(), {before: 'ab    \nc', after: 'ef  \n      '});
    grid.clear();
    assert.deepEqual(grid.aroundCursor(), {before: '', after: '     \n      \n      '});
    // Everything but the cursor's cell is there, in order.
    grid.write('xyz\n12');
    const {before, after} = grid.aroundCursor();
    assert.equal(before + ' ' + after, grid.lines.join('\n'));
});

test('the set-up reads its question from the lines down to the cursor\'s', () => {
    const grid = new TextGrid();
    grid.write(' YO! Enter your base (2 = 220h): ');
    assert.deepEqual(shown(grid), [' YO! Enter your base (2 = 220h):']);
    grid.write('2\n IRQ : ');
    assert.deepEqual(shown(grid), [' YO! Enter your base (2 = 220h): 2', ' IRQ :']);
});

test('the panel fills the picture: 25 rows high, 80 columns stretched to the width', () => {
    const fit = panelFit({x: 10, y: 20, w: 800, h: 600}, 14.4);
    assert.deepEqual(fit, {fontSize: 24, left: 10, top: 20, scaleX: 800 / 80 / 14.4,
                           width: 14.4 * 80, height: 600});
    // A font that measures nothing (not loaded) is taken as 0.6 em wide.
    assert.equal(panelFit({x: 0, y: 0, w: 960, h: 720}, 0).width, 28.8 * 0.6 * 80);
    assert.ok(Math.abs(panelFit({x: 0, y: 0, w: 960, h: 720}, 0).scaleX * 28.8 * 0.6 * 80 - 960) < 1e-9);
});
