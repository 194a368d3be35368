// The processor time of the show's page against a minimal page (bench/minimal_page/: a 320 x 200
// picture changed and drawn 70 times a second into the same rectangle, stereo sound through an
// AudioWorklet). Each page runs in a headless chromium of its own, both at the same time; the
// processor time of every process of each browser is summed from /proc over the same windows:
// playing from the start (the clock, where most frames repeat the one before), paused (Space in
// both; measured once the show's on-screen display has faded), hidden (the browser's window
// minimised: the show pauses itself), and playing in the plasma (started there, and measured once
// the freshly loaded program has played a few seconds, when the browser's background compiling of
// it has calmed down; every frame differs).
//
//   node bench/page_cpu.js [--site DIR] [--seconds 10] [--machine 486] [--chromium PATH]
//
// DIR is the built page (scripts/web.sh build puts it in build-web/site). puppeteer-core comes
// from tests/web/node_modules (cd tests/web && npm ci).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');

const root = path.resolve(__dirname, '..');
const puppeteer = require(path.join(root, 'tests/web/node_modules/puppeteer-core'));
const {serve} = require(path.join(root, 'tests/web/static_server.js'));
const {parseBenchArgs} = require('./page_bench_args.js');

function parseArgs(argv) {
    return parseBenchArgs(argv, 'page_cpu', {
        site: path.join(root, 'build-web/site'), seconds: 10, machine: '486',
        chromium: '/usr/bin/chromium',
    }, '[--site DIR] [--seconds N] [--machine PROFILE] [--chromium PATH]');
}


const kTicks = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

// The processor time (seconds) of `pid` and every process under it, now.
function treeCpuSeconds(pid) {
    const parent = new Map();
    const ticks = new Map();
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        let stat;
        try {
            stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        } catch (error) {
            continue;  // ended meanwhile
        }
        // The command name is in parentheses and may hold spaces: the fields follow the last ')'.
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        parent.set(Number(entry), Number(fields[1]));
        ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    }
    let sum = 0;
    for (const [p, t] of ticks) {
        for (let q = p; q > 1; q = parent.get(q) ?? 0) {
            if (q === pid) {
                sum += t;
                break;
            }
        }
    }
    return sum / kTicks;
}

async function launch(options) {
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--autoplay-policy=no-user-gesture-required',
                  '--window-size=1024,768'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'bmdemo-bench-'));
    const browser = await puppeteer.launch({
        executablePath: options.chromium, headless: true, args, userDataDir: profile,
        defaultViewport: null,
    });
    browser.profileDir = profile;
    return browser;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Minimises the page's window (the page becomes hidden) or brings it back.
async function setMinimized(page, minimized) {
    const session = await page.createCDPSession();
    const {windowId} = await session.send('Browser.getWindowForTarget');
    await session.send('Browser.setWindowBounds',
                       {windowId, bounds: {windowState: minimized ? 'minimized' : 'normal'}});
    await session.detach();
}

async function main() {
    const options = parseArgs(process.argv);
    const showServer = await serve(options.site);
    const minimalServer = await serve(path.join(__dirname, 'minimal_page'));
    const subjects = [
        {name: 'show page', server: showServer,
         query: `/?setup=25&machine=${encodeURIComponent(options.machine)}`},
        {name: 'minimal page', server: minimalServer, query: '/'},
    ];
    try {
        for (const s of subjects) {
            s.browser = await launch(options);
            s.pid = s.browser.process().pid;
            s.page = (await s.browser.pages())[0] || await s.browser.newPage();
            s.errors = [];
            s.page.on('pageerror', (error) => s.errors.push(String(error)));
            await s.page.goto(`http://127.0.0.1:${s.server.address().port}${s.query}`);
        }
        // The show answers its set-up and goes into its first part; the minimal page opens its
        // sound. Then both play for a few seconds before the measuring starts.
        try {
            await subjects[0].page.waitForFunction(
                'window.bmStatus && window.bmStatus.state === 1 && window.bmStatus.seconds > 2',
                {timeout: 120000, polling: 200});
        } catch (error) {
            const seen = await subjects[0].page.evaluate(
                () => `${document.title}, ${JSON.stringify(window.bmStatus)}`);
            throw new Error(`the show did not start playing (${seen}; ` +
                            `${subjects[0].errors.join('; ')})`);
        }
        await subjects[1].page.waitForFunction('window.minimalReady === true', {timeout: 60000});
        await sleep(2000);

        const measure = async (phase) => {
            const before = subjects.map((s) => treeCpuSeconds(s.pid));
            const t0 = process.hrtime.bigint();
            await sleep(options.seconds * 1000);
            const wall = Number(process.hrtime.bigint() - t0) / 1e9;
            const cores = subjects.map((s, i) => (treeCpuSeconds(s.pid) - before[i]) / wall);
            const audio = await subjects[0].page.evaluate(
                () => window.bmAudioLatency ? window.bmAudioLatency() : null);
            const state = await subjects[0].page.evaluate(
                () => ({status: window.bmStatus, visibility: document.visibilityState}));
            console.log(`${phase.padEnd(8)} show page ${cores[0].toFixed(3)} cores, minimal page ` +
                        `${cores[1].toFixed(3)} cores, ratio ` +
                        `${cores[1] > 0.005 ? (cores[0] / cores[1]).toFixed(2) : '-'}` +
                        `  (show at ${state.status.seconds.toFixed(1)} s, state ${state.status.state}, ` +
                        `${state.visibility}; audio ${audio ? audio.state : 'none'})`);
        };

        await measure('playing');
        for (const s of subjects) await s.page.keyboard.press(' ');
        await sleep(3000);  // the display's pause flash fades in 1.8 s
        await measure('paused');
        for (const s of subjects) await s.page.keyboard.press(' ');
        await sleep(2000);
        for (const s of subjects) await setMinimized(s.page, true);
        await sleep(3000);
        await measure('hidden');
        // The plasma changes every frame: every frame is drawn there.
        for (const s of subjects) await setMinimized(s.page, false);
        const show = subjects[0];
        await show.page.goto(
            `http://127.0.0.1:${show.server.address().port}${show.query}&start=plasmaPart`);
        await show.page.waitForFunction(
            `window.bmStatus && window.bmStatus.state === 1 &&
             window.bmStatus.part === 'plasmaPart' && window.bmStatus.seconds > 125.5`,
            {timeout: 120000, polling: 200});
        await measure('plasma');
        for (const s of subjects) {
            if (s.errors.length) console.log(`${s.name} errors: ${s.errors.join('; ')}`);
        }
        const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
        console.log(`machine: ${os.cpus().length} processors, load average ${load}; ` +
                    `${options.seconds} s windows, ${kTicks} ticks/s`);
    } finally {
        for (const s of subjects) {
            if (!s.browser) continue;
            await s.browser.close();
            fs.rmSync(s.browser.profileDir, {recursive: true, force: true});
        }
        showServer.close();
        minimalServer.close();
    }
}

main().catch((error) => {
    console.error(`page_cpu: ${error.stack || error}`);
    process.exit(1);
});
