// The host bindings: the object the program calls (Module.bmHost, through the EM_JS functions of
// web_main.cpp), one per instance of the program. It queues the keys and commands the page has
// for the program and hands them over when it asks, lets the program wait for them, and passes
// what the program says (text, frames, sound, the display, its status, its end) to the page.
//
// createHost(page) makes one; `page` is what it passes things to:
//   current()             the host of the instance that runs now (an older one says nothing more)
//   write(text)           the text panel
//   showGraphics(on)      mode 13h (true) or text mode
//   screen                present(rgba), showOsd(...), screenshot(name)   (screen.js)
//   audio                 the sound (audio.js)
//   store                 where the show is (state.js): the program's pause goes there
//   ui                    the controls (controls.js)
//   hidden()              whether the page is hidden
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
        present(rgba) { page.screen.present(rgba); },
        takeKey() { return host.keys.length ? host.keys.shift() : -1; },
        // The program waits here while it has nothing to do (paused, or waiting for a key of the
        // set-up): until a key or a command comes, the page is shown again, or `ms` pass.
        waitInput(ms) {
            return new Promise((resolve) => {
                const done = () => {
                    clearTimeout(timer);
                    host.waiter = null;
                    resolve();
                };
                const timer = setTimeout(done, ms);
                host.waiter = done;
            });
        },
        // Hidden, the program draws nothing (the sound plays on).
        hidden() { return page.hidden(); },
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
        // The program's volume (it keeps it: 0..100 %, and mute), and the gain to play at.
        volume(gain, level, muted) {
            page.audio.setGain(gain);
            page.audio.level = level;
            page.audio.programMuted = !!muted;
            if (current()) page.ui.update();
        },
        fullscreen() { page.ui.toggleFullscreen(); },
        screenshot(name) { page.screen.screenshot(name); },
        audioLatencyMs() { return page.audio.latencyMs(); },
        audioAvailable() { return page.audio.ready; },
        audioRunning() { return page.audio.running(); },
        audioPush(samples) { page.audio.push(samples); },
        audioPushed() { return page.audio.pushed; },
        audioPlayed() { return page.audio.playedNow(); },
        // The program has taken a pause command (or a resume): the show is paused or plays.
        audioPause(p) {
            page.store.paused = !!p;
            page.audio.hold(page.store.paused);
            page.audio.updateHint();
        },
        // A seek replays the show: what the ring holds is from before it. (For the page's test,
        // the replays are counted.)
        audioReset() {
            count('bmReplays');
            page.audio.reset();
        },
        // `title` is the page's title as the core writes it (the window's).
        status(part, seconds, clock, title, state) {
            if (!current()) return;
            // For the page's test: where the show is (state 0 seeking, 1 live, 2 paused).
            globalThis.bmStatus = {part, seconds, state};
            page.setTitle(pageTitle(title, state));
            page.ui.status(seconds, state);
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
