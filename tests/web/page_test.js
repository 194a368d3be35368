// Opens the browser build in headless chromium and checks it against the native program:
// the test mode's frame digest must equal the native --frame-digest line for line, and its
// audio digest the XXH3-64 of the native WAV's samples. Then the paced page: the set-up typed
// in its text panel, pause, a one-frame step and resume, and starts by replay in the cube part
// and in the credits, each of which must go live in that part with a picture on the canvas. With
// --shots it keeps photographs of those three moments; it also reports the sound's latency.
//
//   node page_test.js --site DIR --frame-digest FILE --audio-digest HEX [--machine 486]
//                     [--shots DIR] [--chromium PATH]
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

function parseArgs(argv) {
    const options = {machine: '486', chromium: '/usr/bin/chromium', timeout: 300};
    for (let i = 2; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, '').replace(/-(.)/g, (m, c) => c.toUpperCase());
        options[name] = argv[i + 1];
    }
    for (const required of ['site', 'frameDigest', 'audioDigest']) {
        if (!options[required]) throw new Error(`missing --${required}`);
    }
    return options;
}

const kTypes = {
    '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.data': 'application/octet-stream',
};

// A static file server for the site folder, as any web host would serve it.
function serve(root) {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        const file = path.join(root, name === '/' ? 'index.html' : name);
        if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file)) {
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'text/plain'});
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function launch(options, extra = []) {
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', ...extra];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'bmdemo-chromium-'));
    const browser = await puppeteer.launch({
        executablePath: options.chromium, headless: true, args, userDataDir: profile,
        protocolTimeout: options.timeout * 1000,
    });
    browser.profileDir = profile;
    return browser;
}

async function close(browser) {
    await browser.close();
    fs.rmSync(browser.profileDir, {recursive: true, force: true});
}

function firstDifference(expected, actual) {
    const n = Math.max(expected.length, actual.length);
    for (let i = 0; i < n; ++i) {
        if (expected[i] !== actual[i])
            return `line ${i + 1}: native "${expected[i] ?? '(none)'}", page "${actual[i] ?? '(none)'}"`;
    }
    return null;
}

async function testMode(options, base) {
    const browser = await launch(options);
    try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        const t0 = Date.now();
        await page.goto(`${base}/?test&machine=${options.machine}`);
        await page.waitForFunction('window.bmResult !== undefined',
                                   {timeout: options.timeout * 1000, polling: 200});
        const result = await page.evaluate('window.bmResult');
        result.wallMs = Date.now() - t0;
        if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
        return result;
    } finally {
        await close(browser);
    }
}

// Waits until the page has been showing the named part for `seconds` of show time.
async function waitForShowTime(page, seconds) {
    await page.waitForFunction(
        (s) => /(\d+):(\d+)$/.test(document.title) &&
            (([, m, t]) => Number(m) * 60 + Number(t))(document.title.match(/(\d+):(\d+)$/)) >= s,
        {timeout: 60000, polling: 100}, seconds);
}

// What the page shows now: the title, the panel's text, and whether the canvas has a picture.
function pageState(page) {
    return page.evaluate(() => {
        const screen = document.getElementById('screen');
        const data = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
        let lit = 0;
        for (let i = 0; i < data.length; i += 4) lit += data[i] + data[i + 1] + data[i + 2] > 0;
        return {
            title: document.title,
            panel: document.getElementById('panel').textContent,
            canvasShown: screen.style.display === 'block',
            litFraction: lit / (data.length / 4),
        };
    });
}

// Waits until the page's status (window.bmStatus) satisfies `test`; null when the page does not
// get there within `ms` (a page that hangs never answers the polls).
async function waitForStatus(page, test, ms) {
    try {
        const handle = await page.waitForFunction(
            `window.bmStatus && (${test})(window.bmStatus) && window.bmStatus`,
            {timeout: ms, polling: 50});
        return await handle.jsonValue();
    } catch (error) {
        return null;
    }
}

// Space pauses the running show and Space again resumes it; '.' while paused steps one frame
// and stays paused. After the resume the show's time must run on with the page answering.
async function pauseChecks(page) {
    const failures = [];
    // Several seconds into the show, where pausing once hung the page after the resume.
    await waitForShowTime(page, 6);
    await page.keyboard.press(' ');
    const paused = await waitForStatus(page, '(s) => s.state === 2', 10000);
    if (!paused) return ['Space did not pause the show'];
    await page.keyboard.press('.');
    const stepped = await waitForStatus(
        page, `(s) => s.state === 2 && s.seconds > ${paused.seconds}`, 10000);
    if (!stepped) {
        failures.push(`'.' while paused at ${paused.seconds} s did not step`);
    } else if (stepped.seconds - paused.seconds > 0.05) {
        failures.push(`'.' stepped from ${paused.seconds} s to ${stepped.seconds} s, not one frame`);
    }
    const from = stepped ? stepped.seconds : paused.seconds;
    await page.keyboard.press(' ');
    const resumed = await waitForStatus(
        page, `(s) => s.state === 1 && s.seconds > ${from + 1}`, 20000);
    if (!resumed)
        failures.push(`after Space paused and Space resumed at ${from} s, the show did not run on`);
    return failures;
}

async function pacedChecks(options, base, shots) {
    const failures = [];
    const browser = await launch(options, ['--autoplay-policy=no-user-gesture-required']);
    const figures = {failures};
    try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        page.on('error', (error) => errors.push(`page crashed: ${error}`));
        await page.setViewport({width: 1024, height: 768});
        // The set-up's banner and first question, waiting for a key in the text panel.
        await page.goto(`${base}/?machine=${options.machine}`);
        await page.waitForFunction(
            'document.getElementById("panel").textContent.includes("GUS")', {timeout: 60000});
        await page.screenshot({path: path.join(shots, 'setup-panel.png')});
        // Answer it as a user would, then let the show run paced for a while: the sound's
        // latency is measured there.
        await page.keyboard.type('25');
        await waitForShowTime(page, 3);
        const typed = await pageState(page);
        if (!typed.title.includes('clockPart') || !typed.canvasShown)
            failures.push(`after the typed set-up: "${typed.title}", canvas ${typed.canvasShown}`);
        figures.latency = await page.evaluate('window.bmAudioLatency()');
        const pauseFailures = await pauseChecks(page);
        if (pauseFailures.length) {
            // A page that did not come back from the pause answers nothing more.
            failures.push(...pauseFailures, ...errors);
            return figures;
        }
        // A wide viewport for the cube, to show the 4:3 picture letterboxed.
        for (const [part, name, after, width, height] of
                 [['cubeVectorsPart', 'cube.png', 109, 1280, 720],
                  ['creditsPart', 'credits.png', 150, 1024, 768]]) {
            await page.setViewport({width, height});
            await page.goto(`${base}/?setup=25&machine=${options.machine}&start=${part}`);
            await waitForShowTime(page, after);
            await page.screenshot({path: path.join(shots, name)});
            const state = await pageState(page);
            if (!state.title.includes(part) || !state.canvasShown || state.litFraction < 0.05)
                failures.push(`start=${part}: "${state.title}", ${state.litFraction} lit`);
        }
        failures.push(...errors);
    } finally {
        await close(browser);
    }
    return figures;
}

async function main() {
    const options = parseArgs(process.argv);
    const server = await serve(options.site);
    const base = `http://127.0.0.1:${server.address().port}`;
    let failed = false;
    try {
        const result = await testMode(options, base);
        const expected = fs.readFileSync(options.frameDigest, 'utf8').split('\n');
        const actual = result.digest.split('\n');
        const difference = firstDifference(expected, actual);
        console.log(`page: status ${result.status}, ${actual.length - 1} digest lines, ` +
                    `${result.frames} frames, ${result.audioFrames} audio frames`);
        console.log(`page: load ${result.loadMs.toFixed(0)} ms, unpaced show ` +
                    `${result.runMs.toFixed(0)} ms (whole visit ${result.wallMs} ms)`);
        if (result.status !== 0) {
            console.error(`FAIL: the show ended with status ${result.status}`);
            failed = true;
        }
        if (difference) {
            console.error(`FAIL: frame digest differs from the native one at ${difference}`);
            failed = true;
        } else {
            console.log(`OK: frame digest equals the native one (${expected.length - 1} lines)`);
        }
        const [audioHex] = options.audioDigest.split(/\s+/);
        if (result.audioDigest !== audioHex) {
            console.error(`FAIL: audio digest ${result.audioDigest}, native WAV ${audioHex}`);
            failed = true;
        } else {
            console.log(`OK: audio digest equals the native WAV's (${result.audioDigest})`);
        }
        const shots = options.shots || fs.mkdtempSync(path.join(os.tmpdir(), 'bmdemo-shots-'));
        fs.mkdirSync(shots, {recursive: true});
        const figures = await pacedChecks(options, base, shots);
        if (!options.shots) fs.rmSync(shots, {recursive: true, force: true});
        for (const failure of figures.failures) console.error(`FAIL: paced page: ${failure}`);
        if (figures.failures.length) failed = true;
        else console.log('OK: the paced page takes the typed set-up, pauses, steps and resumes, ' +
                         'and starts in a given part');
        console.log(`page: audio latency ${JSON.stringify(figures.latency)}` +
                    (options.shots ? `; screenshots in ${options.shots}` : ''));
    } finally {
        server.close();
    }
    process.exit(failed ? 1 : 0);
}

main().catch((error) => {
    console.error(`FAIL: ${error.stack || error}`);
    process.exit(1);
});
