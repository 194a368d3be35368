// An output file that the host writes as the show runs (the frame log, the frame digest, the
// trace, the WAV, the video): written under a temporary name beside the file it is to become,
// and given that file's name only once the run has done what was asked, so that a run that
// fails never leaves the earlier file destroyed or half written. Its first error is kept with
// the user's path, and that error is reported when it is closed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace host {

// The name an output is written under until it takes its own: hidden, in the same folder (so
// that the rename is one step of the file system), naming this process, e.g.
// "out/.show.mp4.bmdemo-1234" for "out/show.mp4"; `attempt` 1, 2, ... adds "-1", "-2" ...
std::string temporaryNameFor(const std::string& path, int attempt = 0);

// Removes every temporary file still waiting to take its name, for a process that ends at once
// (the interrupt's watchdog, while the show is blocked): the program writing one (ffmpeg) is
// killed first, so that it cannot make the file again. No allocation, no lock.
void removeStagedFiles();

// A new file beside an output's target, which takes the target's name when it is put in place
// and is removed otherwise (at the latest when the object goes).
class StagedFile {
  public:
    StagedFile() = default;
    ~StagedFile() { discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file for `path` (exclusively: nothing of that name is ever opened)
    // and returns its descriptor (close-on-exec), or -1 with "<path>: <reason>" in *error. The
    // target must be a regular file, a symbolic link to one (which is written through: the link
    // stays and its file is replaced) or not exist yet; a folder, a FIFO or a device is refused.
    int create(const std::string& path, std::string* error);
    // The user's path, for messages; the temporary one, for the writer.
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }
    bool staged() const { return !temporary_.empty(); }
    // The process that writes the file (-1: this one), for removeStagedFiles.
    void setWriter(pid_t pid);
    // Renames the temporary file over the target. False, with "<path>: <reason>", when it
    // cannot (the temporary file is then removed).
    bool putInPlace(std::string* error);
    // Removes the temporary file; the target stays as it was.
    void discard();

  private:
    std::string path_, target_, temporary_;
    int slot_ = -1;  // where removeStagedFiles finds it
};

class OutputFile {
  public:
    OutputFile() = default;
    // Closes a file still open and removes it unless it was put in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for `path`, for writing. False, with "<path>: <reason>" in
    // *error, when it cannot (see StagedFile::create).
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return file_ != nullptr; }
    // Appends `size` bytes. The first write that fails is the file's error; from then on
    // nothing more is written and every write is false. False too when the file is not open.
    bool write(const void* data, size_t size);
    // Writes `size` bytes at `offset` from the start over what is there (a header whose sizes
    // are known only at the end), then goes on at the end. The same errors as write.
    bool writeAt(long offset, const void* data, size_t size);
    // Closes the file. False, with the first error of the file's life (a write's, or the close's
    // own), when there was one; a file closed already gives the same answer again.
    bool close(std::string* error);
    // Once closed without an error: gives the file its name. False with one line otherwise.
    bool putInPlace(std::string* error);
    // Removes what was written; a file of the output's name stays as it was.
    void discard();
    bool failed() const { return !error_.empty(); }
    const std::string& path() const { return staged_.path(); }
    const std::string& temporaryPath() const { return staged_.temporaryPath(); }

  private:
    void recordError();

    std::FILE* file_ = nullptr;
    StagedFile staged_;
    std::string error_;
};

}  // namespace host
