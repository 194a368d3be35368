// The set-up's answers on screen: while the show waits for a set-up key, a button for each key
// its question offers, so that a phone can answer it (typing works as well).

// The keys the question on the panel's last line that holds text offers, as [{key, label}]: a
// range ("1..6", "1-6", "1 to 6"), or the keys it names ("2 = 220h, 3=230h") when that list is
// complete; else the ten digits, those it names labelled with their meaning. An "etc" or "..."
// after the named keys says the list is not complete.
export function setupChoices(lines) {
    const question = [...lines].reverse().find((line) => line.trim() !== '') || '';
    const range = question.match(/\b(\d)\s*(?:\.\.|-|to)\s*(\d)\b/);
    if (range && Number(range[1]) < Number(range[2])) {
        const keys = [];
        for (let d = Number(range[1]); d <= Number(range[2]); ++d) keys.push({key: String(d)});
        return keys;
    }
    const labels = new Map();
    for (const m of question.matchAll(/\b(\d)\s*=\s*([0-9A-Za-z]+)/g)) labels.set(m[1], m[2]);
    if (labels.size && !/\betc\b|\.\.\./i.test(question))
        return [...labels].map(([key, label]) => ({key, label}));
    return Array.from({length: 10}, (_, d) => ({key: String(d), label: labels.get(String(d))}));
}

// Fills `container` with one button for each of `choices` (setupChoices' list); `bind(button,
// action)` makes an element act as a button, and `pick(key)` is its action.
export function fillAnswers(container, choices, bind, pick) {
    const doc = container.ownerDocument;
    container.textContent = '';
    for (const {key, label} of choices) {
        const b = doc.createElement('div');
        b.className = 'answer';
        b.setAttribute('role', 'button');
        b.dataset.key = key;
        b.textContent = key;
        if (label) {
            const small = doc.createElement('small');
            small.textContent = label;
            b.append(small);
        }
        bind(b, () => pick(key));
        container.append(b);
    }
    container.hidden = false;
}
