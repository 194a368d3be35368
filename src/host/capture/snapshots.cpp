#include "host/capture/snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/capture/caption_font.h"
#include "host/capture/frame_digest.h"
#include "host/capture/png.h"
#include "host/capture/scanout.h"
#include "platform/vga.h"
#include "show/show.h"

// The header-only form of xxHash, as the frame digest uses it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#ifndef BM_VERSION
#define BM_VERSION "0"
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr int kMargin = 8;
constexpr int kCaptionGap = 4;
constexpr int kLineGap = 3;
constexpr int kCellWidth = SnapshotWriter::kThumbWidth + kMargin;
constexpr int kCellHeight =
    SnapshotWriter::kThumbHeight + kCaptionGap + 2 * kCaptionGlyphHeight + kLineGap + kMargin + 2;
constexpr int kTitleHeight = kCaptionGlyphHeight + 2 * kMargin;
constexpr uint8_t kBackground[3] = {24, 24, 28};
constexpr uint8_t kTitleColour[3] = {255, 255, 255};
constexpr uint8_t kNameColour[3] = {230, 230, 230};
constexpr uint8_t kTimeColour[3] = {150, 190, 255};
// Longer than any list a run of the show writes (a hundred-odd names).
constexpr size_t kMostListBytes = 1 << 20;

std::vector<uint8_t> thumbnailOf(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> tall(320 * 240 * 3);
    scaleTo43(rgb.data(), tall.data(), 320, 240);
    return downscaleRgb(tall.data(), 320, 240, 2);
}

}  // namespace

// The picture of video memory and the DAC (black when there is none: text mode).
std::vector<uint8_t> screenRgb(const uint8_t* vram, const uint8_t* dac) {
    std::vector<uint8_t> rgb(kFrameRgbBytes, 0);
    if (vram)
        scanOutRgb(vram, dac, rgb.data());
    return rgb;
}

// The hash a frame digest line gives a frame, in 16 hexadecimal digits ("" in text mode).
std::string frameDigestOf(const uint8_t* vram, const uint8_t* dac) {
    if (!vram)
        return "";
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)frameHash(dac, vram));
    return text;
}

std::string currentFrameDigest() {
    const platform::Vga& v = platform::vga();
    return frameDigestOf(v.mode == platform::kModeGraphics ? v.memory : nullptr, v.dac);
}

// The screen as it stands now, for the snapshots taken at the show's events.
std::vector<uint8_t> currentScreenRgb() {
    const platform::Vga& v = platform::vga();
    const bool shown = v.mode == platform::kModeGraphics;
    return screenRgb(shown ? v.memory : nullptr, v.dac);
}

bool isSnapshotFileName(const std::string& name) {
    if (name == kContactSheetFile)
        return true;
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    return digits > 0 && digits < name.size() && name[digits] == '-' && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".png") == 0 && name.find('/') == std::string::npos;
}

namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

// Reads the list an earlier run left in the folder into *names (only the snapshot names of it).
// True when there is none; false with one line when something else has that name.
bool readSnapshotList(const std::string& path, std::vector<std::string>* names,
                      std::string* error) {
    // Not followed through a link, and never waited on (a FIFO of that name).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *error = path + ": " + errnoText(errno) + "; it is left as it is";
        return false;
    }
    struct stat st;
    std::string text;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMostListBytes;
    if (ok) {
        text.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        text.resize(got);
    }
    ::close(fd);
    const std::string header = std::string(kSnapshotListHeader) + "\n";
    if (!ok || text.compare(0, header.size(), header) != 0) {
        *error = path + " is not a list of snapshots that bmdemo wrote; it is left as it is";
        return false;
    }
    size_t at = header.size();
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(at, end - at);
        if (isSnapshotFileName(name))
            names->push_back(name);
        at = end + 1;
    }
    return true;
}

}  // namespace

bool SnapshotWriter::open(const std::string& dir, std::string* error) {
    dir_ = dir;
    closed_ = true;  // until the folder is ready: nothing to finish, no contact sheet either
    // Every check below reports its reason; none throws (a loop of links, a name too long, a
    // folder that cannot be searched are each one line).
    std::error_code ec;
    fs::create_directories(dir, ec);
    struct stat st;
    const int statError = ::stat(dir.c_str(), &st) == 0 ? 0 : errno;
    if (statError != 0 || !S_ISDIR(st.st_mode)) {
        const std::string reason = ec               ? ec.message()
                                   : statError != 0 ? errnoText(statError)
                                                    : std::string("not a directory");
        *error = dir + ": cannot create the snapshot directory (" + reason + ")";
        return false;
    }
    // A folder that cannot take files is refused now, in one line, not at the first picture.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        *error = dir + ": cannot write into the snapshot directory (" + errnoText(errno) + ")";
        return false;
    }
    // The files an earlier run made would mix with this run's: those it listed go, and only
    // those (a link or anything but a plain file of such a name is not this program's).
    const std::string listPath = (fs::path(dir) / kSnapshotListFile).string();
    std::vector<std::string> earlier;
    if (!readSnapshotList(listPath, &earlier, error))
        return false;
    for (const std::string& name : earlier) {
        const std::string path = (fs::path(dir) / name).string();
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    const std::string sheet = (fs::path(dir) / kContactSheetFile).string();
    if (::lstat(sheet.c_str(), &st) == 0) {
        *error = sheet + " was not made by a snapshot run of bmdemo (" + kSnapshotListFile +
                 " does not list it); it is left as it is: move it or choose another folder";
        return false;
    }
    listFd_ =
        ::open(listPath.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_APPEND, 0666);
    const std::string header = std::string(kSnapshotListHeader) + "\n";
    if (listFd_ < 0 || ::fstat(listFd_, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::write(listFd_, header.data(), header.size()) != ssize_t(header.size())) {
        *error = listPath + ": " + (listFd_ < 0 ? errnoText(errno) : "cannot be written");
        if (listFd_ >= 0)
            ::close(listFd_);
        listFd_ = -1;
        return false;
    }
    closed_ = false;
    auto* state = XXH3_createState();
    XXH3_64bits_reset(state);
    digestState_ = std::shared_ptr<void>(
        state, [](void* p) { XXH3_freeState(static_cast<XXH3_state_t*>(p)); });
    digestRuns_ = std::make_unique<FrameRecorder>(
        [state](const FrameRun& run) {
            const std::string line = frameDigestLine(run);
            XXH3_64bits_update(state, line.data(), line.size());
        },
        false);
    return true;
}

std::FILE* SnapshotWriter::makeFile(const std::string& name, std::string* error) {
    const std::string path = (fs::path(dir_) / name).string();
    // O_EXCL: a file of that name that this run did not just make (the user's, or a FIFO, a
    // link) is never opened, let alone written over.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno == EEXIST ? path + " is in the way: a file no snapshot run of bmdemo " +
                                       "listed; it is left as it is"
                                 : path + ": " + errnoText(errno);
        return nullptr;
    }
    bool listed;
    {
        std::lock_guard lock(listMutex_);
        const std::string line = name + "\n";
        listed = ::write(listFd_, line.data(), line.size()) == ssize_t(line.size());
    }
    std::FILE* file = listed ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        *error = listed ? path + ": " + errnoText(errno)
                        : (fs::path(dir_) / kSnapshotListFile).string() + ": cannot be written";
        ::close(fd);
        if (!listed)
            ::unlink(path.c_str());  // made just now, and no list would name it
        return nullptr;
    }
    return file;
}

void SnapshotWriter::event(const platform::ShowEvent& event) {
    if (digestRuns_)
        digestRuns_->event(event);
    run_.event(event);
    if (event.kind == platform::ShowEvent::Kind::Part)
        partEvent(event.begin, event.t);
    else if (event.kind == platform::ShowEvent::Kind::CueWait)
        cueWait(event.value, event.begin, event.t);
}

void SnapshotWriter::partEvent(bool begin, uint64_t now) {
    char when[48];
    std::snprintf(when, sizeof when, "%s %.3f s", begin ? "begin" : "end", double(now) / 1e9);
    take(begin ? "begin" : "end", when, currentScreenRgb(), currentFrameDigest());
}

// While a part waits for a cue, the screen shows what the part put up since the last one:
// a snapshot there catches the screens that come and go inside a part (the sormi picture, a
// caption, each flashed letter).
void SnapshotWriter::cueWait(int value, bool begin, uint64_t now) {
    if (!begin || run_.parts().empty())
        return;
    // This wait's place among the part's own.
    int waitsInPart = 0;
    for (const RunRecorder::Wait& w : run_.waits())
        waitsInPart += w.part == run_.parts().size() - 1 ? 1 : 0;
    char label[24], when[48];
    std::snprintf(label, sizeof label, "cue%d-%d", waitsInPart, value);
    std::snprintf(when, sizeof when, "cue %d at %.3f s", value, double(now) / 1e9);
    take(label, when, currentScreenRgb(), currentFrameDigest());
}

// Parts that run for long without a cue (the N part, the cube, the plasma, the counter) get a
// snapshot every few seconds of the frames they show.
void SnapshotWriter::frame(const platform::Frame& frame) {
    if (digestRuns_)
        digestRuns_->frame(frame);
    if (!frame.graphics || run_.parts().empty() || frame.timeNs < lastShotNs_ + kPeriodNs)
        return;
    char label[24], when[48];
    std::snprintf(label, sizeof label, "frame%06u", unsigned(frame.number));
    std::snprintf(when, sizeof when, "frame %u, %.3f s", unsigned(frame.number),
                  double(frame.timeNs) / 1e9);
    take(label, when, screenRgb(frame.vram, frame.dac), frameDigestOf(frame.vram, frame.dac));
}

void SnapshotWriter::setProvenance(std::string program, std::string profile,
                                   std::string dataDigest) {
    program_ = std::move(program);
    profile_ = std::move(profile);
    dataDigest_ = std::move(dataDigest);
}

PngText SnapshotWriter::textOf(const std::string& caption, const std::string& digestKey,
                               const std::string& frameDigest) const {
    PngText text = {
        {"Software", program_.empty() ? std::string("bmdemo " BM_VERSION) : program_},
        {"Machine profile",
         profile_.empty() ? std::string(platform::machine().profile().name) : profile_}};
    if (!dataDigest_.empty())
        text.emplace_back("Data digest", "XXH3-64:" + dataDigest_);
    if (!frameDigest.empty())
        text.emplace_back(digestKey, "XXH3-64:" + frameDigest);
    if (!caption.empty())
        text.emplace_back("Comment", caption);
    return text;
}

void SnapshotWriter::take(const std::string& label, const std::string& caption,
                          std::vector<uint8_t> rgb, std::string frameDigest) {
    lastShotNs_ = platform::machine().now();
    // The parts this run has shown, counted from 0, and the part call it is at.
    const std::vector<RunRecorder::Part>& parts = run_.parts();
    const std::string part = parts.empty() ? std::string() : parts.back().name;
    char number[16], sequence[16];
    std::snprintf(number, sizeof number, "%02zu", parts.empty() ? 0 : parts.size() - 1);
    // The running number first, so that the names sort in show order.
    std::snprintf(sequence, sizeof sequence, "%03zu", shots_.size());
    Shot shot;
    shot.file = std::string(sequence) + "-" + number + "-" + part + "-" + label + ".png";
    // The caption names the part as people know it: "#5 Picture flashes 2".
    const size_t titled = run_.currentTitledPart();
    shot.caption1 = titled == SIZE_MAX
                        ? part
                        : "#" + std::to_string(titled + 1) + " " + titledPart(titled).title;
    shot.caption2 = caption;
    std::unique_lock lock(mutex_);
    if (encoders_.empty()) {
        for (size_t k = 0; k < kEncoders; ++k)
            encoders_.emplace_back([this] { encode(); });
    }
    jobTaken_.wait(lock, [this] { return jobs_.size() < kMostQueued; });
    // After a picture fails, later ones are not written (but still make their thumbnails).
    jobs_.push_back(Job{shots_.size(), failedIndex_ == SIZE_MAX ? shot.file : "", std::move(rgb),
                        std::move(frameDigest), shot.caption1 + ", " + shot.caption2});
    shots_.push_back(std::move(shot));
    jobReady_.notify_one();
}

void SnapshotWriter::encode() {
    std::vector<uint8_t> picture(size_t(kPictureWidth) * kPictureHeight * 3);
    std::unique_lock lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        jobTaken_.notify_one();
        const bool write = !job.name.empty() && failedIndex_ > job.index;
        lock.unlock();
        std::vector<uint8_t> thumbnail = thumbnailOf(job.rgb);
        std::string error;
        bool written = true;
        if (write) {
            // At 4:3, as the window and the video show it.
            scaleTo43(job.rgb.data(), picture.data(), kPictureWidth, kPictureHeight);
            const std::string path = (fs::path(dir_) / job.name).string();
            std::FILE* file = makeFile(job.name, &error);
            written =
                file && writePngRgb(file, path, picture.data(), kPictureWidth, kPictureHeight,
                                    &error, textOf(job.comment, "Frame hash", job.frameDigest));
            // This run made the file just now: a picture that failed (a full disk) goes, no
            // part of it is left.
            if (file && !written)
                ::unlink(path.c_str());
        }
        lock.lock();
        shots_[job.index].thumbnail = std::move(thumbnail);
        if (!written && job.index < failedIndex_) {
            failedIndex_ = job.index;
            failure_ = error;
        }
    }
}

void SnapshotWriter::finishPictures() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& t : encoders_)
        t.join();
    encoders_.clear();
}

SnapshotWriter::~SnapshotWriter() {
    finishPictures();
    if (listFd_ >= 0)
        ::close(listFd_);
}

std::vector<uint8_t> contactSheet(const std::vector<SnapshotWriter::Shot>& shots,
                                  const std::string& title, int* width, int* height) {
    const int count = int(shots.size());
    const int columns = SnapshotWriter::kPerRow;
    const int rows = count == 0 ? 1 : (count + columns - 1) / columns;
    *width = kMargin + columns * kCellWidth;
    *height = kTitleHeight + rows * kCellHeight;
    // The background: one row of it, then copies of that row.
    const size_t rowBytes = size_t(*width) * 3;
    std::vector<uint8_t> sheet(rowBytes * size_t(*height));
    for (size_t i = 0; i < rowBytes; i += 3)
        std::copy(std::begin(kBackground), std::end(kBackground), sheet.begin() + ptrdiff_t(i));
    for (size_t offset = rowBytes; offset < sheet.size(); offset += rowBytes)
        std::memcpy(sheet.data() + offset, sheet.data(), rowBytes);
    drawCaption(sheet.data(), *width, *height, kMargin, kMargin, title, kTitleColour);
    for (int i = 0; i < count; ++i) {
        const SnapshotWriter::Shot& shot = shots[size_t(i)];
        const int x0 = kMargin + (i % columns) * kCellWidth;
        const int y0 = kTitleHeight + (i / columns) * kCellHeight;
        for (int y = 0; y < SnapshotWriter::kThumbHeight; ++y) {
            const uint8_t* src =
                shot.thumbnail.data() + size_t(y) * SnapshotWriter::kThumbWidth * 3;
            uint8_t* dst = sheet.data() + (size_t(y0 + y) * size_t(*width) + size_t(x0)) * 3;
            std::copy(src, src + SnapshotWriter::kThumbWidth * 3, dst);
        }
        const int captionY = y0 + SnapshotWriter::kThumbHeight + kCaptionGap;
        drawCaption(sheet.data(), *width, *height, x0, captionY, shot.caption1, kNameColour);
        drawCaption(sheet.data(), *width, *height, x0, captionY + kCaptionGlyphHeight + kLineGap,
                    shot.caption2, kTimeColour);
    }
    return sheet;
}

bool SnapshotWriter::close(std::string* error) {
    finishPictures();
    if (!closed_ && !dir_.empty()) {
        closed_ = true;
        int width = 0, height = 0;
        std::string title = "bmdemo " BM_VERSION " - " +
                            std::string(platform::machine().profile().name) + " - " +
                            std::to_string(shots_.size()) + " snapshots";
        std::vector<uint8_t> sheet = contactSheet(shots_, title, &width, &height);
        // The sheet names the run's frame digest: XXH3-64 of its --frame-digest lines.
        std::string runDigest;
        if (digestRuns_) {
            digestRuns_->finish();
            char text[17];
            std::snprintf(text, sizeof text, "%016llx",
                          (unsigned long long)XXH3_64bits_digest(
                              static_cast<XXH3_state_t*>(digestState_.get())));
            runDigest = text;
        }
        std::string sheetError;
        const std::string sheetPath = (fs::path(dir_) / kContactSheetFile).string();
        std::FILE* file = makeFile(kContactSheetFile, &sheetError);
        const bool written =
            file && writePngRgb(file, sheetPath, sheet.data(), width, height, &sheetError,
                                textOf(title, "Frame digest", runDigest));
        if (file && !written)
            ::unlink(sheetPath.c_str());
        if (!written && failure_.empty()) {
            failedIndex_ = shots_.size();
            failure_ = sheetError;
        }
    }
    if (!failure_.empty()) {
        *error = failure_;
        return false;
    }
    return true;
}

}  // namespace host
