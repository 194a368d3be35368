// bmdemo --check. Every file is found as the show finds it (case-insensitive), read only when it
// is a regular file (a FIFO or a directory of that name is reported, never opened), and judged
// with the show's own loaders and tables: the pictures each part loads and the palette each is
// shown in, the captions each font draws, the module as the player loads it. The timeline comes
// from a headless run of the show on the chosen profile.
#include "host/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <set>

#include "assets/font.h"
#include "assets/pcx.h"
#include "assets/pcx_decode.h"
#include "base/bytes.h"
#include "base/dos_names.h"
#include "base/show_clock.h"
#include "host/data_folder.h"
#include "host/show_reset.h"
#include "music/music.h"
#include "parts/credits.h"
#include "parts/show_data.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/player/dmf.h"
#include "platform/player/player.h"
#include "platform/vga.h"
#include "show/data_set.h"
#include "show/show.h"
#include "video/video.h"

namespace host {

namespace {

constexpr int kStatusFindings = 1;
constexpr int kStatusHostError = 2;
// Nothing the show reads is anywhere near this; a larger file is not read into memory.
constexpr size_t kLargestRead = 64u << 20;
constexpr size_t kSmallestPcx = pcx::kHeaderBytes + pcx::kTrailerBytes + 1;
constexpr size_t kDgfHeaderBytes = 8;
constexpr size_t kDmfHeaderBytes = 66;
// A colour changes noticeably when one of its 6-bit components moves by this much or more.
constexpr int kNoticeableStep = 4;
// The plasma runs its colour indices round from 255 to 0: a step there larger than the largest
// between two other neighbours (and at least this large) shows as a seam.
constexpr int kSmallestSeam = 8;
constexpr int kTextsNamed = 3;  // texts named in a missing-glyph finding before "and N more"

// ---- Finding and reading the files ----

// The entry of the current directory named `name` in any case, whatever kind of entry it is
// (the show's own lookup passes over all but regular files); "" when there is none.
std::string anyEntryNamed(const char* name) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        const std::string entryName = entry.path().filename().string();
        if (sameDosName(entryName, name))
            return entryName;
    }
    return "";
}

struct LoadedFile {
    bool ok = false;
    std::string path;
    std::vector<uint8_t> bytes;
};

// Finds and reads one file; adds a finding and returns !ok when the show could not read it.
LoadedFile readDataFile(const char* name, CheckReport* out) {
    LoadedFile file;
    auto fail = [&](const std::string& text) {
        out->findings.push_back({name, text});
        return file;
    };
    file.path = platform::findDosFile(name);
    if (file.path.empty())
        file.path = anyEntryNamed(name);
    if (file.path.empty())
        return fail("is missing");
    const std::string shownAs =
        file.path == name ? std::string() : " (found as \"" + file.path + "\")";
    struct stat info {};
    if (stat(file.path.c_str(), &info) != 0)
        return fail("cannot be read" + shownAs + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return fail("is a directory, not a file" + shownAs + ": the show takes it as missing");
    if (!S_ISREG(info.st_mode)) {
        const char* what = S_ISFIFO(info.st_mode)   ? "a FIFO"
                           : S_ISSOCK(info.st_mode) ? "a socket"
                                                    : "a device";
        return fail(std::string("is not a regular file but ") + what + shownAs +
                    ": the show takes it as missing");
    }
    if (size_t(info.st_size) > kLargestRead) {
        return fail("is " + std::to_string(info.st_size) + " bytes" + shownAs +
                    ", far more than any file of the show");
    }
    // A regular file never blocks; O_NONBLOCK guards against one replaced since the stat.
    const int fd = open(file.path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return fail("cannot be read" + shownAs + ": " + std::strerror(errno));
    file.bytes.resize(size_t(info.st_size));
    size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t n = read(fd, file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    const int readError = got < file.bytes.size() ? errno : 0;
    close(fd);
    if (got < file.bytes.size()) {
        return fail("cannot be read" + shownAs + ": " +
                    (readError ? std::strerror(readError) : "it ended while being read"));
    }
    file.ok = true;
    return file;
}

std::string quoted(const char* text) {
    return "\"" + platform::cp437ToUtf8(text) + "\"";
}

std::string quotedChar(uint8_t code) {
    if (code == ' ')
        return "' ' (space)";
    const char text[2] = {char(code), 0};
    return "'" + platform::cp437ToUtf8(text) + "'";
}

// ---- Pictures ----

struct Picture {
    bool decoded = false;     // a 320x200 picture that decodes fully
    bool hasPalette = false;  // the palette trailer is there
    std::vector<uint8_t> pixels;
    uint8_t palette[kPaletteBytes] = {};
};

int16_t signed16(const uint8_t* p) {
    return int16_t(le::read16(p));
}

Picture checkPicture(const char* name, const std::vector<uint8_t>& bytes, CheckReport* out) {
    Picture picture;
    if (bytes.size() < kSmallestPcx) {
        out->findings.push_back({name, "is " + std::to_string(bytes.size()) +
                                           " bytes, too short for a PCX picture (its header "
                                           "and palette alone take 897)"});
        return picture;
    }
    const uint8_t* header = bytes.data();
    const int width = signed16(header + 8) - signed16(header + 4) + 1;
    const pcx::Geometry geometry = pcx::readGeometry(header);
    const int bitsPerPixel = header[3];
    const int planes = header[65];
    if (header[0] != 10 || bitsPerPixel != 8 || planes != 1 || width != kScreenWidth ||
        geometry.height != kScreenHeight || geometry.rowLength != kScreenWidth) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "is not a 320x200 256-colour PCX picture (its header says %s%d x %lld, "
                      "%d plane(s) of %d bits, %lld bytes a row)",
                      header[0] == 10 ? "" : "not PCX, ", width,
                      static_cast<long long>(geometry.height), planes, bitsPerPixel,
                      static_cast<long long>(geometry.rowLength));
        out->findings.push_back({name, text});
        return picture;
    }
    picture.pixels.assign(kFrameBytes, 0);
    const size_t stored = pcx::decodeFile(bytes.data(), bytes.size(), picture.pixels.data(),
                                          kFrameBytes, picture.palette);
    picture.hasPalette = bytes[bytes.size() - pcx::kTrailerBytes] == pcx::kPaletteMarker;
    if (stored < kFrameBytes) {
        const size_t rows = stored / kScreenWidth;
        const std::string counts = std::to_string(rows) + " of " + std::to_string(kScreenHeight) +
                                   " rows (" + std::to_string(kScreenHeight - rows) +
                                   " rows missing)";
        if (picture.hasPalette) {
            out->findings.push_back({name, "stops decoding early: the picture has " + counts});
        } else {
            out->findings.push_back({name, "is cut short: the picture stops after " + counts +
                                               " and its palette is gone"});
        }
        return picture;
    }
    picture.decoded = true;
    if (!picture.hasPalette) {
        out->findings.push_back({name,
                                 "has no palette at its end (the byte 12 and 768 colour "
                                 "bytes): the show keeps the colours it had"});
    }
    return picture;
}

int colourStep(const uint8_t* a, const uint8_t* b) {
    int step = 0;
    for (int c = 0; c < 3; ++c)
        step = std::max(step, std::abs(int(a[c]) - int(b[c])));
    return step;
}

// A picture shown in a palette not its own: how many of its pixels change colour noticeably.
void checkSharedPalette(const char* name, const Picture& picture, const uint8_t* shown,
                        const std::string& shownName, CheckReport* out) {
    if (!picture.decoded || !picture.hasPalette)
        return;
    bool changes[256];
    for (int c = 0; c < 256; ++c)
        changes[c] = colourStep(picture.palette + c * 3, shown + c * 3) >= kNoticeableStep;
    size_t count = 0;
    for (uint8_t p : picture.pixels)
        count += changes[p] ? 1 : 0;
    if (count == 0)
        return;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%", 100.0 * double(count) / double(kFrameBytes));
    out->findings.push_back({name, "is shown in the palette of " + shownName +
                                       ", not in its own: " + std::to_string(count) + " pixels (" +
                                       percent + ") change colour noticeably"});
}

// ---- Palettes ----

struct RawPalette {
    bool ok = false;
    uint8_t values[kPaletteBytes] = {};
};

RawPalette checkPalette(const char* name, const std::vector<uint8_t>& bytes, bool plasma,
                        CheckReport* out) {
    RawPalette palette;
    if (bytes.size() != kPaletteBytes) {
        out->findings.push_back({name, "is " + std::to_string(bytes.size()) +
                                           " bytes; a palette is 768 (256 colours of three "
                                           "bytes)"});
        return palette;
    }
    std::memcpy(palette.values, bytes.data(), kPaletteBytes);
    int tooBright = 0;
    int first = -1;
    for (int i = 0; i < int(kPaletteBytes); ++i) {
        if (palette.values[i] > 63) {
            ++tooBright;
            if (first < 0)
                first = i / 3;
        }
    }
    if (tooBright > 0) {
        const uint8_t* e = palette.values + first * 3;
        char text[200];
        std::snprintf(text, sizeof text,
                      "holds %d value%s above 63 (the first in colour %d: %d, %d, %d): the VGA "
                      "keeps only the low six bits",
                      tooBright, tooBright == 1 ? "" : "s", first, e[0], e[1], e[2]);
        out->findings.push_back({name, text});
        return palette;
    }
    palette.ok = true;
    if (plasma) {
        int largest = 0;
        for (int c = 0; c < 255; ++c)
            largest =
                std::max(largest, colourStep(palette.values + c * 3, palette.values + (c + 1) * 3));
        const int seam = colourStep(palette.values + 255 * 3, palette.values);
        if (seam > largest && seam >= kSmallestSeam) {
            out->findings.push_back(
                {name, "jumps by " + std::to_string(seam) +
                           " from colour 255 to colour 0, where the plasma runs round (the "
                           "largest step between other neighbours is " +
                           std::to_string(largest) + "): the plasma shows a seam"});
        }
    }
    return palette;
}

// ---- Fonts ----

struct FontText {
    std::string text;
    std::string label;  // how the report names it
    int x;
    int y;
};

std::vector<FontText> mainFontTexts() {
    struct Set {
        const char* part;
        const Caption* captions;
        size_t count;
    };
    const Set sets[] = {{"logoPart", LogoCaptions, std::size(LogoCaptions)},
                        {"delayedVectorsPart", RasterCaptions, std::size(RasterCaptions)},
                        {"dancingPart", DancingCaptions, std::size(DancingCaptions)},
                        {"housePart", HouseCaptions, std::size(HouseCaptions)},
                        {"cubeVectorsPart", CubeCaptions, std::size(CubeCaptions)},
                        {"plasmaPart", PlasmaCaptions, std::size(PlasmaCaptions)},
                        {"nopsPart", NopsCaptions, std::size(NopsCaptions)}};
    std::vector<FontText> texts;
    for (const Set& set : sets) {
        for (size_t i = 0; i < set.count; ++i) {
            const Caption& c = set.captions[i];
            texts.push_back({c.text, quoted(c.text) + " (" + set.part + ")", c.x, c.y});
        }
    }
    // The counter: every number it draws, with its widest, the last, standing for all.
    std::string digits;
    for (int n = 0; n <= NopsCounter.last; n += NopsCounter.step) {
        for (char d : std::to_string(n)) {
            if (digits.find(d) == std::string::npos)
                digits += d;
        }
    }
    std::sort(digits.begin(), digits.end());
    texts.push_back({digits, "the counter 0.." + std::to_string(NopsCounter.last) + " (nopsPart)",
                     NopsCounter.x, NopsCounter.y});
    texts.push_back({std::to_string(NopsCounter.last),
                     "the counter's " + std::to_string(NopsCounter.last) + " (nopsPart)",
                     NopsCounter.x, NopsCounter.y});
    return texts;
}

std::vector<FontText> creditsFontTexts() {
    std::vector<FontText> texts;
    for (int i = 0; i < kCreditLinesDrawn; ++i) {
        if (CreditLines[i][0] != 0) {
            texts.push_back(
                {CreditLines[i],
                 quoted(CreditLines[i]) + " (credits line " + std::to_string(i + 1) + ")",
                 kCreditLineX, 0});
        }
    }
    return texts;
}

bool hasGlyph(const BitmapFont* font, uint8_t code) {
    const Glyph& g = font->glyphs[code];
    return g.width > 0 && g.height > 0 && g.pixels != nullptr;
}

// `rows`: the rows each text is given (0: down to the bottom of the screen from its row).
void checkFont(const char* name, const std::vector<FontText>& texts, int rows, CheckReport* out) {
    BitmapFont* font = createFont();
    if (!loadFont(font, name)) {
        out->findings.push_back({name, "is not a DGF font (it does not begin with \"DGF\")"});
        releaseFont(font);
        return;
    }
    // Missing glyphs, one finding per character, naming the texts that use it.
    std::map<uint8_t, std::vector<std::string>> missing;
    for (const FontText& t : texts) {
        std::set<uint8_t> seen;
        for (char c : t.text) {
            const auto code = static_cast<uint8_t>(c);
            if (!hasGlyph(font, code) && seen.insert(code).second)
                missing[code].push_back(t.label);
        }
    }
    for (const auto& [code, users] : missing) {
        std::string text = "has no glyph for " + quotedChar(code) + ", which the show draws in ";
        for (size_t i = 0; i < users.size() && i < size_t(kTextsNamed); ++i)
            text += (i ? ", " : "") + users[i];
        if (users.size() > size_t(kTextsNamed))
            text += " and " + std::to_string(users.size() - kTextsNamed) + " more";
        out->findings.push_back({name, text});
    }
    // Heights against the rows the show gives each text (one finding per glyph), and widths
    // against the screen (one per text).
    std::map<uint8_t, std::vector<std::pair<std::string, int>>> tall;
    for (const FontText& t : texts) {
        const int given = rows > 0 ? rows : kScreenHeight - t.y;
        std::set<uint8_t> seen;
        for (char c : t.text) {
            const auto code = static_cast<uint8_t>(c);
            if (hasGlyph(font, code) && font->glyphs[code].height > given &&
                seen.insert(code).second) {
                tall[code].push_back({t.label, given});
            }
        }
    }
    for (const auto& [code, users] : tall) {
        std::string text = "glyph " + quotedChar(code) + " is " +
                           std::to_string(font->glyphs[code].height) + " rows tall, but ";
        if (rows > 0) {
            text += "each line is given " + std::to_string(rows) + " rows (it is in ";
        } else {
            text += "the screen has " + std::to_string(users.front().second) +
                    " rows below the top of ";
        }
        for (size_t i = 0; i < users.size() && i < size_t(kTextsNamed); ++i)
            text += (i ? ", " : "") + users[i].first;
        if (users.size() > size_t(kTextsNamed))
            text += " and " + std::to_string(users.size() - kTextsNamed) + " more";
        if (rows > 0)
            text += ")";
        out->findings.push_back({name, text});
    }
    for (const FontText& t : texts) {
        const int width = textWidth(t.text.c_str(), font);
        if (t.x + width > kScreenWidth) {
            out->findings.push_back({name, t.label + " is " + std::to_string(width) +
                                               " pixels wide: from column " + std::to_string(t.x) +
                                               " it runs " +
                                               std::to_string(t.x + width - kScreenWidth) +
                                               " pixels past the right edge of the screen"});
        }
    }
    releaseFont(font);
}

// ---- The module ----

// Why the player refuses a module, in a data-set maker's words.
std::string refusal(int status, const std::vector<uint8_t>& bytes) {
    switch (status) {
        case platform::kLoadNotDdmf:
            return "it does not begin with \"DDMF\", so it is no DMF module";
        case platform::kLoadBadVersion:
            return "it is DMF version " + std::to_string(bytes.size() > 4 ? bytes[4] : 0) +
                   "; the player reads versions 6 to 8";
        case platform::kLoadNoPlayerMemory:
            return "its patterns and samples do not fit the player's memory of 1 MiB (the file "
                   "is " +
                   std::to_string(bytes.size()) + " bytes)";
        case platform::kLoadSampleInLibrary:
            return "a sample is kept in a sample library, which the player cannot load";
        case platform::kLoadCannotOpen:
            return "the file cannot be opened";
        default:
            if (bytes.size() < kDmfHeaderBytes)
                return "it is " + std::to_string(bytes.size()) +
                       " bytes, shorter than a DMF header (66)";
            return "it is cut short or damaged (a chunk runs past the end, the closing \"ENDE\" "
                   "is missing, or the order list names a pattern that is not there)";
    }
}

// ---- The timeline ----

// The parts that act on the sync value outside their cue waits (a picture per value, a jolt or
// a pose per change, a closing value). A cue that comes and goes while one of them runs is
// theirs; one that comes and goes between such a part and the wait for it is missed.
bool followsSync(std::string_view part) {
    static constexpr std::string_view kFollowers[] = {"clockPart",       "delayedVectorsPart",
                                                      "dancingPart",     "housePart",
                                                      "cubeVectorsPart", "plasmaPart"};
    return std::find(std::begin(kFollowers), std::end(kFollowers), part) != std::end(kFollowers);
}

// Show time in the report: m:ss.ss, to the nearest hundredth.
std::string reportClock(uint64_t ns) {
    return showClock(ns, 2, ClockRounding::Nearest);
}

using SyncChange = RunRecorder::SyncChange;

// The sync value at t, from the changes in time order.
int valueAt(const std::vector<SyncChange>& syncs, uint64_t t) {
    int value = 0;
    for (const SyncChange& s : syncs) {
        if (s.t > t)
            break;
        value = s.value;
    }
    return value;
}

// The timeline line of one cue wait and its finding, if any; cues before `windowStart` were an
// earlier wait's or a part's that follows the sync.
void reportWait(const RunRecorder::Part& part, const RunRecorder::Wait& w,
                const std::vector<SyncChange>& syncs, uint64_t windowStart, const char* moduleFile,
                CheckReport* out) {
    // A cue that came after the previous wait was over and was replaced before this one
    // began: the part missed it.
    std::string early;
    if (valueAt(syncs, w.begin) != w.value) {
        for (size_t i = 0; i < syncs.size(); ++i) {
            const SyncChange& s = syncs[i];
            if (s.t >= windowStart && s.t < w.begin && s.value == w.value) {
                uint64_t gone = w.begin;
                for (size_t j = i + 1; j < syncs.size(); ++j) {
                    if (syncs[j].value != w.value) {
                        gone = syncs[j].t;
                        break;
                    }
                }
                early = "came at " + reportClock(s.t) + " and was gone at " + reportClock(gone) +
                        ", before the wait began";
                break;
            }
        }
    }
    std::string outcome;
    if (!w.ended) {
        outcome = "the show ended inside the wait";
    } else if (w.gaveUp) {
        outcome = "never came: gave up at " + reportClock(w.end) + " after one play-through";
    } else {
        outcome = "came at " + reportClock(w.end);
    }
    std::string cue = "    cue " + std::to_string(w.value);
    cue.resize(std::max<size_t>(cue.size() + 1, 14), ' ');
    out->timeline.push_back(cue + "waited from " + reportClock(w.begin) + ", " +
                            (early.empty() ? "" : early + "; ") + outcome);
    if (!early.empty() || w.gaveUp) {
        std::string text = part.name + " waits for cue " + std::to_string(w.value) + " from " +
                           reportClock(w.begin) + ": ";
        if (!early.empty()) {
            text += "the cue " + early +
                    (w.gaveUp ? ", and the wait gave up at " + reportClock(w.end) +
                                    " after one play-through"
                              : "; it came again at " + reportClock(w.end));
        } else {
            text += "the module never gives it; the wait gave up at " + reportClock(w.end) +
                    " after one play-through";
        }
        out->findings.push_back({moduleFile, text});
    }
}

}  // namespace

void reportTimeline(const RunRecorder& run, const char* moduleFile, uint64_t playThroughNs,
                    CheckReport* out) {
    const std::vector<RunRecorder::Part>& parts = run.parts();
    const std::vector<RunRecorder::Wait>& waits = run.waits();
    std::vector<SyncChange> syncs = run.syncs();
    std::stable_sort(syncs.begin(), syncs.end(),
                     [](const SyncChange& a, const SyncChange& b) { return a.t < b.t; });
    size_t nextWait = 0;
    // Cues before this time are no wait's to miss: an earlier wait or a part following the sync
    // had them.
    uint64_t windowStart = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        const RunRecorder::Part& part = parts[p];
        std::string line = "  " + part.name;
        line.resize(std::max<size_t>(line.size() + 1, 22), ' ');
        line +=
            reportClock(part.begin) + " .. " + (part.ended ? reportClock(part.end) : "(not ended)");
        out->timeline.push_back(line);
        // The longest stretch of the part outside its cue waits: where it follows the music.
        uint64_t stretchStart = part.begin;
        uint64_t longestStretch = 0;
        for (; nextWait < waits.size() && waits[nextWait].part == p; ++nextWait) {
            const RunRecorder::Wait& w = waits[nextWait];
            longestStretch = std::max(longestStretch, w.begin - stretchStart);
            stretchStart = w.ended ? w.end : w.begin;
            reportWait(part, w, syncs, windowStart, moduleFile, out);
            if (w.ended)
                windowStart = std::max(windowStart, w.end);
        }
        if (part.ended)
            longestStretch = std::max(longestStretch, part.end - stretchStart);
        // A part that follows the music until a closing value gives up when a play-through has
        // passed without it; only that makes it follow the music for longer than one.
        if (followsSync(part.name) && playThroughNs > 0 && longestStretch > playThroughNs) {
            out->timeline.push_back(
                "    its closing cue never came: gave up after one "
                "play-through");
            out->findings.push_back(
                {moduleFile, part.name +
                                 " follows the music until its closing cue, which never "
                                 "came: the part gave up after one play-through, at " +
                                 reportClock(part.end)});
        }
        if (followsSync(part.name) && part.ended)
            windowStart = std::max(windowStart, part.end);
    }
}

void checkFiles(CheckReport* out) {
    std::map<std::string, Picture> pictures;
    std::map<std::string, RawPalette> palettes;
    for (const DataFile& f : dataSetFiles()) {
        if (f.kind == DataKind::Module)
            continue;  // checkModuleAndTimeline
        const LoadedFile file = readDataFile(f.name, out);
        if (!file.ok)
            continue;
        switch (f.kind) {
            case DataKind::Picture:
                pictures[f.name] = checkPicture(f.name, file.bytes, out);
                break;
            case DataKind::Palette:
                palettes[f.name] = checkPalette(f.name, file.bytes,
                                                std::strcmp(f.name, PlasmaPaletteFile) == 0, out);
                break;
            case DataKind::Font:
                if (file.bytes.size() < kDgfHeaderBytes) {
                    out->findings.push_back({f.name, "is " + std::to_string(file.bytes.size()) +
                                                         " bytes, too short for a DGF font"});
                } else if (std::strcmp(f.name, CreditsFontFile) == 0) {
                    checkFont(f.name, creditsFontTexts(), kCreditRowsPerLine, out);
                } else {
                    checkFont(f.name, mainFontTexts(), 0, out);
                }
                break;
            case DataKind::Module:
                break;
        }
    }

    // The pictures shown in a palette not their own: that of another picture (the last clock
    // picture, the logo, the last house) or a palette file (the main palette).
    for (const DataFile& f : dataSetFiles()) {
        if (f.kind != DataKind::Picture || std::strcmp(f.shownIn, f.name) == 0)
            continue;
        if (const auto source = pictures.find(f.shownIn); source != pictures.end()) {
            if (source->second.decoded && source->second.hasPalette)
                checkSharedPalette(f.name, pictures[f.name], source->second.palette, f.shownIn,
                                   out);
        } else if (const auto palette = palettes.find(f.shownIn);
                   palette != palettes.end() && palette->second.ok) {
            checkSharedPalette(f.name, pictures[f.name], palette->second.values, f.shownIn, out);
        }
    }
}

void checkModuleAndTimeline(const platform::Profile& profile, CheckReport* out) {
    const LoadedFile file = readDataFile(ModuleFile, out);
    if (!file.ok)
        return;

    // The load, as the set-up does it: the player's memory, then the module by its DOS name.
    platform::pc().reset(profile);
    PlayerConfig config = SoundConfig;
    config.basePort = 0x220;
    config.irq = 5;
    startPlayer(&config);
    const int status = loadModuleFile(ModuleFile);
    const uint64_t lengthNs = platform::playerGiveUpNs();
    closePlayer();
    platform::pc().reset(profile);
    if (status != platform::kLoadOk) {
        out->findings.push_back({ModuleFile, "cannot be loaded: " + refusal(status, file.bytes) +
                                                 "; the show stops at the set-up with \"ERROR "
                                                 "loading DMF: " +
                                                 platform::cp437ToUtf8(loadErrorText(status)) +
                                                 "\""});
        return;
    }
    platform::DmfModule dmf;
    platform::readDmf(file.bytes.data(), file.bytes.size(), &dmf);
    char share[16];
    std::snprintf(share, sizeof share, "%.0f%%",
                  100.0 * double(file.bytes.size()) / double(platform::kPlayerMemoryBytes));
    out->moduleNotes.push_back(std::to_string(file.bytes.size()) + " bytes of the player's " +
                               std::to_string(platform::kPlayerMemoryBytes) + " (" + share + ")");
    out->moduleNotes.push_back(
        "plays " + reportClock(lengthNs) + " (" + std::to_string(dmf.orders.size()) +
        " order entries), then repeats from entry " + std::to_string(dmf.loopStart + 1));

    // The whole show, headless and silent, set-up answered "25".
    RunRecorder run;
    std::string console;
    const int showStatus = runShowQuietly(profile, "25", &run, &console);
    platform::pc().reset(profile);

    out->timelineRun = true;
    reportTimeline(run, ModuleFile, lengthNs, out);
    if (showStatus != 0) {
        std::string last = console;
        while (!last.empty() && (last.back() == '\n' || last.back() == ' '))
            last.pop_back();
        last = last.substr(last.find_last_of('\n') + 1);
        out->findings.push_back({ModuleFile, "the show stopped early with status " +
                                                 std::to_string(showStatus) + ": \"" + last +
                                                 "\""});
    }
}

std::string formatReport(const CheckReport& report, const std::string& where,
                         std::string_view profile) {
    std::string text = "Checking the data set in " + where + " on the " + std::string(profile) +
                       " profile" + "\n\n";
    std::set<std::string> files;
    for (const DataFile& f : dataSetFiles()) {
        bool header = false;
        for (const CheckFinding& finding : report.findings) {
            if (finding.file != f.name)
                continue;
            if (!header) {
                text += std::string(f.name) + "\n";
                header = true;
                files.insert(f.name);
            }
            text += "  " + finding.text + "\n";
        }
    }
    if (!files.empty())
        text += "\n";
    if (!report.moduleNotes.empty()) {
        text += std::string("The module ") + ModuleFile + ":";
        for (size_t i = 0; i < report.moduleNotes.size(); ++i)
            text += (i ? ", " : " ") + report.moduleNotes[i];
        text += "\n\n";
    }
    if (report.timelineRun) {
        text += "The show's timeline on the " + std::string(profile) +
                " profile (show time, m:ss.ss):\n";
        for (const std::string& line : report.timeline)
            text += line + "\n";
        text += "\n";
    }
    const size_t n = report.findings.size();
    if (n == 0) {
        text += "no findings\n";
    } else {
        text += std::to_string(n) + (n == 1 ? " finding" : " findings") + " in " +
                std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") + "\n";
    }
    return text;
}

int runCheck(const Options& o) {
    // The folder playing would use, found by the same rule.
    std::error_code cwdError;
    std::string startDir = std::filesystem::current_path(cwdError).string();
    if (cwdError)
        startDir.clear();
    std::string folder, error;
    if (!findDataFolder(o.dataDir, startDir, &folder, &error)) {
        std::fprintf(stderr, "bmdemo: %s\n", printable(error).c_str());
        return kStatusHostError;
    }
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "bmdemo: cannot use the data directory '%s': %s\n",
                     printable(o.dataDir.empty() ? folder : o.dataDir).c_str(),
                     std::strerror(errno));
        return kStatusHostError;
    }
    std::error_code ec;
    const std::string where = std::filesystem::current_path(ec).string();
    const platform::Profile& profile = *platform::findProfile(o.machine);
    CheckReport report;
    try {
        platform::pc().reset(profile);
        checkFiles(&report);
        checkModuleAndTimeline(profile, &report);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bmdemo: the check failed: %s\n", printable(e.what()).c_str());
        return kStatusHostError;
    }
    std::fputs(formatReport(report, printable(where), profile.name).c_str(), stdout);
    std::fflush(stdout);
    return report.findings.empty() ? 0 : kStatusFindings;
}

}  // namespace host
