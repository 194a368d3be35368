// The loading bar: the program's two files (bmdemo.wasm and bmdemo.data) fetched once with their
// progress shown; later instances (the show played again after its end) reuse them.

// Bytes coming from `files` downloads: the fraction is known once every file's size is (0 while
// one is not, and for good when a server gives none).
export class Progress {
    constructor(files) {
        this.total = 0;  // -1 once a file came without a size
        this.loaded = 0;
        this.unsized = files;
    }

    sized(bytes) {
        this.total = bytes && this.total >= 0 ? this.total + bytes : -1;
        --this.unsized;
    }

    add(bytes) { this.loaded += bytes; }

    known() { return this.unsized === 0 && this.total > 0; }

    fraction() { return this.known() ? Math.min(1, this.loaded / this.total) : 0; }

    label() {
        return `Loading ${(this.loaded / 1e6).toFixed(1)}` +
            (this.known() ? ` of ${(this.total / 1e6).toFixed(1)} MB` : ' MB');
    }
}

async function fetchWithProgress(name, progress, shown) {
    const response = await fetch(name, {credentials: 'same-origin'});
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    progress.sized(Number(response.headers.get('Content-Length')) || 0);
    if (!response.body || !response.body.getReader) {
        const bytes = new Uint8Array(await response.arrayBuffer());
        progress.add(bytes.length);
        shown();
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
        shown();
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
    }
    return bytes;
}

// The bar in `doc` (#loading, #loading-fill, #loading-label); files() fetches (once) and resolves
// to {wasm: a compiled module, data: an ArrayBuffer}; done() takes the bar away.
export function createLoading(doc) {
    const box = doc.getElementById('loading');
    const fill = doc.getElementById('loading-fill');
    const label = doc.getElementById('loading-label');
    let filesPromise = null;

    function files() {
        if (filesPromise) return filesPromise;
        box.hidden = false;
        const progress = new Progress(2);
        const shown = () => {
            const fraction = progress.fraction();
            fill.style.width = `${(fraction * 100).toFixed(1)}%`;
            box.setAttribute('aria-valuenow', String(Math.round(fraction * 100)));
            label.textContent = progress.label();
        };
        filesPromise = Promise.all([
            fetchWithProgress('bmdemo.wasm', progress, shown)
                .then((bytes) => WebAssembly.compile(bytes)),
            fetchWithProgress('bmdemo.data', progress, shown).then((bytes) => bytes.buffer),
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

    return {files, done: () => { box.hidden = true; }};
}
