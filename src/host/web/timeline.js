// The seek bar's arithmetic: show times as the bar writes them, where a time lies on the bar and
// which time lies under a pointer, the marks of the titled parts, and the tooltip's text and place.
// Times are seconds of show time; places on the bar are fractions of its width, or percent.

import {partAt} from './state.js';

// The last moment a seek may go to: a seek to the very end would end the show before it showed.
export const kSeekEndMarginS = 0.05;

// A show time as m:ss, whole seconds (rounded down; nothing before 0:00).
export function formatClock(s) {
    const whole = Number.isFinite(s) ? Math.max(0, Math.floor(s)) : 0;
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// The bar's time: where the show is and how long it is.
export function timeText(s, length) { return `${formatClock(s)} / ${formatClock(length)}`; }

// The fraction of the bar done at time `s` of a show `length` long (0 while the length is not
// known).
export function fractionAtTime(s, length) {
    return length ? Math.min(1, Math.max(0, s / length)) : 0;
}

// The fraction of a slider's width under a pointer at `x`, for a slider from `left`, `width` wide.
export function fractionAtX(x, left, width) {
    return width ? Math.min(1, Math.max(0, (x - left) / width)) : 0;
}

// Where a seek to `s` goes: into the show, short of its very end.
export function seekTarget(s, length) {
    return Math.min(Math.max(0, s), Math.max(0, length - kSeekEndMarginS));
}

// The seek bar's marks: one at each titled part's begin, `left` in percent of the bar.
export function partMarks(parts, length) {
    if (!length) return [];
    return parts.map((part) => ({
        title: part.title,
        firstCall: part.firstCall,
        begin: part.begin,
        left: Math.min(100, part.begin / length * 100),
    }));
}

// The tooltip over the bar at time `s`: the titled part there and the time.
export function tipText(parts, s) {
    const index = partAt(parts, s);
    return (index >= 0 ? `${parts[index].title}  ` : '') + formatClock(s);
}

// The tooltip's centre for a pointer at `x` on a bar `width` wide: under the pointer, but never
// out past the bar's ends.
export function tipCentre(x, width, tipWidth) {
    return Math.min(width - tipWidth / 2, Math.max(tipWidth / 2, x));
}
