#include "host/output_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/dos_names.h"
#include "host/capture/snapshots.h"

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
            set.lowerNames.push_back(dosNameKey(entry->d_name));
        }
    }
    closedir(d);
    return set;
}

// A path with every symbolic link of its existing part resolved, never throwing: a path that
// cannot be resolved (a loop, a name too long, a folder that cannot be searched) stays as
// written, made absolute and lexically normal.
std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = path;
    fs::path p = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : p.string();
}

// One output for the comparison: the option that names it, the path as given, and what it is.
struct Output {
    std::string option;
    std::string path;
    std::optional<FileId> id;
    std::string resolved;  // for a file that does not exist yet
    std::string folder;    // for a file that does not exist yet: its folder, resolved
    std::string name;      // and its name
};

Output describe(const std::string& option, const std::string& path) {
    Output out{option, path, regularFileId(path), "", "", ""};
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        out.resolved = resolvedPath(path);
        const fs::path made(out.resolved);
        out.folder = made.parent_path().string();
        out.name = made.filename().string();
    }
    return out;
}

// What an existing output path is when it is no regular file (a link counts as what it names),
// or nullptr when it is one or does not exist yet. Only stat() looks: the path is never opened
// (a FIFO's open would wait for a reader, or hand a waiting reader an end of file).
const char* notARegularFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return nullptr;
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISCHR(st.st_mode))
        return "a character device";
    if (S_ISBLK(st.st_mode))
        return "a block device";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return "not a regular file";
}

}  // namespace

bool isDataFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    return sameDosName(extension, "dat") || sameDosName(extension, "pal") ||
           sameDosName(extension, "fnt") || sameDosName(extension, "dmf");
}

bool checkOutputPaths(const Options& o, std::string* error) {
    std::vector<Output> outputs;
    for (const auto& [option, path] :
         {std::pair{"--record", &o.record}, std::pair{"--audio", &o.audio},
          std::pair{"--frame-log", &o.frameLog}, std::pair{"--frame-digest", &o.frameDigest},
          std::pair{"--trace", &o.trace}, std::pair{"--snapshots", &o.snapshots},
          std::pair{"--manifest", &o.manifest}}) {
        if (!path->empty())
            outputs.push_back(describe(option, *path));
    }
    // Every output but the snapshots folder is a file written anew and renamed into place.
    for (const Output& out : outputs) {
        if (out.option == "--snapshots")
            continue;
        if (const char* kind = notARegularFile(out.path)) {
            *error = out.option + " '" + out.path + "' is " + kind +
                     "; outputs are written only to regular files" +
                     (out.option == "--record" ? " (.mp4, .mkv or .webm)" : "");
            return false;
        }
    }
    const std::string dataDir = o.dataDir.empty() ? "." : o.dataDir;
    const DataSet data = dataFilesIn(dataDir);
    const std::string resolvedDataDir = resolvedPath(dataDir);
    for (const Output& out : outputs) {
        const bool overwrites =
            out.id && std::find(data.ids.begin(), data.ids.end(), *out.id) != data.ids.end();
        // A new file in the data folder named like a data file in another case would be found
        // by the show's case-insensitive lookup in its place.
        const bool shadows = !out.resolved.empty() && out.folder == resolvedDataDir &&
                             std::find(data.lowerNames.begin(), data.lowerNames.end(),
                                       dosNameKey(out.name)) != data.lowerNames.end();
        if (overwrites || shadows) {
            *error = out.option + " '" + out.path +
                     "' is a data file of the show; it is never overwritten";
            return false;
        }
    }
    // Only files and paths still to be made clash (no output is anything else by now).
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            const bool same = (a.id && b.id && *a.id == *b.id) ||
                              (!a.resolved.empty() && a.resolved == b.resolved);
            if (same) {
                *error = a.option + " and " + b.option + " name the same file '" + b.path + "'";
                return false;
            }
        }
    }
    // The snapshots folder is the snapshots' own: no other output among the names they take.
    const auto snapshots = std::find_if(outputs.begin(), outputs.end(), [](const Output& out) {
        return out.option == "--snapshots";
    });
    if (snapshots != outputs.end()) {
        const std::string shotsDir = resolvedPath(snapshots->path);
        for (const Output& out : outputs) {
            const fs::path where(out.resolved.empty() ? resolvedPath(out.path) : out.resolved);
            const std::string name = where.filename().string();
            if (&out != &*snapshots && where.parent_path().string() == shotsDir &&
                (isSnapshotFileName(name) || name == kSnapshotListFile)) {
                *error = out.option + " '" + out.path + "' is a file that --snapshots writes";
                return false;
            }
        }
    }
    return true;
}

}  // namespace host
