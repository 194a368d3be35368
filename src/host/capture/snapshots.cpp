#include "host/capture/snapshots.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/capture/caption_font.h"
#include "host/capture/png.h"
#include "host/capture/scanout.h"
#include "platform/vga.h"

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
constexpr const char* kSheetFile = "contact-sheet.png";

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

// The screen as it stands now, for the snapshots taken at the show's events.
std::vector<uint8_t> currentScreenRgb() {
    const platform::Vga& v = platform::vga();
    const bool shown = v.mode == platform::kModeGraphics;
    return screenRgb(shown ? v.memory : nullptr, v.dac);
}

// Whether a file name is one that a snapshot run writes: "<digits>-....png" or the sheet.
bool isSnapshotFile(const std::string& name) {
    if (name == kSheetFile)
        return true;
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    return digits > 0 && digits < name.size() && name[digits] == '-' && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".png") == 0;
}

bool SnapshotWriter::open(const std::string& dir, std::string* error) {
    dir_ = dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        *error = dir + ": cannot create the snapshot directory" +
                 (ec ? " (" + ec.message() + ")" : std::string());
        closed_ = true;  // nothing to finish: no contact sheet either
        return false;
    }
    // A folder that cannot take files is refused now, in one line, not at the first picture.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        *error = dir + ": cannot write into the snapshot directory (" + std::strerror(errno) + ")";
        closed_ = true;
        return false;
    }
    // The snapshots of an earlier run would mix with this run's; anything else stays.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::error_code removeError;
        if (entry.is_regular_file(removeError) && isSnapshotFile(entry.path().filename().string()))
            fs::remove(entry.path(), removeError);
    }
    return true;
}

void SnapshotWriter::event(const platform::ShowEvent& event) {
    if (event.kind == platform::ShowEvent::Kind::Part)
        partEvent(event.name, event.begin, event.t);
    else if (event.kind == platform::ShowEvent::Kind::CueWait)
        cueWait(event.value, event.begin, event.t);
}

void SnapshotWriter::partEvent(std::string_view name, bool begin, uint64_t now) {
    if (begin) {
        ++partIndex_;
        part_ = std::string(name);
        waitsInPart_ = 0;
    }
    char when[48];
    std::snprintf(when, sizeof when, "%s %.3f s", begin ? "begin" : "end", double(now) / 1e9);
    take(begin ? "begin" : "end", when, currentScreenRgb());
}

// While a part waits for a cue, the screen shows what the part put up since the last one:
// a snapshot there catches the screens that come and go inside a part (the sormi picture, a
// caption, each flashed letter).
void SnapshotWriter::cueWait(int value, bool begin, uint64_t now) {
    if (!begin || part_.empty())
        return;
    char label[24], when[48];
    std::snprintf(label, sizeof label, "cue%d-%d", ++waitsInPart_, value);
    std::snprintf(when, sizeof when, "cue %d at %.3f s", value, double(now) / 1e9);
    take(label, when, currentScreenRgb());
}

// Parts that run for long without a cue (the N part, the cube, the plasma, the counter) get a
// snapshot every few seconds of the frames they show.
void SnapshotWriter::frame(const platform::Frame& frame) {
    if (!frame.graphics || part_.empty() || frame.timeNs < lastShotNs_ + kPeriodNs)
        return;
    char label[24], when[48];
    std::snprintf(label, sizeof label, "frame%06u", unsigned(frame.number));
    std::snprintf(when, sizeof when, "frame %u, %.3f s", unsigned(frame.number),
                  double(frame.timeNs) / 1e9);
    take(label, when, screenRgb(frame.vram, frame.dac));
}

void SnapshotWriter::take(const std::string& label, const std::string& caption,
                          std::vector<uint8_t> rgb) {
    lastShotNs_ = platform::machine().now();
    char number[16], sequence[16];
    std::snprintf(number, sizeof number, "%02d", partIndex_ < 0 ? 0 : partIndex_);
    // The running number first, so that the names sort in show order.
    std::snprintf(sequence, sizeof sequence, "%03zu", shots_.size());
    Shot shot;
    shot.file = std::string(sequence) + "-" + number + "-" + part_ + "-" + label + ".png";
    shot.caption1 = std::string(number) + " " + part_;
    shot.caption2 = caption;
    std::unique_lock lock(mutex_);
    if (encoders_.empty()) {
        for (size_t k = 0; k < kEncoders; ++k)
            encoders_.emplace_back([this] { encode(); });
    }
    jobTaken_.wait(lock, [this] { return jobs_.size() < kMostQueued; });
    // After a picture fails, later ones are not written (but still make their thumbnails).
    jobs_.push_back(Job{shots_.size(),
                        failedIndex_ == SIZE_MAX ? (fs::path(dir_) / shot.file).string() : "",
                        std::move(rgb)});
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
        const bool write = !job.path.empty() && failedIndex_ > job.index;
        lock.unlock();
        std::vector<uint8_t> thumbnail = thumbnailOf(job.rgb);
        std::string error;
        bool written = true;
        if (write) {
            // At 4:3, as the window and the video show it.
            scaleTo43(job.rgb.data(), picture.data(), kPictureWidth, kPictureHeight);
            written = writePngRgb(job.path, picture.data(), kPictureWidth, kPictureHeight, &error);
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
        std::string sheetError;
        if (!writePngRgb((fs::path(dir_) / kSheetFile).string(), sheet.data(), width, height,
                         &sheetError) &&
            failure_.empty()) {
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
