// What both programs of the browser build share (the page, web_main.cpp, and the headless host
// under Node, node_main.cpp): their command line, the show's console text, and the unpaced run,
// which plays the show as fast as it goes and makes its frame digest and audio digest, as the
// native headless host's --frame-digest and --audio do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/options.h"

namespace host {

constexpr int kWebStatusHostError = 2;

struct WebOptions {
    std::string data;
    std::string machine = "486";
    std::string setup;        // keys that answer the set-up (empty: typed, or standard input)
    std::string start;        // where a paced run goes live: a WHEN, as the native --start's
    std::string frameDigest;  // file (Node)
    std::string audioDigest;  // file (Node)
    bool unpaced = false;
};

bool parseWebOptions(int argc, char** argv, WebOptions* o, std::string* error);

// Reads the command line, makes the output paths absolute (from the folder the program was
// started in), enters the data folder (--data, else `defaultData`; none when both are empty),
// reads --start into `start` and collects the show's console text from then on. False, with one
// line on standard error, when the program cannot run as asked.
bool startWebHost(int argc, char** argv, const char* defaultData, WebOptions* o, When* start);

// The PC at program start, on the profile of --machine.
void resetWebMachine(const WebOptions& o);

// The show's console text, collected as it is printed and handed on (flushWebConsole) before
// every key read and mode change: to the page's text panel, or to standard output under Node
// (there without the terminal's clear-screen, as the native host prints into a pipe).
std::string& webConsoleText();
void setWebConsoleOutput(void (*write)(const char* text, size_t size));
void flushWebConsole();

struct UnpacedRun {
    int status = 0;
    std::string frameDigest;  // the frame digest's lines (frameDigestLine), one per run of frames
    uint64_t frames = 0;
    uint64_t audioDigest = 0;
    uint64_t audioFrames = 0;
};

// What the unpaced run asks of the program it runs in.
struct UnpacedHooks {
    bool audio = true;                   // make the audio digest (the music is rendered for it)
    int (*readKey)() = nullptr;          // the set-up's keys without --setup (null: DOS's own)
    void (*modeChanged)(int) = nullptr;  // after the console text is handed on at a mode change
};

// The show once from program start, unpaced; the console text is handed on at every mode
// change and at the end.
UnpacedRun runUnpaced(const WebOptions& o, const UnpacedHooks& hooks);

// The audio digest as the digest files and the page give it: 16 hexadecimal digits.
std::string audioDigestHex(uint64_t value);

}  // namespace host
