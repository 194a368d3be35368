// The loading bar's figures: the fraction once both files' sizes are known, and its label.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {Progress} from '../../../src/host/web/loading.js';

test('the fraction and the label as the two files come', () => {
    const p = new Progress(2);
    const seen = () => [p.fraction(), p.label()];
    assert.deepEqual(seen(), [0, 'Loading 0.0 MB']);
    p.sized(4e6);
    p.add(1e6);
    assert.deepEqual(seen(), [0, 'Loading 1.0 MB'], 'one size known: no fraction yet');
    p.sized(2e6);
    assert.deepEqual(seen(), [1 / 6, 'Loading 1.0 of 6.0 MB']);
    p.add(5e6);
    assert.deepEqual(seen(), [1, 'Loading 6.0 of 6.0 MB']);
    p.add(1e6);  // a server that sent more than it said
    assert.deepEqual(seen(), [1, 'Loading 7.0 of 6.0 MB']);
});

test('a file without a size leaves the fraction unknown for good', () => {
    for (const sizes of [[0, 2e6], [2e6, 0], [0, 0]]) {
        const p = new Progress(2);
        for (const size of sizes) p.sized(size);
        p.add(1.25e6);
        assert.deepEqual([p.fraction(), p.label()], [0, 'Loading 1.3 MB'], JSON.stringify(sizes));
    }
});
