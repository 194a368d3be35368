// The page as another site embeds it, driven by touch: an outer page (taller than the window)
// holds the bmdemo page in an <iframe>. The set-up is answered with its on-screen buttons, a tap
// on the picture shows the control bar, a tap on the seek bar seeks there, the outer page pauses,
// seeks and sets the volume by postMessage and hears of the parts, the time, the pauses (the
// user's told from the automatic one), where each seek landed and the end, the page shows the
// pause as the program has it however quickly it is toggled, and no key pressed inside the frame
// scrolls the outer page. The seek bar's marks must be the native
// --list-parts table's. Screenshots of the set-up's buttons and of the bar go to --shots.
//
//   node page_controls_test.js --site DIR --parts TRACE [--shots DIR] [--machine 486]
//                              [--chromium PATH]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {serve: serveFolder} = require('./static_server.js');

const kDeadlineMs = 60000;  // only a hang waits this long

// The display start of frame `n` in ns (25.175 MHz, 800 x 449 dots a frame, rounded up, as the
// program's VGA has it), and the first frame that starts at or after `ns`.
const frameStartNs = (n) => Math.ceil(n * 800 * 449 * 40000 / 1007);
function firstFrameAtOrAfter(ns) {
    let n = Math.floor(ns * 1007 / 40000 / (800 * 449));
    while (frameStartNs(n) < ns) ++n;
    return n;
}

function parseArgs(argv) {
    const options = {machine: '486', chromium: '/usr/bin/chromium'};
    for (let i = 2; i < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
    for (const required of ['site', 'parts']) {
        if (!options[required]) throw new Error(`missing --${required}`);
    }
    return options;
}

// The native run's trace: the calls' begins in show order, and the show's end (its exit), in
// seconds.
function readParts(file) {
    const calls = [];
    let end = null;
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        if (!line) continue;
        const e = JSON.parse(line);
        if (e.event === 'part' && e.phase === 'begin') calls.push({name: e.name, begin: e.t / 1e9});
        if (e.event === 'exit') end = e.t / 1e9;
    }
    if (!calls.length || end === null) throw new Error(`no parts in ${file}`);
    return {calls, end};
}

// The outer page: a heading, the bmdemo page in a frame, and more text than the window holds.
// It keeps every message the frame posts in window.bmEvents.
const kOuterPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>outer</title><link rel="icon" href="data:,">
<style>body { margin: 0; font: 16px sans-serif; } iframe { border: 0; display: block; }</style>
</head><body>
<h1 style="margin: 8px">Somebody else's page</h1>
<iframe id="demo" src="/bmdemo/index.html?machine=MACHINE" width="640" height="400"
        allow="autoplay; fullscreen"></iframe>
<div style="height: 3000px; background: linear-gradient(#eee, #888)">The rest of the page.</div>
<script>
  window.bmEvents = [];
  window.addEventListener('message', (event) => {
    if (event.data && event.data.type === 'bmdemo') window.bmEvents.push(event.data);
  });
</script>
</body></html>
`;


// The site under /bmdemo/, and the outer page at /outer.html.
function serve(site, machine) {
    return serveFolder(site, {prefix: '/bmdemo/',
                              pages: {'/outer.html': kOuterPage.replace('MACHINE', machine)}});
}

async function until(frame, test, arg) {
    try {
        const handle = await frame.waitForFunction(test, {timeout: kDeadlineMs, polling: 50}, arg);
        return await handle.jsonValue();
    } catch (error) {
        return null;
    }
}

const statusNow = (frame) => frame.evaluate(() => window.bmStatus || null);

// A phone without the Fullscreen API, on a slow network (4 MB/s): the loading bar shows the files
// coming, then goes; the set-up's text keeps to the phone's width (the page is not widened to
// hold the panel before its scaling) and its buttons answer it; the fullscreen button makes the
// page fill the viewport (a class on the root element) and takes that back.
async function phoneChecks(browser, base) {
    const page = await browser.newPage();
    try {
        await page.evaluateOnNewDocument(() => {
            for (const name of ['fullscreenEnabled', 'webkitFullscreenEnabled'])
                Object.defineProperty(Document.prototype, name, {get: () => false});
            window.bmLoadingSeen = [];
            new MutationObserver(() => {
                const box = document.getElementById('loading');
                if (box && !box.hidden) window.bmLoadingSeen.push(Number(box.getAttribute('aria-valuenow')));
            }).observe(document, {subtree: true, attributes: true, childList: true});
        });
        const cdp = await page.createCDPSession();
        await cdp.send('Network.enable');
        await cdp.send('Network.emulateNetworkConditions',
                       {offline: false, latency: 10, downloadThroughput: 4e6, uploadThroughput: 4e6});
        await page.setViewport({width: 390, height: 844, hasTouch: true, isMobile: true});
        await page.goto(`${base}/bmdemo/index.html`);
        for (const [key, next] of [['2', 'IRQ'], ['5', 'LeTZ Go']]) {
            const button = `#answers:not([hidden]) .answer[data-key="${key}"]`;
            if (!await until(page, (b) => document.querySelector(b), button))
                return [`no answer button ${key} on the phone`];
            const [width, right] = await page.evaluate((b) => [
                window.innerWidth, document.querySelector(b).parentNode.getBoundingClientRect().right,
            ], button);
            if (width !== 390 || right > 390)
                return [`on a phone 390 px wide the set-up's page is ${width} px wide, its buttons end at ${right} px`];
            await page.tap(button);
            if (!await until(page, (t) => document.getElementById('panel').textContent.includes(t), next))
                return [`a tap on ${key} on the phone did not answer the question`];
        }
        if (!await until(page, () => window.bmStatus && window.bmStatus.state === 1 &&
                                     document.getElementById('screen').style.display === 'block'))
            return ['the page without the Fullscreen API did not play'];
        const seen = await page.evaluate(() => window.bmLoadingSeen);
        if (!seen.some((v) => v > 0 && v < 100) || !await page.$eval('#loading', (e) => e.hidden))
            return [`the loading bar went through ${JSON.stringify([...new Set(seen)])} %, and ` +
                    `is ${await page.$eval('#loading', (e) => (e.hidden ? 'hidden' : 'shown'))} once the show plays`];
        await (await page.$('#screen')).tap();
        const states = [];
        for (let i = 0; i < 2; ++i) {
            await (await page.$('#fullscreen')).tap();
            states.push(await page.evaluate(() => [
                document.documentElement.classList.contains('fill'),
                document.getElementById('fullscreen').classList.contains('active'),
                !!document.fullscreenElement,
            ].join()));
        }
        if (states.join(' ') !== 'true,true,false false,false,false')
            return [`without the Fullscreen API the button gave ${states.join(' then ')} ` +
                    '(fill, active, fullscreen), not the page filling the viewport and back'];
        return [];
    } finally {
        await page.close();
    }
}

// The seeks the outer page asks for, all at once, or after the show's end.
async function afterEndChecks(page, frame, notes) {
    const failures = [];
    // Posts the messages of `list`: a number is a seek to that time, an object a message as it is.
    const seekBy = (list) => page.evaluate((messages) => {
        const demo = document.getElementById('demo').contentWindow;
        for (const m of messages)
            demo.postMessage(typeof m === 'number' ? {type: 'bmdemo', command: 'seek', time: m} : m, '*');
    }, list);
    const playingAt = (t) => until(frame, (goal) => window.bmStatus && window.bmStatus.state === 1 &&
                                   Math.abs(window.bmStatus.seconds - goal) < 1.5 && window.bmStatus, t);
    const counts = () => frame.evaluate(() => ({
        instances: window.bmInstances, replays: window.bmReplays || 0, osd: window.bmOsdImages || 0,
    }));
    // Over, a seek plays from there in the same instance.
    const over = await counts();
    await seekBy([100]);
    if (!await playingAt(100))
        failures.push(`a "seek" to 100 s after the end: the page is at ${JSON.stringify(await statusNow(frame))}`);
    else if ((await counts()).instances !== over.instances)
        failures.push('a "seek" after the end made a new instance of the program');
    // A flood of 4,000 seeks (to 10..59 s, the last to 120 s) among volumes, pauses and plays is
    // worked off as one: the show plays at the last seek's place at the last volume after a few
    // replays and a few drawings of the display, not one of each per message.
    const before = await counts();
    // The landings told before the flood (the seek after the end among them) are not its own.
    const eventsBefore = await page.evaluate(() => window.bmEvents.length);
    const t0 = Date.now();
    const mixed = (i) => [{type: 'bmdemo', command: 'volume', volume: i % 100},
                          {type: 'bmdemo', command: i % 2 ? 'play' : 'pause'}, 10 + (i % 50)];
    await seekBy([...Array.from({length: 4000}, (_, i) => mixed(i)).flat(), 120,
                  {type: 'bmdemo', command: 'volume', volume: 70},
                  {type: 'bmdemo', command: 'play'}]);
    const landed = await playingAt(120);
    const volume = landed &&
        await until(frame, () => document.getElementById('volume').getAttribute('aria-valuenow') === '70');
    const after = await counts();
    const replays = after.replays - before.replays;
    const drawn = after.osd - before.osd;
    notes.push(`12,003 messages at once (4,001 seeks): ${replays} replays, ${drawn} drawings of the display, ` +
               `${Date.now() - t0} ms until the show played at the last one's place`);
    if (!landed || !volume || replays > 40 || drawn > 200)
        failures.push(`12,003 messages: the page is at ${JSON.stringify(landed || await statusNow(frame))} ` +
                      `after ${replays} replays and ${drawn} drawings of the display`);
    // Playing, the seek landed on the first frame presented there: at the target's, or a frame
    // or two on when the first refresh after the landing came later.
    const first = firstFrameAtOrAfter(120e9);
    const told = await until(page, ([n, from]) => window.bmEvents.slice(from).filter(
                                 (e) => e.event === 'landed' && e.frame >= n).pop(),
                             [first, eventsBefore]);
    if (!told || told.frame < first || told.frame > first + 3 ||
        Math.abs(told.time * 1e9 - frameStartNs(told.frame)) > 1)
        failures.push(`the last seek, to 120 s, landed ${JSON.stringify(told)} (frame ${first} ` +
                      `starts at or after 120 s)`);
    return failures;
}

// Paused, the outer page seeks by message: each seek is answered by a "landed" event on the frame
// the show then shows, the first that starts at or after the target, and the show stays paused.
// The bar's time is the target's until then and the landed frame's after.
async function landingChecks(page, frame, events) {
    const failures = [];
    for (const target of [61.3, 100.2]) {
        const from = (await events()).length;
        await page.evaluate((t) => document.getElementById('demo').contentWindow.postMessage(
            {type: 'bmdemo', command: 'seek', time: t}, '*'), target);
        const landed = await until(page, (n) => window.bmEvents.slice(n).find((e) => e.event === 'landed'),
                                   from);
        if (!landed) {
            failures.push(`a seek to ${target} s while paused: no "landed" (${JSON.stringify(await statusNow(frame))})`);
            continue;
        }
        const expected = firstFrameAtOrAfter(target * 1e9);
        if (landed.frame !== expected || Math.abs(landed.time * 1e9 - frameStartNs(expected)) > 1)
            failures.push(`a seek to ${target} s landed on frame ${landed.frame} at ${landed.time} s, not ` +
                          `frame ${expected} at ${frameStartNs(expected) / 1e9} s`);
        const after = await until(frame, (t) => window.bmStatus.state === 2 &&
                                  Math.abs(window.bmStatus.seconds - t) < 1e-6 && window.bmStatus,
                                  landed.time);
        const shown = await frame.$eval('#time', (t) => t.textContent);
        const clock = `${Math.floor(landed.time / 60)}:${String(Math.floor(landed.time % 60)).padStart(2, '0')}`;
        if (!after || !shown.startsWith(clock))
            failures.push(`landed at ${landed.time} s, paused: the program is at ` +
                          `${JSON.stringify(await statusNow(frame))}, the bar says "${shown}"`);
        if ((await events()).slice(from).some((e) => e.event === 'playing'))
            failures.push(`a seek to ${target} s while paused played`);
    }
    return failures;
}

// Pauses asked one after the other faster than the program answers: the page shows what the
// program ends at, whatever the count. Each case ends with a volume message, which the program
// takes after them: once its volume is that, it has taken them all.
async function quickPauseChecks(page, frame, events) {
    const failures = [];
    const post = (m) => page.evaluate((message) => document.getElementById('demo').contentWindow
        .postMessage({type: 'bmdemo', ...message}, '*'), m);
    let volume = 50;
    for (const c of [
             {what: 'Space three times', keys: [' ', ' ', ' '], paused: true},
             {what: 'Space twice', keys: [' ', ' '], paused: true},
             {what: '"play" twice', messages: ['play', 'play'], paused: false},
             {what: '"pause", "pause", "play", "pause"', messages: ['pause', 'pause', 'play', 'pause'],
              paused: true},
             {what: 'Space four times', keys: [' ', ' ', ' ', ' '], paused: true},
             {what: '"play", "pause", "play"', messages: ['play', 'pause', 'play'], paused: false},
         ]) {
        // (Keys and messages come by two ways whose order is not kept: a case uses one.)
        for (const key of c.keys || []) await page.keyboard.press(key);
        for (const command of c.messages || []) await post({command});
        ++volume;
        await post({command: 'volume', volume});
        const status = await until(frame, (v) => window.bmStatus.volume === v && window.bmStatus, volume);
        const button = await frame.$eval('#play', (b) => b.getAttribute('aria-label'));
        const told = (await events()).filter((e) => e.event === 'paused' || e.event === 'playing').pop();
        const program = status && status.state === 2 && status.pausedBy === 1;
        if (!status || program !== c.paused || button !== (c.paused ? 'Play' : 'Pause') ||
            (told && (told.event === 'paused') !== c.paused))
            failures.push(`${c.what}: the program is at ${JSON.stringify(status)}, the play button ` +
                          `says "${button}", the outer page last heard ${JSON.stringify(told)}; ` +
                          `expected ${c.paused ? 'paused' : 'playing'}`);
    }
    // As it was before: playing.
    await post({command: 'play'});
    await until(frame, () => window.bmStatus.state === 1);
    return failures;
}

async function main() {
    const options = parseArgs(process.argv);
    const native = readParts(options.parts);
    const server = await serve(options.site, options.machine);
    const base = `http://127.0.0.1:${server.address().port}`;
    const shots = options.shots || fs.mkdtempSync(path.join(os.tmpdir(), 'bmdemo-shots-'));
    fs.mkdirSync(shots, {recursive: true});
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'bmdemo-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--autoplay-policy=no-user-gesture-required'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({
        executablePath: options.chromium, headless: true, args, userDataDir: profile,
        protocolTimeout: 300000,
    });
    const failures = [];
    const notes = [];
    const fail = (text) => failures.push(text);
    try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        page.on('console', (m) => {
            if (m.type() === 'error') errors.push(`console: ${m.text()}`);
        });
        await page.setViewport({width: 800, height: 600, hasTouch: true});
        await page.goto(`${base}/outer.html`);
        const frame = await (await page.$('#demo')).contentFrame();
        const events = () => page.evaluate(() => window.bmEvents);

        // The set-up's first question, with a button for each key it offers (the digits, the
        // two it names labelled).
        if (!await until(frame, () => !document.getElementById('answers').hidden &&
                                      document.querySelectorAll('#answers .answer').length > 0))
            throw new Error(`no answer buttons for the set-up's first question (${errors.join('; ')})`);
        await page.screenshot({path: path.join(shots, 'page-setup.png')});
        const first = await frame.$$eval('#answers .answer', (list) => list.map((b) => b.textContent));
        if (first.length !== 10 || first[2] !== '2220h' || first[3] !== '3230h')
            fail(`the first question's buttons are ${JSON.stringify(first)}, not 0-9 with 2 = 220h, 3 = 230h`);
        const small = await frame.$$eval('#answers .answer', (list) => list.map((b) => {
            const box = b.getBoundingClientRect();
            return Math.min(box.width, box.height);
        }).filter((side) => side < 44));
        if (small.length) fail(`set-up buttons smaller than 44 px: ${small}`);
        const ready = (await events()).find((e) => e.event === 'ready');
        if (!ready) fail('the page did not post "ready" once loaded');
        if (await frame.$eval('#loading', (e) => !e.hidden)) fail('the loading bar is still shown');

        // Tap 2, then 5 for the second question.
        await (await frame.$('#answers .answer[data-key="2"]')).tap();
        if (!await until(frame, () => document.getElementById('panel').textContent.includes('IRQ') &&
                                      !document.getElementById('answers').hidden))
            throw new Error('the second question did not come with its buttons after a tap on 2');
        await (await frame.$('#answers .answer[data-key="5"]')).tap();
        if (!await until(frame, () => window.bmStatus && window.bmStatus.state === 1 &&
                                      window.bmStatus.seconds > 1 &&
                                      document.getElementById('screen').style.display === 'block'))
            throw new Error(`the show did not start after tapping 2 and 5: ${
                await frame.$eval('#panel', (p) => p.textContent.trim())}`);
        if (!await frame.$eval('#answers', (e) => e.hidden)) fail('the answer buttons stay after the set-up');

        // The seek bar's marks: one at each titled part's begin, where the native table has it,
        // and the show's length.
        const ticks = await frame.$$eval('#seek-ticks .tick', (list) => list.map((t) => ({
            title: t.dataset.title, call: Number(t.dataset.call), begin: Number(t.dataset.begin),
            left: parseFloat(t.style.left),
        })));
        if (ticks.length !== 13) fail(`${ticks.length} marks on the seek bar, not 13`);
        for (const tick of ticks) {
            const call = native.calls[tick.call];
            if (!call || Math.abs(call.begin - tick.begin) > 0.051 ||
                Math.abs(tick.left - tick.begin / native.end * 100) > 0.1)
                fail(`the mark "${tick.title}" at ${tick.begin} s (${tick.left}%) is not call ` +
                     `${tick.call}'s begin (${call && call.begin} s of ${native.end} s)`);
        }
        const flashes = ticks.find((t) => t.title === 'Picture flashes 2');
        if (!flashes || native.calls[flashes.call].name !== 'flashPictureSet' ||
            native.calls[flashes.call - 1].name !== 'flashPictureSet')
            fail(`"Picture flashes 2" is not marked at the second flash: ${JSON.stringify(flashes)}`);

        // A tap on the picture shows the bar; its controls are big enough for a finger.
        await (await frame.$('#screen')).tap();
        if (!await until(frame, () => document.getElementById('controls').classList.contains('shown')))
            fail('a tap on the picture did not show the control bar');
        const targets = await frame.$$eval('#controls .button, #volume', (list) => list.map((b) => {
            const box = b.getBoundingClientRect();
            return {id: b.id, h: box.height, w: box.width};
        }));
        for (const t of targets) {
            if (t.h < 44 || t.w < 44) fail(`the bar's ${t.id} is ${t.w} x ${t.h} px, under 44 px`);
        }

        // A tap at a fraction of the seek bar's width seeks there (Houses, 100 s in).
        const goal = 100;
        const seekBox = await (await frame.$('#seek')).boundingBox();
        await page.touchscreen.tap(seekBox.x + seekBox.width * goal / native.end,
                                   seekBox.y + seekBox.height / 2);
        const landed = await until(frame, (g) => window.bmStatus && window.bmStatus.state === 1 &&
                                   Math.abs(window.bmStatus.seconds - g) < 1.5 && window.bmStatus, goal);
        if (!landed) {
            fail(`a tap on the seek bar at ${goal} s: the page is at ${JSON.stringify(await statusNow(frame))}`);
        } else {
            if (landed.part !== 'housePart') fail(`the seek to ${goal} s landed in ${landed.part}`);
            const time = await frame.$eval('#time', (t) => t.textContent);
            if (!/^1:(39|40|41) \/ 2:44$/.test(time) || native.end < 164 || native.end >= 165)
                fail(`the bar's time after the seek is "${time}" (the show is ${native.end} s)`);
            const part = (await events()).filter((e) => e.event === 'part').pop();
            if (!part || part.title !== 'Houses' || part.index !== 8 || Math.abs(part.time - goal) > 1.5)
                fail(`the outer page was told of ${JSON.stringify(part)} after the seek to Houses`);
            // The on-screen display shows where the seek went: the time and the part's title.
            const osd = await until(frame, () => /Houses \| 1:(39|40|41)/.test(
                document.getElementById('osd-text').textContent));
            if (!osd) fail(`after the seek the on-screen display says "${await frame.$eval('#osd-text', (e) => e.textContent)}"`);
        }

        // The outer page pauses; a message from anyone else (here the frame itself) is ignored.
        await page.evaluate(() => document.getElementById('demo').contentWindow.postMessage(
            {type: 'bmdemo', command: 'pause'}, '*'));
        const paused = await until(frame, () => window.bmStatus && window.bmStatus.state === 2);
        if (!paused) fail('a "pause" message from the outer page did not pause the show');
        failures.push(...await landingChecks(page, frame, events));
        await frame.evaluate(() => window.postMessage({type: 'bmdemo', command: 'play'}, '*'));
        await new Promise((resolve) => setTimeout(resolve, 1000));
        if ((await statusNow(frame)).state !== 2) fail('a "play" message from the frame itself was obeyed');
        // Paused, the bar stays past its hiding time; its tooltip names the part under the pointer.
        await new Promise((resolve) => setTimeout(resolve, 3500));
        if (!await frame.$eval('#controls', (c) => c.classList.contains('shown')))
            fail('the control bar hid while the show was paused');
        const cube = ticks.find((t) => t.title === 'Cube');
        if (cube) {
            await page.mouse.move(seekBox.x + seekBox.width * (cube.begin + 3) / native.end,
                                  seekBox.y + seekBox.height / 2);
            const tip = await frame.$eval('#seek-tip', (t) => (t.hidden ? '' : t.textContent));
            if (!tip.startsWith('Cube')) fail(`the seek bar's tooltip over the cube says "${tip}"`);
        }
        await page.screenshot({path: path.join(shots, 'page-controls.png')});

        // The volume by message and by a tap on the slider; mute by its button.
        await page.evaluate(() => document.getElementById('demo').contentWindow.postMessage(
            {type: 'bmdemo', command: 'volume', volume: 30}, '*'));
        // The slider and the program's own volume (its status: it plays at that volume).
        const volumeAt = () => frame.evaluate(() => [
            document.getElementById('volume').getAttribute('aria-valuenow'),
            window.bmStatus.volume, window.bmStatus.muted,
        ]);
        await until(frame, () => window.bmStatus.volume === 30);
        const [v30, p30] = await volumeAt();
        if (v30 !== '30' || p30 !== 30)
            fail(`after a "volume" of 30 the slider says ${v30}, the program ${p30}`);
        const volumeBox = await (await frame.$('#volume')).boundingBox();
        await page.touchscreen.tap(volumeBox.x + volumeBox.width * 0.75, volumeBox.y + volumeBox.height / 2);
        await until(frame, () => window.bmStatus.volume !== 30);
        const [v75, p75] = await volumeAt();
        if (Math.abs(Number(v75) - 75) > 3 || p75 !== Number(v75))
            fail(`a tap at 3/4 of the volume slider set ${v75}, the program ${p75}`);
        await (await frame.$('#mute')).tap();
        const muted = await until(frame, () => window.bmStatus.muted === true &&
                                  document.getElementById('mute').classList.contains('muted'));
        if (!muted) fail(`the mute button left the program at ${JSON.stringify(await statusNow(frame))}`);
        await (await frame.$('#mute')).tap();

        // Keys inside the frame: Space resumes once (the bar's buttons hold no focus, though the
        // play button was tapped last), and neither Space, ArrowDown nor Page Down scrolls the
        // outer page. The tap put the keyboard's focus in the frame.
        if (!await page.evaluate(() => document.activeElement === document.getElementById('demo')))
            fail('a tap in the frame did not give it the focus');
        await (await frame.$('#play')).tap();  // paused: plays
        if (!await until(frame, () => window.bmStatus && window.bmStatus.state === 1))
            fail('the play button did not resume the show');
        await (await frame.$('#play')).tap();  // and pauses again
        if (!await until(frame, () => window.bmStatus && window.bmStatus.state === 2))
            fail('the play button did not pause the show');
        await page.keyboard.press(' ');
        const resumed = await until(frame, () => window.bmStatus && window.bmStatus.state === 1 && window.bmStatus);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        if (!resumed || (await statusNow(frame)).state !== 1)
            fail(`Space after the play button: ${JSON.stringify(await statusNow(frame))}, not playing`);
        failures.push(...await quickPauseChecks(page, frame, events));
        for (const key of ['ArrowDown', ' ', 'PageDown', 'ArrowUp', 'End']) {
            await page.keyboard.press(key);
            const scrollY = await page.evaluate(() => window.scrollY);
            if (scrollY !== 0) fail(`${key} in the frame scrolled the outer page to ${scrollY}`);
        }
        // Space paused the show again: the outer page's "play" resumes it.
        await page.evaluate(() => document.getElementById('demo').contentWindow.postMessage(
            {type: 'bmdemo', command: 'play'}, '*'));
        if (!await until(frame, () => window.bmStatus && window.bmStatus.state === 1))
            fail(`a "play" message left the show at ${JSON.stringify(await statusNow(frame))}`);
        // Playing, with the pointer gone from the frame, the bar hides by itself; a tap on the
        // picture shows it and a second one hides it.
        await page.mouse.move(780, 580);
        const shownNow = () => frame.$eval('#controls', (c) => c.classList.contains('shown'));
        if (!await until(frame, () => !document.getElementById('controls').classList.contains('shown')))
            fail('the control bar did not hide while the show played');
        await (await frame.$('#screen')).tap();
        const tapShows = await shownNow();
        await (await frame.$('#screen')).tap();
        if (!tapShows || await shownNow() || await frame.evaluate(() => !!document.fullscreenElement))
            fail(`taps on the picture: the bar ${tapShows ? 'stayed' : 'was not shown'}`);

        // Hidden (the browser's window minimised), the show pauses; shown again, it plays on.
        const setMinimized = async (minimized) => {
            const session = await page.createCDPSession();
            const {windowId} = await session.send('Browser.getWindowForTarget');
            // A window in full screen is first made normal: only that can be minimised.
            await session.send('Browser.setWindowBounds', {windowId, bounds: {windowState: 'normal'}});
            if (minimized)
                await session.send('Browser.setWindowBounds', {windowId, bounds: {windowState: 'minimized'}});
            await session.detach();
        };
        // The outer page hears the automatic pause as such, and the user's pause made before
        // the hiding outlasts it.
        const pauseEvents = async (from) => (await events()).slice(from)
            .filter((e) => e.event === 'paused' || e.event === 'playing')
            .map((e) => (e.event === 'playing' ? 'playing' : `paused${e.user ? ' user' : ''}${e.auto ? ' auto' : ''}`));
        const postTo = (m) => page.evaluate((message) => document.getElementById('demo')
            .contentWindow.postMessage({type: 'bmdemo', ...message}, '*'), m);
        for (const c of [
                 {what: 'hidden while playing', before: null,
                  hidden: 'paused auto', shown: ['paused auto', 'playing'], state: 1},
                 {what: 'hidden while the user paused', before: 'pause',
                  hidden: 'paused user auto', shown: ['paused user', 'paused user auto', 'paused user'],
                  state: 2},
             ]) {
            const from = (await events()).length;
            if (c.before) {
                await postTo({command: c.before});
                await until(frame, () => window.bmStatus.pausedBy === 1);
            }
            await setMinimized(true);
            if (!await until(frame, (by) => document.visibilityState === 'hidden' &&
                             window.bmStatus.state === 2 && window.bmStatus.pausedBy === by,
                             c.before ? 3 : 2))
                fail(`${c.what}, the show is at ${JSON.stringify(await statusNow(frame))}`);
            await setMinimized(false);
            if (!await until(frame, (state) => document.visibilityState === 'visible' &&
                             window.bmStatus.state === state && (window.bmStatus.pausedBy & 2) === 0,
                             c.state))
                fail(`${c.what}, shown again the show is at ${JSON.stringify(await statusNow(frame))}`);
            const told = await pauseEvents(from);
            if (JSON.stringify(told) !== JSON.stringify(c.shown))
                fail(`${c.what}, hidden and shown, the outer page heard ${JSON.stringify(told)}, not ` +
                     JSON.stringify(c.shown));
        }
        await postTo({command: 'play'});
        if (!await until(frame, () => window.bmStatus.state === 1))
            fail(`"play" after the hiding: ${JSON.stringify(await statusNow(frame))}`);

        // The outer page seeks by a part's title (Page Down went to the cube), then to a time
        // near the end, and hears of it.
        const plasma = ticks.find((t) => t.title === 'Plasma');
        await page.evaluate(() => document.getElementById('demo').contentWindow.postMessage(
            {type: 'bmdemo', command: 'seek', part: 'plasma'}, '*'));
        const inPlasma = await until(frame, () => window.bmStatus && window.bmStatus.state !== 0 &&
                                     window.bmStatus.part === 'plasmaPart' && window.bmStatus);
        if (!inPlasma || !plasma || Math.abs(inPlasma.seconds - plasma.begin) > 0.5)
            fail(`a seek to the part "plasma" is at ${JSON.stringify(inPlasma || await statusNow(frame))}`);
        // The part's title on screen (the on-screen display).
        const osd = await until(frame, () => document.getElementById('osd-text').textContent.includes('Plasma'));
        if (!osd) fail(`the on-screen display says "${await frame.$eval('#osd-text', (e) => e.textContent)}"`);
        await page.evaluate((t) => document.getElementById('demo').contentWindow.postMessage(
            {type: 'bmdemo', command: 'seek', time: t}, '*'), native.end - 1.5);
        if (!await until(page, () => window.bmEvents.some((e) => e.event === 'ended')))
            fail(`no "ended" after a seek to ${native.end - 1.5} s: ${JSON.stringify(await statusNow(frame))}`);
        failures.push(...await afterEndChecks(page, frame, notes));
        const all = await events();
        const times = all.filter((e) => e.event === 'time');
        if (times.length < 4 || times.some((e) => !Number.isFinite(e.time)))
            fail(`${times.length} "time" events while playing`);
        const partTitles = all.filter((e) => e.event === 'part').map((e) => e.title);
        if (partTitles[0] !== 'Clock' || !partTitles.includes('Houses') || !partTitles.includes('Credits'))
            fail(`the "part" events were ${JSON.stringify(partTitles)}`);
        if (ready && (ready.parts.length !== 13 || Math.abs(ready.length - native.end) > 0.051))
            fail(`"ready" told ${ready.parts.length} parts and ${ready.length} s`);
        failures.push(...await phoneChecks(browser, base));
        failures.push(...errors);
    } finally {
        await browser.close();
        fs.rmSync(profile, {recursive: true, force: true});
        if (!options.shots) fs.rmSync(shots, {recursive: true, force: true});
        server.close();
    }
    for (const note of notes) console.log(`page controls: ${note}`);
    for (const failure of failures) console.error(`FAIL: page controls: ${failure}`);
    if (!failures.length)
        console.log('OK: the page in a frame, by touch: the set-up answered by its buttons, the ' +
                    'bar shown by a tap, a seek by the seek bar named by the on-screen display, the marks at ' +
                    'the native parts, hidden pausing the show, ' +
                    'pause, seek and volume by message, the events, no key scrolling the outer page, the ' +
                    'loading bar on a slow network and fullscreen without the Fullscreen API');
    process.exit(failures.length ? 1 : 0);
}

main().catch((error) => {
    console.error(`FAIL: page controls: ${error.stack || error}`);
    process.exit(1);
});
