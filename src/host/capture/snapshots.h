// Snapshots: a PNG of the screen (at 4:3) at the begin and the end of every part, whenever a
// part begins to wait for a cue, and every few seconds in between, and a contact sheet of them
// all, captioned with the part's number and title, the moment and its virtual time. The file
// names begin with a running number, so they sort in show order, then name the part call. Every
// file a run makes is listed in the folder's kSnapshotListFile as soon as it is made; the next run
// into the folder removes those files and nothing else, and never writes over a file it did not
// make. The pictures are scaled and written by a few encoder threads while the show runs on;
// close() waits for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/capture/frame_runs.h"
#include "host/capture/png.h"
#include "host/run_record.h"
#include "platform/machine.h"
#include "platform/sink.h"

namespace host {

// The list, in the snapshots folder, of the files a run made there: its first line is
// kSnapshotListHeader, then one file name a line.
constexpr const char* kSnapshotListFile = ".bmdemo-snapshots";
constexpr const char* kSnapshotListHeader = "bmdemo snapshots";
constexpr const char* kContactSheetFile = "contact-sheet.png";

// Whether a file name is one that a snapshot run writes: "<digits>-....png" or the sheet.
bool isSnapshotFileName(const std::string& name);

class SnapshotWriter : public platform::Sink {
  public:
    SnapshotWriter() = default;
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;
    // Waits for the pictures still being written (without a contact sheet unless closed).
    ~SnapshotWriter() override;
    // Creates `dir` (and its parents) if needed and removes the files an earlier run listed
    // there. False, with one line, when the folder cannot be made or written, when its list is
    // not one this program wrote, or when a contact sheet that no run listed is in the way.
    bool open(const std::string& dir, std::string* error);
    // What every picture's text chunks name beside its own: the program and its version, the
    // machine profile, the data set's digest.
    void setProvenance(std::string program, std::string profile, std::string dataDigest);
    // A snapshot at every part's begin and end and every cue wait's begin (the screen as it
    // stands), and every few seconds of frames in between.
    void event(const platform::ShowEvent& event) override;
    void frame(const platform::Frame& frame) override;
    // Waits for every picture, then writes contact-sheet.png; false with the error of the
    // first picture (in show order) that could not be written, if any.
    bool close(std::string* error);

    struct Shot {
        std::string file;  // file name within the directory
        std::string caption1, caption2;
        std::vector<uint8_t> thumbnail;  // kThumbWidth x kThumbHeight RGB
    };
    // Complete once closed: the encoder threads make the thumbnails.
    const std::vector<Shot>& shots() const { return shots_; }

    // Each snapshot's picture, at 4:3.
    static constexpr int kPictureWidth = 640;
    static constexpr int kPictureHeight = 480;
    static constexpr int kThumbWidth = 160;
    static constexpr int kThumbHeight = 120;
    static constexpr int kPerRow = 6;

  private:
    void partEvent(bool begin, uint64_t now);
    void cueWait(int value, bool begin, uint64_t now);
    // One picture to write: the screen as it stood (320 x 200 RGB) and where it goes (nothing
    // once an earlier picture failed); its thumbnail is made too.
    struct Job {
        size_t index;
        std::string name;  // the file's name in the folder
        std::vector<uint8_t> rgb;
        std::string frameDigest;  // the XXH3-64 of the frame's DAC and video memory, or ""
        std::string comment;      // its captions
    };
    static constexpr size_t kEncoders = 4;
    static constexpr size_t kMostQueued = 32;  // the show waits when this many are pending

    // A snapshot of `rgb` (320 x 200), named by `label`, captioned with `caption`.
    void take(const std::string& label, const std::string& caption, std::vector<uint8_t> rgb,
              std::string frameDigest);
    // The text chunks of a picture: Software, Machine profile, Data digest, then `digestKey`
    // with `frameDigest` (a snapshot's "Frame hash": the hash its line of --frame-digest gives
    // its frame; the contact sheet's "Frame digest": XXH3-64 of all the run's lines), Comment.
    PngText textOf(const std::string& caption, const std::string& digestKey,
                   const std::string& frameDigest) const;
    void encode();  // an encoder thread's loop
    void finishPictures();
    // Makes the file `name` in the folder, where no file of that name may be yet, and lists it;
    // nullptr with a reason when it cannot. Any thread may call it.
    std::FILE* makeFile(const std::string& name, std::string* error);

    std::mutex mutex_;
    std::mutex listMutex_;  // the appends to the list
    std::condition_variable jobReady_, jobTaken_;
    std::deque<Job> jobs_;
    std::vector<std::thread> encoders_;
    bool stopping_ = false;
    size_t failedIndex_ = SIZE_MAX;  // the first picture that could not be written
    std::string failure_;            // its reason

    std::string dir_;
    int listFd_ = -1;  // kSnapshotListFile, open for appending
    RunRecorder run_;  // the parts and cue waits seen so far
    uint64_t lastShotNs_ = 0;
    static constexpr uint64_t kPeriodNs = 4'000'000'000;
    std::vector<Shot> shots_;
    bool closed_ = false;
    std::string program_, profile_, dataDigest_;
    // The run's frame digest for the contact sheet: XXH3-64 of the lines --frame-digest writes.
    std::unique_ptr<FrameRecorder> digestRuns_;
    std::shared_ptr<void> digestState_;
};

// The current screen (video memory and DAC as they stand; black in text mode) as 320 x 200 RGB.
std::vector<uint8_t> currentScreenRgb();

// Lays out a contact sheet of thumbnails; returns its RGB pixels and size.
std::vector<uint8_t> contactSheet(const std::vector<SnapshotWriter::Shot>& shots,
                                  const std::string& title, int* width, int* height);

}  // namespace host
