// bmforge: writes the show's data set, draws a preview sheet of a data folder, prints the cue
// sheet of a module, or paints the program's icon.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "forge.h"
#include "icon.h"
#include "music.h"
#include "output_files.h"
#include "preview.h"

namespace {

const char kUsage[] =
    "usage: bmforge OUTDIR\n"
    "       bmforge --preview DATADIR FILE.png\n"
    "       bmforge --cue-sheet FILE.dmf\n"
    "       bmforge --icon SIZE FILE.png|FILE.svg\n"
    "       bmforge --help\n";

int forgeInto(const std::string& outDir) {
    std::error_code ec;
    // Missing parents are created too, and a directory that already exists leaves ec clear, so an
    // existing folder is accepted here.
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "bmforge: cannot create %s: %s\n", outDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // One set collects the art and the music before the single call that writes it to outDir.
    forge::ForgeSet set;
    forge::forgeMainArt(set);
    forge::forgeSceneArt(set);
    forge::forgeMusic(set);
    std::string error;
    if (!forge::writeForgeSet(set, outDir, &error)) {
        std::fprintf(stderr, "bmforge: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Picks the mode by argument count and first argument together. The status is 0 on success, 1 when
// the work itself fails, and 2 for a refused command line or help text that could not be written;
// --cue-sheet passes on the status of printCueSheet.
int main(int argc, char** argv) {
    // A closed pipe on standard output is reported, not the silent end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        // Standard output may be buffered, so a failed write can show up only at the flush. EIO
        // stands in when errno was left at 0.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "bmforge: standard output: %s\n",
                         std::strerror(errno ? errno : EIO));
            return 2;
        }
        return 0;
    }
    // A lone argument with a leading dash falls through to the usage text, so a mistyped option
    // does not become a folder name.
    if (argc == 2 && argv[1][0] != '-') {
        return forgeInto(argv[1]);
    }
    if (argc == 4 && std::string(argv[1]) == "--preview") {
        if (forge::isDataFileOf(argv[2], argv[3])) {
            std::fprintf(stderr,
                         "bmforge: the preview '%s' is a data file of %s; it is never "
                         "overwritten\n",
                         argv[3], argv[2]);
            return 2;
        }
        std::string error;
        if (!forge::writePreview(argv[2], argv[3], &error)) {
            std::fprintf(stderr, "bmforge: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--cue-sheet") {
        return forge::printCueSheet(argv[2]);
    }
    if (argc == 4 && std::string(argv[1]) == "--icon") {
        const std::string size = argv[2];
        // The order matters: std::stoi throws on text without digits or on overflow, so it runs
        // only once the string is known to hold one to four digits. "0016" passes as 16, "2000"
        // fails the range test, and "-16" fails the digit test.
        if (size.empty() || size.size() > 4 ||
            size.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(size) < forge::kIconMinSize || std::stoi(size) > forge::kIconMaxSize) {
            std::fprintf(stderr, "bmforge: the icon's size must be %d to %d pixels, not '%s'\n",
                         forge::kIconMinSize, forge::kIconMaxSize, size.c_str());
            return 2;
        }
        std::string error;
        if (!forge::writeIcon(argv[3], std::stoi(size), &error)) {
            std::fprintf(stderr, "bmforge: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
