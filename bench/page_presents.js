// The page's presents in headless chromium: the page plays with ?presents (every frame drawn
// logged in window.bmPresents, see src/host/web/frames.js) and, over a window of playing, this
// counts what reached the canvas on its animation frames: the animation frames' interval (the
// refresh), the frames presented, the refreshes that kept the frame before (repeats), the show's
// frames never presented (drops) and how far apart the drops are, the frames' steps from one
// present to the next, the gaps between presents in refreshes, and how long after it was handed
// each frame was drawn. The program's own figures (the `i` block: its refresh, cadence, repeats,
// drops and the picture's offset from the sound) are read at the end.
//
//   node bench/page_presents.js [--site DIR] [--seconds 30] [--start 30] [--machine 486]
//                               [--chromium PATH]
//
// DIR is the built page (scripts/web.sh build puts it in build-web/site); puppeteer-core comes
// from tests/web/node_modules (cd tests/web && npm ci). Headless chromium's animation frames come
// at the rate it chooses (60 Hz here); the figures say what it was.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const puppeteer = require(path.join(root, 'tests/web/node_modules/puppeteer-core'));
const {serve} = require(path.join(root, 'tests/web/static_server.js'));
const {parseBenchArgs} = require('./page_bench_args.js');

function parseArgs(argv) {
    return parseBenchArgs(argv, 'page_presents', {
        site: path.join(root, 'build-web/site'), seconds: 30, start: '30', machine: '486',
        chromium: '/usr/bin/chromium',
    }, '[--site DIR] [--seconds N] [--start WHEN] [--machine PROFILE] [--chromium PATH]');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
}

function histogram(values) {
    const counts = {};
    for (const v of values) counts[v] = (counts[v] || 0) + 1;
    return counts;
}

function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// The figures of the presents `log` (in order).
function figures(log) {
    const gaps = log.slice(1).map((p, i) => p.refresh - log[i].refresh);
    const period = median(gaps);
    const refreshes = gaps.map((g) => Math.max(1, Math.round(g / period)));
    const steps = log.slice(1).map((p, i) => p.frame - log[i].frame);
    // The presents after which frames were left out, and how many frames lie between drops.
    const dropsAt = [];
    steps.forEach((step, i) => {
        for (let k = 1; k < step; ++k) dropsAt.push(log[i].frame + k);
    });
    const betweenDrops = dropsAt.slice(1).map((n, i) => n - dropsAt[i]);
    const wall = (log.at(-1).refresh - log[0].refresh) / 1000;
    const late = log.map((p) => p.drawn - p.handed);
    return {
        seconds: Number(wall.toFixed(2)),
        refreshMs: Number(period.toFixed(3)),
        refreshHz: Number((1000 / period).toFixed(2)),
        presents: log.length,
        changed: log.filter((p) => p.changed).length,
        showFrames: log.at(-1).frame - log[0].frame + 1,
        repeats: refreshes.reduce((sum, r) => sum + r - 1, 0),
        drops: dropsAt.length,
        dropsPerSecond: Number((dropsAt.length / wall).toFixed(2)),
        framesBetweenDrops: histogram(betweenDrops),
        frameSteps: histogram(steps),
        gapsInRefreshes: histogram(refreshes),
        backwards: steps.filter((s) => s < 0).length,
        handedToDrawnMs: {
            median: Number(median(late).toFixed(2)), p99: Number(percentile(late, 0.99).toFixed(2)),
            max: Number(Math.max(...late).toFixed(2)),
        },
    };
}

async function main() {
    const options = parseArgs(process.argv);
    const server = await serve(options.site);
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
    try {
        const page = (await browser.pages())[0] || await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        const start = options.start ? `&start=${encodeURIComponent(options.start)}` : '';
        await page.goto(`http://127.0.0.1:${server.address().port}/?setup=25&presents` +
                        `&machine=${encodeURIComponent(options.machine)}${start}`);
        await page.waitForFunction(
            'window.bmStatus && window.bmStatus.state === 1 && window.bmPresents.length > 60',
            {timeout: 120000, polling: 200});
        await sleep(1000);
        // The window: from the next present on, for the seconds asked.
        const from = await page.evaluate(() => window.bmPresents.length);
        await sleep(options.seconds * 1000);
        const log = await page.evaluate((n) => window.bmPresents.slice(n), from);
        await page.keyboard.press('i');
        await sleep(1000);  // the block's figures are taken anew twice a second
        const info = await page.evaluate(() => document.getElementById('osd-text').textContent);
        const status = await page.evaluate(() => window.bmStatus);
        console.log(JSON.stringify(figures(log), null, 1));
        console.log(`the program's figures: ${info}`);
        console.log(`show at ${status.seconds.toFixed(1)} s (${status.part}), state ${status.state}` +
                    (errors.length ? `; page errors: ${errors.join('; ')}` : ''));
        const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
        console.log(`machine: ${os.cpus().length} processors, load average ${load}; ` +
                    `chromium ${(await browser.version()).replace(/^HeadlessChrome\//, '')}`);
    } finally {
        await browser.close();
        fs.rmSync(profile, {recursive: true, force: true});
        server.close();
    }
}

main().catch((error) => {
    console.error(`page_presents: ${error.stack || error}`);
    process.exit(1);
});
