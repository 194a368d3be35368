// The frame log: "BMFLOG01", then one record per run of identical frames shown in mode 13h
// (u64 LE display start ns, u32 frame number, u32 count, 768 DAC bytes, 64000 video bytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/screen_sizes.h"
#include "host/capture/frame_runs.h"
#include "host/capture/output_file.h"

namespace host {

constexpr char kFrameLogMagic[8] = {'B', 'M', 'F', 'L', 'O', 'G', '0', '1'};
constexpr size_t kFrameLogRecordBytes = 8 + 4 + 4 + kPaletteBytes + kFrameBytes;

// Writes records as they come; keeps nothing in memory but one record's bytes.
class FrameLogWriter {
  public:
    FrameLogWriter() = default;
    ~FrameLogWriter();
    FrameLogWriter(const FrameLogWriter&) = delete;
    FrameLogWriter& operator=(const FrameLogWriter&) = delete;

    // Creates the file and writes the magic. False, with a reason, when it cannot.
    bool open(const std::string& path, std::string* error);
    void write(const host::FrameRun& run);
    // Flushes and closes; false (with the first error) if anything could not be written.
    bool close(std::string* error);
    // Once closed: gives the file its name, or removes it (see OutputFile).
    bool putInPlace(std::string* error) { return file_.putInPlace(error); }
    void discard() { file_.discard(); }
    bool failed() const { return file_.failed(); }
    uint64_t records() const { return records_; }

  private:
    OutputFile file_;
    uint64_t records_ = 0;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kFrameLogRecordBytes);
};

// Reads a frame log one record at a time. Survives any bytes: a bad magic, a short record or
// an impossible count is an error, never a crash.
class FrameLogReader {
  public:
    FrameLogReader() = default;
    ~FrameLogReader();
    FrameLogReader(const FrameLogReader&) = delete;
    FrameLogReader& operator=(const FrameLogReader&) = delete;

    bool open(const std::string& path, std::string* error);
    // Reads the next record into `run`. False at the end of the file or on an error
    // (then error() says what).
    bool next(host::FrameRun& run);
    const std::string& error() const { return error_; }

  private:
    std::FILE* file_ = nullptr;
    std::string error_;
    uint64_t index_ = 0;
    uint64_t expectedNumber_ = 0;  // frame numbers rise from record to record
};

// Parses a whole frame log held in memory (the fuzz target's entry too). Returns false with a
// reason on bad bytes; `runs` holds the records read before the fault.
bool parseFrameLog(const uint8_t* data, size_t size, std::vector<host::FrameRun>* runs,
                   std::string* error);
// Reads a whole frame log file (for tests and tools: a whole show's log can be large).
bool readFrameLog(const std::string& path, std::vector<host::FrameRun>* runs, std::string* error);

}  // namespace host
