// The browser build's headless host under Node: the show's core compiled to WebAssembly, run
// unpaced on the real file system (NODERAWFS), writing its frame digest and audio digest to the
// files asked for, as the native headless host's --frame-digest and --audio do. The tests compare
// them with the native program's.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/options.h"
#include "host/web/web_host.h"

namespace {

bool writeText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "bmdemo: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "bmdemo: %s: cannot be written\n", path.c_str());
    return ok;
}

void writeStandardOutput(const char* text, size_t size) {
    std::fwrite(text, 1, size, stdout);
    std::fflush(stdout);
}

// The set-up's keys come from standard input, one byte each.
int readStandardInputKey() {
    host::flushWebConsole();
    unsigned char c = 0;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? int(c) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    host::setWebConsoleOutput(writeStandardOutput);
    host::WebOptions o;
    host::When start;
    if (!host::startWebHost(argc, argv, "", &o, &start))
        return host::kWebStatusHostError;
    host::UnpacedHooks hooks;
    hooks.audio = !o.audioDigest.empty();
    hooks.readKey = readStandardInputKey;
    const host::UnpacedRun run = host::runUnpaced(o, hooks);
    if (!o.frameDigest.empty() && !writeText(o.frameDigest, run.frameDigest))
        return host::kWebStatusHostError;
    if (!o.audioDigest.empty() &&
        !writeText(o.audioDigest, host::audioDigestHex(run.audioDigest) + " " +
                                      std::to_string(run.audioFrames) + "\n"))
        return host::kWebStatusHostError;
    return run.status;
}
