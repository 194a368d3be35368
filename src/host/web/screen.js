// Mode 13h on the page: the 320 x 200 frame on a canvas at 4:3 with the window's scaling, the
// on-screen display (the program's RGBA image) laid over it, and the screenshot.
//
// The frame is scaled up by a whole factor with nearest-neighbour sampling, then that image is
// drawn into the 4:3 rectangle with linear filtering: crisp and even at any size.

export const kWidth = 320;
export const kHeight = 200;
const kShotWidth = 1280;
const kShotHeight = 960;

// The largest 4:3 rectangle in a `w` x `h` canvas (device pixels), centred.
export function pictureRect(w, h) {
    const rw = Math.min(w, Math.floor(h * 4 / 3));
    const rh = Math.min(h, Math.floor(rw * 3 / 4));
    return {x: Math.floor((w - rw) / 2), y: Math.floor((h - rh) / 2), w: rw, h: rh};
}

// The whole factor the frame is first enlarged by for a rectangle `w` x `h`: the least that
// covers it in both directions.
export function upscaleFactor(w, h) {
    return Math.max(1, Math.ceil(Math.max(w / kWidth, h / kHeight)));
}

// How much of the on-screen display shows over the picture `rect` (device pixels): all of it,
// but while the control bar shows (its top `barTop` in CSS pixels, null while hidden) only what
// lies above the bar and above the display's own time and bar (from row `positionTop` of its
// `osdHeight` rows), since the control bar shows those. Returns the height on the canvas and the
// display's rows that fill it.
export function osdVisible(rect, osdHeight, positionTop, barTop, ratio) {
    const positionY = positionTop * rect.h / osdHeight;
    const height =
        barTop === null ? rect.h : Math.max(0, Math.min(positionY, barTop * ratio - rect.y));
    return {height, rows: osdHeight * height / rect.h};
}

export class Screen {
    // `barTop()` is the control bar's top in CSS pixels, null while it is hidden.
    constructor(doc, barTop) {
        this.barTop = barTop;
        this.canvas = doc.getElementById('screen');
        this.ctx = this.canvas.getContext('2d');
        this.frameCanvas = doc.createElement('canvas');
        this.frameCanvas.width = kWidth;
        this.frameCanvas.height = kHeight;
        this.frameCtx = this.frameCanvas.getContext('2d');
        this.frameImage = this.frameCtx.createImageData(kWidth, kHeight);
        this.upCanvas = doc.createElement('canvas');
        this.upCtx = this.upCanvas.getContext('2d');
        this.rect = {x: 0, y: 0, w: kWidth, h: kHeight * 1.2};
        this.ratio = 1;
        this.graphics = false;
        this.osdScreen = doc.getElementById('osd');
        this.osdScreenCtx = this.osdScreen.getContext('2d');
        this.osdText = doc.getElementById('osd-text');
        this.osdCanvas = doc.createElement('canvas');
        this.osdCtx = this.osdCanvas.getContext('2d');
        this.osdShown = false;
        this.osdPositionTop = 0;  // where the display's time, part and bar begin, in its own rows
        this.doc = doc;
    }

    // Sizes the canvases to a page `cssW` x `cssH` at `ratio` device pixels a CSS pixel; returns
    // the picture's rectangle in CSS pixels.
    layout(cssW, cssH, ratio) {
        this.ratio = ratio;
        const w = Math.max(1, Math.round(cssW * ratio));
        const h = Math.max(1, Math.round(cssH * ratio));
        for (const canvas of [this.canvas, this.osdScreen]) {
            canvas.width = w;
            canvas.height = h;
        }
        this.rect = pictureRect(w, h);
        const factor = upscaleFactor(this.rect.w, this.rect.h);
        this.upCanvas.width = kWidth * factor;
        this.upCanvas.height = kHeight * factor;
        // The bars around the picture stay black: they are filled once, here, not every frame.
        this.ctx.fillStyle = '#000';
        this.ctx.fillRect(0, 0, w, h);
        return {
            x: this.rect.x / ratio, y: this.rect.y / ratio, w: this.rect.w / ratio,
            h: this.rect.h / ratio,
        };
    }

    // The width of `text` in the font `font`, as the canvas measures it.
    measure(text, font) {
        const before = this.ctx.font;
        this.ctx.font = font;
        const width = this.ctx.measureText(text).width;
        this.ctx.font = before;
        return width;
    }

    // The program's frame (RGBA), drawn by the next draw().
    setFrame(rgba) { this.frameImage.data.set(rgba); }

    // The linear filter of the second step is plain bilinear, as the window's texture filter is:
    // the whole-factor image is at most one factor larger than the rectangle, and the browser's
    // 'high' quality (mipmaps and a cubic filter) costs several times as much per frame.
    draw() {
        if (!this.graphics) return;
        this.frameCtx.putImageData(this.frameImage, 0, 0);
        this.upCtx.imageSmoothingEnabled = false;
        this.upCtx.drawImage(this.frameCanvas, 0, 0, this.upCanvas.width, this.upCanvas.height);
        this.ctx.imageSmoothingEnabled = true;
        this.ctx.imageSmoothingQuality = 'low';
        const {x, y, w, h} = this.rect;
        this.ctx.drawImage(this.upCanvas, x, y, w, h);
    }

    setGraphics(on) {
        this.graphics = on;
        this.canvas.style.display = on ? 'block' : 'none';
        this.osdScreen.style.display = on ? 'block' : 'none';
    }

    drawOsd() {
        const ctx = this.osdScreenCtx;
        ctx.clearRect(0, 0, this.osdScreen.width, this.osdScreen.height);
        // An empty overlay is taken out of the page, so that the browser does not blend a
        // transparent layer over every frame.
        this.osdScreen.style.visibility = this.osdShown ? 'visible' : 'hidden';
        if (!this.osdShown) return;
        ctx.imageSmoothingEnabled = true;
        const {height, rows} = osdVisible(this.rect, this.osdCanvas.height, this.osdPositionTop,
                                          this.barTop(), this.ratio);
        if (height <= 0) return;
        const {x, y, w} = this.rect;
        ctx.drawImage(this.osdCanvas, 0, 0, this.osdCanvas.width, rows, x, y, w, height);
    }

    // The program's display: an RGBA image `width` x `height` (null: nothing shown), its text
    // for screen readers, and where its time and bar begin.
    showOsd(rgba, width, height, textNow, positionTop) {
        this.osdShown = !!rgba;
        this.osdPositionTop = positionTop;
        if (rgba) {
            if (this.osdCanvas.width !== width || this.osdCanvas.height !== height) {
                this.osdCanvas.width = width;
                this.osdCanvas.height = height;
            }
            const image = this.osdCtx.createImageData(width, height);
            image.data.set(rgba);
            this.osdCtx.putImageData(image, 0, 0);
        }
        if (this.osdText.textContent !== textNow) this.osdText.textContent = textNow;
        this.drawOsd();
    }

    // The picture on screen as a 4:3 PNG, downloaded under `name` (the window's name for the
    // same frame). Nothing while the text panel shows.
    screenshot(name) {
        if (!this.graphics) return;
        const shot = this.doc.createElement('canvas');
        shot.width = kShotWidth;
        shot.height = kShotHeight;
        const ctx = shot.getContext('2d');
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'high';
        ctx.drawImage(this.upCanvas, 0, 0, shot.width, shot.height);
        const link = this.doc.createElement('a');
        link.download = name;
        link.href = shot.toDataURL('image/png');
        link.click();
    }
}
