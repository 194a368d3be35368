// Opens the browser build in headless chromium and checks it against the native program:
// the test mode's frame digest must equal the native --frame-digest line for line, and its
// audio digest the XXH3-64 of the native WAV's samples. Then the paced page: the set-up typed
// in its text panel, pause, a one-frame step and resume, and starts by replay in the cube part
// and in the credits, each of which must go live in that part with a picture on the canvas;
// Page Up by the parts' places in the show (the native run's trace gives their times), and
// Home or a click after quitting; the presents drawn on animation frames. Last, the page where the
// browser does not let sound start without a gesture: it must still play in real time. With --shots it keeps photographs of three
// moments; it also reports the sound's latency.
//
//   node page_test.js --site DIR --frame-digest FILE --audio-digest HEX --parts FILE
//                     [--machine 486] [--shots DIR] [--chromium PATH]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {serve} = require('./static_server.js');

function parseArgs(argv) {
    const options = {machine: '486', chromium: '/usr/bin/chromium', timeout: 300};
    for (let i = 2; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, '').replace(/-(.)/g, (m, c) => c.toUpperCase());
        options[name] = argv[i + 1];
    }
    for (const required of ['site', 'frameDigest', 'audioDigest', 'parts']) {
        if (!options[required]) throw new Error(`missing --${required}`);
    }
    return options;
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

// The part calls of the native run's trace: [{name, begin, end}] in show order, times in
// seconds (to 0.1 s).
function readParts(file) {
    const parts = [];
    const tenths = (ns) => Math.round(ns / 1e8) / 10;
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        if (!line) continue;
        const e = JSON.parse(line);
        if (e.event !== 'part') continue;
        if (e.phase === 'begin') parts.push({name: e.name, begin: tenths(e.t), end: tenths(e.t)});
        else if (parts.length) parts[parts.length - 1].end = tenths(e.t);
    }
    if (!parts.length) throw new Error(`no parts in ${file}`);
    return parts;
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

// The value of `test` in the page once it is truthy; null if it never is within a minute.
async function until(page, test, arg) {
    try {
        const handle = await page.waitForFunction(test, {timeout: 60000, polling: 50}, arg);
        return await handle.jsonValue();
    } catch (error) {
        return null;
    }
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
async function pauseChecks(page, shots) {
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
    if (stepped) failures.push(...await osdChecks(page, shots, paused));
    const from = paused.seconds;
    await page.keyboard.press(' ');
    const resumed = await waitForStatus(
        page, `(s) => s.state === 1 && s.seconds > ${from + 1}`, 20000);
    if (!resumed)
        failures.push(`after Space paused and Space resumed at ${from} s, the show did not run on`);
    return failures;
}

// Paused, the on-screen display shows the pause sign and the part's title over the picture (its
// text in #osd-text); ',' goes one frame back, to where the pause began.
async function osdChecks(page, shots, paused) {
    const failures = [];
    try {
        await page.waitForFunction(
            () => /Paused/.test(document.getElementById('osd-text').textContent) &&
                /Clock/.test(document.getElementById('osd-text').textContent),
            {timeout: 10000, polling: 50});
    } catch (error) {
        const text = await page.evaluate(() => document.getElementById('osd-text').textContent);
        failures.push(`paused in the clock, the display's text is "${text}"`);
    }
    const drawn = await page.evaluate(() => {
        const osd = document.getElementById('osd');
        const data = osd.getContext('2d').getImageData(0, 0, osd.width, osd.height).data;
        let opaque = 0;
        for (let i = 3; i < data.length; i += 4) opaque += data[i] > 0;
        return opaque / (data.length / 4);
    });
    if (!(drawn > 0.001 && drawn < 0.5))
        failures.push(`the display covers ${drawn} of its canvas, not a box or two`);
    if (shots) await page.screenshot({path: path.join(shots, 'osd-page.png')});
    await page.keyboard.press(',');
    const back = await waitForStatus(
        page, `(s) => s.state === 2 && Math.abs(s.seconds - ${paused.seconds}) < 0.001`, 20000);
    if (!back)
        failures.push(`',' after one frame on did not go back to ${paused.seconds} s: ` +
                      JSON.stringify(await page.evaluate('window.bmStatus')));
    return failures;
}

// Page Up from where `start` goes live must land, live, at the begin of the part `expected` (an
// entry of the native table). `isLanding` tells the new run's status from the old one's.
async function pageUpCheck(page, options, base, start, settle, expected, isLanding) {
    await page.goto(`${base}/?setup=25&machine=${options.machine}&start=${start}`);
    const live = await waitForStatus(page, `(s) => s.state === 1 && ${settle}`, 60000);
    if (!live) return [`start=${start} did not go live`];
    const instances = await page.evaluate('window.bmInstances');
    await page.keyboard.press('PageUp');
    const landed = await waitForStatus(page, `(s) => s.state === 1 && (${isLanding})(s)`, 60000);
    const now = await page.evaluate('window.bmStatus');
    // The first live status comes at the part's begin; the table's times are to 0.1 s.
    if (!landed || landed.part !== expected.name || Math.abs(landed.seconds - expected.begin) > 0.4)
        return [`Page Up at ${live.part} ${live.seconds} s: expected ${expected.name} at ` +
                `${expected.begin} s, the page is at ${JSON.stringify(landed || now)}`];
    if (await page.evaluate('window.bmInstances') !== instances)
        return [`Page Up at ${live.part} ${live.seconds} s made a new instance of the program`];
    return [];
}

// Seeks while paused land paused, showing the new place: Right 5 s on, Left 5 s back, then Page
// Down to the next titled part, the delayed vectors (the second flash's freeing call, which ends
// where it begins, is the flash's own). Paused, the run that was seeking from cannot get there by
// itself.
async function pausedSeekChecks(page, parts, second) {
    await page.keyboard.press(' ');
    const paused = await waitForStatus(page, '(s) => s.state === 2', 60000);
    if (!paused) return ['Space did not pause the show before the paused seeks'];
    await page.keyboard.press('ArrowRight');
    const right = await waitForStatus(
        page, `(s) => s.state === 2 && s.seconds >= ${paused.seconds + 4.9}`, 60000);
    if (!right || right.seconds > paused.seconds + 5.05)
        return [`Right while paused at ${paused.seconds} s: the page is at ` +
                `${JSON.stringify(right || await page.evaluate('window.bmStatus'))}`];
    // Left counts from the frame on screen (the first one at or after Right's target).
    await page.keyboard.press('ArrowLeft');
    const left = await waitForStatus(
        page, `(s) => s.state === 2 && s.seconds < ${right.seconds - 4}`, 60000);
    if (!left || left.seconds < right.seconds - 5.001 || left.seconds > right.seconds - 4.95)
        return [`Left while paused at ${right.seconds} s: the page is at ` +
                `${JSON.stringify(left || await page.evaluate('window.bmStatus'))}`];
    const next = parts.find((p) => p.name === 'delayedVectorsPart');
    await page.keyboard.press('PageDown');
    const down = await waitForStatus(
        page, `(s) => s.state === 2 && s.seconds >= ${next.begin - 0.4}`, 60000);
    if (!down || down.seconds > next.begin + 0.4 || down.part !== next.name)
        return [`Page Down while paused at ${left.seconds} s: expected ${next.begin} s, the page ` +
                `is at ${JSON.stringify(down || await page.evaluate('window.bmStatus'))}`];
    await page.keyboard.press(' ');
    return [];
}

// Paused in the logo, Page Down goes one titled part on per press: the first flash at its loading
// call, then the second flash.
async function titledPartChecks(page, options, base, parts) {
    await page.goto(`${base}/?setup=25&machine=${options.machine}&start=logo`);
    if (!await waitForStatus(page, '(s) => s.state === 1', 60000)) return ['start=logo did not go live'];
    await page.keyboard.press(' ');
    if (!await waitForStatus(page, '(s) => s.state === 2', 60000)) return ['Space did not pause the logo'];
    const load = parts.find((p) => p.name === 'loadPictureSet');
    const second = parts.filter((p) => p.name === 'flashPictureSet')[1];
    for (const expected of [load, second]) {
        await page.keyboard.press('PageDown');
        const down = await waitForStatus(
            page, `(s) => s.state === 2 && s.seconds >= ${expected.begin - 0.4}`, 60000);
        if (!down || down.seconds > expected.begin + 0.4 || down.part !== expected.name)
            return [`Page Down towards ${expected.name} at ${expected.begin} s: the page is at ` +
                    JSON.stringify(down || await page.evaluate('window.bmStatus'))];
    }
    return [];
}

// Page Up goes by the part's place in the show, not its name: the picture flash comes twice,
// and the part between it and the delayed vectors ends where it begins (it shows nothing).
async function partChecks(page, options, base, parts) {
    const flashes = parts.filter((p) => p.name === 'flashPictureSet');
    const vectors = parts.findIndex((p) => p.name === 'delayedVectorsPart');
    if (flashes.length !== 2 || vectors < 2 || parts[vectors - 1].end !== parts[vectors - 1].begin)
        return [`the show's parts are not as this test knows them: ${JSON.stringify(parts)}`];
    const [, second] = flashes;
    // More than 2 s into the second flash: back to its own begin, not the first one's.
    const failures = await pageUpCheck(
        page, options, base, (second.begin + 2.5).toFixed(1), 'true', second,
        `(s) => s.seconds < ${second.begin + 1.5}`);
    // At the delayed vectors' begin: over the empty part, back to the second flash.
    failures.push(...await pageUpCheck(
        page, options, base, 'delayedVectorsPart', `s.part === 'delayedVectorsPart'`, second,
        `(s) => s.part !== 'delayedVectorsPart'`));
    if (!failures.length) failures.push(...await pausedSeekChecks(page, parts, second));
    if (!failures.length) failures.push(...await titledPartChecks(page, options, base, parts));
    return failures;
}

// The show at its end: a seek past the end goes to the end, playing (Right after start=2:41) or
// paused (Up in the credits, then Space), and the show ends there as it always does, with its
// closing lines and a title that no longer says it seeks. After the end, Left plays from 5 s
// before it, in the same instance.
async function endChecks(page, options, base) {
    const failures = [];
    const cases = [
        {what: 'Right after start=2:41', start: '2:41', keys: ['ArrowRight'], paused: false},
        {what: 'Up paused in the credits', start: '%2313', keys: [' ', 'ArrowUp'], paused: true},
    ];
    for (const c of cases) {
        await page.goto(`${base}/?setup=25&machine=${options.machine}&start=${c.start}`);
        const live = await waitForStatus(page, '(s) => s.state === 1', 60000);
        if (!live) {
            failures.push(`${c.what}: start=${c.start} did not go live`);
            continue;
        }
        const instances = await page.evaluate('window.bmInstances');
        for (const key of c.keys) await page.keyboard.press(key);
        if (c.paused) {
            // Landed paused at the end of the credits, its picture shown; Space plays on.
            const atEnd = await waitForStatus(
                page, `(s) => s.state === 2 && s.seconds > ${live.seconds + 10}`, 60000);
            if (!atEnd) {
                failures.push(`${c.what}: the seek did not land paused at the end: ` +
                              `"${await page.title()}"`);
                continue;
            }
            await page.keyboard.press(' ');
        }
        const over = await until(page, () => !document.title.includes('seeking') &&
            document.getElementById('panel').style.display !== 'none' &&
            document.getElementById('panel').textContent.includes('RuLeZ aT:'));
        if (!over) {
            failures.push(`${c.what}: the show did not end as it does: "${await page.title()}", ` +
                          `the panel "${(await pageState(page)).panel.trim().slice(-80)}"`);
            continue;
        }
        if (await page.evaluate('window.bmInstances') !== instances)
            failures.push(`${c.what}: the seek made a new instance of the program`);
    }
    // Over: Left plays from 5 s before the end, in the same instance.
    const end = await page.evaluate('window.bmStatus');
    const instances = await page.evaluate('window.bmInstances');
    await page.keyboard.press('ArrowLeft');
    const back = await waitForStatus(
        page, `(s) => s.state === 1 && s.seconds < ${end.seconds - 3}`, 60000);
    if (!back || back.seconds < end.seconds - 5.5 || back.part !== 'creditsPart')
        failures.push(`Left after the end at ${end.seconds} s: the page is at ` +
                      JSON.stringify(back || await page.evaluate('window.bmStatus')));
    else if (await page.evaluate('window.bmInstances') !== instances)
        failures.push('Left after the end made a new instance of the program');
    return failures;
}

// Starts the program refuses: the loading bar goes, the panel says why as the native program
// does, and the title does not say the page seeks.
async function startErrorChecks(page, options, base) {
    const failures = [];
    const cases = [
        {query: `setup=25&machine=${options.machine}&start=Huses`, says: "bmdemo: --start: 'Huses'"},
        {query: 'setup=25&machine=586', says: "bmdemo: unknown machine profile '586'"},
        {query: `setup=25&machine=${options.machine}&start=99:00`,
         says: 'bmdemo: the show ended at 2:44.4, before --start 99:00'},
    ];
    for (const c of cases) {
        await page.goto(`${base}/?${c.query}`);
        const said = await until(page, (says) => document.getElementById('loading').hidden &&
            document.getElementById('panel').textContent.includes(says), c.says);
        const state = await pageState(page);
        if (!said || state.title.includes('seeking'))
            failures.push(`?${c.query}: the loading bar is ` +
                          `${await page.$eval('#loading', (e) => (e.hidden ? 'gone' : 'shown'))}, ` +
                          `the title "${state.title}", the panel "${state.panel.trim().slice(-120)}"`);
    }
    return failures;
}

// After q the panel says that Home or a click starts the show again; each must.
async function stopChecks(page, options, base) {
    const failures = [];
    await page.goto(`${base}/?setup=25&machine=${options.machine}`);
    for (const [how, restart] of [['Home', () => page.keyboard.press('Home')],
                                  ['a click', () => page.mouse.click(200, 150)]]) {
        if (!await waitForStatus(page, '(s) => s.state === 1 && s.seconds >= 1', 60000))
            return [...failures, `the show did not run before ${how} was tried`];
        await page.keyboard.press('q');
        await page.waitForFunction(
            'document.getElementById("panel").textContent.includes("The show was stopped")',
            {timeout: 60000, polling: 100});
        // The stopped run says nothing more; any status from here on is a new run's.
        await page.evaluate('window.bmStatus = null');
        await restart();
        if (!await waitForStatus(page, '(s) => s.state === 1', 60000)) {
            const panel = await page.evaluate('document.getElementById("panel").textContent');
            return [...failures, `${how} after q did not start the show again: "${panel.trim()}"`];
        }
    }
    return failures;
}

// Sound the browser does not let start without a gesture (its default): the page must still
// play in real time, its show time going on as the wall clock does, with the page answering,
// and say how to get sound. Measured over a few seconds from the first live status. The page is
// read through the DevTools protocol directly: puppeteer's own evaluations count as a user's
// gesture, which would let the sound start.
async function blockedSoundChecks(options, base) {
    const browser = await launch(options, ['--autoplay-policy=document-user-activation-required']);
    const failures = [];
    const figures = {};
    try {
        const page = await browser.newPage();
        await page.setViewport({width: 400, height: 300});
        const cdp = await page.createCDPSession();
        const read = async (expression) => (await cdp.send('Runtime.evaluate', {
            expression: `JSON.stringify(${expression})`, returnByValue: true,
        })).result.value;
        const status = async () => JSON.parse(await read('window.bmStatus || null'));
        await page.goto(`${base}/?setup=25&machine=${options.machine}`);
        let first = null;
        for (const deadline = Date.now() + 60000; !first && Date.now() < deadline;) {
            await new Promise((resolve) => setTimeout(resolve, 50));
            const s = await status();
            if (s && s.state === 1 && s.seconds > 0) first = s;
        }
        if (!first) return {failures: ['the page without sound did not go live']};
        const t0 = Date.now();
        let last = first;
        let t = t0;
        let answers = 0;
        while (t - t0 < 4000) {
            await new Promise((resolve) => setTimeout(resolve, 100));
            last = await status();
            t = Date.now();
            ++answers;
        }
        const ratio = (last.seconds - first.seconds) / ((t - t0) / 1000);
        const state = JSON.parse(await read(`({
            audio: window.bmAudioLatency() && window.bmAudioLatency().state,
            hint: getComputedStyle(document.getElementById('hint')).display !== 'none',
        })`));
        figures.blocked = {ratio, answers, wallMs: t - t0, audio: state.audio};
        if (state.audio !== 'suspended')
            failures.push(`the sound is ${state.audio}, not held back by the browser: not the case tested`);
        if (!(ratio >= 0.5 && ratio <= 1.5))
            failures.push(`without sound the show ran ${ratio.toFixed(2)} s of show time a second ` +
                          `(from ${first.seconds} s to ${last.seconds} s in ${t - t0} ms, ` +
                          `${answers} answers), not in real time`);
        if (!state.hint) failures.push('without sound the page does not say how to get it');
        // With the control bar shown (a mouse's move, which is no gesture), the hint lies clear
        // of it.
        await page.mouse.move(200, 150);
        await page.mouse.move(210, 160);
        let overlap = null;
        for (const deadline = Date.now() + 30000; Date.now() < deadline;) {
            overlap = JSON.parse(await read(`(() => {
                if (!document.getElementById('controls').classList.contains('shown')) return null;
                const a = document.getElementById('hint').getBoundingClientRect();
                const b = document.getElementById('controls').getBoundingClientRect();
                return {hint: [a.left, a.top, a.right, a.bottom], bar: [b.left, b.top, b.right, b.bottom],
                        overlaps: a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom,
                        hintShown: getComputedStyle(document.getElementById('hint')).display !== 'none'};
            })()`));
            if (overlap) break;
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        if (!overlap) failures.push('a mouse\'s move did not show the control bar');
        else if (!overlap.hintShown) failures.push('the hint went away as the control bar showed');
        else if (overlap.overlaps)
            failures.push(`the hint ${JSON.stringify(overlap.hint)} lies under the control bar ${JSON.stringify(overlap.bar)}`);
    } finally {
        await close(browser);
    }
    return {failures, figures};
}

// The presents, logged with ?presents: each frame the program handed is drawn in an animation
// frame (never two in one), at the first one after it was handed, the frames in order; the
// refresh the program presents on is the animation frames' measured interval, as `i` shows,
// with the cadence. Returns the figures over the frames logged.
async function presentChecks(page, options, base) {
    const failures = [];
    await page.goto(`${base}/?setup=25&machine=${options.machine}&presents`);
    const presents = await until(page, () => window.bmPresents && window.bmPresents.length >= 240 &&
                                 window.bmPresents);
    if (!presents) return {failures: ['with ?presents no presents were logged']};
    const gaps = presents.slice(1).map((p, i) => p.refresh - presents[i].refresh);
    const period = [...gaps].sort((a, b) => a - b)[gaps.length >> 1];
    let repeats = 0;
    let dropped = 0;
    for (let i = 0; i < presents.length; ++i) {
        const p = presents[i];
        if (!(p.drawn >= p.handed && p.drawn - p.handed < 2 * period + 5))
            failures.push(`frame ${p.frame} handed at ${p.handed} ms was drawn at ${p.drawn} ms`);
        if (i === 0) continue;
        const refreshes = gaps[i - 1] / period;
        if (Math.round(refreshes) < 1 || Math.abs(refreshes - Math.round(refreshes)) > 0.25)
            failures.push(`frames ${presents[i - 1].frame} and ${p.frame} drawn ${gaps[i - 1]} ms ` +
                          `apart: not on animation frames ${period} ms apart`);
        repeats += Math.round(refreshes) - 1;
        const step = p.frame - presents[i - 1].frame;
        if (step < 0) failures.push(`frame ${p.frame} drawn after frame ${presents[i - 1].frame}`);
        dropped += Math.max(0, step - 1);
    }
    await page.keyboard.press('i');
    const hz = Math.round(1000 / period);
    const info = await until(page, (h) => {
        const text = document.getElementById('osd-text').textContent;
        return new RegExp(`\\b(${h - 1}|${h}|${h + 1}) Hz, cadence \\d+:\\d+`).test(text) && text;
    }, hz);
    if (!info)
        failures.push(`with animation frames ${period} ms apart, 'i' says ` +
                      `"${await page.$eval('#osd-text', (e) => e.textContent)}"`);
    await page.keyboard.press('i');
    const frames = presents.at(-1).frame - presents[0].frame + 1;
    return {
        failures,
        figures: {presents: presents.length, period, frames, dropped, repeats,
                  info: info && info.slice(Math.max(0, info.search(/\d+(\.\d+)? fps/)))},
    };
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
        if (!typed.title.startsWith('bmdemo - Clock - ') || !typed.canvasShown)
            failures.push(`after the typed set-up: "${typed.title}", canvas ${typed.canvasShown}`);
        figures.latency = await page.evaluate('window.bmAudioLatency()');
        const pauseFailures = await pauseChecks(page, shots);
        if (pauseFailures.length) {
            // A page that did not come back from the pause answers nothing more.
            failures.push(...pauseFailures, ...errors);
            return figures;
        }
        const presented = await presentChecks(page, options, base);
        failures.push(...presented.failures);
        figures.presents = presented.figures;
        // A wide viewport for the cube, to show the 4:3 picture letterboxed. The starts are a
        // part's title and a part's number ("#13", written %23 in a URL).
        for (const [start, title, name, after, width, height] of
                 [['cube', 'Cube', 'cube.png', 109, 1280, 720],
                  ['%2313', 'Credits', 'credits.png', 150, 1024, 768]]) {
            await page.setViewport({width, height});
            await page.goto(`${base}/?setup=25&machine=${options.machine}&start=${start}`);
            await waitForShowTime(page, after);
            await page.screenshot({path: path.join(shots, name)});
            const state = await pageState(page);
            if (!state.title.startsWith(`bmdemo - ${title} - `) || !state.canvasShown ||
                state.litFraction < 0.05)
                failures.push(`start=${start}: "${state.title}", ${state.litFraction} lit`);
        }
        await page.setViewport({width: 400, height: 300});
        failures.push(...await partChecks(page, options, base, options.partTable));
        failures.push(...await stopChecks(page, options, base));
        failures.push(...await endChecks(page, options, base));
        failures.push(...await startErrorChecks(page, options, base));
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
        options.partTable = readParts(options.parts);
        const figures = await pacedChecks(options, base, shots);
        const blocked = await blockedSoundChecks(options, base);
        figures.failures.push(...blocked.failures);
        if (!options.shots) fs.rmSync(shots, {recursive: true, force: true});
        for (const failure of figures.failures) console.error(`FAIL: paced page: ${failure}`);
        if (figures.failures.length) failed = true;
        else console.log('OK: the paced page takes the typed set-up, pauses, steps and resumes, ' +
                         'draws its presents on animation frames, starts in a given part, goes back ' +
                         'by Page Up to the right part in the same ' +
                         'instance, seeks while paused by Right, Left and Page Down, starts ' +
                         'again by Home or a click after q, and plays in real time without sound');
        if (blocked.figures) console.log(`page: without sound ${JSON.stringify(blocked.figures.blocked)}`);
        console.log(`page: presents ${JSON.stringify(figures.presents)}`);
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
