// The page's controls: the bar over the bottom of the picture (play/pause, the seek bar with the
// titled parts marked, the time, volume, mute and fullscreen), the set-up's answer buttons, the
// loading bar for the program's files, and the messages to and from an outer page when the page
// is embedded in an <iframe>.
//
// page.js calls the functions returned here (attach, layout, status, parts, wantsKey, ended,
// failed, files, toggleFullscreen) and hands over `api`, its side: commands to the running program, the
// sound's volume, the text panel's lines.
//
// Nothing in the bar takes keyboard focus (its buttons and sliders are plain elements driven by
// pointer events), so every key goes to the show's key handler in page.js.
'use strict';

const bmControls = (() => {
    const kHideMs = 3000;  // the bar hides after this long without movement
    const kScrollKeys = new Set([' ', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp',
                                 'PageDown', 'Home', 'End']);
    const $ = (id) => document.getElementById(id);

    let api = null;
    let parts = [];        // {title, firstCall, begin, end}, seconds
    let length = 0;        // the show's length, seconds
    let seconds = 0;       // where the show is (the last status)
    let state = -1;        // the last status's state: 0 seeking, 1 live, 2 paused; -1 none yet
    let seekingTo = null;  // {time, sentAt}: a seek sent from here and not landed yet
    let wanting = false;   // the show waits for a set-up key
    let readySent = false;
    let lastPart = -1;     // the titled part last reported to the outer page

    const embedded = window.parent !== window;
    function post(message) {
        if (embedded) window.parent.postMessage({type: 'bmdemo', ...message}, '*');
    }

    function clock(s) {
        const whole = Math.max(0, Math.floor(s));
        return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
    }

    // The titled part at show time `s` (-1 before the first).
    function partAt(s) {
        let found = -1;
        for (let i = 0; i < parts.length; ++i) {
            if (parts[i].begin <= s + 1e-6) found = i;
        }
        return found;
    }

    // ---- The loading bar ----
    // The program's two files, fetched once with their progress shown; later instances (the show
    // played again after its end) reuse them.
    let filesPromise = null;

    async function fetchWithProgress(name, progress) {
        const response = await fetch(name, {credentials: 'same-origin'});
        if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
        progress.sized(Number(response.headers.get('Content-Length')) || 0);
        if (!response.body || !response.body.getReader) {
            const bytes = new Uint8Array(await response.arrayBuffer());
            progress.add(bytes.length);
            return bytes;
        }
        const reader = response.body.getReader();
        const chunks = [];
        let size = 0;
        for (;;) {
            const {done, value} = await reader.read();
            if (done) break;
            chunks.push(value);
            size += value.length;
            progress.add(value.length);
        }
        const bytes = new Uint8Array(size);
        let at = 0;
        for (const chunk of chunks) {
            bytes.set(chunk, at);
            at += chunk.length;
        }
        return bytes;
    }

    function files() {
        if (filesPromise) return filesPromise;
        const box = $('loading');
        const fill = $('loading-fill');
        const label = $('loading-label');
        box.hidden = false;
        // The fraction is shown once both files' sizes are known (0 when a server gives none).
        const progress = {
            total: 0,
            loaded: 0,
            unsized: 2,
            sized(bytes) {
                this.total = bytes && this.total >= 0 ? this.total + bytes : -1;
                --this.unsized;
            },
            add(n) {
                this.loaded += n;
                const known = this.unsized === 0 && this.total > 0;
                const fraction = known ? Math.min(1, this.loaded / this.total) : 0;
                fill.style.width = `${(fraction * 100).toFixed(1)}%`;
                box.setAttribute('aria-valuenow', String(Math.round(fraction * 100)));
                label.textContent =
                    `Loading ${(this.loaded / 1e6).toFixed(1)}` +
                    (known ? ` of ${(this.total / 1e6).toFixed(1)} MB` : ' MB');
            },
        };
        filesPromise = Promise.all([
            fetchWithProgress('bmdemo.wasm', progress).then((bytes) => WebAssembly.compile(bytes)),
            fetchWithProgress('bmdemo.data', progress).then((bytes) => bytes.buffer),
        ]).then(([wasm, data]) => {
            // The program starts with a quiet pass over the show (for the seek bar's marks);
            // the bar stays until the program shows something.
            label.textContent = 'Starting';
            return {wasm, data};
        }, (error) => {
            label.textContent = `The page could not load: ${error.message || error}`;
            filesPromise = null;  // a later attempt fetches again
            throw error;
        });
        return filesPromise;
    }

    // ---- The control bar ----
    const bar = $('controls');
    const seekBar = $('seek');
    const seekDone = $('seek-done');
    const seekKnob = $('seek-knob');
    const ticks = $('seek-ticks');
    const tip = $('seek-tip');
    const timeText = $('time');
    const playButton = $('play');
    const muteButton = $('mute');
    const volumeBar = $('volume');
    const volumeLevel = $('volume-level');
    const fullscreenButton = $('fullscreen');

    let shown = false;
    let hovered = false;
    let dragging = null;  // the slider being dragged
    let hideTimer = 0;

    // The bar is there once the show runs (not while the set-up asks for a key).
    const usable = () => state >= 0 && !wanting;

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
    function barTop() {
        return shown ? bar.getBoundingClientRect().top : null;
    }

    // It stays while hovered, while a slider is held and while the show is paused.
    function maybeHide() {
        if (hovered || dragging || api.paused()) {
            hideTimer = setTimeout(maybeHide, kHideMs);
            return;
        }
        hideBar();
    }

    function update() {
        const time = seekingTo ? seekingTo.time : seconds;
        const shownTime = dragging === seekBar ? seekBar.dragTime : time;
        const fraction = length ? Math.min(1, Math.max(0, shownTime / length)) : 0;
        seekDone.style.width = `${fraction * 100}%`;
        seekKnob.style.left = `${fraction * 100}%`;
        seekBar.setAttribute('aria-valuenow', String(Math.floor(shownTime)));
        timeText.textContent = `${clock(shownTime)} / ${clock(length)}`;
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
        if (!length) return;
        for (const part of parts) {
            const tick = document.createElement('div');
            tick.className = 'tick';
            tick.style.left = `${Math.min(100, part.begin / length * 100)}%`;
            tick.dataset.title = part.title;
            tick.dataset.call = String(part.firstCall);
            tick.dataset.begin = String(part.begin);
            ticks.append(tick);
        }
    }

    // The fraction of a slider's width at a pointer's x.
    function fractionAt(slider, event) {
        const box = slider.getBoundingClientRect();
        return box.width ? Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) : 0;
    }

    function showTip(time, event) {
        const index = partAt(time);
        tip.textContent = (index >= 0 ? `${parts[index].title}  ` : '') + clock(time);
        tip.hidden = false;
        const box = seekBar.getBoundingClientRect();
        const x = event.clientX - box.left;
        tip.style.left = `${Math.min(box.width - tip.offsetWidth / 2, Math.max(tip.offsetWidth / 2, x))}px`;
    }

    function seekTo(time) {
        if (!api.canSeek()) return;
        time = Math.min(Math.max(0, time), Math.max(0, length - 0.05));
        seekingTo = {time, sentAt: performance.now()};
        api.send(api.Command.seekTime, time);
        update();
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
        else api.send(api.Command.pause);
    }

    function setPaused(wanted) {
        if (api.ended()) {
            if (!wanted) api.playAgain();
            return;
        }
        if (api.paused() !== wanted) api.send(api.Command.pause);
    }

    // ---- Fullscreen: the Fullscreen API, or the page filling the viewport where there is none
    // (iPhone Safari; an <iframe> not allowed fullscreen) ----
    const root = document.documentElement;
    const fullscreenApi = !!(root.requestFullscreen || root.webkitRequestFullscreen) &&
        !!(document.fullscreenEnabled || document.webkitFullscreenEnabled);

    function isFullscreen() {
        return fullscreenApi ? !!(document.fullscreenElement || document.webkitFullscreenElement)
                             : root.classList.contains('fill');
    }

    function toggleFullscreen() {
        if (!fullscreenApi) {
            root.classList.toggle('fill');
            api.layout();
        } else if (isFullscreen()) {
            (document.exitFullscreen || document.webkitExitFullscreen).call(document);
        } else {
            const asked = (root.requestFullscreen || root.webkitRequestFullscreen).call(root);
            if (asked && asked.catch) asked.catch(() => {});
        }
        update();
    }

    // ---- The set-up's answer buttons ----
    // The keys the question on the panel's last line offers: a range ("1..6", "1-6"), or the
    // keys it names ("2 = 220h, 3=230h") when that list is complete; else the digits, those it
    // names labelled with their meaning.
    function setupChoices(lines) {
        const question = [...lines].reverse().find((line) => line.trim() !== '') || '';
        const range = question.match(/\b(\d)\s*(?:\.\.|-|to)\s*(\d)\b/);
        if (range && Number(range[1]) < Number(range[2])) {
            const keys = [];
            for (let d = Number(range[1]); d <= Number(range[2]); ++d) keys.push({key: String(d)});
            return keys;
        }
        const labels = new Map();
        for (const m of question.matchAll(/\b(\d)\s*=\s*([0-9A-Za-z]+)/g)) labels.set(m[1], m[2]);
        if (labels.size && !/\betc\b|\.\.\./i.test(question))
            return [...labels].map(([key, label]) => ({key, label}));
        return Array.from({length: 10}, (_, d) => ({key: String(d), label: labels.get(String(d))}));
    }

    const answers = $('answers');

    function showAnswers() {
        answers.textContent = '';
        for (const {key, label} of setupChoices(api.panelLines())) {
            const b = document.createElement('div');
            b.className = 'answer';
            b.setAttribute('role', 'button');
            b.dataset.key = key;
            b.textContent = key;
            if (label) {
                const small = document.createElement('small');
                small.textContent = label;
                b.append(small);
            }
            button(b, () => api.typeKey(key.charCodeAt(0)));
            answers.append(b);
        }
        answers.hidden = false;
    }

    // ---- What page.js tells ----
    function attach(pageApi) {
        api = pageApi;
        slider(seekBar, (fraction, event) => {
            seekBar.dragTime = fraction * length;
            showTip(seekBar.dragTime, event);
            update();
        }, (fraction) => {
            if (length) seekTo(fraction * length);
            tip.hidden = true;
        });
        seekBar.addEventListener('pointermove', (event) => {
            if (!dragging && event.pointerType === 'mouse' && length)
                showTip(fractionAt(seekBar, event) * length, event);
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
        document.addEventListener('fullscreenchange', () => {
            api.layout();
            update();
        });

        // The mouse's movement shows the bar; a tap on the picture shows or hides it.
        window.addEventListener('pointermove', (event) => {
            if (event.pointerType === 'mouse') showBar();
        });
        window.addEventListener('pointerdown', () => window.focus());
        for (const surface of [$('screen'), $('panel')]) {
            surface.addEventListener('pointerup', (event) => {
                if (event.pointerType === 'mouse' || !shown) showBar();
                else hideBar();
            });
        }

        // The page never scrolls, nor lets its keys scroll an outer page.
        window.addEventListener('keydown', (event) => {
            if (kScrollKeys.has(event.key)) event.preventDefault();
            // A key is the show's: no element of the page keeps the focus from it.
            if (document.activeElement && document.activeElement !== document.body &&
                bar.contains(document.activeElement))
                document.activeElement.blur();
        }, true);

        // The outer page's commands (from the window that holds this page's frame only).
        window.addEventListener('message', (event) => {
            if (!embedded || event.source !== window.parent) return;
            const m = event.data;
            if (!m || typeof m !== 'object' || m.type !== 'bmdemo') return;
            if (m.command === 'play') setPaused(false);
            else if (m.command === 'pause') setPaused(true);
            else if (m.command === 'seek') seekMessage(m);
            else if (m.command === 'volume' && Number.isFinite(m.volume))
                api.setVolume(Math.min(100, Math.max(0, m.volume)) / 100);
            update();
        });
        update();
    }

    // A seek asked by the outer page: to a titled part (its title, any case, or its index) or to
    // a time in seconds.
    function seekMessage(m) {
        if (m.part !== undefined && m.part !== null) {
            const index = typeof m.part === 'number' ? m.part :
                parts.findIndex((p) => p.title.toLowerCase() === String(m.part).toLowerCase());
            const part = parts[index];
            if (!Number.isInteger(index) || !part || !api.canSeek()) return;
            seekingTo = {time: part.begin, sentAt: performance.now()};
            api.send(api.Command.seekPart, part.firstCall);
        } else if (Number.isFinite(m.time)) {
            seekTo(m.time);
        }
    }

    function started() {
        $('loading').hidden = true;
    }

    function status(s, st) {
        started();
        const wasPaused = state === 2;
        if (seekingTo) {
            // The seek has landed once a status from its place comes (or after a while).
            const landed = st !== 0 && Math.abs(s - seekingTo.time) < 1;
            if (landed || performance.now() - seekingTo.sentAt > 10000) seekingTo = null;
        }
        // A replay's statuses (state 0) tell how far it got, not what is on screen.
        if (st !== 0) seconds = s;
        state = st;
        if (st !== 0) {
            const index = partAt(s);
            if (index >= 0 && index !== lastPart) {
                lastPart = index;
                post({event: 'part', title: parts[index].title, index, time: s});
            }
        }
        if (st === 1) post({event: 'time', time: s});
        if (st === 2 && !wasPaused) showBar();
        if (wasPaused && st === 1 && shown) showBar();  // the hiding time counts from the resume
        update();
    }

    function setParts(list, seconds) {
        started();
        parts = list.slice();
        length = seconds;
        lastPart = -1;
        drawTicks();
        update();
        if (!readySent) {
            readySent = true;
            post({event: 'ready', length, parts: parts.map((p) => ({title: p.title, begin: p.begin, end: p.end}))});
        }
    }

    function wantsKey(w) {
        started();
        wanting = w;
        if (w) {
            hideBar();
            showAnswers();
        } else {
            answers.hidden = true;
        }
    }

    // The program could not run as asked (its message is on the panel): the loading bar goes, and
    // the outer page hears of it.
    function failed(message) {
        started();
        post({event: 'error', message});
    }

    function ended() {
        started();
        state = Math.max(state, 0);
        post({event: 'ended'});
        showBar();
        update();
    }

    let pictureRect = null;
    function layout(rect) {
        pictureRect = rect;
        for (const element of [bar, answers]) {
            element.style.left = `${rect.x}px`;
            element.style.width = `${rect.w}px`;
            element.style.bottom = `${Math.max(0, window.innerHeight - rect.y - rect.h)}px`;
        }
    }

    return {
        attach, layout, status, parts: setParts, wantsKey, ended, failed, files, toggleFullscreen,
        update,
        barTop,
        setupChoices, get pictureRect() { return pictureRect; },
    };
})();
