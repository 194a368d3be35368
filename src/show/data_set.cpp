// The data set's list, built from the files each part names (parts/show_data.h) in the order
// the show calls its parts.
#include "show/data_set.h"

#include <cstring>
#include <string_view>

#include "parts/show_data.h"
#include "show/show.h"

namespace {

// The files part call `call` opens, in its order.
void addFilesOf(std::string_view call, const char* part, std::vector<DataFile>* out) {
    auto add = [&](const char* name, DataKind kind, const char* shownIn) {
        out->push_back({name, kind, shownIn, part});
    };
    auto pictures = [&](const char* const* names, size_t count, const char* shownIn) {
        for (size_t i = 0; i < count; ++i)
            add(names[i], DataKind::Picture, shownIn);
    };
    if (call == "clockPart") {
        // Every clock picture is shown in the palette of the last.
        pictures(ClockFiles, kClockPictureCount, ClockFiles[kClockPictureCount - 1]);
    } else if (call == "warpPart") {
        add(WarpFile, DataKind::Picture, WarpFile);
    } else if (call == "logoPart") {
        add(SormiFile, DataKind::Picture, SormiFile);
        add(LogoFile, DataKind::Picture, LogoFile);
    } else if (call == "loadPictureSet") {
        // The letters are flashed in the logo's palette, which stays up.
        pictures(PictureSetFiles, kPictureSetFileCount, LogoFile);
    } else if (call == "delayedVectorsPart") {
        add(BarPaletteFile, DataKind::Palette, "");
    } else if (call == "nPart") {
        add(NFile, DataKind::Picture, NFile);
    } else if (call == "dancingPart") {
        // The part uploads the main palette before the poses.
        pictures(PoseFiles, kPoseCount, MainPaletteFile);
    } else if (call == "housePart") {
        pictures(HouseFiles, kHouseCount, HouseFiles[kHouseCount - 1]);
    } else if (call == "cubeVectorsPart") {
        add(CubePaletteFile, DataKind::Palette, "");
    } else if (call == "plasmaPart") {
        add(PlasmaPaletteFile, DataKind::Palette, "");
    } else if (call == "creditsPart") {
        add(CreditsPaletteFile, DataKind::Palette, "");
        add(CreditsFontFile, DataKind::Font, CreditsPaletteFile);
    }
}

std::vector<DataFile> buildList() {
    // The set-up loads the module, the start-up the main palette and font.
    std::vector<DataFile> files = {{ModuleFile, DataKind::Module, "", ""},
                                   {MainPaletteFile, DataKind::Palette, "", ""},
                                   {MainFontFile, DataKind::Font, MainPaletteFile, ""}};
    for (size_t call = 0; call < showPartCount(); ++call) {
        const size_t titled = titledPartOfCall(call);
        addFilesOf(showPartName(call), titledPart(titled).title, &files);
    }
    // A file two parts open (the cube reuses the bars' palette) is listed where it comes first.
    std::vector<DataFile> unique;
    for (const DataFile& f : files) {
        bool seen = false;
        for (const DataFile& u : unique)
            seen = seen || std::strcmp(u.name, f.name) == 0;
        if (!seen)
            unique.push_back(f);
    }
    return unique;
}

}  // namespace

const std::vector<DataFile>& dataSetFiles() {
    static const std::vector<DataFile> files = buildList();
    return files;
}
