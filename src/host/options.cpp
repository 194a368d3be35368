/*
 * Turns the command line into a checked set of options, and writes the usage line and the help
 * from the same table the parser reads. parseOptions takes the arguments in order, finds each in
 * kOptions, and lets apply convert and store its value. The rules between options run after the
 * last argument, because a preset or a conflict may depend on options given in any order. The
 * first error ends the parse and is handed back as text; nothing is printed here. Moments for
 * --start and --end go through parseWhen, which reads a time or looks a part up in the show's own
 * tables.
 */
#include "host/options.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "base/dos_names.h"
#include "platform/machine.h"
#include "show/show.h"

#ifndef BM_VERSION
// The fallback for a build that does not define the macro. A definition from outside has to be a
// string literal too, since programVersion returns it as a C string.
#define BM_VERSION "0"
#endif

namespace host {

namespace {

// A Flag refuses an inline value, while a Value takes the text after '=' or else the whole next
// argument.
enum class Kind { Flag, Value };

// One row of the option table. The argument is also quoted by the error for a missing value, as in
// "option --data needs a value (DIR)".
struct OptionEntry {
    std::string_view name;
    std::string_view shortName;  // "" when there is none
    Kind kind;
    std::string_view argument;  // for the help text
    std::string_view help;
};

// The order of the rows is the order in the usage line and the help. A new row needs a branch in
// apply as well: without one, a Value option would be accepted and have no effect, and a Flag
// would be refused for its empty value.
constexpr OptionEntry kOptions[] = {
    {"--data", "", Kind::Value, "DIR", "run in DIR, where the show's data files are"},
    {"--machine", "", Kind::Value, "PROFILE",
     "the PC to emulate: 386, 486 (default), pentium, fast"},
    {"--setup", "", Kind::Value, "KEYS", "answer the sound set-up's two questions (e.g. 25)"},
    {"--start", "", Kind::Value, "WHEN", "begin at a time (75, 1:15.5) or a part (Houses, #9)"},
    {"--end", "", Kind::Value, "WHEN", "stop at a time or at the end of a part"},
    {"--list-parts", "", Kind::Flag, "", "print the parts: numbers, titles, code names, times"},
    {"--headless", "", Kind::Flag, "", "no window and no sound device; run as fast as possible"},
    {"--fullscreen", "", Kind::Flag, "", "open the window full screen (Alt+Enter toggles)"},
    {"--scale", "", Kind::Value, "N", "first window size: N x 320 by N x 240 (1..16)"},
    {"--volume", "", Kind::Value, "N", "the window's sound volume in percent (0..100)"},
    {"--record", "", Kind::Value, "FILE",
     "record the show as a video (.mp4, .mkv, .webm) via ffmpeg"},
    {"--video-size", "", Kind::Value, "WxH",
     "the recording's size, pixels scaled sharply (default 960x720)"},
    {"--lossless", "", Kind::Flag, "", "record exact pixels and sound: FFV1 RGB + FLAC (.mkv)"},
    {"--chroma", "", Kind::Value, "420|444", "colour resolution of a lossy recording"},
    {"--fps", "", Kind::Value, "N", "the recording's frame rate (default the VGA's 70.086)"},
    {"--blend", "", Kind::Flag, "", "with --fps: mix the frames on screen in each frame's time"},
    {"--preset", "", Kind::Value, "archive|upload",
     "archive (1600x1200 lossless .mkv) or upload (3200x2400)"},
    {"--audio", "", Kind::Value, "FILE.wav", "write the music as heard (48 kHz stereo 16-bit)"},
    {"--frame-log", "", Kind::Value, "FILE", "write every distinct frame shown (BMFLOG01)"},
    {"--frame-digest", "", Kind::Value, "FILE",
     "write one line per distinct frame: time, number, count, XXH3"},
    {"--trace", "", Kind::Value, "FILE", "write the machine's events as JSON Lines"},
    {"--snapshots", "", Kind::Value, "DIR", "PNGs of every part, at its cues + contact sheet"},
    {"--manifest", "", Kind::Value, "FILE",
     "write a JSON record of the run: data, options, digests, outputs"},
    {"--check", "", Kind::Flag, "", "check the data set (with --data, --machine) and exit"},
    {"--verify", "", Kind::Value, "FILE",
     "replay a recording's run (with --data) and compare it, frame by frame"},
    {"--version", "-V", Kind::Flag, "", "print the version and exit"},
    {"--help", "-h", Kind::Flag, "", "print this help and exit"},
};

// Gives a pointer into the static table, so the address itself stands for the option: parseOptions
// compares addresses to find repeats, and "-h" and "--help" yield the same one. The result is
// nullptr when no row matches.
const OptionEntry* findOption(std::string_view name) {
    for (const OptionEntry& entry : kOptions) {
        // The test for an empty short name matters for an empty argument: without it, "" would
        // match the first row that has no short name.
        if (entry.name == name || (!entry.shortName.empty() && entry.shortName == name))
            return &entry;
    }
    return nullptr;
}

bool parseScale(std::string_view text, int* scale) {
    // Two digits are enough for 16, and the limit keeps the sum below from overflowing. Leading
    // zeros pass, so "07" is 7.
    if (text.empty() || text.size() > 2)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // "0" and "00" get past the digit loop and are refused here. The caller's value is written
    // only after this test, so a failure leaves the default in place.
    if (value < 1 || value > 16)
        return false;
    *scale = value;
    return true;
}

// Works as parseScale does, but with the range passed in and up to three digits, as 100 needs.
// Signs and spaces are not digits and are refused.
bool parseWholeNumber(std::string_view text, int low, int high, int* out) {
    if (text.empty() || text.size() > 3)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

// WxH (or Wx H in any case of x): even sizes, at least the frame's, at most 7680 x 4800.
bool parseVideoSize(std::string_view text, int* width, int* height) {
    // Splits at the first x of either case. A second one, as in "640x480x2", lands in the height's
    // text and fails there as a non-digit.
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        return false;
    int w = 0, h = 0;
    // Four digits at most, so the int cannot overflow before the range is tested.
    auto number = [](std::string_view digits, int low, int high, int* out) {
        if (digits.empty() || digits.size() > 4)
            return false;
        int value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value < low || value > high || value % 2 != 0)
            return false;
        *out = value;
        return true;
    };
    // Both numbers go into locals first, so that a good width with a bad height leaves the
    // caller's pair untouched.
    if (!number(text.substr(0, x), 320, 7680, &w) || !number(text.substr(x + 1), 200, 4800, &h))
        return false;
    *width = w;
    *height = h;
    return true;
}

// The longest WHEN: under 1000 minutes, as the m:ss form writes it. Every later moment is far
// past any show, and the host's sums on times (audio frames at 48 kHz) stay inside 64 bits.
constexpr uint64_t kLongestWhenNs = 60'000'000'000'000ull - 1;

// A run of digits (at least one), held at UINT64_MAX when the number does not fit: any number of
// digits is read, so that a huge value is found too large rather than wrapped.
bool parseDigits(std::string_view text, uint64_t* value) {
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // The division asks whether v * 10 + digit would still fit without computing it. Once v is
        // UINT64_MAX it exceeds every such quotient, so it stays there however many digits follow.
        v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;
    }
    *value = v;
    return true;
}

// Digits with at most one decimal point (at most 9 places); the value in units of 10^-9,
// UINT64_MAX when it does not fit.
bool parseDecimal(std::string_view text, uint64_t* nanos) {
    const size_t point = text.find('.');
    // Without a point, find gives npos and substr takes the whole text. A second point ends up in
    // the fraction, where parseDigits refuses it.
    std::string_view wholeText = text.substr(0, point);
    std::string_view fractionText =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // One side may be empty, so "75." and ".5" are numbers, but a lone "." is not. Nine places is
    // the finest the unit can hold.
    if ((wholeText.empty() && fractionText.empty()) || fractionText.size() > 9)
        return false;
    uint64_t whole = 0, fraction = 0;
    if ((!wholeText.empty() && !parseDigits(wholeText, &whole)) ||
        (!fractionText.empty() && !parseDigits(fractionText, &fraction)))
        return false;
    // Scales the fraction by the places that were left out: in "1.5" the 5 has one digit, is
    // multiplied by ten eight times and becomes 500,000,000.
    for (size_t i = fractionText.size(); i < 9; ++i)
        fraction *= 10;
    *nanos =
        whole >= UINT64_MAX / 1'000'000'000ull ? UINT64_MAX : whole * 1'000'000'000ull + fraction;
    return true;
}

// Joins the names of the known profiles with commas, for the error on an unknown --machine, so
// that the choices in the message follow the profile list.
std::string profileNames() {
    std::string names;
    for (const platform::Profile& p : platform::allProfiles()) {
        if (!names.empty())
            names += ", ";
        names += p.name;
    }
    return names;
}

// Stores one option's value; returns an error text or "".
std::string apply(Options& o, std::string_view name, const std::string& value) {
    // The name is the long one from the table, whichever form was typed. The flags have to come
    // first: they arrive with an empty value, which the test after them refuses for every other
    // option.
    if (name == "--headless") {
        o.headless = true;
    } else if (name == "--fullscreen") {
        o.fullscreen = true;
    } else if (name == "--version") {
        o.version = true;
    } else if (name == "--help") {
        o.help = true;
    } else if (name == "--check") {
        o.check = true;
    } else if (name == "--list-parts") {
        o.listParts = true;
    } else if (name == "--lossless") {
        o.lossless = true;
    } else if (name == "--blend") {
        o.blend = true;
    } else if (value.empty()) {
        // Catches "--record=" as well as an empty next argument. Later checks can therefore read
        // an empty o.record or o.verify as "not given".
        return "option " + std::string(name) + " needs a non-empty value";
    } else if (name == "--data") {
        o.dataDir = value;
    } else if (name == "--machine") {
        // The profile is only looked up here to refuse an unknown name early; what is stored is
        // the name as typed.
        if (!platform::findProfile(value)) {
            return "unknown machine profile '" + value + "' (choose one of " + profileNames() + ")";
        }
        o.machine = value;
    } else if (name == "--scale") {
        if (!parseScale(value, &o.scale)) {
            return "--scale needs a whole number from 1 to 16, not '" + value + "'";
        }
    } else if (name == "--volume") {
        if (!parseWholeNumber(value, 0, 100, &o.volume)) {
            return "--volume needs a whole number from 0 to 100, not '" + value + "'";
        }
    } else if (name == "--setup") {
        // Only the number of keys is tested here, not which keys they are.
        if (value.size() != 2) {
            return "--setup needs the two keys of the set-up (port and IRQ, e.g. 25), not '" +
                   value + "'";
        }
        o.setupKeys = value;
    } else if (name == "--start" || name == "--end") {
        std::string error;
        // One branch serves both options, and the name chooses which When is filled. The name is
        // put before the error because parseWhen does not know which option it reads for.
        if (!parseWhen(value, name == "--start" ? &o.start : &o.end, &error))
            return std::string(name) + ": " + error;
    } else if (name == "--record") {
        o.record = value;
    } else if (name == "--video-size") {
        if (!parseVideoSize(value, &o.videoWidth, &o.videoHeight)) {
            return "--video-size needs WxH, even numbers from 320x200 to 7680x4800, not '" + value +
                   "'";
        }
    } else if (name == "--chroma") {
        if (value != "420" && value != "444")
            return "--chroma needs 420 or 444, not '" + value + "'";
        o.chroma444 = value == "444";
    } else if (name == "--fps") {
        uint64_t nanos = 0;
        // The rate is read in units of 10^-9, so a remainder below 1,000,000 means a fourth
        // decimal or finer that is not zero. A number too large to hold comes back as UINT64_MAX
        // and fails the upper bound.
        if (!parseDecimal(value, &nanos) || nanos < 1'000'000'000ull ||
            nanos > 240'000'000'000ull || nanos % 1'000'000 != 0) {
            return "--fps needs a rate from 1 to 240 (at most 3 decimals), not '" + value + "'";
        }
        o.fpsText = value;
        // The rate is kept as an exact fraction in lowest terms: "29.97" gives 29970/1000, whose
        // common divisor is 10, hence 2997/100. "60" becomes 60/1.
        o.fpsNum = nanos / 1'000'000;
        o.fpsDen = 1000;
        const uint64_t common = std::gcd(o.fpsNum, o.fpsDen);
        o.fpsNum /= common;
        o.fpsDen /= common;
    } else if (name == "--preset") {
        if (value != "archive" && value != "upload")
            return "--preset needs archive or upload, not '" + value + "'";
        o.preset = value;
    } else if (name == "--audio") {
        o.audio = value;
    } else if (name == "--frame-log") {
        o.frameLog = value;
    } else if (name == "--frame-digest") {
        o.frameDigest = value;
    } else if (name == "--trace") {
        o.trace = value;
    } else if (name == "--snapshots") {
        o.snapshots = value;
    } else if (name == "--verify") {
        o.verify = value;
    } else if (name == "--manifest") {
        o.manifest = value;
    }
    // Also reached by a name that none of the branches handles, which then counts as success.
    return "";
}

// How many single-character edits (an insertion, a deletion, a change, two neighbours swapped)
// turn `a` into `b`, in any case and with '-' and '_' as spaces, as the names are read.
size_t editDistance(std::string_view a, std::string_view b) {
    // Only ASCII capitals are lowered; other bytes are compared as they are.
    const auto fold = [](char c) {
        return c == '-' || c == '_' ? ' ' : c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    // d[i][j] is the number of edits from the first i characters of `a` to the first j of `b`. The
    // first row and column are the cost of building from, or cutting down to, nothing.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours swapped cost one edit instead of two changes, so "Huoses" is 1 away
            // from "Houses". This looks two rows and columns back, hence the bounds on i and j.
            if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) &&
                fold(a[i - 2]) == fold(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// Whether `text` names the title `title`: in any case, a space also written as '-' or '_'.
bool sameTitle(std::string_view text, std::string_view title) {
    // The folding replaces one character by one, so texts of different length cannot match, and
    // the loop may index both by i.
    if (text.size() != title.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char a = text[i], b = title[i];
        a = a == '-' || a == '_' ? ' ' : a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a;
        b = b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b;
        if (a != b)
            return false;
    }
    return true;
}

}  // namespace

// Replaces ASCII control characters by '?', so that text echoed in an error cannot move the cursor
// or break the line. Bytes from 0x80 up pass, which keeps UTF-8 names readable.
std::string printable(std::string_view text) {
    std::string out;
    // The char has to be unsigned here: where plain char is signed, bytes from 0x80 up would be
    // negative and be taken for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else {
            out += char(c);
        }
    }
    return out;
}

// Tries the readings in a fixed order: a time, "#" and a number, a code name, a title. `*when` is
// written only on success and `*error` only on failure. The error quotes the text unfiltered;
// parseOptions passes it through printable.
bool parseWhen(std::string_view text, When* when, std::string* error) {
    When w;
    w.text = std::string(text);
    size_t colon = text.find(':');
    uint64_t ns = 0;
    bool isTime = false;
    // Text that is no number falls through to the part names, whereas a number too large to hold
    // still counts as a time, so it is reported as out of range and not as an unknown part.
    if (colon == std::string_view::npos && parseDecimal(text, &ns)) {
        isTime = true;
    } else if (colon != std::string_view::npos) {
        // With a colon the text must be a time; it is not tried as a name. The seconds need two
        // digits from 00 to 59, and the length is tested before they are indexed. "1:15.5" gives
        // 60 s + 15.5 s = 75.5 s.
        std::string_view right = text.substr(colon + 1);
        uint64_t minutes = 0, seconds = 0;
        if (!parseDigits(text.substr(0, colon), &minutes) || right.size() < 2 || right[0] < '0' ||
            right[0] > '5' || right[1] < '0' || right[1] > '9' ||
            (right.size() > 2 && right[2] != '.') || !parseDecimal(right, &seconds)) {
            *error = "'" + std::string(text) + "' is not a time (75, 1:15 or 1:15.5)";
            return false;
        }
        // The quotient is 999, so more minutes than that go straight to UINT64_MAX instead of
        // wrapping in the product. The longest accepted form, 999:59.999999999, is exactly
        // kLongestWhenNs.
        ns = minutes > kLongestWhenNs / 60'000'000'000ull ? UINT64_MAX
                                                          : minutes * 60'000'000'000ull + seconds;
        isTime = true;
    }
    if (isTime) {
        if (ns > kLongestWhenNs) {
            *error = "'" + std::string(text) +
                     "' is out of range (a time is less than 1000 minutes, 60000 s)";
            return false;
        }
        w.kind = When::Kind::Time;
        w.ns = ns;
        *when = w;
        return true;
    }
    // Stores a range of the show's calls, first and last included, and returns true so that the
    // callers can return its result directly.
    auto part = [&](size_t first, size_t last) {
        w.kind = When::Kind::Part;
        w.part = int(first);
        w.lastPart = int(last);
        *when = w;
        return true;
    };
    const size_t titled = titledPartCount();
    if (!text.empty() && text[0] == '#') {
        uint64_t number = 0;
        // A held UINT64_MAX fails the upper bound, so the cast to size_t below only sees numbers
        // in range. Numbers count from 1, the table from 0.
        if (!parseDigits(text.substr(1), &number) || number < 1 || number > titled) {
            *error = "'" + std::string(text) + "' is no part of the show: its parts are #1 to #" +
                     std::to_string(titled);
            return false;
        }
        const TitledPart& p = titledPart(size_t(number - 1));
        return part(p.firstCall, p.lastCall);
    }
    // Returns at the first match, so a name that the show calls twice means its first call. Code
    // names are tried before titles and win if a text fits both.
    for (size_t i = 0; i < showPartCount(); ++i) {
        std::string_view name = showPartName(i);
        std::string_view shortName = name;
        // "housePart" can also be given as "house". The size test keeps a name that is nothing but
        // the suffix from shrinking to an empty one.
        if (shortName.size() > 4 && shortName.substr(shortName.size() - 4) == "Part")
            shortName.remove_suffix(4);
        // A part is named in any case, as DOS names its files.
        if (sameDosName(text, name) || sameDosName(text, shortName))
            return part(i, i);
    }
    for (size_t i = 0; i < titled; ++i) {
        if (sameTitle(text, titledPart(i).title))
            return part(titledPart(i).firstCall, titledPart(i).lastCall);
    }
    // A name mistyped: the nearest titles and code names, a quarter of their letters off at
    // most (none for the one-letter N).
    std::vector<std::string> near;
    // Starts at the largest value so that the first name close enough is taken. From then on
    // `near` holds only names at this distance.
    size_t nearest = SIZE_MAX;
    const auto consider = [&](std::string_view name) {
        const size_t distance = editDistance(text, name);
        // The limit is (length + 2) / 4, rounded down: 2 edits for the six letters of "Houses", 0
        // for one letter. Names farther away than the best so far are dropped as well.
        if (distance > (name.size() + 2) / 4 || distance > nearest)
            return;
        // A closer name makes the earlier candidates obsolete; an equally close one joins them,
        // once even if it is both a title and a code name.
        if (distance < nearest)
            near.clear();
        nearest = distance;
        if (std::find(near.begin(), near.end(), name) == near.end())
            near.emplace_back(name);
    };
    for (size_t i = 0; i < titled; ++i)
        consider(titledPart(i).title);
    for (size_t i = 0; i < showPartCount(); ++i)
        consider(showPartName(i));
    // With more than three equally near names a guess helps little, so the full list below is
    // given instead.
    if (!near.empty() && near.size() <= 3) {
        std::string names;
        for (size_t i = 0; i < near.size(); ++i)
            names += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
        *error =
            "'" + std::string(text) + "' is neither a time nor a part: did you mean " + names + "?";
        return false;
    }
    std::string titles, names;
    for (size_t i = 0; i < titled; ++i)
        titles += (i ? ", " : "") + std::string(titledPart(i).title);
    for (size_t i = 0; i < showPartCount(); ++i) {
        std::string name = showPartName(i);
        if (names.find(name) != std::string::npos)
            continue;
        names += (names.empty() ? "" : ", ") + name;
    }
    *error = "'" + std::string(text) + "' is neither a time (75, 1:15.5) nor a part: a title (" +
             titles + "), its number (#1 to #" + std::to_string(titled) + ") or a code name (" +
             names + ")";
    return false;
}

// On failure `error` is set and `ok` is left alone; only the last lines set `ok`. The options may
// be partly filled by then, so they are meaningful only when `ok` is true.
ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& o = result.options;
    std::vector<const OptionEntry*> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string_view name = arg;
        std::string value;
        bool inlineValue = false;
        // Only long options can carry "=value", so "-V=1" is looked up whole and is unknown. The
        // split is at the first '=', so the value may contain more: "--record=a=b.mp4" names the
        // file "a=b.mp4".
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = std::string_view(arg).substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const OptionEntry* entry = findOption(name);
        if (!entry) {
            if (arg.empty() || arg[0] != '-') {
                result.error = "unexpected argument '" + printable(arg) + "'";
            } else {
                // Quotes the part before '=' only, since that is what was not recognised.
                result.error = "unknown option '" + printable(name) + "'";
            }
            return result;
        }
        if (entry->kind == Kind::Flag && inlineValue) {
            result.error = "option " + std::string(name) + " takes no value";
            return result;
        }
        if (entry->kind == Kind::Value && !inlineValue) {
            if (i + 1 >= args.size()) {
                result.error = "option " + std::string(name) + " needs a value (" +
                               std::string(entry->argument) + ")";
                return result;
            }
            // The next argument is taken whatever it looks like, even when it begins with '-', and
            // the increment keeps the loop from reading it again as an option.
            value = args[++i];
        }
        // Compares table rows, not the typed text, so "-h --help" counts as a repeat. The message
        // uses the long name for the same reason.
        if (std::find(given.begin(), given.end(), entry) != given.end()) {
            result.error = "option " + std::string(entry->name) + " given twice";
            return result;
        }
        given.push_back(entry);
        std::string error = apply(o, entry->name, value);
        if (!error.empty()) {
            // The errors of apply and parseWhen quote the value as typed, so they are filtered
            // here in one place.
            result.error = printable(error);
            return result;
        }
    }
    // The check plays nothing: of the other options only the data set and the machine apply,
    // and one given with it would be ignored.
    if (o.check) {
        for (const OptionEntry* entry : given) {
            // "--check --machine 386" passes, while "--check --volume 50" is refused.
            if (entry->name != "--check" && entry->name != "--data" && entry->name != "--machine") {
                result.error =
                    "--check takes only --data and --machine, not " + std::string(entry->name);
                return result;
            }
        }
    }
    // The verification replays the run its recording names: only where the data set is.
    if (!o.verify.empty()) {
        for (const OptionEntry* entry : given) {
            if (entry->name != "--verify" && entry->name != "--data") {
                result.error =
                    "--verify takes only --data (the rest comes from the recording), "
                    "not " +
                    std::string(entry->name);
                return result;
            }
        }
    }
    // A preset fills in what was not given on its own.
    const auto isGiven = [&given](std::string_view name) {
        // Asks the list of given options, not the stored values, because a value equal to the
        // default still counts as given: "--preset archive --video-size 960x720" keeps 960x720.
        return std::any_of(given.begin(), given.end(),
                           [name](const OptionEntry* e) { return e->name == name; });
    };
    if (o.preset == "archive") {
        if (!isGiven("--video-size")) {
            o.videoWidth = 1600;
            o.videoHeight = 1200;
        }
        // Set before the tests below, so that the archive preset is held to the .mkv rule and
        // refuses --chroma just as --lossless does.
        o.lossless = true;
    } else if (o.preset == "upload" && !isGiven("--video-size")) {
        o.videoWidth = 3200;
        o.videoHeight = 2400;
    }
    if (o.blend && !isGiven("--fps")) {
        result.error = "--blend mixes the frames in each frame of --fps: give --fps N with it";
        return result;
    }
    for (std::string_view name :
         {"--video-size", "--lossless", "--chroma", "--fps", "--preset", "--blend"}) {
        // An empty record name means --record was not given, as apply refuses empty values.
        if (isGiven(name) && o.record.empty()) {
            result.error = std::string(name) + " applies to --record";
            return result;
        }
    }
    // The last four characters, or nothing for a shorter name. They are lowered so that "SHOW.MKV"
    // passes too. A longer ending such as ".webm" is cut short, which does no harm as only ".mkv"
    // is looked for.
    std::string extension = o.record.size() >= 4 ? o.record.substr(o.record.size() - 4) : "";
    for (char& c : extension)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    if (o.lossless && extension != ".mkv") {
        result.error = (o.preset == "archive" ? "--preset archive" : "--lossless") +
                       std::string(" records into a .mkv file, not '") + printable(o.record) + "'";
        return result;
    }
    if (o.lossless && isGiven("--chroma")) {
        result.error = "--chroma is for the lossy codecs; --lossless keeps every colour";
        return result;
    }
    if (o.start.given() && o.end.given()) {
        const bool bothTimes = o.start.kind == When::Kind::Time && o.end.kind == When::Kind::Time;
        const bool bothParts = o.start.kind == When::Kind::Part && o.end.kind == When::Kind::Part;
        // Equal times are refused, since nothing would lie between them, but the same part for
        // both is accepted and means that part alone. A time paired with a part is not compared
        // here.
        if ((bothTimes && o.end.ns <= o.start.ns) || (bothParts && o.end.lastPart < o.start.part)) {
            result.error = "--end " + printable(o.end.text) + " comes before --start " +
                           printable(o.start.text);
            return result;
        }
    }
    result.ok = true;
    return result;
}

const char* programVersion() {
    return BM_VERSION;
}

// Builds one "[name|short ARG]" group for each table row and wraps between groups. The text ends
// without a newline; helpText adds its own.
std::string usageLine() {
    const std::string start = "usage: bmdemo";
    std::string text = start;
    size_t lineStart = 0;
    for (const OptionEntry& entry : kOptions) {
        std::string group = "[" + std::string(entry.name);
        if (!entry.shortName.empty())
            group += "|" + std::string(entry.shortName);
        if (entry.kind == Kind::Value)
            group += " " + std::string(entry.argument);
        group += "]";
        // At most 80 columns a line; a group is never split, the next line indented under
        // the first option.
        if (text.size() - lineStart + 1 + group.size() > 80) {
            text += "\n" + std::string(start.size(), ' ');
            // Points at the first column of the new line, just before the indent, so that
            // text.size() - lineStart is always the current line's width, indent included.
            lineStart = text.size() - start.size();
        }
        text += " " + group;
    }
    return text;
}

std::string helpText() {
    std::string text =
        usageLine() + "\n\nRuns the demo: in a window with sound, or headless into files.\n\n";
    for (const OptionEntry& entry : kOptions) {
        std::string left = "  " + std::string(entry.name);
        if (!entry.shortName.empty())
            left += ", " + std::string(entry.shortName);
        if (entry.kind == Kind::Value)
            left += " " + std::string(entry.argument);
        // Only pads: resize would cut a longer text, and "  --preset archive|upload" is already 25
        // characters. Such a row's help simply starts one column further right.
        if (left.size() < 24)
            left.resize(24, ' ');
        text += left + " " + std::string(entry.help) + "\n";
    }
    // From here on the text is written by hand, not built from the table or from keyHelp(), so a
    // changed key, exit status or search order for the data has to be changed here as well.
    text +=
        "\nWHEN is seconds of show time from program start (75, 75.5), minutes and seconds\n"
        "(1:15, 1:15.5), or a part: its title in any case (Houses, picture-flashes-2), its\n"
        "number (#9, as --list-parts numbers them) or its code name (housePart, or house; a\n"
        "name the show calls twice, flashPictureSet, means the first call). --start begins\n"
        "at the part's start, --end stops at its end. --list-parts shows the parts and their\n"
        "times.\n"
        "\nWithout --data the data set is taken from the current directory when it holds\n"
        "BM.DMF, else from the folder \"data\" beside the bmdemo program, else from\n"
        "../share/bmdemo/data beside it (an installed program); --check looks there too.\n"
        "\nKeys in the window:\n"
        "  Space              pause / resume (picture and sound)\n"
        "  . ,                one frame on / back (pauses)\n"
        "  Left, Right        back / on 5 seconds (with Shift 1 second)\n"
        "  Down, Up           back / on 60 seconds\n"
        "  Page Up, Page Down the previous / next part (Page Up: this part's start first)\n"
        "  Home               from the first part\n"
        "  +, -               volume up / down;  m  mute\n"
        "  s, F12             screenshot (a 4:3 PNG where bmdemo was started)\n"
        "  Alt+Enter, F11     full screen\n"
        "  o, i, ?            on-screen display: always on, figures, these keys\n"
        "  Esc, q             quit\n"
        "\nExamples:\n"
        "  bmdemo                                   watch the show (the set-up asks two keys)\n"
        "  bmdemo --setup 25 --start N              watch from the N part on\n"
        "  bmdemo --headless --setup 25 --start N --end Houses --record clip.mp4\n"
        "                                           record a clip of those parts\n"
        "  bmdemo --headless --setup 25 --preset archive --record show.mkv\n"
        "                                           archive copy: 1600x1200 (5x6 exact\n"
        "                                           blocks), FFV1 RGB + FLAC\n"
        "  bmdemo --headless --setup 25 --preset upload --record show.mp4\n"
        "                                           video site upload: 3200x2400 H.264\n"
        "  bmdemo --headless --setup 25 --fps 60 --record show.mp4\n"
        "                                           60 Hz: each frame the one on screen then\n"
        "  bmdemo --headless --setup 25 --fps 60 --blend --record show.mp4\n"
        "                                           60 Hz: each frame the light of its 1/60 s\n"
        "  bmdemo --verify show.mkv                 replay the recording's run and compare\n"
        "  bmdemo --headless --setup 25 --preset archive --record show.mkv --manifest show.json\n"
        "                                           a record of the run: data, digests, hashes\n"
        "  bmdemo --list-parts                      the parts and their times\n"
        "  bmdemo --check --data DIR                check a data set of your own\n"
        "\nExit status: 0 after the show (or at --end, or on quitting the window), 1 when the\n"
        "show fails, 2 for a bad option, an output that cannot be written or a standard\n"
        "output that fails, 128 + the signal when interrupted (130 Ctrl+C, 129 SIGHUP or a\n"
        "lost display, 143 SIGTERM). With --check: 0 when the data set has no findings, 1 when\n"
        "it has some. With --verify: 0 when the recording is the run (exactly, or a lossy one\n"
        "within its bound), 1 when it is not, 2 when it cannot tell.\n";
    return text;
}

}  // namespace host
