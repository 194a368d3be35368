// A static file server for the browser tests and the page's benchmark: the files of one folder
// under a prefix of the address, as any web host would serve them, and pages the caller gives by
// their paths.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const kTypes = {
    // The page's scripts are ES modules: a browser runs them only when served as JavaScript.
    '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
    '.wasm': 'application/wasm',
    '.data': 'application/octet-stream',
};

// Serves `folder` under `prefix` ('/' or '/name/'; the prefix itself is its index.html) on a
// free port of 127.0.0.1, and each of `pages` ({'/path': html}); resolves to the server.
function serve(folder, {prefix = '/', pages = {}} = {}) {
    const root = path.resolve(folder);
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        if (Object.prototype.hasOwnProperty.call(pages, name)) {
            response.writeHead(200, {'Content-Type': 'text/html'});
            response.end(pages[name]);
            return;
        }
        let relative = name.startsWith(prefix) ? name.slice(prefix.length) : null;
        if (relative === '') relative = 'index.html';
        const file = relative === null ? '' : path.join(root, relative);
        if (!file || !file.startsWith(root + path.sep) || !fs.existsSync(file) ||
            !fs.statSync(file).isFile()) {
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, {
            'Content-Type': kTypes[path.extname(file)] || 'text/plain',
            'Content-Length': fs.statSync(file).size,
        });
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

module.exports = {serve};
