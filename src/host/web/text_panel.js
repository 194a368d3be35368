// Text mode: the 80 x 25 panel the show prints to (the set-up's questions, its messages, the
// closing lines), as a DOS console in code page 437 would show them: the text arrives as the
// program's UTF-8 (block characters and all), one character a cell, with a blinking cursor.
//
// TextGrid is the console's cells and cursor, a plain value; renderPanel() shows one in the
// page's <pre>.

export const kCols = 80;
export const kRows = 25;
const kTab = 8;

export class TextGrid {
    constructor(cols = kCols, rows = kRows) {
        this.cols = cols;
        this.rows = rows;
        this.clear();
    }

    clear() {
        this.lines = Array.from({length: this.rows}, () => ' '.repeat(this.cols));
        this.row = 0;
        this.col = 0;
    }

    // One character at the cursor; past the last column the cursor goes to the next line.
    put(ch) {
        const line = this.lines[this.row];
        this.lines[this.row] = line.slice(0, this.col) + ch + line.slice(this.col + 1);
        if (++this.col === this.cols) this.newLine();
    }

    // The next line's start; below the last line the text scrolls up by one.
    newLine() {
        this.col = 0;
        if (++this.row === this.rows) {
            this.lines.shift();
            this.lines.push(' '.repeat(this.cols));
            this.row = this.rows - 1;
        }
    }

    // The console's output: line feed, carriage return, backspace (never past the line's start)
    // and tab (to the next multiple of 8, never past the last column) move the cursor; the bell
    // and the other control characters show nothing.
    write(s) {
        for (const ch of s) {
            if (ch === '\n') this.newLine();
            else if (ch === '\r') this.col = 0;
            else if (ch === '\b') this.col = Math.max(0, this.col - 1);
            else if (ch === '\t') this.col = Math.min(this.cols - 1, (this.col + kTab) & ~(kTab - 1));
            else if (ch >= ' ') this.put(ch);
        }
    }

    // The lines down to the cursor's (the set-up's question is the last of them that holds text).
    linesToCursor() { return this.lines.slice(0, this.row + 1); }

    // The panel's text on either side of the cursor's cell (which shows the cursor): the lines
    // above and the cursor's line up to it, then the rest of that line and the lines below.
    aroundCursor() {
        const line = this.lines[this.row];
        const above = this.lines.slice(0, this.row).join('\n') + (this.row ? '\n' : '');
        return {
            before: above + line.slice(0, this.col),
            after: line.slice(this.col + 1) + '\n' + this.lines.slice(this.row + 1).join('\n'),
        };
    }
}

// Shows `grid` in `element` (a <pre>), the cursor a blinking '_' in its cell.
export function renderPanel(element, grid) {
    const {before, after} = grid.aroundCursor();
    element.textContent = '';
    element.append(before);
    const cursor = element.ownerDocument.createElement('span');
    cursor.className = 'cursor';
    cursor.textContent = '_';
    element.append(cursor, after);
}

// How the panel fills the picture's rectangle `rect` (CSS pixels), 80 columns by 25 rows: the
// font's size from the rows, then the columns stretched to the width (`charWidth` is one
// character's width at that size; a font that cannot be measured is taken as 0.6 em wide).
export function panelFit(rect, charWidth, cols = kCols, rows = kRows) {
    const fontSize = rect.h / rows;
    const charW = charWidth || fontSize * 0.6;
    return {
        fontSize, left: rect.x, top: rect.y, scaleX: rect.w / cols / charW, width: charW * cols,
        height: rect.h,
    };
}

// Lays `element` (the panel) over `rect`; `measure(text, font)` is a text's width in that font.
export function layoutPanel(element, rect, measure) {
    const fontSize = rect.h / kRows;
    const family = element.ownerDocument.defaultView.getComputedStyle(element).fontFamily;
    const charWidth = measure('M'.repeat(10), `${fontSize}px ${family}`) / 10;
    const fit = panelFit(rect, charWidth);
    element.style.fontSize = fit.fontSize + 'px';
    element.style.left = fit.left + 'px';
    element.style.top = fit.top + 'px';
    element.style.transform = `scaleX(${fit.scaleX})`;
    element.style.width = fit.width + 'px';
    element.style.height = fit.height + 'px';
}
