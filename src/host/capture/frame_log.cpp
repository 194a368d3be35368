/*
 * Stores runs of identical frames as an eight-byte magic followed by fixed-size little-endian
 * records, and reads them back. The streaming reader and the in-memory parser pass each record to
 * the same decoder, which carries the lowest permitted frame number from one record to the next.
 * Writing goes through a staged output file, so a finished log still needs putInPlace() before it
 * has its own name.
 */
#include "host/capture/frame_log.h"

#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "base/screen_sizes.h"
#include "platform/machine.h"

namespace host {

namespace {

// Decodes one record; checks what a well-formed log guarantees.
bool decodeRecord(const uint8_t* p, uint64_t index, uint64_t* expectedNumber, host::FrameRun& run,
                  std::string* error) {
    run.timeNs = le::read64(p);
    run.number = le::read32(p + 8);
    run.count = le::read32(p + 12);
    std::string where = "record " + std::to_string(index) + ": ";
    if (run.count == 0) {
        *error = where + "a run of 0 frames";
        return false;
    }
    // Gaps between runs are allowed, overlaps are not: after a run at frame 10 with count 5, the
    // next may start at 15 or 20 but not at 14. The limit is kept in 64 bits, so the sum of number
    // and count cannot wrap.
    if (run.number < *expectedNumber) {
        *error =
            where + "frame " + std::to_string(run.number) + " does not follow the previous run";
        return false;
    }
    // The time can be worked out from the frame number, so a record whose two fields disagree is
    // damaged.
    if (run.timeNs != platform::frameStartNs(run.number)) {
        *error = where + "display start " + std::to_string(run.timeNs) + " is not that of frame " +
                 std::to_string(run.number);
        return false;
    }
    *expectedNumber = uint64_t(run.number) + run.count;
    std::memcpy(run.dac.data(), p + 16, kPaletteBytes);
    for (uint8_t v : run.dac) {
        // A VGA DAC component has six bits, hence the range 0 to 63.
        if (v > 63) {
            *error = where + "a DAC value above 63";
            return false;
        }
    }
    run.vram.assign(p + 16 + kPaletteBytes, p + kFrameLogRecordBytes);
    return true;
}

}  // namespace

// A destructor has nobody to tell about a failed write, so a caller who wants the result must call
// close() first.
FrameLogWriter::~FrameLogWriter() {
    std::string ignored;
    close(&ignored);
}

bool FrameLogWriter::open(const std::string& path, std::string* error) {
    if (!file_.open(path, error))
        return false;
    // A failed write only stores its reason in the file object; close() is what hands it to the
    // caller.
    if (!file_.write(kFrameLogMagic, sizeof kFrameLogMagic)) {
        file_.close(error);
        return false;
    }
    return true;
}

void FrameLogWriter::write(const host::FrameRun& run) {
    // After a failed write the later runs are dropped uncounted, and the first error waits for
    // close().
    if (!file_.isOpen() || failed())
        return;
    uint8_t* p = buffer_.data();
    le::write64(p, run.timeNs);
    le::write32(p + 8, run.number);
    le::write32(p + 12, run.count);
    std::memcpy(p + 16, run.dac.data(), kPaletteBytes);
    // The copy has a fixed length, so the run's video memory must hold at least kFrameBytes.
    std::memcpy(p + 16 + kPaletteBytes, run.vram.data(), kFrameBytes);
    file_.write(p, kFrameLogRecordBytes);
    ++records_;
}

bool FrameLogWriter::close(std::string* error) {
    return file_.close(error);
}

FrameLogReader::~FrameLogReader() {
    if (file_)
        std::fclose(file_);
}

bool FrameLogReader::open(const std::string& path, std::string* error) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    char magic[8];
    // The magic has no terminating zero, so it is compared by length and not as a string.
    if (std::fread(magic, 1, 8, file_) != 8 || std::memcmp(magic, kFrameLogMagic, 8) != 0) {
        *error = path + ": not a frame log (no BMFLOG01 header)";
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool FrameLogReader::next(host::FrameRun& run) {
    // An error is final: once a record is bad, later calls read nothing more.
    if (!file_ || !error_.empty())
        return false;
    std::vector<uint8_t> record(kFrameLogRecordBytes);
    size_t got = std::fread(record.data(), 1, record.size(), file_);
    if (got == 0)
        return false;
    if (got != record.size()) {
        error_ = "record " + std::to_string(index_) + ": truncated (" + std::to_string(got) +
                 " of " + std::to_string(record.size()) + " bytes)";
        return false;
    }
    if (!decodeRecord(record.data(), index_, &expectedNumber_, run, &error_))
        return false;
    // The index moves on only after a good record, so an error names the record that failed,
    // counted from 0.
    ++index_;
    return true;
}

bool parseFrameLog(const uint8_t* data, size_t size, std::vector<host::FrameRun>* runs,
                   std::string* error) {
    runs->clear();
    if (size < 8 || std::memcmp(data, kFrameLogMagic, 8) != 0) {
        *error = "not a frame log (no BMFLOG01 header)";
        return false;
    }
    uint64_t expected = 0;
    size_t offset = 8;
    for (uint64_t index = 0; offset < size; ++index) {
        // The decoder reads a full record without knowing the size, so the remaining bytes are
        // checked first. The loop condition keeps the subtraction from going below zero.
        if (size - offset < kFrameLogRecordBytes) {
            *error = "record " + std::to_string(index) + ": truncated (" +
                     std::to_string(size - offset) + " of " + std::to_string(kFrameLogRecordBytes) +
                     " bytes)";
            return false;
        }
        host::FrameRun run;
        if (!decodeRecord(data + offset, index, &expected, run, error))
            return false;
        runs->push_back(std::move(run));
        offset += kFrameLogRecordBytes;
    }
    return true;
}

bool readFrameLog(const std::string& path, std::vector<host::FrameRun>* runs, std::string* error) {
    runs->clear();
    FrameLogReader reader;
    if (!reader.open(path, error))
        return false;
    host::FrameRun run;
    while (reader.next(run))
        runs->push_back(run);
    // next() returns false both at the end and on an error; only the error text tells them apart.
    if (!reader.error().empty()) {
        *error = path + ": " + reader.error();
        return false;
    }
    return true;
}

}  // namespace host
