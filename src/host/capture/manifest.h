// --manifest FILE: a JSON record of a run, for anyone who wants to check what it made. It names
// the program (version and build), the profile, every data file (name, size, SHA-256), the
// options, the digests of the frames and the sound, the parts as chapters and every output file
// with its SHA-256. Two runs of the same command give the same record, on any machine and from
// either compiler's build, apart from the outputs' paths and the time it was written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/capture/frame_digest.h"
#include "host/capture/frame_runs.h"
#include "host/capture/output_file.h"
#include "host/options.h"
#include "host/run_record.h"
#include "platform/sink.h"

namespace host {

// SHA-256 (OpenSSL's) of bytes, and of a file's contents, in hexadecimal; "" for a file that
// cannot be read.
std::string sha256Hex(const void* data, size_t size);
std::string fileSha256(const std::string& path);

// The options of a run as they shape it (the outputs aside), in the order of the command line's
// table: pairs of the option and its value ("" for a flag).
std::vector<std::pair<std::string, std::string>> shapingOptions(const Options& o);

// The outputs of a run: the option, its path (for --snapshots each file the folder's list
// names).
std::vector<std::pair<std::string, std::string>> outputFiles(const Options& o);

class ManifestWriter : public platform::Sink {
  public:
    ManifestWriter();
    ~ManifestWriter() override;
    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;

    // Makes the temporary file beside `path`; false with a reason.
    bool open(const std::string& path, std::string* error);
    // The frames and events the outputs see (after --start); the sound from program start.
    void frame(const platform::Frame& frame) override;
    void event(const platform::ShowEvent& event) override;
    void audio(uint64_t t, const float* stereo, size_t frames) override {
        audio_.audio(t, stereo, frames);
    }
    bool wantsAudio() const override { return true; }
    // Once the run has ended and its outputs are in place: the record, written and given its
    // name. `dataFolder` is where the data set was read. False with a reason.
    bool write(const Options& o, const std::string& dataFolder, int status, std::string* error);
    void discard() { file_.discard(); }

  private:
    StagedFile file_;
    int fd_ = -1;  // the temporary file's
    FrameRecorder runs_;
    AudioDigest audio_;
    RunRecorder parts_;
    struct State;
    std::unique_ptr<State> state_;
    uint64_t frames_ = 0;
};

}  // namespace host
