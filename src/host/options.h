// The command line of bmdemo (the show itself takes no arguments; these are the host's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A moment of the show for --start and --end: a time since program start, or a part of the
// show (the begin of its first call for --start, the end of its last call for --end).
struct When {
    enum class Kind { None, Time, Part };
    Kind kind = Kind::None;
    uint64_t ns = 0;    // Kind::Time
    int part = -1;      // Kind::Part: the index among the show's calls of the part's first call
    int lastPart = -1;  // Kind::Part: that of its last call (the same for a code name)
    std::string text;   // as given, for messages
    bool given() const { return kind != Kind::None; }
};

// Reads a WHEN: seconds ("75", "75.5"), minutes and seconds ("1:15", "1:15.5"), a part's code
// name ("nPart", or "n" without the suffix; any case; a name the show calls twice means its
// first call), a part's title ("Picture flashes 2"; any case, a space also written '-' or '_')
// or a titled part's number ("#5", from 1). False with a reason when it is none of them.
bool parseWhen(std::string_view text, When* when, std::string* error);

struct Options {
    std::string dataDir;          // --data: made the current directory before the show
    std::string machine = "486";  // --machine: a speed profile
    bool headless = false;
    bool fullscreen = false;
    int scale = 0;       // --scale: the window's first size as a multiple of 320 x 240; 0 = choose
    std::string record;  // --record: video file (.mp4, .mkv, .webm)
    // --video-size: the recording's size; 0 x 0 is the 960 x 720 of old (a smooth 4:3 scaling),
    // any size given is scaled sharply (whole factors by nearest neighbour, then to the size).
    int videoWidth = 0, videoHeight = 0;
    bool lossless = false;   // --lossless: FFV1 in RGB and FLAC (.mkv only)
    bool chroma444 = false;  // --chroma 444: full colour resolution for H.264 and VP9
    // --fps: the recording's frame rate as a fraction; 0 = the VGA's own 70.086
    uint64_t fpsNum = 0, fpsDen = 1;
    // --blend: each frame of --fps the exposure of the machine frames on screen in its interval
    bool blend = false;
    std::string fpsText;    // --fps as given (for the recording's tags)
    std::string preset;     // --preset: archive or upload, as given
    std::string audio;      // --audio: WAV file
    std::string frameLog;   // --frame-log
    std::string trace;      // --trace
    std::string snapshots;  // --snapshots: directory
    bool check = false;     // --check: report on the data set instead of playing it
    std::string verify;     // --verify: a recording to compare with a replay of its run
    std::string manifest;   // --manifest: a JSON record of the run and its outputs
    std::string setupKeys;  // --setup: the answers to the set-up's two questions
    When start;             // --start
    When end;               // --end
    bool listParts = false;
    int volume = 100;  // --volume: the window's sound, 0..100 percent
    // --frame-digest: one hash line per run of identical frames
    std::string frameDigest;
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

// `text` with every control character (C0 and DEL) written '?': a value or a path from the
// command line, the environment or the file system, put in a message, never acts on the
// terminal the message is printed to.
std::string printable(std::string_view text);

// The program's version ("0.1.0").
const char* programVersion();

// The usage: every option, wrapped at 80 columns (no final line feed).
std::string usageLine();
// The full --help text (ends with a line feed).
std::string helpText();

}  // namespace host
