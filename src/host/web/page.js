// The page around the show, its entry module: it puts together the text panel (text_panel.js),
// the canvas (screen.js) and its animation frames (frames.js), the sound (audio.js), the controls
// (controls.js) and the loading bar (loading.js), makes the program's instances (bmdemo.js, a classic script that defines the
// factory createBmdemo) with their host bindings (bindings.js), and hands the keys over
// (keys.js).
//
// URL parameters: setup=KEYS answers the set-up, machine=PROFILE, start=WHEN (as the program's
// --start: seconds, minutes:seconds or a part's name), test (unpaced, no sound device, the set-up
// answered; the result is left in window.bmResult when the show ends), presents (every frame
// drawn is logged in window.bmPresents, see frames.js).
//
// After the show's end the program waits: a seek (a key, the seek bar, a message) plays the show
// from there in the same instance; play, Home or a click play it again from the start.
//
// The keys go to the running program as the browser names them (KeyboardEvent.key and its
// modifiers): the program's table of keys, the window's too, decides what they do (the transport's
// pause, step and seeks, the volume, full screen, a screenshot, the on-screen display). The
// program seeks in the same instance; a fresh instance is made only to play the show again after
// it ended. The on-screen display is drawn by the program and laid over the picture here, with
// its text in #osd-text for screen readers.

import {PageAudio} from './audio.js';
import {createHost} from './bindings.js';
import {createControls} from './controls.js';
import {routeKey} from './keys.js';
import {AnimationFrames} from './frames.js';
import {createLoading} from './loading.js';
import {Command} from './protocol.js';
import {Screen} from './screen.js';
import {ShowState} from './state.js';
import {layoutPanel, renderPanel, TextGrid} from './text_panel.js';

const params = new URLSearchParams(location.search);
const testMode = params.has('test');
const machine = params.get('machine') || '486';
const setupKeys = params.get('setup') || (testMode ? '25' : '');
const firstStart = params.get('start') || '';

const panel = document.getElementById('panel');
const text = new TextGrid();
const store = new ShowState();
const loading = createLoading(document);
const screen = new Screen(document, () => (ui ? ui.barTop() : null));
// A new measure of the refresh is the running program's to know.
const frames = new AnimationFrames(window, screen, () => {
    if (instance && !instance.ended) instance.send(Command.refreshChanged);
}, params.has('presents'));
const audio = new PageAudio(
    {hint: document.getElementById('hint'), isPaused: () => store.paused, enabled: !testMode});
let ui = null;  // the controls, made at start

let instance = null;       // the host of the instance that runs now
let typedKeys = '';        // the set-up's keys as typed, for a new instance after the end
let stopped = false;       // quit in the middle: the panel says that Home or a click restarts
let lastError = '';        // the program's last message
let boundKeys = new Set();  // the keys the program acts on: the browser does nothing else with them
const loadStart = performance.now();
let loadMs = null;

function write(s) {
    text.write(s);
    renderPanel(panel, text);
}

function clearText() {
    text.clear();
    renderPanel(panel, text);
}

function layout() {
    const rect = screen.layout(window.innerWidth, window.innerHeight, window.devicePixelRatio || 1);
    // The text panel fills the same 4:3 rectangle, 80 columns by 25 rows.
    layoutPanel(panel, rect, (s, font) => screen.measure(s, font));
    ui.layout(rect);
    screen.draw();
    screen.drawOsd();
}

function showGraphics(on) {
    screen.setGraphics(on);
    panel.style.display = on ? 'none' : 'block';
    if (!on) {
        clearText();
        screen.showOsd(null, 0, 0, '');
    }
}

// What the program's host bindings pass to the page.
const pageSide = {
    current: () => instance,
    write,
    showGraphics,
    screen,
    frames,
    audio,
    get ui() { return ui; },
    setBoundKeys(keys) { boundKeys = keys; },
    setTitle(title) { document.title = title; },
    lastError: () => lastError,
    showEnded(host, result) {
        ui.ended();
        if (screen.graphics && !testMode) {
            // Quit in the middle of the show: back to the text panel.
            showGraphics(false);
            write('The show was stopped. Home or a click starts it again.\n');
            stopped = true;
        }
        if (testMode)
            window.bmResult = {...result, loadMs, runMs: performance.now() - host.runStart};
    },
};

// Whether the running program takes commands: while the show runs, and after its end.
const takesCommands = () => !!instance && (!instance.ended || instance.waiting);

function run(start) {
    // For the page's test: seeks happen in the running instance, so this counts only the first
    // run and each new one after the show ended.
    window.bmInstances = (window.bmInstances || 0) + 1;
    const args = ['--machine', machine];
    if (testMode) args.push('--test');
    const keys = setupKeys || typedKeys;
    if (keys) args.push('--setup', keys);
    if (start) args.push('--start', start);
    // A program waiting after the show's end is done with.
    if (instance && instance.waiting) instance.send(Command.quit);
    const host = createHost(pageSide);
    instance = host;
    stopped = false;
    store.newRun();
    // A page that is hidden from the start pauses the show by itself until it is shown.
    if (document.visibilityState === 'hidden') host.send(Command.hidden);
    audio.reset();
    audio.unlock();
    clearText();
    showGraphics(false);
    host.runStart = performance.now();
    loading.files().then(({wasm, data}) => globalThis.createBmdemo({
        arguments: args,
        // The files come from the loading bar, fetched once.
        getPreloadedPackage: () => data,
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(wasm, imports).then((made) => receive(made, wasm));
            return {};
        },
        bmHost: host,
        print: (line) => console.log(line),
        printErr: (line) => {
            console.error(line);
            if (host === instance) lastError = line;
            write(line + '\n');
        },
        onRuntimeInitialized() {
            if (loadMs === null) loadMs = performance.now() - loadStart;
            host.runStart = performance.now();
        },
    })).catch((error) => {
        console.error('bmdemo:', error);
        write(`The page could not load: ${error.message || error}\n`);
    });
}

// Plays the show again from the start in a fresh instance, once it has ended.
function playAgain() {
    if (!setupKeys && typedKeys.length < 2) return;  // the set-up was never answered
    run('');
}

function typeKey(code) {
    typedKeys += String.fromCharCode(code);
    instance.pushKey(code);
}

function onKey(event) {
    audio.unlock();
    if (!instance) return;
    const route = routeKey(event, {
        ended: instance.ended, waiting: instance.waiting, wanting: instance.wanting,
        graphics: screen.graphics, bound: boundKeys,
    });
    if (route.preventDefault) event.preventDefault();
    if (route.action === 'playAgain') playAgain();
    else if (route.action === 'type' && route.code >= 0) typeKey(route.code);
    else if (route.action === 'send') instance.send(Command.key, route.modifiers, route.key);
}

// What the controls ask of the running program.
const api = {
    Command,
    send(kind, value) {
        if (takesCommands()) instance.send(kind, value);
    },
    ended: () => !instance || instance.ended,
    // Whether a seek can be asked: while the show runs, and after its end.
    canSeek: takesCommands,
    paused: () => !!instance && store.paused,
    playAgain,
    typeKey(code) {
        audio.unlock();
        if (!instance || instance.ended || !instance.wanting) return;
        typeKey(code);
    },
    panelLines: () => text.linesToCursor(),
    // The volume is the program's: the controls ask it, and it answers through volume().
    volume: () => audio.level / 100,
    setVolume(v) {
        const percent = Math.round(Math.min(1, Math.max(0, v)) * 100);
        if (takesCommands()) instance.send(Command.setVolume, percent);
        audio.level = percent;
        audio.programMuted = false;
    },
    muted: () => audio.programMuted,
    setMuted(m) {
        if (!!m === audio.programMuted) return;
        if (takesCommands()) instance.send(Command.key, 0, 'm');
        audio.programMuted = !!m;
    },
    layout,
    unlock: () => audio.unlock(),
    barChanged: () => screen.drawOsd(),
};

async function start() {
    ui = createControls(window, store, api, loading);
    clearText();
    showGraphics(false);
    layout();
    window.addEventListener('resize', layout);
    window.addEventListener('keydown', onKey);
    // Hidden (another tab, the window minimised), the show pauses by itself, so that nobody
    // misses its pictures and the page costs next to nothing; shown again, it plays on from there
    // unless the user paused it meanwhile or before (the program keeps the two pauses apart).
    // Hidden, no animation frame comes: the program paces by its timer until the refresh is
    // measured again.
    document.addEventListener('visibilitychange', () => {
        frames.visibility();
        if (!instance || instance.ended) return;
        instance.send(document.visibilityState === 'hidden' ? Command.hidden : Command.shown);
        instance.send(Command.refreshChanged);
    });
    window.addEventListener('pointerdown', () => {
        audio.unlock();
        if (stopped) playAgain();
    });
    // A double click goes to full screen; two taps of a finger do not (a tap shows or hides the
    // control bar, and two of them are no wish for full screen).
    let lastPointer = 'mouse';
    screen.canvas.addEventListener('pointerdown', (event) => { lastPointer = event.pointerType; });
    screen.canvas.addEventListener('dblclick', () => {
        if (lastPointer === 'mouse') ui.toggleFullscreen();
    });
    // The refresh is measured while the files load.
    frames.run(0);
    await audio.open();
    window.bmAudioLatency = () => audio.latency();
    run(firstStart);
}

start();
