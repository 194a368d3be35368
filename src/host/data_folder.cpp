/*
 * Settles which folder a run reads its data from by trying candidates in a fixed order and
 * stopping at the first that fits. A folder named by the caller is only made absolute, while a
 * guessed one must pass holdsDataSet, which looks for the module listed in the data set's own
 * table. Nothing is entered or remembered here; the caller does the chdir.
 */
#include "host/data_folder.h"

#include <dirent.h>

#include <filesystem>
#include <system_error>

#include "base/dos_names.h"
#include "show/data_set.h"

namespace host {

namespace fs = std::filesystem;

namespace {

std::string executableDir() {
    std::error_code ec;
    // With the error code form a failed read does not throw; the empty result makes findDataFolder
    // skip both places derived from the program.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

// The file that marks a data set: the module, which the set-up loads before anything else.
const char* markerFile() {
    for (const DataFile& f : dataSetFiles()) {
        if (f.kind == DataKind::Module)
            return f.name;
    }
    return "";
}

}  // namespace

bool holdsDataSet(const std::string& dir) {
    if (dir.empty())
        return false;
    const char* marker = markerFile();
    // The folder is listed, not probed for one spelling, because a DOS name may be stored here in
    // any letter case.
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (struct dirent* entry = readdir(d)) {
        if (sameDosName(entry->d_name, marker)) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

bool findDataFolder(const std::string& given, const std::string& startDir, std::string* folder,
                    std::string* error) {
    if (!given.empty()) {
        // No search for the module happens on this path, so a wrong folder is noticed only later.
        const fs::path path(given);
        if (path.is_absolute()) {
            *folder = given;
        } else if (!startDir.empty()) {
            *folder = (fs::path(startDir) / path).string();
        } else {
            *error = "cannot use the data directory '" + given +
                     "': the folder bmdemo was started in no longer exists";
            return false;
        }
        return true;
    }
    if (holdsDataSet(startDir)) {
        *folder = startDir;
        return true;
    }
    // Beside the program (a build folder), else where an installed program's data goes
    // (<prefix>/share/bmdemo/data for <prefix>/bin/bmdemo).
    std::string tried = startDir.empty()
                            ? std::string("the folder bmdemo was started in (it no longer exists)")
                            : startDir;
    if (const std::string programDir = executableDir(); !programDir.empty()) {
        // For /opt/bin/bmdemo this tries /opt/bin/data, then /opt/share/bmdemo/data.
        for (const fs::path& dir : {fs::path(programDir) / "data",
                                    fs::path(programDir).parent_path() / "share/bmdemo/data"}) {
            if (holdsDataSet(dir.string())) {
                *folder = dir.string();
                return true;
            }
            tried += ", " + dir.string();
        }
    }
    *error = std::string("no data set found (no ") + markerFile() + ") in " + tried +
             "; name the folder with --data DIR";
    return false;
}

}  // namespace host
