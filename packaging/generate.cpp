// bmpackgen: writes, at build time, the files of an installed bmdemo that must say what the
// programs themselves say: the manual pages and the bash completions. bmdemo's options, their
// arguments and their help come from its own option table (through usageLine() and helpText(),
// the text of --help), its profiles and part names from the machine and the show; bmforge's
// modes from its --help. An option of the table that the help does not describe, or a
// paragraph of the template for an option the table does not have, is an error: the manual
// cannot drift from the program.
//
//   bmpackgen man-bmdemo TEMPLATE OUT DATE
//   bmpackgen man-bmforge TEMPLATE OUT DATE BMFORGE
//   bmpackgen completion-bmdemo OUT
//   bmpackgen completion-bmforge OUT BMFORGE
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/part_titles.h"
#include "platform/machine.h"
#include "show/show.h"

namespace {

// One option as the usage line and the help give it.
struct Option {
    std::string name;       // "--data"
    std::string shortName;  // "-V", or ""
    std::string argument;   // "DIR", or "" for a flag
    std::string help;       // its line of --help
};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) {
    throw Failure{message};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The options of bmdemo, in the table's order: each "[--name|-x ARG]" group of the usage line,
// with its help line ("  --name, -x ARG   help").
std::vector<Option> bmdemoOptions() {
    const std::string usage = host::usageLine();
    const std::vector<std::string> help = lines(host::helpText());
    std::vector<Option> options;
    for (size_t open = usage.find('['); open != std::string::npos;
         open = usage.find('[', open + 1)) {
        const size_t close = usage.find(']', open);
        if (close == std::string::npos) {
            fail("the usage line has an unclosed '['");
        }
        const std::string group = usage.substr(open + 1, close - open - 1);
        Option o;
        const size_t space = group.find(' ');
        const std::string names = group.substr(0, space);
        if (space != std::string::npos) {
            o.argument = group.substr(space + 1);
        }
        const size_t bar = names.find('|');
        o.name = names.substr(0, bar);
        if (bar != std::string::npos) {
            o.shortName = names.substr(bar + 1);
        }
        std::string left = "  " + o.name;
        if (!o.shortName.empty()) {
            left += ", " + o.shortName;
        }
        if (!o.argument.empty()) {
            left += " " + o.argument;
        }
        for (const std::string& line : help) {
            if (line.rfind(left + " ", 0) == 0) {
                o.help = trim(line.substr(left.size()));
                break;
            }
        }
        if (o.help.empty()) {
            fail("--help describes no option " + o.name);
        }
        options.push_back(o);
    }
    if (options.empty()) {
        fail("the usage line names no option");
    }
    return options;
}

std::string profileNames(const char* separator) {
    std::string names;
    for (const platform::Profile& p : platform::allProfiles()) {
        names += (names.empty() ? "" : separator) + std::string(p.name);
    }
    return names;
}

// The show's part code names in order, each once.
std::vector<std::string> partNames() {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (size_t i = 0; i < showPartCount(); ++i) {
        if (seen.insert(showPartName(i)).second) {
            names.push_back(showPartName(i));
        }
    }
    return names;
}

// The titled parts for the manual: "\fB#1\fR Clock (clockPart)", ... in show order.
std::string titledPartsText() {
    std::string text;
    for (size_t i = 0; i < titledPartCount(); ++i) {
        text += (i ? ", " : "") + std::string("\\fB#") + std::to_string(i + 1) + "\\fR " +
                titledPart(i).title + " (" + host::codeNamesOf(i, ", ") + ")";
    }
    return text;
}

// What a program prints for --help, run as `program --help`.
std::string helpOf(const std::string& program) {
    std::FILE* pipe = popen(("'" + program + "' --help").c_str(), "r");
    if (!pipe) {
        fail("cannot run " + program);
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, n);
    }
    if (pclose(pipe) != 0 || text.empty()) {
        fail(program + " --help failed");
    }
    return text;
}

// bmforge's forms: the words after the program's name on each line of its usage.
std::vector<std::vector<std::string>> bmforgeForms(const std::string& program) {
    std::vector<std::vector<std::string>> forms;
    for (const std::string& line : lines(helpOf(program))) {
        std::istringstream words(line);
        std::string word;
        std::vector<std::string> form;
        bool program = false;
        while (words >> word) {
            if (program) {
                form.push_back(word);
            } else if (word == "bmforge") {
                program = true;
            }
        }
        if (program) {
            forms.push_back(form);
        }
    }
    if (forms.empty()) {
        fail(program + " --help shows no usage");
    }
    return forms;
}

// ---- roff -----------------------------------------------------------------------------------

// Text for a line of roff: backslashes and hyphens escaped (options are typed with the ASCII
// hyphen-minus), and a line that would begin with a control character protected.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out = "\\&" + out;
    }
    return out;
}

// An option's form: bold name, italic argument ("\fB\-\-data\fR \fIDIR\fR").
std::string optionForm(const Option& o) {
    std::string form = "\\fB" + roff(o.name) + "\\fR";
    if (!o.shortName.empty()) {
        form += ", \\fB" + roff(o.shortName) + "\\fR";
    }
    if (!o.argument.empty()) {
        form += " \\fI" + roff(o.argument) + "\\fR";
    }
    return form;
}

// A help line as a sentence: capital first letter, a full stop.
std::string sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = char(text[0] - 'a' + 'A');
    }
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return roff(text);
}

// A template: its lines, less the blocks ".\" more NAME" .. ".\" end", which are kept by NAME.
struct Template {
    std::vector<std::string> lines;
    std::map<std::string, std::string> more;
};

Template readTemplate(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        fail("cannot read " + path);
    }
    Template t;
    std::string line, block, current;
    while (std::getline(in, line)) {
        if (line.rfind(".\\\" more ", 0) == 0) {
            current = line.substr(9);
            block.clear();
        } else if (!current.empty() && line == ".\\\" end") {
            t.more[current] = block;
            current.clear();
        } else if (!current.empty()) {
            block += line + "\n";
        } else {
            t.lines.push_back(line);
        }
    }
    if (!current.empty()) {
        fail(path + ": the block for " + current + " has no end");
    }
    return t;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The first "@NAME@" (capitals and underscores) in a line, or "".
std::string keyIn(const std::string& line) {
    for (size_t a = line.find('@'); a != std::string::npos; a = line.find('@', a + 1)) {
        size_t b = a + 1;
        while (b < line.size() && ((line[b] >= 'A' && line[b] <= 'Z') || line[b] == '_')) {
            ++b;
        }
        if (b > a + 1 && b < line.size() && line[b] == '@') {
            return line.substr(a, b - a + 1);
        }
    }
    return "";
}

// Writes the template with its @NAME@ lines and words replaced: a line that is only a key
// becomes that key's lines, a key within a line (of the template or of those) its words.
void writeFilled(const Template& t, const std::map<std::string, std::string>& keys,
                 const std::string& out) {
    std::ofstream file(out, std::ios::trunc);
    for (const std::string& line : t.lines) {
        std::vector<std::string> written = {line};
        if (auto key = keys.find(line); key != keys.end()) {
            written = lines(key->second);
        }
        for (std::string filled : written) {
            for (const auto& [name, value] : keys) {
                filled = replaceAll(filled, name, value);
            }
            if (const std::string unknown = keyIn(filled); !unknown.empty()) {
                fail("the template has an unknown key " + unknown);
            }
            file << filled << "\n";
        }
    }
    file.close();
    if (!file) {
        fail("cannot write " + out);
    }
}

void manBmdemo(const std::string& templatePath, const std::string& out, const std::string& date) {
    const std::vector<Option> options = bmdemoOptions();
    Template t = readTemplate(templatePath);
    std::string synopsis = ".B bmdemo\n";
    std::string list;
    for (const Option& o : options) {
        std::string form = "\\fB" + roff(o.name) + "\\fR";
        if (!o.shortName.empty()) {
            form += "|\\fB" + roff(o.shortName) + "\\fR";
        }
        if (!o.argument.empty()) {
            form += " \\fI" + roff(o.argument) + "\\fR";
        }
        synopsis += "[" + form + "]\n";
        list += ".TP\n" + optionForm(o) + "\n" + sentence(o.help) + "\n";
        if (auto more = t.more.find(o.name); more != t.more.end()) {
            list += more->second;  // its keys are filled in with the lines around it
            t.more.erase(more);
        }
    }
    if (!t.more.empty()) {
        fail(templatePath + " describes " + t.more.begin()->first + ", which bmdemo does not have");
    }
    const std::string parts = titledPartsText();
    writeFilled(t,
                {{"@SYNOPSIS@", synopsis},
                 {"@OPTIONS@", list},
                 {"@VERSION@", host::programVersion()},
                 {"@DATE@", date},
                 {"@PARTS@", parts}},
                out);
}

void manBmforge(const std::string& templatePath, const std::string& out, const std::string& date,
                const std::string& program) {
    const Template t = readTemplate(templatePath);
    std::string text;
    for (const std::string& line : t.lines) {
        text += line + "\n";
    }
    std::string synopsis;
    for (const std::vector<std::string>& form : bmforgeForms(program)) {
        // Every mode is described.
        if (!form.empty() && form[0][0] == '-' && text.find(roff(form[0])) == std::string::npos) {
            fail(templatePath + " does not describe bmforge's " + form[0]);
        }
        synopsis += ".br\n.B bmforge\n";
        for (const std::string& word : form) {
            const bool option = word[0] == '-';
            synopsis += (option ? "\\fB" : "\\fI") + roff(word) + "\\fR ";
        }
        synopsis.back() = '\n';
    }
    writeFilled(t,
                {{"@SYNOPSIS@", synopsis.substr(4)},
                 {"@VERSION@", host::programVersion()},
                 {"@DATE@", date}},
                out);
}

// ---- bash ------------------------------------------------------------------------------------

// What completes an argument, by the name the usage gives it.
std::string completeArgument(const std::string& argument) {
    if (argument == "PROFILE") {
        return "COMPREPLY=($(compgen -W '" + profileNames(" ") + "' -- \"$cur\"))";
    }
    if (argument.find("DIR") != std::string::npos) {
        return "_filedir -d";
    }
    if (argument.find("FILE") != std::string::npos) {
        return "_filedir";
    }
    if (argument == "WHEN") {
        // The titles as one word each ("picture-flashes-2") and the code names, matched in any
        // case as the program reads them ("H" offers houses and housePart). A part's number
        // ("#5") is offered once a '#' is typed, escaped or quoted as the word began: unquoted,
        // '#' would begin a comment.
        std::string parts;
        for (size_t i = 0; i < titledPartCount(); ++i) {
            parts += (parts.empty() ? "" : " ") + host::fileSafeTitle(titledPart(i).title);
        }
        for (const std::string& name : partNames()) {
            parts += " " + name;
        }
        const std::string count = std::to_string(titledPartCount());
        return R"(local word number
        case $cur in
        \#* | \\\#*)
            for ((number = 1; number <= )" +
               count + R"(; number++)); do
                [[ \#$number == "${cur#\\}"* ]] && COMPREPLY+=("\\#$number")
            done
            ;;
        \'\#* | \"\#*)
            for ((number = 1; number <= )" +
               count + R"(; number++)); do
                [[ \#$number == "${cur:1}"* ]] && COMPREPLY+=("${cur:0:1}#$number${cur:0:1}")
            done
            ;;
        *)
            for word in )" +
               parts + R"(; do
                [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
            done
            ;;
        esac)";
    }
    if (argument.find('|') != std::string::npos) {
        // The values themselves: "420|444", "archive|upload".
        std::string values = argument;
        std::replace(values.begin(), values.end(), '|', ' ');
        return "COMPREPLY=($(compgen -W '" + values + "' -- \"$cur\"))";
    }
    if (argument == "SIZE") {
        return "COMPREPLY=($(compgen -W '16 24 32 48 64 128 256 512' -- \"$cur\"))";
    }
    return "";
}

void writeText(const std::string& out, const std::string& text) {
    std::ofstream file(out, std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        fail("cannot write " + out);
    }
}

void completionBmdemo(const std::string& out) {
    std::string cases, words;
    for (const Option& o : bmdemoOptions()) {
        words += (words.empty() ? "" : " ") + o.name;
        if (!o.argument.empty()) {
            // A number or the set-up's keys: nothing to offer, but no option either.
            const std::string what = completeArgument(o.argument);
            cases += "    " + o.name + ")\n" + (what.empty() ? "" : "        " + what + "\n") +
                     "        return\n        ;;\n";
        }
    }
    writeText(out, "# bash completion for bmdemo " + std::string(host::programVersion()) +
                       ": its options, machine profiles and part names\n"
                       "# (made from the program's tables by bmpackgen)\n"
                       "_bmdemo() {\n"
                       "    local cur prev words cword split\n"
                       "    _init_completion -s || return\n"
                       "    case $prev in\n" +
                       cases +
                       "    esac\n"
                       "    $split && return\n"
                       "    COMPREPLY=($(compgen -W '" +
                       words +
                       "' -- \"$cur\"))\n"
                       "} &&\n"
                       "    complete -F _bmdemo bmdemo\n");
}

// bmforge takes one form at a time: its first word is a mode (or the output folder), then
// that mode's arguments in order.
void completionBmforge(const std::string& out, const std::string& program) {
    std::string modes, cases;
    for (const std::vector<std::string>& form : bmforgeForms(program)) {
        if (form.empty() || form[0][0] != '-') {
            continue;  // bmforge OUTDIR: the first word's folders, below
        }
        modes += (modes.empty() ? "" : " ") + form[0];
        for (size_t i = 1; i < form.size(); ++i) {
            std::string what = completeArgument(form[i]);
            cases += "    " + form[0] + ":" + std::to_string(i + 1) + ")\n        " +
                     (what.empty() ? "_filedir" : what) + "\n        ;;\n";
        }
    }
    writeText(out, "# bash completion for bmforge " + std::string(host::programVersion()) +
                       ": its modes and their arguments\n"
                       "# (made from its --help by bmpackgen)\n"
                       "_bmforge() {\n"
                       "    local cur prev words cword\n"
                       "    _init_completion || return\n"
                       "    if ((cword == 1)); then\n"
                       "        _filedir -d\n"
                       "        COMPREPLY+=($(compgen -W '" +
                       modes +
                       "' -- \"$cur\"))\n"
                       "        return\n"
                       "    fi\n"
                       "    case ${words[1]}:$cword in\n" +
                       cases +
                       "    esac\n"
                       "} &&\n"
                       "    complete -F _bmforge bmforge\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "man-bmdemo") {
            manBmdemo(args[1], args[2], args[3]);
        } else if (args.size() == 5 && args[0] == "man-bmforge") {
            manBmforge(args[1], args[2], args[3], args[4]);
        } else if (args.size() == 2 && args[0] == "completion-bmdemo") {
            completionBmdemo(args[1]);
        } else if (args.size() == 3 && args[0] == "completion-bmforge") {
            completionBmforge(args[1], args[2]);
        } else {
            std::fputs(
                "usage: bmpackgen man-bmdemo TEMPLATE OUT DATE\n"
                "       bmpackgen man-bmforge TEMPLATE OUT DATE BMFORGE\n"
                "       bmpackgen completion-bmdemo OUT\n"
                "       bmpackgen completion-bmforge OUT BMFORGE\n",
                stderr);
            return 2;
        }
    } catch (const Failure& f) {
        std::fprintf(stderr, "bmpackgen: %s\n", f.message.c_str());
        return 1;
    }
    return 0;
}
