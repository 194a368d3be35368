// The host: the command line, and the hosts that meet the emulated PC (headless files, window).
#pragma once

#include <string>

namespace host {

class VideoRecorder;
struct RecordOptions;
struct Options;

// The program entry behind main(): parses the options, sets up the host, runs the show and
// returns the exit status.
int runMain(int argc, char** argv);

// What --verify puts in place of ffmpeg: it opens the run's recorder itself (to feed pipes of
// its own), and sees the recorder once the run has ended, before it goes.
class RecordingHook {
  public:
    virtual ~RecordingHook() = default;
    virtual bool open(VideoRecorder& recorder, const std::string& path,
                      const RecordOptions& options, std::string* error) = 0;
    virtual void finished(VideoRecorder& recorder, int status) = 0;
};

// A headless run of the show as the options ask, its recording (o.record) opened by `hook`.
// Returns the exit status.
int runWithRecordingHook(const Options& o, RecordingHook* hook);

}  // namespace host
