// The page's controls: the bar over the bottom of the picture (play/pause, the seek bar with the
// titled parts marked, the time, volume, mute and fullscreen), the set-up's answer buttons, and
// the messages to and from an outer page when the page is embedded in an <iframe>.
//
// createControls() wires them to the page (page.js): `api` is the page's side (commands to the
// running program, the sound's volume, the text panel's lines), `store` where the show is
// (state.js). The page tells the controls what the program says (status, landed, setParts,
// wantsKey, ended, failed) and where the picture is (layout); what they show of the pause and of
// a seek is what the program said, never a guess from the commands sent.
//
// Nothing in the bar takes keyboard focus (its buttons and sliders are plain elements driven by
// pointer events), so every key goes to the show's key handler in page.js.

import {kScrollKeys} from './keys.js';
import {events, readMessage} from './protocol.js';
import {fillAnswers, setupChoices} from './setup.js';
import {State} from './state.js';
import {fractionAtTime, fractionAtX, partMarks, seekTarget, timeText, tipCentre, tipText}
    from './timeline.js';

const kHideMs = 3000;       // the bar hides after this long without movement
const kTimeEventMs = 250;  // the outer page hears the time while playing about this often

export function createControls(win, store, api, loading) {
    const doc = win.document;
    const $ = (id) => doc.getElementById(id);
    const embedded = win.parent !== win;
    const post = (message) => {
        if (embedded) win.parent.postMessage(message, '*');
    };
    const now = () => win.performance.now();

    let wanting = false;  // the show waits for a set-up key
    let readySent = false;

    const bar = $('controls');
    const seekBar = $('seek');
    const seekDone = $('seek-done');
    const seekKnob = $('seek-knob');
    const ticks = $('seek-ticks');
    const tip = $('seek-tip');
    const timeBox = $('time');
    const playButton = $('play');
    const muteButton = $('mute');
    const volumeBar = $('volume');
    const volumeLevel = $('volume-level');
    const fullscreenButton = $('fullscreen');
    const answers = $('answers');

    let shown = false;
    let hovered = false;
    let dragging = null;  // the slider being dragged
    let dragTime = 0;     // the seek bar's time under the pointer while it is dragged
    let hideTimer = 0;

    // The bar is there once the show runs (not while the set-up asks for a key).
    const usable = () => store.state !== State.none && !wanting;

    function showBar() {
        if (!usable()) return;
        shown = true;
        bar.classList.add('shown');
        clearTimeout(hideTimer);
        hideTimer = setTimeout(maybeHide, kHideMs);
        api.barChanged();
    }

    function hideBar() {
        shown = false;
        bar.classList.remove('shown');
        tip.hidden = true;
        clearTimeout(hideTimer);
        api.barChanged();
    }

    // Where the bar's top is, in CSS pixels from the top of the page; null while it is hidden.
    function barTop() { return shown ? bar.getBoundingClientRect().top : null; }

    // It stays while hovered, while a slider is held and while the show is paused.
    function maybeHide() {
        if (hovered || dragging || api.paused()) {
            hideTimer = setTimeout(maybeHide, kHideMs);
            return;
        }
        hideBar();
    }

    function update() {
        const shownTime = dragging === seekBar ? dragTime : store.shownTime();
        const fraction = fractionAtTime(shownTime, store.length);
        seekDone.style.width = `${fraction * 100}%`;
        seekKnob.style.left = `${fraction * 100}%`;
        seekBar.setAttribute('aria-valuenow', String(Math.floor(shownTime)));
        timeBox.textContent = timeText(shownTime, store.length);
        const paused = api.paused() || api.ended();
        playButton.classList.toggle('paused', paused);
        playButton.setAttribute('aria-label', paused ? 'Play' : 'Pause');
        const volume = Math.round(api.volume() * 100);
        volumeLevel.style.width = `${volume}%`;
        volumeBar.setAttribute('aria-valuenow', String(volume));
        muteButton.classList.toggle('muted', api.muted() || volume === 0);
        muteButton.setAttribute('aria-label', api.muted() ? 'Unmute' : 'Mute');
        fullscreenButton.classList.toggle('active', isFullscreen());
    }

    // The seek bar's marks: a tick at each titled part's begin, named in data-title.
    function drawTicks() {
        ticks.textContent = '';
        for (const mark of partMarks(store.parts, store.length)) {
            const tick = doc.createElement('div');
            tick.className = 'tick';
            tick.style.left = `${mark.left}%`;
            tick.dataset.title = mark.title;
            tick.dataset.call = String(mark.firstCall);
            tick.dataset.begin = String(mark.begin);
            ticks.append(tick);
        }
    }

    // The fraction of a slider's width at a pointer's x.
    function fractionAt(slider, event) {
        const box = slider.getBoundingClientRect();
        return fractionAtX(event.clientX, box.left, box.width);
    }

    function showTip(time, event) {
        tip.textContent = tipText(store.parts, time);
        tip.hidden = false;
        const box = seekBar.getBoundingClientRect();
        tip.style.left = `${tipCentre(event.clientX - box.left, box.width, tip.offsetWidth)}px`;
    }

    function seekTo(time) {
        if (!api.canSeek()) return;
        time = seekTarget(time, store.length);
        store.seekSent(time);
        api.send(api.Command.seekTime, time);
        update();
    }

    function seekToPart(index) {
        const part = store.parts[index];
        if (!part || !api.canSeek()) return;
        store.seekSent(part.begin);
        api.send(api.Command.seekPart, part.firstCall);
    }

    // A slider driven by one pointer (mouse or finger): `onMove` while held, `onRelease` when let go.
    function slider(element, onMove, onRelease) {
        element.addEventListener('pointerdown', (event) => {
            if (event.button !== 0) return;
            event.preventDefault();
            element.setPointerCapture(event.pointerId);
            dragging = element;
            onMove(fractionAt(element, event), event);
        });
        element.addEventListener('pointermove', (event) => {
            if (dragging === element) onMove(fractionAt(element, event), event);
        });
        const end = (event, release) => {
            if (dragging !== element) return;
            dragging = null;
            if (release) onRelease(fractionAt(element, event), event);
            showBar();
            update();
        };
        element.addEventListener('pointerup', (event) => end(event, true));
        element.addEventListener('pointercancel', (event) => end(event, false));
    }

    // A button: acts on a pointer's click or a tap; never focused.
    function button(element, action) {
        element.addEventListener('pointerdown', (event) => event.preventDefault());
        element.addEventListener('click', (event) => {
            event.preventDefault();
            action();
            showBar();
            update();
        });
    }

    function togglePlay() {
        api.unlock();
        if (api.ended()) api.playAgain();
        else api.send(api.Command.togglePause);
    }

    // The outer page's 'pause' and 'play' say what they want: the program does it, whatever it
    // had been asked before.
    function setPaused(wanted) {
        if (api.ended()) {
            if (!wanted) api.playAgain();
            return;
        }
        api.send(wanted ? api.Command.pause : api.Command.play);
    }

    // ---- Fullscreen: the Fullscreen API, or the page filling the viewport where there is none
    // (iPhone Safari; an <iframe> not allowed fullscreen) ----
    const root = doc.documentElement;
    const fullscreenApi = !!(root.requestFullscreen || root.webkitRequestFullscreen) &&
        !!(doc.fullscreenEnabled || doc.webkitFullscreenEnabled);

    function isFullscreen() {
        return fullscreenApi ? !!(doc.fullscreenElement || doc.webkitFullscreenElement)
                             : root.classList.contains('fill');
    }

    // Returns whether full screen was asked for (the browser makes the change in its own time).
    function toggleFullscreen() {
        const wanted = !isFullscreen();
        if (!fullscreenApi) {
            root.classList.toggle('fill');
            api.layout();
        } else if (isFullscreen()) {
            (doc.exitFullscreen || doc.webkitExitFullscreen).call(doc);
        } else {
            const asked = (root.requestFullscreen || root.webkitRequestFullscreen).call(root);
            if (asked && asked.catch) asked.catch(() => {});
        }
        update();
        return wanted;
    }

    // ---- The pointer, the keys and the outer page ----
    slider(seekBar, (fraction, event) => {
        dragTime = fraction * store.length;
        showTip(dragTime, event);
        update();
    }, (fraction) => {
        if (store.length) seekTo(fraction * store.length);
        tip.hidden = true;
    });
    seekBar.addEventListener('pointermove', (event) => {
        if (!dragging && event.pointerType === 'mouse' && store.length)
            showTip(fractionAt(seekBar, event) * store.length, event);
    });
    seekBar.addEventListener('pointerleave', () => {
        if (!dragging) tip.hidden = true;
    });
    slider(volumeBar, (fraction) => {
        api.setVolume(fraction);
        if (fraction > 0 && api.muted()) api.setMuted(false);
        update();
    }, () => {});
    button(playButton, togglePlay);
    button(muteButton, () => api.setMuted(!api.muted()));
    button(fullscreenButton, toggleFullscreen);
    bar.addEventListener('pointerenter', (event) => {
        if (event.pointerType === 'mouse') hovered = true;
    });
    bar.addEventListener('pointerleave', () => { hovered = false; });
    doc.addEventListener('fullscreenchange', () => {
        api.layout();
        update();
    });

    // The mouse's movement shows the bar; a tap on the picture shows or hides it.
    win.addEventListener('pointermove', (event) => {
        if (event.pointerType === 'mouse') showBar();
    });
    win.addEventListener('pointerdown', () => win.focus());
    for (const surface of [$('screen'), $('panel')]) {
        surface.addEventListener('pointerup', (event) => {
            if (event.pointerType === 'mouse' || !shown) showBar();
            else hideBar();
        });
    }

    // The page never scrolls, nor lets its keys scroll an outer page.
    win.addEventListener('keydown', (event) => {
        if (kScrollKeys.has(event.key)) event.preventDefault();
        // A key is the show's: no element of the page keeps the focus from it.
        if (doc.activeElement && doc.activeElement !== doc.body &&
            bar.contains(doc.activeElement))
            doc.activeElement.blur();
    }, true);

    // The outer page's commands (from the window that holds this page's frame only).
    win.addEventListener('message', (event) => {
        if (!embedded || event.source !== win.parent) return;
        const m = readMessage(event.data, store.parts);
        if (m && m.command === 'play') setPaused(false);
        else if (m && m.command === 'pause') setPaused(true);
        else if (m && m.command === 'seekTime') seekTo(m.time);
        else if (m && m.command === 'seekPart') seekToPart(m.index);
        else if (m && m.command === 'volume') api.setVolume(m.volume);
        update();
    });
    update();

    // ---- What the page tells ----
    let lastTimeSent = -Infinity;
    function status(seconds, state, pausedBy) {
        loading.done();
        const {wasPaused, part, pauses} = store.status(seconds, state, pausedBy);
        if (part >= 0) post(events.part(store.parts[part].title, part, seconds));
        if (pauses) post(pauses.user || pauses.auto ? events.paused(pauses.user, pauses.auto)
                                                    : events.playing());
        if (state === State.live && now() - lastTimeSent >= kTimeEventMs) {
            lastTimeSent = now();
            post(events.time(seconds));
        }
        if (store.paused && !wasPaused) showBar();
        // The hiding time counts from the resume.
        if (wasPaused && !store.paused && shown) showBar();
        update();
    }

    // A seek or a step landed on frame `frame`, shown at `time` (s).
    function landed(frame, time) {
        store.landed(time);
        post(events.landed(frame, time));
        update();
    }

    function setParts(list, length) {
        loading.done();
        store.setParts(list, length);
        drawTicks();
        update();
        if (!readySent) {
            readySent = true;
            post(events.ready(store.length, store.parts));
        }
    }

    function wantsKey(w) {
        loading.done();
        wanting = w;
        if (w) {
            hideBar();
            fillAnswers(answers, setupChoices(api.panelLines()), button,
                        (key) => api.typeKey(key.charCodeAt(0)));
        } else {
            answers.hidden = true;
        }
    }

    // The program could not run as asked (its message is on the panel): the loading bar goes, and
    // the outer page hears of it.
    function failed(message) {
        loading.done();
        post(events.error(message));
    }

    function ended() {
        loading.done();
        store.ended();
        post(events.ended());
        showBar();
        update();
    }

    function layout(rect) {
        for (const element of [bar, answers]) {
            element.style.left = `${rect.x}px`;
            element.style.width = `${rect.w}px`;
            element.style.bottom = `${Math.max(0, win.innerHeight - rect.y - rect.h)}px`;
        }
    }

    return {
        layout, status, landed, setParts, wantsKey, ended, failed, toggleFullscreen, update,
        barTop,
    };
}
