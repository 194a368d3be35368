// An output file that the host writes as the show runs (the frame log, the frame digest, the
// trace, the WAV): created or emptied at open, its first error kept with the user's path, and
// that error reported when it is closed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace host {

class OutputFile {
  public:
    OutputFile() = default;
    // Closes a file still open; an error then goes unheard (close it to hear one).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path` or empties it, for writing. False, with "<path>: <reason>" in *error, when
    // it cannot.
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
    bool failed() const { return !error_.empty(); }
    const std::string& path() const { return path_; }

  private:
    void recordError();

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace host
