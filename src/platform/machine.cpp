#include "platform/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/vga.h"

namespace platform {

namespace {

// Period-plausible figures; per-pixel work is counted in 486 cycles (cycleScale converts).
const std::vector<Profile> kProfiles = {
    {"386", 40e6, 1.8, 4e6, 20e6, 1500, 0.7e6, 25'000'000, 6'000},
    {"486", 66e6, 1.0, 25e6, 50e6, 1000, 1.5e6, 15'000'000, 3'000},
    {"pentium", 90e6, 0.55, 50e6, 100e6, 800, 3e6, 10'000'000, 2'000},
    {"fast", 3000e6, 0.5, 2e9, 4e9, 100, 200e6, 100'000, 200},
};

uint64_t costNs(double units, double perSecond) {
    if (units <= 0)
        return 0;
    return uint64_t(std::llround(units * 1e9 / perSecond));
}

}  // namespace

const Profile* findProfile(std::string_view name) {
    for (const Profile& p : kProfiles) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

const Profile& defaultProfile() {
    return kProfiles[1];
}
const std::vector<Profile>& allProfiles() {
    return kProfiles;
}

bool inRetrace(uint64_t ns) {
    uint64_t line = (nsToDots(ns) % kDotsPerFrame) / kDotsPerLine;
    return line >= kRetraceFirstLine && line < kRetraceEndLine;
}

uint64_t nextRetraceEdge(uint64_t t) {
    uint64_t dots = nsToDots(t);
    uint64_t frameBase = dots / kDotsPerFrame * kDotsPerFrame;
    uint64_t position = dots - frameBase;
    uint64_t edge;
    if (position < kRetraceFirstLine * kDotsPerLine) {
        edge = frameBase + kRetraceFirstLine * kDotsPerLine;
    } else if (position < kRetraceEndLine * kDotsPerLine) {
        edge = frameBase + kRetraceEndLine * kDotsPerLine;
    } else {
        edge = frameBase + kDotsPerFrame + kRetraceFirstLine * kDotsPerLine;
    }
    return dotsToNs(edge);
}

Machine& machine() {
    static Machine instance;
    return instance;
}

void Machine::reset(const Profile& profile) {
    profile_ = &profile;
    now_ = 0;
    nextFrame_ = 0;
    observers_.clear();
}

void Machine::passBoundariesUpTo(uint64_t t) {
    while (frameStartNs(nextFrame_) <= t) {
        uint64_t boundary = frameStartNs(nextFrame_);
        now_ = std::max(now_, boundary);
        for (MachineObserver* o : observers_)
            o->timeAdvanced(now_);
        const Vga& v = vga();
        if (v.mode == kModeGraphics) {
            FrameView view{nextFrame_, boundary, v.memory, v.dac};
            for (MachineObserver* o : observers_)
                o->frameShown(view);
        }
        ++nextFrame_;
    }
}

void Machine::advanceTo(uint64_t t) {
    if (t <= now_)
        return;
    passBoundariesUpTo(t);
    now_ = t;
    for (MachineObserver* o : observers_)
        o->timeAdvanced(now_);
}

void Machine::spendNs(uint64_t ns) {
    advanceTo(now_ + ns);
}

void Machine::spendVideoBytes(size_t bytes) {
    spendNs(costNs(double(bytes), profile_->videoBytesPerSecond));
}

void Machine::spendMemoryBytes(size_t bytes) {
    spendNs(costNs(double(bytes), profile_->memoryBytesPerSecond));
}

void Machine::spendCycles(uint64_t cycles486) {
    spendNs(costNs(double(cycles486) * profile_->cycleScale, profile_->cpuHz));
}

void Machine::spendIo() {
    spendNs(profile_->ioCycleNs);
}

void Machine::spendDiskBytes(size_t bytes) {
    spendNs(costNs(double(bytes), profile_->diskBytesPerSecond));
}

void Machine::spendOpen() {
    spendNs(profile_->openLatencyNs);
}

void Machine::spendStatusRead() {
    spendNs(profile_->statusReadNs);
}

void Machine::addObserver(MachineObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void Machine::removeObserver(MachineObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

bool Machine::anyoneWantsAudio() const {
    for (const MachineObserver* o : observers_) {
        if (o->wantsAudio())
            return true;
    }
    return false;
}

void Machine::traceAt(uint64_t t, const std::string& body) {
    std::string line = "{\"t\":" + std::to_string(t) + "," + body + "}";
    for (MachineObserver* o : observers_)
        o->traceLine(t, line);
}

void Machine::trace(const std::string& body) {
    traceAt(now_, body);
}

void Machine::partEvent(std::string_view name, bool begin) {
    trace("\"event\":\"part\",\"name\":" + jsonString(name) + ",\"phase\":\"" +
          (begin ? "begin" : "end") + "\"");
    for (MachineObserver* o : observers_)
        o->partEvent(name, begin, now_);
}

void Machine::cueWait(int value, bool begin, bool gaveUp) {
    std::string body = "\"event\":\"waitForSync\",\"value\":" + std::to_string(value) +
                       ",\"phase\":\"" + (begin ? "begin" : "end") + "\"";
    if (gaveUp)
        body += ",\"gaveUp\":true";
    trace(body);
    for (MachineObserver* o : observers_)
        o->cueWait(value, begin, gaveUp, now_);
}

void Machine::modeChanged(int mode) {
    trace("\"event\":\"mode\",\"mode\":" + std::to_string(mode));
    for (MachineObserver* o : observers_)
        o->modeChanged(mode, now_);
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace platform
