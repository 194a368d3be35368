#include "host/options.h"

#include <string_view>

#include "platform/machine.h"

#ifndef BM_VERSION
#define BM_VERSION "0"
#endif

namespace host {

namespace {

enum class Kind { Flag, Value };

struct OptionSpec {
    std::string_view name;
    Kind kind;
    std::string_view argument;  // for the help text
    std::string_view help;
};

constexpr OptionSpec kOptions[] = {
    {"--data", Kind::Value, "DIR", "run in DIR, where the show's data files are"},
    {"--machine", Kind::Value, "PROFILE", "the PC to emulate: 386, 486 (default), pentium, fast"},
    {"--headless", Kind::Flag, "", "no window and no sound device; run as fast as possible"},
    {"--fullscreen", Kind::Flag, "", "open the window full screen (Alt+Enter toggles)"},
    {"--scale", Kind::Value, "N", "first window size: N x 320 by N x 240 (1..16)"},
    {"--record", Kind::Value, "FILE", "record the show as a video (.mp4, .mkv, .webm) via ffmpeg"},
    {"--audio", Kind::Value, "FILE.wav", "write the music as heard (48 kHz stereo 16-bit)"},
    {"--frame-log", Kind::Value, "FILE", "write every distinct frame shown (BMFLOG01)"},
    {"--trace", Kind::Value, "FILE", "write the machine's events as JSON Lines"},
    {"--snapshots", Kind::Value, "DIR", "PNGs at the begin and end of every part + contact sheet"},
    {"--version", Kind::Flag, "", "print the version and exit"},
    {"--help", Kind::Flag, "", "print this help and exit"},
};

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& entry : kOptions) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

bool parseScale(std::string_view text, int* scale) {
    if (text.empty() || text.size() > 2)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 16)
        return false;
    *scale = value;
    return true;
}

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
    if (name == "--headless") {
        o.headless = true;
    } else if (name == "--fullscreen") {
        o.fullscreen = true;
    } else if (name == "--version") {
        o.version = true;
    } else if (name == "--help") {
        o.help = true;
    } else if (value.empty()) {
        return "option " + std::string(name) + " needs a non-empty value";
    } else if (name == "--data") {
        o.dataDir = value;
    } else if (name == "--machine") {
        if (!platform::findProfile(value)) {
            return "unknown machine profile '" + value + "' (choose one of " + profileNames() + ")";
        }
        o.machine = value;
    } else if (name == "--scale") {
        if (!parseScale(value, &o.scale)) {
            return "--scale needs a whole number from 1 to 16, not '" + value + "'";
        }
    } else if (name == "--record") {
        o.record = value;
    } else if (name == "--audio") {
        o.audio = value;
    } else if (name == "--frame-log") {
        o.frameLog = value;
    } else if (name == "--trace") {
        o.trace = value;
    } else if (name == "--snapshots") {
        o.snapshots = value;
    }
    return "";
}

std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& o = result.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string_view name = arg;
        std::string value;
        bool inlineValue = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = std::string_view(arg).substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const OptionSpec* entry = findOption(name);
        if (!entry) {
            if (arg.empty() || arg[0] != '-') {
                result.error = "unexpected argument '" + printable(arg) + "'";
            } else {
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
            value = args[++i];
        }
        std::string error = apply(o, name, value);
        if (!error.empty()) {
            result.error = printable(error);
            return result;
        }
    }
    result.ok = true;
    return result;
}

const char* programVersion() {
    return BM_VERSION;
}

std::string usageLine() {
    std::string line = "usage: bmdemo";
    for (const OptionSpec& entry : kOptions) {
        line += " [";
        line += entry.name;
        if (entry.kind == Kind::Value) {
            line += ' ';
            line += entry.argument;
        }
        line += ']';
    }
    return line;
}

std::string helpText() {
    std::string text =
        usageLine() + "\n\nRuns the demo: in a window with sound, or headless into files.\n\n";
    for (const OptionSpec& entry : kOptions) {
        std::string left = "  " + std::string(entry.name);
        if (entry.kind == Kind::Value)
            left += " " + std::string(entry.argument);
        if (left.size() < 24)
            left.resize(24, ' ');
        text += left + " " + std::string(entry.help) + "\n";
    }
    text +=
        "\nExit status: 0 after the show, 1 when the show fails, 2 for a bad option or an\n"
        "output that cannot be written, 130 when interrupted.\n";
    return text;
}

}  // namespace host
