// The page around the show: the 4:3 canvas, the 80 x 25 text panel, the sound, the keys, and
// the test mode. The program (bmdemo.js, a factory) calls back into `host` below. The controls
// over the picture, the set-up's answer buttons, the loading bar and the messages to and from an
// outer page are controls.js's (`ui`), which drives the program through the `api` below.
//
// URL parameters: setup=KEYS answers the set-up, machine=PROFILE, start=WHEN (as the program's
// --start: seconds, minutes:seconds or a part's name), test (unpaced, no sound device, the set-up
// answered; the result is left in window.bmResult when the show ends).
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
'use strict';

const bmPage = (() => {
    const params = new URLSearchParams(location.search);
    const testMode = params.has('test');
    const machine = params.get('machine') || '486';
    let setupKeys = params.get('setup') || (testMode ? '25' : '');
    const firstStart = params.get('start') || '';

    const kWidth = 320;
    const kHeight = 200;
    const kAudioRate = 48000;

    // ---- Text mode: an 80 x 25 panel ----
    const kCols = 80;
    const kRows = 25;
    const panel = document.getElementById('panel');
    const text = {
        lines: [],
        row: 0,
        col: 0,
        clear() {
            this.lines = Array.from({length: kRows}, () => ' '.repeat(kCols));
            this.row = 0;
            this.col = 0;
            this.render();
        },
        put(ch) {
            const line = this.lines[this.row];
            this.lines[this.row] = line.slice(0, this.col) + ch + line.slice(this.col + 1);
            if (++this.col === kCols) this.newLine();
        },
        newLine() {
            this.col = 0;
            if (++this.row === kRows) {
                this.lines.shift();
                this.lines.push(' '.repeat(kCols));
                this.row = kRows - 1;
            }
        },
        write(s) {
            for (const ch of s) {
                if (ch === '\n') this.newLine();
                else if (ch === '\r') this.col = 0;
                else if (ch === '\b') this.col = Math.max(0, this.col - 1);
                else if (ch === '\t') this.col = Math.min(kCols - 1, (this.col + 8) & ~7);
                else if (ch === '\x07') continue;  // the bell
                else if (ch >= ' ') this.put(ch);
            }
            this.render();
        },
        render() {
            panel.textContent = '';
            const before = this.lines.slice(0, this.row).join('\n') + (this.row ? '\n' : '');
            const line = this.lines[this.row];
            panel.append(before + line.slice(0, this.col));
            const cursor = document.createElement('span');
            cursor.className = 'cursor';
            cursor.textContent = '_';
            panel.append(cursor);
            panel.append(line.slice(this.col + 1) + '\n' + this.lines.slice(this.row + 1).join('\n'));
        },
    };

    // ---- Mode 13h: the canvas, with the window's scaling ----
    // The frame is scaled up by a whole factor with nearest-neighbour sampling, then that image
    // is drawn into the 4:3 rectangle with linear filtering: crisp and even at any size.
    const screen = document.getElementById('screen');
    const screenCtx = screen.getContext('2d');
    const frameCanvas = document.createElement('canvas');
    frameCanvas.width = kWidth;
    frameCanvas.height = kHeight;
    const frameCtx = frameCanvas.getContext('2d');
    const frameImage = frameCtx.createImageData(kWidth, kHeight);
    const upCanvas = document.createElement('canvas');
    const upCtx = upCanvas.getContext('2d');
    let rect = {x: 0, y: 0, w: kWidth, h: kHeight * 1.2};
    let ui = null;  // controls.js
    let graphics = false;

    function layout() {
        const ratio = window.devicePixelRatio || 1;
        const w = Math.max(1, Math.round(window.innerWidth * ratio));
        const h = Math.max(1, Math.round(window.innerHeight * ratio));
        screen.width = w;
        screen.height = h;
        osdScreen.width = w;
        osdScreen.height = h;
        const rw = Math.min(w, Math.floor(h * 4 / 3));
        const rh = Math.min(h, Math.floor(rw * 3 / 4));
        rect = {x: Math.floor((w - rw) / 2), y: Math.floor((h - rh) / 2), w: rw, h: rh};
        const factor = Math.max(1, Math.ceil(Math.max(rw / kWidth, rh / kHeight)));
        upCanvas.width = kWidth * factor;
        upCanvas.height = kHeight * factor;
        // The text panel fills the same 4:3 rectangle, 80 columns by 25 rows.
        const cssW = rw / ratio;
        const cssH = rh / ratio;
        const size = cssH / kRows;
        panel.style.fontSize = size + 'px';
        panel.style.left = rect.x / ratio + 'px';
        panel.style.top = rect.y / ratio + 'px';
        const probe = screenCtx.font;
        screenCtx.font = `${size}px ${getComputedStyle(panel).fontFamily}`;
        const charW = screenCtx.measureText('M'.repeat(10)).width / 10 || size * 0.6;
        screenCtx.font = probe;
        panel.style.transform = `scaleX(${cssW / kCols / charW})`;
        panel.style.width = charW * kCols + 'px';
        panel.style.height = cssH + 'px';
        // The bars around the picture stay black: they are filled once, here, not every frame.
        screenCtx.fillStyle = '#000';
        screenCtx.fillRect(0, 0, screen.width, screen.height);
        ui.layout({x: rect.x / ratio, y: rect.y / ratio, w: cssW, h: cssH});
        draw();
        drawOsd();
    }

    // The linear filter of the second step is plain bilinear, as the window's texture filter is:
    // the whole-factor image is at most one factor larger than the rectangle, and the browser's
    // 'high' quality (mipmaps and a cubic filter) costs several times as much per frame.
    function draw() {
        if (!graphics) return;
        frameCtx.putImageData(frameImage, 0, 0);
        upCtx.imageSmoothingEnabled = false;
        upCtx.drawImage(frameCanvas, 0, 0, upCanvas.width, upCanvas.height);
        screenCtx.imageSmoothingEnabled = true;
        screenCtx.imageSmoothingQuality = 'low';
        screenCtx.drawImage(upCanvas, rect.x, rect.y, rect.w, rect.h);
    }

    function showGraphics(on) {
        graphics = on;
        screen.style.display = on ? 'block' : 'none';
        osdScreen.style.display = on ? 'block' : 'none';
        panel.style.display = on ? 'none' : 'block';
        if (!on) {
            text.clear();
            showOsd(null, 0, 0, '');
        }
    }

    // ---- The on-screen display: the program's RGBA image over the picture's rectangle ----
    const osdScreen = document.getElementById('osd');
    const osdScreenCtx = osdScreen.getContext('2d');
    const osdText = document.getElementById('osd-text');
    const osdCanvas = document.createElement('canvas');
    const osdCtx = osdCanvas.getContext('2d');
    let osdShown = false;

    let osdPositionTop = 0;  // where the display's time, part and bar begin, in its own rows
    function drawOsd() {
        osdScreenCtx.clearRect(0, 0, osdScreen.width, osdScreen.height);
        // An empty overlay is taken out of the page, so that the browser does not blend a
        // transparent layer over every frame.
        osdScreen.style.visibility = osdShown ? 'visible' : 'hidden';
        if (!osdShown) return;
        osdScreenCtx.imageSmoothingEnabled = true;
        // While the control bar shows (with the time and the parts of its own), the display
        // keeps above it: what would lie under the bar is left out.
        const top = ui ? ui.barTop() : null;
        const ratio = window.devicePixelRatio || 1;
        const positionTop = osdPositionTop * rect.h / osdCanvas.height;
        const visible = top === null ? rect.h :
            Math.max(0, Math.min(positionTop, top * ratio - rect.y));
        if (visible <= 0) return;
        const sourceRows = osdCanvas.height * visible / rect.h;
        osdScreenCtx.drawImage(osdCanvas, 0, 0, osdCanvas.width, sourceRows, rect.x, rect.y, rect.w,
                               visible);
    }

    function showOsd(rgba, width, height, textNow, positionTop) {
        osdShown = !!rgba;
        osdPositionTop = positionTop;
        if (rgba) {
            if (osdCanvas.width !== width || osdCanvas.height !== height) {
                osdCanvas.width = width;
                osdCanvas.height = height;
            }
            const image = osdCtx.createImageData(width, height);
            image.data.set(rgba);
            osdCtx.putImageData(image, 0, 0);
        }
        if (osdText.textContent !== textNow) osdText.textContent = textNow;
        drawOsd();
    }

    // ---- Sound: an AudioWorklet fed from a ring buffer ----
    const audio = {
        ctx: null,
        node: null,
        gain: null,
        ready: false,
        pushed: 0,         // frames handed to the worklet (or dropped while locked)
        played: 0,         // frames the worklet has played, at its last report
        reportedAt: 0,     // the audio clock at that report, seconds
        generation: 0,
        held: false,       // paused: the worklet plays silence and keeps its ring
        gainValue: 1,      // the program's volume (0..1, 0 when muted)
        level: 100,        // the program's volume, percent, as it last said
        programMuted: false,
        suspended: false,  // paused, the context was suspended by the pause
        resuming: false,   // resumed, the context is not running again yet
        queuedSum: 0,      // for the latency figure
        reports: 0,
        async open() {
            if (testMode || typeof AudioWorkletNode === 'undefined') return;
            try {
                this.ctx = new AudioContext({sampleRate: kAudioRate, latencyHint: 'interactive'});
                await this.ctx.audioWorklet.addModule('worklet.js');
                this.node = new AudioWorkletNode(this.ctx, 'bm-ring',
                                                 {numberOfInputs: 0, outputChannelCount: [2]});
                this.gain = this.ctx.createGain();
                this.gain.gain.value = this.gainValue;
                this.node.connect(this.gain).connect(this.ctx.destination);
                this.node.port.onmessage = (event) => {
                    const m = event.data;
                    if (m.generation !== this.generation) return;
                    this.played = m.played;
                    this.reportedAt = this.ctx.currentTime;
                    this.queuedSum += m.queued;
                    this.underruns = m.underruns;
                    ++this.reports;
                };
                this.ready = true;
            } catch (error) {
                console.error('bmdemo: no sound:', error);
                this.ctx = null;
            }
            this.updateHint();
        },
        running() { return this.ready && this.ctx.state === 'running'; },
        unlock() {
            if (this.ctx && this.ctx.state === 'suspended' && !paused) this.ctx.resume();
            setTimeout(() => this.updateHint(), 100);
        },
        updateHint() {
            document.getElementById('hint').style.display =
                this.ready && this.ctx.state !== 'running' && !paused && !this.resuming ? 'block'
                                                                                       : 'none';
        },
        push(samples) {
            const frames = samples.length >> 1;
            if (this.running() || this.resuming) {
                const copy = new Float32Array(samples);
                this.node.port.postMessage({samples: copy}, [copy.buffer]);
            } else {
                // Locked or paused: nothing is heard, the wall clock paces. The worklet counts
                // the frames as played so that its count stays the page's.
                this.played += frames;
                if (this.node) this.node.port.postMessage({skip: frames});
            }
            this.pushed += frames;
        },
        playedNow() {
            if (!this.running()) return this.pushed;
            if (this.held) return this.played;
            // Between two reports (about 10 ms apart) the audio clock fills in, but never by
            // more than two reports' worth: an old report says nothing about the ring now.
            const since =
                Math.min(0.025, Math.max(0, this.ctx.currentTime - this.reportedAt)) * kAudioRate;
            return Math.min(this.pushed, this.played + since);
        },
        reset() {
            ++this.generation;
            this.held = false;
            this.played = this.pushed;
            this.reportedAt = this.ctx ? this.ctx.currentTime : 0;
            if (this.node)
                this.node.port.postMessage(
                    {reset: true, played: this.pushed, generation: this.generation});
        },
        // Pause holds the worklet (it keeps its ring for the resume) and suspends the context,
        // so that nothing runs on the audio thread while paused. On resume the sound goes to the
        // ring at once, while the context starts again: the page's clock goes by the wall until
        // the context runs, then by the sound, whose count of frames played goes on from where
        // it stopped. A context the browser has not let start yet is left as it is.
        hold(on) {
            this.held = on;
            if (this.node) this.node.port.postMessage({hold: on});
            if (!this.ctx) return;
            if (on && this.ctx.state === 'running') {
                this.suspended = true;
                this.ctx.suspend();
            } else if (!on && this.suspended) {
                this.suspended = false;
                this.resuming = true;
                this.ctx.resume().finally(() => {
                    this.resuming = false;
                    this.updateHint();
                });
            }
        },
        setGain(gain) {
            this.gainValue = gain;
            if (this.gain) this.gain.gain.value = gain;
        },
        // From a sample handed over to it being heard, ms.
        latencyMs() {
            if (!this.ctx) return 0;
            const ringMs = Math.max(0, this.pushed - this.playedNow()) / kAudioRate * 1000;
            return ringMs + ((this.ctx.baseLatency || 0) + (this.ctx.outputLatency || 0)) * 1000;
        },
        latency() {
            if (!this.ctx) return null;
            return {
                ringMs: this.reports ? this.queuedSum / this.reports / kAudioRate * 1000 : null,
                baseLatencyMs: (this.ctx.baseLatency || 0) * 1000,
                outputLatencyMs: (this.ctx.outputLatency || 0) * 1000,
                underruns: this.underruns,
                state: this.ctx.state,
                gain: this.gain ? this.gain.gain.value : null,
            };
        },
    };

    // ---- The running program ----
    let instance = null;    // the host of the instance that runs now
    let paused = false;
    let typedKeys = '';     // the set-up's keys as typed, for a new instance after the end
    let showClock = '0:00';  // the show time as the title writes it (m:ss, from the program)
    let stopped = false;    // quit in the middle: the panel says that Home or a click restarts
    let lastError = '';     // the program's last message

    // The commands the program's transport takes (web_main.cpp numbers them the same way).
    const Command = {
        pause: 1, step: 2, quit: 3, seekBy: 4, seekTime: 5, seekPart: 6, previousPart: 7,
        nextPart: 8, fromStart: 9, key: 10, setVolume: 11,
    };
    // The keys the program acts on (it tells them): the browser does nothing else with them.
    let boundKeys = new Set();
    const loadStart = performance.now();
    let loadMs = null;

    // The object the program calls (Module.bmHost); one per instance.
    function makeHost() {
        const host = {
            keys: [],
            commands: [],      // {kind, value, key}
            value: 0,          // the value of the command taken last
            key: '',           // and its key (Command.key)
            wanting: false,
            parts: [],         // the titled parts, {title, firstCall, begin, end} (seconds)
            ended: false,
            waiting: false,    // ended, the program waits for a seek to play from
            refused: false,    // the program could not run as asked
            runStart: 0,
            console(s) { text.write(s); },
            mode(m) { showGraphics(m === 0x13); },
            present(rgba) {
                frameImage.data.set(rgba);
                draw();
            },
            takeKey() { return host.keys.length ? host.keys.shift() : -1; },
            // The program waits here while it has nothing to do (paused, or waiting for a key
            // of the set-up): until a key or a command comes, the page is shown again, or `ms`
            // pass.
            waiter: null,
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
            wake() {
                if (host.waiter) host.waiter();
            },
            // Hidden, the program draws nothing (the sound plays on).
            hidden() { return document.visibilityState === 'hidden'; },
            wantsKey(w) {
                host.wanting = !!w;
                if (host === instance) ui.wantsKey(host.wanting);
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
            send(kind, value, key) {
                host.commands.push({kind, value, key});
                host.wake();
            },
            boundKeys(names) { boundKeys = new Set(names.split('\n').filter((k) => k)); },
            osd(rgba, width, height, textNow, positionTop) {
                // For the page's test: how often the program made the display anew.
                window.bmOsdImages = (window.bmOsdImages || 0) + 1;
                if (host === instance) showOsd(rgba, width, height, textNow, positionTop);
            },
            // The program's volume (it keeps it: 0..100 %, and mute), and the gain to play at.
            volume(gain, level, muted) {
                audio.setGain(gain);
                audio.level = level;
                audio.programMuted = !!muted;
                if (host === instance) ui.update();
            },
            fullscreen() { toggleFullscreen(); },
            screenshot(name) { screenshot(name); },
            audioLatencyMs() { return audio.latencyMs(); },
            audioAvailable() { return audio.ready; },
            audioRunning() { return audio.running(); },
            audioPush(samples) { audio.push(samples); },
            audioPushed() { return audio.pushed; },
            audioPlayed() { return audio.playedNow(); },
            audioPause(p) {
                paused = !!p;
                audio.hold(paused);
                audio.updateHint();
            },
            // A seek replays the show: what the ring holds is from before it. (For the page's
            // test, the replays are counted.)
            audioReset() {
                window.bmReplays = (window.bmReplays || 0) + 1;
                audio.reset();
            },
            // `title` is the page's title as the core writes it (the window's).
            status(part, seconds, clock, title, state) {
                if (host !== instance) return;
                showClock = clock;
                // For the page's test: where the show is (state 0 seeking, 1 live, 2 paused).
                window.bmStatus = {part, seconds, state};
                document.title = state === 0 ? `${title} (seeking)` : title;
                ui.status(seconds, state);
            },
            titledPart(title, firstCall, begin, end) {
                host.parts.push({title, firstCall, begin, end});
            },
            showLength(seconds) {
                if (host === instance) ui.parts(host.parts, seconds);
            },
            // The show is over; the program waits for a seek (again(): it plays from there).
            over() {
                host.ended = true;
                host.waiting = true;
                if (host === instance) ui.ended();
            },
            again() {
                host.ended = false;
                host.waiting = false;
            },
            // The program cannot run as asked; its message is on the panel.
            failed() {
                host.ended = true;
                host.refused = true;
                if (host !== instance) return;
                document.title = 'bmdemo';
                ui.failed(lastError);
            },
            showEnd(status, digest, audioDigest, audioFrames, frames) {
                const told = host.waiting || host.refused;  // the page knows already
                host.ended = true;
                host.waiting = false;
                if (host !== instance || told) return;
                ui.ended();
                if (graphics && !testMode) {
                    // Quit in the middle of the show: back to the text panel.
                    showGraphics(false);
                    text.write('The show was stopped. Home or a click starts it again.\n');
                    stopped = true;
                }
                if (testMode) {
                    window.bmResult = {
                        status, digest, audioDigest, audioFrames, frames, loadMs,
                        runMs: performance.now() - host.runStart,
                    };
                }
            },
        };
        // Every key, whoever pushes it, wakes the program that waits for one.
        host.keys.push = (...keys) => {
            const length = Array.prototype.push.apply(host.keys, keys);
            host.wake();
            return length;
        };
        return host;
    }

    function run(start) {
        // For the page's test: seeks happen in the running instance, so this counts only the
        // first run and each new one after the show ended.
        window.bmInstances = (window.bmInstances || 0) + 1;
        const args = ['--machine', machine];
        if (testMode) args.push('--test');
        const keys = setupKeys || typedKeys;
        if (keys) args.push('--setup', keys);
        if (start) args.push('--start', start);
        // A program waiting after the show's end is done with.
        if (instance && instance.waiting) instance.send(Command.quit);
        const host = makeHost();
        instance = host;
        stopped = false;
        paused = false;
        audio.reset();
        audio.unlock();
        text.clear();
        showGraphics(false);
        host.runStart = performance.now();
        ui.files().then(({wasm, data}) => createBmdemo({
            arguments: args,
            // The files come from controls.js, fetched once with a loading bar.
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
                text.write(line + '\n');
            },
            onRuntimeInitialized() {
                if (loadMs === null) loadMs = performance.now() - loadStart;
                host.runStart = performance.now();
            },
        })).catch((error) => {
            console.error('bmdemo:', error);
            text.write(`The page could not load: ${error.message || error}\n`);
        });
    }

    // Plays the show again from the start in a fresh instance, once it has ended.
    function playAgain() {
        if (!setupKeys && typedKeys.length < 2) return;  // the set-up was never answered
        run('');
    }

    function toggleFullscreen() { ui.toggleFullscreen(); }

    // The picture on screen as a 4:3 PNG, downloaded under the program's name for it (the
    // window's name for the same frame).
    function screenshot(name) {
        const shot = document.createElement('canvas');
        shot.width = 1280;
        shot.height = 960;
        const ctx = shot.getContext('2d');
        const up = graphics ? upCanvas : null;
        if (!up) return;
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'high';
        ctx.drawImage(up, 0, 0, shot.width, shot.height);
        const link = document.createElement('a');
        link.download = name;
        link.href = shot.toDataURL('image/png');
        link.click();
    }

    function onKey(event) {
        audio.unlock();
        const host = instance;
        if (!host) return;
        // The show is over (quit, or at its end): Home plays it again from the start; at its
        // end the other keys go to the program, which plays from where a seek key goes.
        if (host.ended) {
            if (event.key === 'Home') {
                event.preventDefault();
                playAgain();
                return;
            }
            if (!host.waiting) return;
        }
        // In text mode every key is the show's (the set-up reads them one by one).
        if ((host.wanting || (!graphics && !host.waiting)) && !event.ctrlKey && !event.altKey &&
            !event.metaKey) {
            let code = -1;
            if (event.key.length === 1) code = event.key.charCodeAt(0);
            else if (event.key === 'Enter') code = 13;
            else if (event.key === 'Escape') code = 27;
            else if (event.key === 'Backspace') code = 8;
            if (code >= 0 && code < 256) {
                event.preventDefault();
                typedKeys += String.fromCharCode(code);
                host.keys.push(code);
            }
            return;
        }
        // Every other key goes to the program, which decides.
        const name = event.key.length === 1 ? event.key.toLowerCase() : event.key;
        if (boundKeys.has(name) && !event.ctrlKey && !event.metaKey) event.preventDefault();
        const modifiers = (event.shiftKey ? 1 : 0) | (event.altKey ? 2 : 0) |
                          (event.ctrlKey || event.metaKey ? 4 : 0) | (event.repeat ? 8 : 0);
        host.send(Command.key, modifiers, event.key);
    }

    // What the controls ask of the running program.
    const api = {
        Command,
        send(kind, value) {
            if (instance && (!instance.ended || instance.waiting)) instance.send(kind, value);
        },
        ended: () => !instance || instance.ended,
        // Whether a seek can be asked: while the show runs, and after its end.
        canSeek: () => !!instance && (!instance.ended || instance.waiting),
        // Paused as the program will be once it has taken the pause commands queued.
        paused() {
            if (!instance) return false;
            const toggles = instance.commands.filter((c) => c.kind === Command.pause).length;
            return paused !== (toggles % 2 === 1);
        },
        playAgain,
        typeKey(code) {
            audio.unlock();
            if (!instance || instance.ended || !instance.wanting) return;
            typedKeys += String.fromCharCode(code);
            instance.keys.push(code);
        },
        panelLines: () => text.lines.slice(0, text.row + 1),
        // The volume is the program's: the controls ask it, and it answers through volume().
        volume: () => audio.level / 100,
        setVolume(v) {
            const percent = Math.round(Math.min(1, Math.max(0, v)) * 100);
            if (instance && (!instance.ended || instance.waiting))
                instance.send(Command.setVolume, percent);
            audio.level = percent;
            audio.programMuted = false;
        },
        muted: () => audio.programMuted,
        setMuted(m) {
            if (!!m === audio.programMuted) return;
            if (instance && (!instance.ended || instance.waiting)) instance.send(Command.key, 0, 'm');
            audio.programMuted = !!m;
        },
        layout,
        unlock: () => audio.unlock(),
        barChanged: () => drawOsd(),
    };

    async function start(controls) {
        ui = controls;
        ui.attach(api);
        text.clear();
        showGraphics(false);
        layout();
        window.addEventListener('resize', layout);
        window.addEventListener('keydown', onKey);
        // Hidden (another tab, the window minimised), the show pauses, so that nobody misses its
        // pictures and the page costs next to nothing; shown again, it plays on from there (when
        // it was the hiding that paused it) and the program draws the picture it skipped.
        // The visibility can flicker while a window is minimised: what counts is whether the show
        // will be paused once the program has taken the pause commands queued.
        let pausedByHiding = false;
        document.addEventListener('visibilitychange', () => {
            if (!instance) return;
            const pausedSoon = api.paused();
            if (document.visibilityState === 'hidden') {
                if (graphics && !pausedSoon && !instance.ended) {
                    instance.send(Command.pause);
                    pausedByHiding = true;
                }
            } else if (pausedByHiding) {
                pausedByHiding = false;
                if (pausedSoon && !instance.ended) instance.send(Command.pause);
            }
            instance.wake();
        });
        window.addEventListener('pointerdown', () => {
            audio.unlock();
            if (stopped) playAgain();
        });
        // A double click goes to full screen; two taps of a finger do not (a tap shows or hides
        // the control bar, and two of them are no wish for full screen).
        let lastPointer = 'mouse';
        screen.addEventListener('pointerdown', (event) => { lastPointer = event.pointerType; });
        screen.addEventListener('dblclick', () => {
            if (lastPointer === 'mouse') toggleFullscreen();
        });
        await audio.open();
        window.bmAudioLatency = () => audio.latency();
        run(firstStart);
    }

    return {start};
})();
