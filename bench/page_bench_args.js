// The command line of the page's benches: `--name value` pairs over the defaults the bench gives,
// and a check that the built page is there.
'use strict';

const fs = require('fs');
const path = require('path');

// `defaults` names every option the bench takes (numbers stay numbers); `usage` is its line.
function parseBenchArgs(argv, bench, defaults, usage) {
    const options = {...defaults};
    for (let i = 2; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, '');
        if (!(name in options) || i + 1 >= argv.length) {
            console.error(`usage: node bench/${bench}.js ${usage}`);
            process.exit(2);
        }
        options[name] = typeof defaults[name] === 'number' ? Number(argv[i + 1]) : argv[i + 1];
    }
    if (!fs.existsSync(path.join(options.site, 'bmdemo.wasm'))) {
        console.error(`${bench}: no page in ${options.site} (scripts/web.sh build)`);
        process.exit(2);
    }
    return options;
}

module.exports = {parseBenchArgs};
