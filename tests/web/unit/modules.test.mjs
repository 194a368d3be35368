// The page's scripts as ES modules: every one but the entry (page.js) and the audio thread's
// (worklet.js) imports under Node, where there is no document nor window, so that none touches
// the page when it is imported; those two import only modules that are there; index.html loads
// the program's classic script before the entry module.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

const kFolder = new URL('../../../src/host/web/', import.meta.url);
const kEntries = ['page.js', 'worklet.js'];  // the page's and the audio thread's own globals
const scripts = fs.readdirSync(kFolder).filter((name) => name.endsWith('.js')).sort();

test('the modules import with no document or window', async () => {
    assert.equal(typeof globalThis.document, 'undefined');
    assert.equal(typeof globalThis.window, 'undefined');
    const modules = scripts.filter((name) => !kEntries.includes(name));
    assert.ok(modules.includes('bindings.js') && modules.includes('controls.js'), `${modules}`);
    for (const name of modules) {
        const module = await import(new URL(name, kFolder));
        assert.ok(Object.keys(module).length > 0, `${name} exports something`);
    }
});

test('the entry modules import only modules that are there', () => {
    for (const name of kEntries) {
        const source = fs.readFileSync(new URL(name, kFolder), 'utf8');
        const imported = [...source.matchAll(/^import\s[^;]*?from\s+'\.\/([^']+)';/gms)]
            .map((m) => m[1]);
        assert.ok(imported.length > 0, `${name} imports`);
        for (const target of imported) assert.ok(scripts.includes(target), `${name}: ${target}`);
    }
});

test('index.html runs the program\'s script, then the page as a module', () => {
    const html = fs.readFileSync(new URL('index.html', kFolder), 'utf8');
    const tags = [...html.matchAll(/<script\b([^>]*)>/g)].map((m) => m[1].trim());
    assert.deepEqual(tags, ['src="bmdemo.js"', 'type="module" src="page.js"']);
});
