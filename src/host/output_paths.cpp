#include "host/output_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace host {

namespace {

namespace fs = std::filesystem;

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// The identity of an existing regular file (through symbolic links), or nothing.
std::optional<FileId> regularFileId(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), lower);
    return s;
}

struct DataSet {
    std::vector<FileId> ids;
    std::vector<std::string> lowerNames;
};

DataSet dataFilesIn(const std::string& dir) {
    DataSet set;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return set;
    while (struct dirent* entry = readdir(d)) {
        if (!isDataFileName(entry->d_name))
            continue;
        if (std::optional<FileId> id = regularFileId(dir + "/" + entry->d_name)) {
            set.ids.push_back(*id);
            set.lowerNames.push_back(lowered(entry->d_name));
        }
    }
    closedir(d);
    return set;
}

// One output for the comparison: the option that names it, the path as given, and what it is.
struct Output {
    const char* option;
    const std::string* path;
    std::optional<FileId> id;
    std::string resolved;  // for a file that does not exist yet
};

std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

}  // namespace

bool isDataFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = lowered(name.substr(dot + 1));
    return extension == "dat" || extension == "pal" || extension == "fnt" || extension == "dmf";
}

bool checkOutputPaths(const Options& o, std::string* error) {
    std::vector<Output> outputs;
    for (const auto& [option, path] :
         {std::pair{"--record", &o.record}, std::pair{"--audio", &o.audio},
          std::pair{"--frame-log", &o.frameLog}, std::pair{"--trace", &o.trace},
          std::pair{"--snapshots", &o.snapshots}}) {
        if (path->empty())
            continue;
        Output out{option, path, regularFileId(*path), ""};
        struct stat st;
        if (stat(path->c_str(), &st) != 0)
            out.resolved = resolvedPath(*path);
        outputs.push_back(out);
    }
    const std::string dataDir = o.dataDir.empty() ? "." : o.dataDir;
    const DataSet data = dataFilesIn(dataDir);
    const std::string resolvedDataDir = resolvedPath(dataDir);
    for (const Output& out : outputs) {
        const bool overwrites =
            out.id && std::find(data.ids.begin(), data.ids.end(), *out.id) != data.ids.end();
        // A new file in the data folder named like a data file in another case would be found
        // by the show's case-insensitive lookup in its place.
        const fs::path created(out.resolved);
        const bool shadows =
            !out.resolved.empty() && created.parent_path().string() == resolvedDataDir &&
            std::find(data.lowerNames.begin(), data.lowerNames.end(),
                      lowered(created.filename().string())) != data.lowerNames.end();
        if (overwrites || shadows) {
            *error = out.option + std::string(" '") + *out.path +
                     "' is a data file of the show; it is never overwritten";
            return false;
        }
    }
    // Devices such as /dev/null may be shared; only files and paths still to be made clash.
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            const bool same = (a.id && b.id && *a.id == *b.id) ||
                              (!a.resolved.empty() && a.resolved == b.resolved);
            if (same) {
                *error = a.option + std::string(" and ") + b.option + " name the same file '" +
                         *b.path + "'";
                return false;
            }
        }
    }
    return true;
}

}  // namespace host
