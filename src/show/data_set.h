// The data set's files as the show uses them: every file, what kind it is, the palette it is
// shown in and the part that first uses it, in the order the show first opens them. The check
// of a data set, the forge's preview and the search for a data folder all read this one list.
#pragma once

#include <cstddef>
#include <vector>

enum class DataKind { Picture, Palette, Font, Module };

struct DataFile {
    const char* name;  // as the show opens it (DOS names: any case matches)
    DataKind kind;
    // A picture: the file whose palette it is shown in (its own name when its own); a font: the
    // palette file it is drawn in; a palette or the module: "".
    const char* shownIn;
    // The title of the part that first uses it (see titledPart); "" for the files of the set-up
    // and the start-up (the module, the main palette and font).
    const char* part;
};

// Every file of the data set, each once, in the order the show first opens them.
const std::vector<DataFile>& dataSetFiles();
