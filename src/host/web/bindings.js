// The host bindings: the object the program calls (Module.bmHost, through the EM_JS functions of
// page_backend.cpp and web_main.cpp), one per instance of the program. It queues the keys and
// commands the page has for the program and hands them over when it asks, lets the program wait
// for them, and passes what the program says (text, frames, sound, the display, its status,
// where a seek landed, its end) to the page.
//
// createHost(page) makes one; `page` is what it passes things to:
//   current()             the host of the instance that runs now (an older one says nothing more)
//   write(text)           the text panel
//   showGraphics(on)      mode 13h (true) or text mode
//   screen                showOsd(...), screenshot(name)   (screen.js)
//   frames                the animation frames: present(rgba, frame, time), hz()   (frames.js)
//   audio                 the sound (audio.js)
//   ui                    the controls (controls.js)
//   setBoundKeys(set)     the keys the program takes
//   setTitle(text)
//   lastError()           the program's last message
//   showEnded(host, result)  the show ended (quit, or its end) while the page did not know yet

import {pageTitle} from './state.js';

const kGraphicsMode = 0x13;

// The program's list of the keys it takes, one name a line, as a set.
export function parseBoundKeys(names) { return new Set(names.split('\n').filter((k) => k)); }

// For the page's test: counters in the page's global object.
function count(name) { globalThis[name] = (globalThis[name] || 0) + 1; }

export function createHost(page) {
    const current = () => page.current() === host;
    // A message to itself comes after the messages the page had by then (they are of one task
    // source and come in order): the program resumes once they are all in its queue.
    // (Under Node a port keeps the process alive: only while a turn waits.)
    const channel = new MessageChannel();
    const port = channel.port1;
    const turns = [];
    port.onmessage = () => {
        turns.shift()();
        if (!turns.length && port.unref) port.unref();
    };
    if (port.unref) port.unref();
    const afterQueued = (resolve) => {
        turns.push(resolve);
        if (port.ref) port.ref();
        channel.port2.postMessage(0);
    };
    const host = {
        keys: [],
        commands: [],  // {kind, value, key}, queued for the program
        value: 0,      // the value of the command taken last
        key: '',       // and its key (Command.key)
        wanting: false,
        parts: [],     // the titled parts, {title, firstCall, begin, end} (seconds)
        ended: false,
        waiting: false,  // ended, the program waits for a seek to play from
        refused: false,  // the program could not run as asked
        runStart: 0,
        waiter: null,

        // ---- What the page has for the program ----
        // A set-up key; it wakes the program that waits for one.
        pushKey(code) {
            host.keys.push(code);
            host.wake();
        },
        send(kind, value, key) {
            host.commands.push({kind, value, key});
            host.wake();
        },
        wake() {
            if (host.waiter) host.waiter();
        },

        // ---- What the program calls ----
        console(s) { page.write(s); },
        mode(m) { page.showGraphics(m === kGraphicsMode); },
        // The program's frame (RGBA; null: the picture on the canvas stays), drawn at the next
        // animation frame; the program waits until then.
        present(rgba, frame, time) { return page.frames.present(rgba, frame, time); },
        refreshHz() { return page.frames.hz(); },
        takeKey() { return host.keys.length ? host.keys.shift() : -1; },
        // The program yields to the browser here for `ms`, or (`wake`) until a key or a command
        // comes. Woken, it takes its turn after what the page was sent meanwhile (a burst of an
        // outer page's messages is read at once, as one batch); a wait of no time yields only
        // that long.
        wait(ms, wake) {
            return new Promise((resolve) => {
                if (ms <= 0) {
                    afterQueued(resolve);
                    return;
                }
                const done = () => {
                    clearTimeout(timer);
                    if (host.waiter === done) host.waiter = null;
                    afterQueued(resolve);
                };
                const timer = setTimeout(done, ms);
                if (wake) host.waiter = done;
            });
        },
        wantsKey(w) {
            host.wanting = !!w;
            if (current()) page.ui.wantsKey(host.wanting);
        },
        takeCommand() {
            if (!host.commands.length) return 0;
            const command = host.commands.shift();
            host.value = command.value || 0;
            host.key = command.key || '';
            return command.kind;
        },
        commandValue() { return host.value; },
        commandKey() { return host.key; },
        boundKeys(names) { page.setBoundKeys(parseBoundKeys(names)); },
        osd(rgba, width, height, textNow, positionTop) {
            count('bmOsdImages');  // for the page's test: how often the program made it anew
            if (current()) page.screen.showOsd(rgba, width, height, textNow, positionTop);
        },
        // Full screen on or off; returns whether it was asked to go full screen.
        fullscreen() { return page.ui.toggleFullscreen(); },
        screenshot(name) { page.screen.screenshot(name); },
        audioAvailable() { return page.audio.ready; },
        // Where the sound is: whether it plays, the frames handed over and played, the latency.
        audioPosition() {
            const audio = page.audio;
            const p = host.position;
            p.running = audio.running();
            p.pushed = audio.pushed;
            p.played = audio.playedNow();
            p.latencyMs = audio.latencyMs();
            return p;
        },
        position: {running: false, pushed: 0, played: 0, latencyMs: 0},
        // The program's samples, at its volume already.
        audioPush(samples) { page.audio.push(samples); },
        // The show paused or plays again: the sound stops where it is, or goes on.
        audioPause(p) {
            page.audio.hold(!!p);
            page.audio.updateHint();
        },
        // What the ring holds is not to be heard (a replay begins, the sound starts again).
        audioClear() { page.audio.reset(); },
        // A replay begins (for the page's test, the replays are counted).
        replay() { count('bmReplays'); },
        // Where the show is: `title` is the page's title as the core writes it (the window's),
        // `state` 0 seeking, 1 live, 2 paused, `pausedBy` the pauses that hold (1 the user's, 2
        // the automatic one), and the program's volume (percent) and mute.
        status(part, seconds, clock, title, state, pausedBy, volume, muted) {
            if (!current()) return;
            // For the page's test: where the show is.
            globalThis.bmStatus = {part, seconds, state, pausedBy, volume, muted};
            page.audio.level = volume;
            page.audio.programMuted = muted;
            page.setTitle(pageTitle(title, state));
            page.ui.status(seconds, state, pausedBy);
            page.audio.updateHint();
        },
        // A seek or a step landed on frame `frame`, shown at `time` (s).
        landed(frame, time) {
            if (!current()) return;
            globalThis.bmLanded = {frame, time};
            page.ui.landed(frame, time);
        },
        titledPart(title, firstCall, begin, end) { host.parts.push({title, firstCall, begin, end}); },
        showLength(seconds) {
            if (current()) page.ui.setParts(host.parts, seconds);
        },
        // The show is over; the program waits for a seek (again(): it plays from there).
        over() {
            host.ended = true;
            host.waiting = true;
            if (current()) page.ui.ended();
        },
        again() {
            host.ended = false;
            host.waiting = false;
        },
        // The program cannot run as asked; its message is on the panel.
        failed() {
            host.ended = true;
            host.refused = true;
            if (!current()) return;
            page.setTitle('bmdemo');
            page.ui.failed(page.lastError());
        },
        showEnd(status, digest, audioDigest, audioFrames, frames) {
            const told = host.waiting || host.refused;  // the page knows already
            host.ended = true;
            host.waiting = false;
            if (!current() || told) return;
            page.showEnded(host, {status, digest, audioDigest, audioFrames, frames});
        },
    };
    return host;
}
