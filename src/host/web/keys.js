// The keyboard on the page's side. The program keeps the table of keys (the window's too) and
// decides what each does; the page only tells the set-up's keys from the rest, hands the others
// over by the browser's names for them, and keeps the browser from acting on the keys the program
// takes (and from scrolling an outer page).

// Keys that would scroll the page or an outer one.
export const kScrollKeys = new Set([' ', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp',
                                    'PageDown', 'Home', 'End']);

// Modifier bits as the program's key command takes them.
export const Modifier = Object.freeze({shift: 1, alt: 2, control: 4, repeat: 8});

// The byte a set-up key types (a character of code page 0..255, Enter, Escape, Backspace); -1
// for a key that types none.
export function typedCode(key) {
    let code = -1;
    if (key.length === 1) code = key.charCodeAt(0);
    else if (key === 'Enter') code = 13;
    else if (key === 'Escape') code = 27;
    else if (key === 'Backspace') code = 8;
    return code >= 0 && code < 256 ? code : -1;
}

// A key's name in the program's list of the keys it takes: characters in lower case, the other
// keys by their KeyboardEvent.key.
export function boundName(key) { return key.length === 1 ? key.toLowerCase() : key; }

export function modifierBits(event) {
    return (event.shiftKey ? Modifier.shift : 0) | (event.altKey ? Modifier.alt : 0) |
           (event.ctrlKey || event.metaKey ? Modifier.control : 0) |
           (event.repeat ? Modifier.repeat : 0);
}

// What a key (`event`: key, shiftKey, altKey, ctrlKey, metaKey, repeat) does on the page, given
// where the program is (`show`: ended, waiting after the end, wanting a set-up key, graphics on
// screen, and `bound`, the set of keys the program takes):
//   {action: 'none'}                               nothing (the show was quit: only Home acts)
//   {action: 'playAgain', preventDefault: true}    Home after the show ended
//   {action: 'type', code, preventDefault}         a set-up key (-1: a key that types nothing)
//   {action: 'send', key, modifiers, preventDefault}  every other key, to the program
// In text mode every key is the show's: the set-up reads them one by one.
export function routeKey(event, show) {
    if (show.ended) {
        if (event.key === 'Home') return {action: 'playAgain', preventDefault: true};
        if (!show.waiting) return {action: 'none'};
    }
    if ((show.wanting || (!show.graphics && !show.waiting)) && !event.ctrlKey && !event.altKey &&
        !event.metaKey) {
        const code = typedCode(event.key);
        return {action: 'type', code, preventDefault: code >= 0};
    }
    return {
        action: 'send',
        key: event.key,
        modifiers: modifierBits(event),
        preventDefault: show.bound.has(boundName(event.key)) && !event.ctrlKey && !event.metaKey,
    };
}
