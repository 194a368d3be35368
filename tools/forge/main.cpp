// bmforge: writes the show's data set, draws a preview sheet of a data folder, or prints the
// cue sheet of a module.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "forge.h"
#include "music.h"
#include "preview.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: bmforge OUTDIR\n"
                 "       bmforge --preview DATADIR FILE.png\n"
                 "       bmforge --cue-sheet FILE.dmf\n");
}

int forgeInto(const std::string& outDir) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "bmforge: cannot create %s: %s\n", outDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    forge::ForgeSet set;
    forge::forgeMainArt(set);
    forge::forgeSceneArt(set);
    forge::forgeMusic(set);
    for (const auto& [name, bytes] : set.files()) {
        const std::filesystem::path path = std::filesystem::path(outDir) / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "bmforge: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && argv[1][0] != '-') {
        return forgeInto(argv[1]);
    }
    if (argc == 4 && std::string(argv[1]) == "--preview") {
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
    usage();
    return 2;
}
