/*
 * Gathers digests while a show runs and writes them afterwards as one JSON object. Frames go
 * through a run recorder whose finished runs are hashed as digest lines, sound goes to the audio
 * digest, and events supply the chapters. open() has to come first, because write() uses its
 * descriptor. write() reads the data files and the outputs back from disk to hash them, so the
 * outputs must be complete and under their own names by then.
 */
#include "host/capture/manifest.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/capture/outputs.h"
#include "host/capture/snapshots.h"
#include "host/capture/video_recorder.h"
#include "host/output_paths.h"

// The header-only form of xxHash, as the frame digest uses it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#ifndef BM_VERSION
#define BM_VERSION "0"
#endif
// BM_BUILD_ID, written by the build (packaging/build_id.cmake).
#include "build_id.h"

namespace host {

namespace fs = std::filesystem;

namespace {

std::string hex(const unsigned char* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // The high four bits come first, so the byte 0x4f becomes "4f".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string xxh3Text(uint64_t value) {
    char text[32];
    // Padding to 16 digits keeps leading zeros, so equal hashes have equal text. The cast gives
    // %llx the type it expects whichever type uint64_t is.
    std::snprintf(text, sizeof text, "XXH3-64:%016llx", (unsigned long long)value);
    return text;
}

// The moment as ISO 8601 in UTC.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

// Owns the hash state for as long as the writer lives. Copying is ruled out because two copies
// would free the same pointer.
struct ManifestWriter::State {
    XXH3_state_t* frames = XXH3_createState();
    // The state has to be reset before its first update.
    State() { XXH3_64bits_reset(frames); }
    ~State() { XXH3_freeState(frames); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

std::string sha256Hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1)
        return "";
    return hex(digest, length);
}

std::string fileSha256(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return "";
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // `ok` carries the first failure past the later steps, so the file and the context are
    // released on one path whatever went wrong.
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    // Reading in pieces of 1 MiB keeps memory use the same for a long video as for a small file.
    std::vector<unsigned char> buffer(1 << 20);
    size_t n;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = EVP_DigestUpdate(context, buffer.data(), n) == 1;
    // fread() returns 0 at the end and on an error alike. Without this check a file read in part
    // would get the digest of its beginning.
    ok = ok && !std::ferror(in);
    std::fclose(in);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    return ok ? hex(digest, length) : "";
}

std::vector<std::pair<std::string, std::string>> shapingOptions(const Options& o) {
    std::vector<std::pair<std::string, std::string>> options = {{"--machine", o.machine}};
    // Adds an option only if `given` holds, which keeps the calls below in one fixed order.
    auto add = [&](const char* name, const std::string& value, bool given) {
        if (given)
            options.emplace_back(name, value);
    };
    add("--setup", o.setupKeys, !o.setupKeys.empty());
    add("--start", o.start.text, o.start.given());
    add("--end", o.end.text, o.end.given());
    add("--headless", "", o.headless);
    // These options affect only the video, so they are left out when none is recorded.
    if (!o.record.empty()) {
        add("--video-size", std::to_string(o.videoWidth) + "x" + std::to_string(o.videoHeight),
            o.videoWidth > 0);
        add("--lossless", "", o.lossless);
        // The chroma format is listed for every video that is not lossless, with 420 written out
        // when 444 was not chosen.
        add("--chroma", o.chroma444 ? "444" : "420", !o.lossless);
        add("--fps", o.fpsText, o.fpsNum != 0);
        add("--blend", "", o.blend);
        add("--preset", o.preset, !o.preset.empty());
    }
    return options;
}

std::vector<std::pair<std::string, std::string>> outputFiles(const Options& o) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [option, path] :
         {std::pair{"--record", &o.record}, std::pair{"--audio", &o.audio},
          std::pair{"--frame-log", &o.frameLog}, std::pair{"--frame-digest", &o.frameDigest},
          std::pair{"--trace", &o.trace}}) {
        if (!path->empty())
            files.emplace_back(option, *path);
    }
    if (!o.snapshots.empty()) {
        // The files the snapshots' list names, in its order (its first line is its header).
        std::FILE* list = std::fopen((fs::path(o.snapshots) / kSnapshotListFile).c_str(), "r");
        // A list that cannot be opened adds no entries and raises no error.
        if (list) {
            char line[4096];
            bool header = true;
            while (std::fgets(line, sizeof line, list)) {
                std::string name = line;
                // Removes the line feed and a carriage return before it, so either style of line
                // ending gives the bare name.
                while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                    name.pop_back();
                // The header line, empty lines and names holding a slash are passed over.
                if (!header && !name.empty() && name.find('/') == std::string::npos)
                    files.emplace_back("--snapshots", (fs::path(o.snapshots) / name).string());
                header = false;
            }
            std::fclose(list);
        }
    }
    return files;
}

// The callback uses state_, which is constructed after runs_. That works because the recorder
// calls it only when a run ends, never during construction. The false argument keeps finished
// runs, each with its 64000 bytes of video memory, from piling up.
ManifestWriter::ManifestWriter()
    : runs_(
          [this](const FrameRun& run) {
              const std::string line = frameDigestLine(run);
              XXH3_64bits_update(state_->frames, line.data(), line.size());
              // Counts frames and not runs: runs of 3 and 5 frames add up to 8.
              frames_ += run.count;
          },
          false),
      state_(std::make_unique<State>()) {}

// Closes the descriptor if write() was never reached; write() leaves -1 behind.
ManifestWriter::~ManifestWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ManifestWriter::open(const std::string& path, std::string* error) {
    fd_ = file_.create(path, error);
    return fd_ >= 0;
}

void ManifestWriter::frame(const platform::Frame& frame) {
    runs_.frame(frame);
}

void ManifestWriter::event(const platform::ShowEvent& event) {
    runs_.event(event);
    parts_.event(event);
}

bool ManifestWriter::write(const Options& o, const std::string& dataFolder, int status,
                           std::string* error) {
    // This has to precede the digest and the frame count below, since a run still open is in
    // neither of them.
    runs_.finish();
    std::string json = "{\n";
    // `value` must already be JSON, so strings go through jsonString() while numbers and arrays
    // are passed as they are. `last` leaves out the comma that JSON forbids after the final
    // member.
    auto field = [&json](const char* name, const std::string& value, bool last = false) {
        json += "  " + jsonString(name) + ": " + value + (last ? "\n" : ",\n");
    };
    field("program", jsonString("bmdemo"));
    field("version", jsonString(BM_VERSION));
    field("build", jsonString(BM_BUILD_ID));
    field("profile", jsonString(o.machine));
    // The data files, in the order of their names, as the data set's digest takes them.
    std::error_code ec;
    std::vector<fs::path> files;
    // With the error code, a folder that cannot be opened gives no entries instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(dataFolder, ec)) {
        if (entry.is_regular_file(ec) && isDataFileName(entry.path().filename().string()))
            files.push_back(entry.path());
    }
    // Directory order is unspecified, so without sorting the same data could give differing
    // records.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::string data = "[";
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat info {};
        ::stat(files[i].c_str(), &info);
        data += std::string(i ? ",\n" : "\n") +
                "    {\"name\": " + jsonString(files[i].filename().string()) +
                ", \"size\": " + std::to_string(uint64_t(info.st_size)) +
                ", \"sha256\": " + jsonString(fileSha256(files[i].string())) + "}";
    }
    field("data", data + "\n  ]");
    field("data_digest", jsonString("XXH3-64:" + dataSetDigest(dataFolder)));
    std::string options = "{";
    const auto shaping = shapingOptions(o);
    // A flag has an empty value and is written as true, as in "--headless": true.
    for (size_t i = 0; i < shaping.size(); ++i) {
        options +=
            std::string(i ? ", " : "") + jsonString(shaping[i].first) + ": " +
            (shaping[i].second.empty() ? std::string("true") : jsonString(shaping[i].second));
    }
    field("options", options + "}");
    field("frame_digest", jsonString(xxh3Text(XXH3_64bits_digest(state_->frames))));
    field("frames", std::to_string(frames_));
    field("audio_digest", jsonString(xxh3Text(audio_.value())));
    field("audio_frames", std::to_string(audio_.frames()));
    std::string chapters = "[";
    const auto spans = parts_.titledSpans();
    for (size_t i = 0; i < spans.size(); ++i) {
        // Parts are indexed from 0 but numbered from 1 in the record. A part that had not ended
        // gets null as its end.
        chapters += std::string(i ? ",\n" : "\n") +
                    "    {\"number\": " + std::to_string(spans[i].index + 1) +
                    ", \"title\": " + jsonString(spans[i].title) +
                    ", \"start_ns\": " + std::to_string(spans[i].begin) +
                    ", \"end_ns\": " + (spans[i].ended ? std::to_string(spans[i].end) : "null") +
                    "}";
    }
    field("chapters", chapters + (spans.empty() ? "]" : "\n  ]"));
    std::string outputs = "[";
    const auto written = outputFiles(o);
    for (size_t i = 0; i < written.size(); ++i) {
        // The digest is taken from the file at its final path, which is why the outputs must be in
        // place already.
        outputs += std::string(i ? ",\n" : "\n") +
                   "    {\"option\": " + jsonString(written[i].first) +
                   ", \"path\": " + jsonString(written[i].second) +
                   ", \"sha256\": " + jsonString(fileSha256(written[i].second)) + "}";
    }
    field("outputs", outputs + (written.empty() ? "]" : "\n  ]"));
    field("status", std::to_string(status));
    field("written", jsonString(utcNow()), true);
    json += "}\n";
    bool ok = fd_ >= 0;
    // write() may accept only part of the text, so each pass continues at `done`. An interrupted
    // call is repeated, and a result of 0 counts as a failure so that the loop cannot spin
    // forever.
    for (size_t done = 0; ok && done < json.size();) {
        const ssize_t n = ::write(fd_, json.data() + done, json.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    // close() can report a write error that the system had delayed, so its result counts too.
    if (fd_ >= 0 && ::close(fd_) != 0)
        ok = false;
    // Cleared even after a failure, or the destructor would close a number that may by then belong
    // to another file.
    fd_ = -1;
    // An errno of 0 would be reported as success, so EIO stands in for it.
    if (!ok) {
        *error = file_.path() + ": " + std::strerror(errno ? errno : EIO);
        file_.discard();
        return false;
    }
    return file_.putInPlace(error);
}

}  // namespace host
