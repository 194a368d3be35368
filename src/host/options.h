// The command line of bmdemo (the show itself takes no arguments; these are the host's).
#pragma once

#include <string>
#include <vector>

namespace host {

struct Options {
    std::string dataDir;          // --data: made the current directory before the show
    std::string machine = "486";  // --machine: a speed profile
    bool headless = false;
    bool fullscreen = false;
    int scale = 0;       // --scale: the window's first size as a multiple of 320 x 240; 0 = choose
    std::string record;  // --record: video file (.mp4, .mkv, .webm)
    std::string audio;   // --audio: WAV file
    std::string frameLog;   // --frame-log
    std::string trace;      // --trace
    std::string snapshots;  // --snapshots: directory
    bool help = false;
    bool version = false;
};

struct ParseResult {
    bool ok = false;
    Options options;
    std::string error;  // one line, without the program name, when !ok
};

// Parses the arguments after the program name. Accepts "--name value" and "--name=value".
// Pure: touches no file, no environment.
ParseResult parseOptions(const std::vector<std::string>& args);

// The program's version ("0.1.0").
const char* programVersion();

// The usage line (no line feed).
std::string usageLine();
// The full --help text (ends with a line feed).
std::string helpText();

}  // namespace host
