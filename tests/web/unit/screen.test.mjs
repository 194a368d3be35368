// The picture's place on the page: the 4:3 rectangle, the whole factor of the first scaling, and
// how much of the on-screen display shows while the control bar is up.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {osdVisible, pictureRect, upscaleFactor} from '../../../src/host/web/screen.js';

test('the largest 4:3 rectangle, centred', () => {
    for (const [w, h, rect] of [
             [1024, 768, {x: 0, y: 0, w: 1024, h: 768}],
             [1280, 720, {x: 160, y: 0, w: 960, h: 720}],   // letterboxed at the sides
             [390, 844, {x: 0, y: 276, w: 390, h: 292}],    // a phone: above and below
             [641, 480, {x: 0, y: 0, w: 640, h: 480}],      // odd pixels go to the right
         ]) {
        assert.deepEqual(pictureRect(w, h), rect, `${w} x ${h}`);
    }
});

test('the first scaling: the least whole factor that covers the rectangle', () => {
    for (const [w, h, factor] of [[320, 240, 2], [320, 200, 1], [960, 720, 4], [1024, 768, 4],
                                  [1280, 960, 5], [100, 75, 1], [1921, 1441, 8]]) {
        assert.equal(upscaleFactor(w, h), factor, `${w} x ${h}`);
    }
});

test('the display shows above the control bar and the display\'s own time and bar', () => {
    const rect = {x: 0, y: 100, w: 640, h: 480};
    // The display's image is 640 x 480; its time and bar begin at row 400.
    for (const [what, barTop, ratio, shown] of [
             ['no bar: all of it', null, 1, {height: 480, rows: 480}],
             ['a bar low down: down to its own time and bar', 550, 1, {height: 400, rows: 400}],
             ['a bar higher: down to the bar', 400, 1, {height: 300, rows: 300}],
             ['a bar over the picture\'s top: nothing', 50, 1, {height: 0, rows: 0}],
             ['two device pixels a CSS pixel', 200, 2, {height: 300, rows: 300}],
         ]) {
        assert.deepEqual(osdVisible(rect, 480, 400, barTop, ratio), shown, what);
    }
    // A picture twice the display's size: rows are the display's own.
    assert.deepEqual(osdVisible({x: 0, y: 0, w: 1280, h: 960}, 480, 400, 500, 1),
                     {height: 500, rows: 250});
});
