// What the page and the program say to each other, and what an outer page says to the page.
//
// Command: the commands the program takes, by the numbers page_backend.cpp gives them.
//
// The outer page (when the page is embedded in an <iframe>) posts {type: 'bmdemo', command, ...}:
//   'play', 'pause'
//   'seek' with `time` (seconds) or `part` (a titled part's title, any case, or its index)
//   'volume' with `volume` (0-100, clamped)
// and hears {type: 'bmdemo', event, ...}: 'ready' {length, parts: [{title, begin, end}]},
// 'part' {title, index, time}, 'time' {time}, 'paused' {user, auto}, 'playing',
// 'landed' {frame, time}, 'ended', 'error' {message}.

export const Command = Object.freeze({
    togglePause: 1,  // Space, the play button
    step: 2,
    quit: 3,
    seekBy: 4,    // value: seconds, negative back
    seekTime: 5,  // value: seconds of show time
    seekPart: 6,  // value: the part's index in the show's order (its first call)
    previousPart: 7,
    nextPart: 8,
    fromStart: 9,
    key: 10,        // a key by its KeyboardEvent.key; value: 1 Shift, 2 Alt, 4 Control, 8 repeated
    setVolume: 11,  // value: percent
    pause: 12,      // the user's pause, whatever held before (an outer page's 'pause')
    play: 13,       // and its end ('play')
    hidden: 14,     // the page was hidden: the show's automatic pause, which is not the user's
    shown: 15,      // and shown again
    refreshChanged: 16,  // the animation frames' interval was measured anew
});

export const kMessageType = 'bmdemo';

// The titled part `part` names in `parts` ({title, ...} in show order): its index, a number
// that must be a whole one, or its title in any case; -1 when it names none.
export function partIndex(part, parts) {
    const index = typeof part === 'number' ?
        part :
        parts.findIndex((p) => p.title.toLowerCase() === String(part).toLowerCase());
    return Number.isInteger(index) && index >= 0 && index < parts.length ? index : -1;
}

// An outer page's message as what the page is to do, or null for one that asks nothing it can
// do (not ours, an unknown command, a number that is no finite number, a part not in `parts`):
//   {command: 'play'}, {command: 'pause'}, {command: 'volume', volume: 0..1},
//   {command: 'seekTime', time}, {command: 'seekPart', index}.
// A seek that names a part is by the part alone, even when it gives a time too.
export function readMessage(data, parts) {
    if (!data || typeof data !== 'object' || data.type !== kMessageType) return null;
    switch (data.command) {
    case 'play':
    case 'pause':
        return {command: data.command};
    case 'volume':
        if (!Number.isFinite(data.volume)) return null;
        return {command: 'volume', volume: Math.min(100, Math.max(0, data.volume)) / 100};
    case 'seek':
        if (data.part !== undefined && data.part !== null) {
            const index = partIndex(data.part, parts);
            return index < 0 ? null : {command: 'seekPart', index};
        }
        return Number.isFinite(data.time) ? {command: 'seekTime', time: data.time} : null;
    default:
        return null;
    }
}

// The events the page posts to an outer page.
export const events = {
    ready: (length, parts) => ({
        type: kMessageType,
        event: 'ready',
        length,
        parts: parts.map((p) => ({title: p.title, begin: p.begin, end: p.end})),
    }),
    part: (title, index, time) => ({type: kMessageType, event: 'part', title, index, time}),
    time: (time) => ({type: kMessageType, event: 'time', time}),
    // The show paused: by the user (a key, a control, a message) and/or by itself (`auto`: the
    // page hidden); an event each time the pauses that hold change.
    paused: (user, auto) => ({type: kMessageType, event: 'paused', user, auto}),
    playing: () => ({type: kMessageType, event: 'playing'}),
    // A seek or a step landed: the first frame shown there (its number and its show time).
    landed: (frame, time) => ({type: kMessageType, event: 'landed', frame, time}),
    ended: () => ({type: kMessageType, event: 'ended'}),
    error: (message) => ({type: kMessageType, event: 'error', message}),
};
