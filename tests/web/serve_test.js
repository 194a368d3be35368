// ./run.sh --web PORT as a user runs it, on the page this build made: the address comes once the
// port is bound, the site's index.html is served and nothing outside the site is (../ paths,
// /etc/passwd), a path no file can have (a null byte) is answered 400 or 404, by Debian's python3;
// a second ./run.sh --web on the same port is one line and status 2, with no address printed.
//
//   node serve_test.js [--root DIR]   (environment: BM_NATIVE_DIR, BM_WEB_DIR as run_test.sh sets)
'use strict';

const {spawn} = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');

const kDeadlineMs = 300000;  // a rebuild of an up-to-date page is seconds; only a hang waits this

const root = process.argv[2] === '--root' ? process.argv[3] : path.resolve(__dirname, '../..');

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const {port} = server.address();
            server.close(() => resolve(port));
        });
    });
}

// ./run.sh --web PORT, its output collected; `ended` resolves to its exit status.
function runWeb(port) {
    const child = spawn('bash', [path.join(root, 'run.sh'), '--web', String(port)],
                        {stdio: ['ignore', 'pipe', 'pipe']});
    const run = {child, stdout: '', stderr: ''};
    child.stdout.on('data', (d) => { run.stdout += d; });
    child.stderr.on('data', (d) => { run.stderr += d; });
    run.ended = new Promise((resolve) => child.on('exit', (code, signal) =>
        resolve(code !== null ? code : 128 + require('os').constants.signals[signal])));
    return run;
}

async function until(test, what) {
    for (const deadline = Date.now() + kDeadlineMs; Date.now() < deadline;) {
        if (test()) return;
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`${what} within ${kDeadlineMs / 1000} s`);
}

// A GET with the path sent as it is (no normalisation of ../ on the way).
function get(port, rawPath) {
    return new Promise((resolve, reject) => {
        const request = http.request({host: '127.0.0.1', port, path: rawPath}, (response) => {
            let body = '';
            response.on('data', (d) => { body += d; });
            response.on('end', () => resolve({status: response.statusCode, body,
                                              type: response.headers['content-type'] || ''}));
        });
        request.on('error', reject);
        request.end();
    });
}

async function main() {
    const failures = [];
    const port = await freePort();
    const server = runWeb(port);
    let serverStatus = null;
    server.ended.then((status) => { serverStatus = status; });
    try {
        await until(() => server.stdout.includes('\n') || serverStatus !== null,
                    `./run.sh --web ${port} printed no address`);
        if (serverStatus !== null)
            throw new Error(`./run.sh --web ${port} ended (${serverStatus}): ${server.stderr}`);
        if (server.stdout !== `http://127.0.0.1:${port}/\n`)
            failures.push(`the address printed is "${server.stdout.trim()}"`);
        // The address is a promise that the port is bound already.
        let index = await get(port, '/').catch((error) => error);
        if (index instanceof Error) {
            failures.push(`the address was printed before the server answered (${index.code})`);
            for (const deadline = Date.now() + kDeadlineMs; index instanceof Error && Date.now() < deadline;) {
                await new Promise((resolve) => setTimeout(resolve, 100));
                index = await get(port, '/').catch((error) => error);
            }
            if (index instanceof Error) throw index;
        }
        // The server is Debian's python3, whatever comes first on PATH (run.sh and web.sh exec
        // it in the process started here).
        const exe = fs.realpathSync(`/proc/${server.child.pid}/exe`);
        if (exe !== fs.realpathSync('/usr/bin/python3'))
            failures.push(`the server is ${exe}, not Debian's /usr/bin/python3`);
        if (index.status !== 200 || !index.body.includes('<canvas id="screen">'))
            failures.push(`GET / gave ${index.status}, not the page's index.html`);
        // The page's scripts are ES modules, which a browser runs only when they come as
        // JavaScript: every one in the site, and the program's own script.
        const site = path.join(process.env.BM_WEB_DIR || path.join(root, 'build-web'), 'site');
        const scripts = fs.readdirSync(site).filter((name) => /\.m?js$/.test(name));
        if (!scripts.includes('page.js') || !scripts.includes('bmdemo.js'))
            failures.push(`the site holds the scripts ${JSON.stringify(scripts)}`);
        for (const name of scripts) {
            const r = await get(port, `/${name}`);
            if (r.status !== 200 || !/^(text|application)\/javascript\b/.test(r.type))
                failures.push(`GET /${name} gave ${r.status} as "${r.type}", not JavaScript`);
        }
        for (const outside of ['/../../../../etc/passwd', '/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
                               '/etc/passwd', '/..%2f..%2f..%2fetc%2fpasswd']) {
            const r = await get(port, outside);
            if (r.status !== 404 || r.body.includes('root:'))
                failures.push(`GET ${outside} gave ${r.status}${r.body.includes('root:') ? ' with /etc/passwd' : ''}`);
        }
        // Paths no file can have are the client's error, answered, never a failure of the
        // server (a traceback in its log and the connection closed).
        for (const bad of ['/%00', '/index.html%00.txt', '/%ED%A0%80']) {
            const r = await get(port, bad).catch((error) => error);
            if (r instanceof Error)
                failures.push(`GET ${bad} had no answer (${r.code || r.message})`);
            else if (r.status !== 400 && r.status !== 404)
                failures.push(`GET ${bad} gave ${r.status}, not 400 or 404`);
        }
        if (server.stderr.includes('Traceback'))
            failures.push(`the server's log holds a traceback:\n${server.stderr}`);
        // The same port again: taken.
        const second = runWeb(port);
        const status = await Promise.race([
            second.ended,
            new Promise((resolve) => setTimeout(() => resolve('hang'), kDeadlineMs)),
        ]);
        if (status === 'hang') second.child.kill('SIGKILL');
        const lines = second.stderr.split('\n').filter((line) => line !== '');
        if (status !== 2 || second.stdout !== '' || lines.length !== 1 || !lines[0].includes(String(port)))
            failures.push(`./run.sh --web on a port in use: status ${status}, standard output ` +
                          `"${second.stdout.trim()}", standard error:\n${second.stderr}`);
    } finally {
        if (serverStatus === null) server.child.kill('SIGINT');
        await server.ended;
    }
    for (const failure of failures) console.error(`FAIL: ./run.sh --web: ${failure}`);
    if (!failures.length)
        console.log('OK: ./run.sh --web prints its address once serving, serves the site folder ' +
                    'only, its scripts as JavaScript, answers a path no file can have, and a port in use is one line and status 2');
    process.exit(failures.length ? 1 : 0);
}

main().catch((error) => {
    console.error(`FAIL: ./run.sh --web: ${error.stack || error}`);
    process.exit(1);
});
