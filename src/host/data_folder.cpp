#include "host/data_folder.h"

#include <dirent.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

namespace {

std::string executableDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace

bool holdsDataSet(const std::string& dir) {
    if (dir.empty())
        return false;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (struct dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() != 6)
            continue;
        for (char& c : name)
            c = char(std::toupper((unsigned char)c));
        if (name == "BM.DMF") {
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
    const std::string programDir = executableDir();
    const std::string beside = programDir.empty() ? "" : (fs::path(programDir) / "data").string();
    if (holdsDataSet(beside)) {
        *folder = beside;
        return true;
    }
    *error =
        "no data set found (no BM.DMF) in " +
        (startDir.empty() ? std::string("the folder bmdemo was started in (it no longer exists)")
                          : startDir) +
        (beside.empty() ? std::string() : " or in " + beside) + "; name the folder with --data DIR";
    return false;
}

}  // namespace host
