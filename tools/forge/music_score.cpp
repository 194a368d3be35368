// The score: an A-minor house/techno piece at 125 BPM, sixteenth-note rows, written section by
// section as a tracker musician would: four-on-the-floor kick, off-beat hats, syncopated bass,
// pads on a minor progression, a lead hook with its echo written out in a second track, stabs
// on the hits, fills before the sections the cues open.
#include <algorithm>
#include <array>

#include "music.h"

namespace forge::music {
namespace {

constexpr uint8_t kVolumeEffectBalance = 7;

// Tracks of the module.
enum Track : int {
    kTrackKick,
    kTrackSnare,   // clap and snare
    kTrackHat,     // closed and open hats: an open hat is choked by the next closed one
    kTrackCymbal,  // crash
    kTrackBass,
    kTrackLead,
    kTrackEcho,  // the lead's echo, the bell
    kTrackPad1,
    kTrackPad2,
    kTrackPad3,
    kTrackStab,  // stab and organ
    kTrackArp,
    kTrackPerc,  // clock ticks, toms, the riser
    kTrackCount
};

// The pitch (MIDI numbering, 60 = C4) at which note 37 plays each instrument as recorded.
int recordedPitch(uint8_t instrument) {
    switch (instrument) {
        case kBass:
            return 36;
        case kBell:
        case kLead:
        case kArp:
            return 72;
        default:
            return 60;
    }
}

struct Chord {
    std::array<int, 3> pad;  // voicing, MIDI
    int bass;                // root for the bass, MIDI
    std::array<int, 3> arp;  // chord tones an octave up
    int stab;                // root of the minor-ninth stab
};

const Chord kAm = {{57, 60, 64}, 33, {69, 72, 76}, 57};
const Chord kF = {{57, 60, 65}, 29, {65, 69, 72}, 50};
const Chord kC = {{55, 60, 64}, 36, {67, 72, 76}, 57};
const Chord kG = {{55, 59, 62}, 31, {67, 71, 74}, 52};
const Chord kDm = {{57, 62, 65}, 38, {69, 74, 77}, 50};
const Chord kE = {{56, 59, 64}, 28, {68, 71, 76}, 52};

const std::array<const Chord*, 4> kMain = {&kAm, &kF, &kC, &kG};
const std::array<const Chord*, 4> kHouse = {&kAm, &kDm, &kF, &kG};

// The hook over the main progression: (step in bar, MIDI note), one list per bar.
struct Step {
    int step;
    int pitch;
};
const std::array<std::vector<Step>, 4> kHook = {{
    {{0, 69}, {3, 72}, {6, 76}, {8, 74}, {10, 72}, {12, 71}, {14, 72}},
    {{0, 69}, {3, 72}, {6, 77}, {8, 76}, {11, 72}, {14, 69}},
    {{0, 67}, {3, 72}, {6, 76}, {8, 79}, {10, 76}, {12, 74}},
    {{0, 74}, {3, 71}, {6, 67}, {8, 71}, {10, 74}, {12, 72}, {14, 71}},
}};

class Score {
  public:
    explicit Score(int rows)
        : rows_(rows), cells_(kTrackCount, std::vector<DmfCell>(size_t(rows))) {}

    // Sets a note; `volume` on the file's scale 1..255.
    void note(int track, int row, uint8_t instrument, int pitch, int volume) {
        if (row < 0 || row >= rows_) {
            return;
        }
        const int n = 37 + pitch - recordedPitch(instrument);
        DmfCell& c = cells_[size_t(track)][size_t(row)];
        c.instrument = instrument;
        c.note = uint8_t(std::clamp(n, 1, 108));
        c.volume = uint8_t(std::clamp(volume, 1, 255));
    }
    void hit(int track, int row, uint8_t instrument, int volume) {
        note(track, row, instrument, recordedPitch(instrument), volume);
    }
    // Ends the sound of a track (note cut).
    void cut(int track, int row) {
        if (row < 0 || row >= rows_) {
            return;
        }
        DmfCell& c = cells_[size_t(track)][size_t(row)];
        if (c.note == 0) {
            c = DmfCell{};
            c.note = 255;
        }
    }
    int rows() const { return rows_; }
    std::vector<std::vector<DmfCell>> take() { return std::move(cells_); }

  private:
    int rows_;
    std::vector<std::vector<DmfCell>> cells_;
};

int barRow(int bar, int step = 0) {
    return bar * kRowsPerBar + step;
}

// ---- Building blocks, each writing one bar ----

void kick4(Score& s, int bar, int volume = 255) {
    for (int b = 0; b < 4; ++b) {
        s.hit(kTrackKick, barRow(bar, b * 4), kKick, volume);
    }
}

void clap24(Score& s, int bar, int volume = 210) {
    const int v = std::min(255, volume * 6 / 5);
    s.hit(kTrackSnare, barRow(bar, 4), kClap, v);
    s.hit(kTrackSnare, barRow(bar, 12), kClap, v);
}

// Hats for one bar: closed ones on the beats and off-beats, or on every sixteenth with accents;
// with `open`, an open hat on each off-beat instead, left to ring for two rows before the next
// closed hat chokes it, as on the drum machines.
void hats(Score& s, int bar, int volume, bool sixteenths, bool open) {
    static const int kAccent[4] = {130, 75, 105, 80};
    for (int step = 0; step < 16; ++step) {
        const int beatStep = step % 4;
        if (open && beatStep == 2) {
            s.hit(kTrackHat, barRow(bar, step), kOpenHat, volume * 110 / 100);
            continue;
        }
        if (open && beatStep == 3) {
            continue;
        }
        if (sixteenths || beatStep == 0 || beatStep == 2) {
            s.hit(kTrackHat, barRow(bar, step), kClosedHat, volume * kAccent[beatStep] / 100);
        }
    }
}

// Three voices of the pad; `volume` is the level of the whole chord, each voice gets 60 % of it
// so that the chord sits under the beat.
void pad(Score& s, int bar, const Chord& c, int volume) {
    const int v = volume * 6 / 10;
    s.note(kTrackPad1, barRow(bar), kPad, c.pad[0], v);
    s.note(kTrackPad2, barRow(bar), kPad, c.pad[1], v);
    s.note(kTrackPad3, barRow(bar), kPad, c.pad[2], v);
}

void padCut(Score& s, int row) {
    s.cut(kTrackPad1, row);
    s.cut(kTrackPad2, row);
    s.cut(kTrackPad3, row);
}

enum class BassStyle { kOffBeat, kRolling, kHouse, kPump, kDownbeat };

void bass(Score& s, int bar, const Chord& c, BassStyle style, int volume) {
    const int r = c.bass;
    switch (style) {
        case BassStyle::kOffBeat:
            for (int step : {2, 6, 10, 14}) {
                s.note(kTrackBass, barRow(bar, step), kBass, r, volume);
            }
            s.note(kTrackBass, barRow(bar, 15), kBass, r + 12, volume * 7 / 10);
            break;
        case BassStyle::kRolling:
            for (int step = 0; step < 16; ++step) {
                if (step % 4 == 0) {
                    continue;
                }
                const int pitch = (step % 8 == 3) ? r + 12 : r;
                s.note(kTrackBass, barRow(bar, step), kBass, pitch,
                       step % 4 == 2 ? volume : volume * 3 / 4);
            }
            break;
        case BassStyle::kHouse: {
            static const Step kLine[] = {{0, 0},   {3, 12}, {6, 0}, {8, 0},
                                         {10, 12}, {11, 0}, {14, 7}};
            for (const Step& st : kLine) {
                s.note(kTrackBass, barRow(bar, st.step), kBass, r + st.pitch,
                       st.step % 4 == 0 ? volume : volume * 85 / 100);
            }
            break;
        }
        case BassStyle::kPump:
            for (int step = 2; step < 16; step += 4) {
                s.note(kTrackBass, barRow(bar, step), kBass, r, volume);
                s.note(kTrackBass, barRow(bar, step + 1), kBass, r, volume * 6 / 10);
            }
            break;
        case BassStyle::kDownbeat:
            s.note(kTrackBass, barRow(bar, 0), kBass, r, volume);
            s.note(kTrackBass, barRow(bar, 10), kBass, r, volume * 7 / 10);
            break;
    }
}

// Sixteenth arpeggio up through the chord and its octave, accented on the beats.
void arp(Score& s, int bar, const Chord& c, int volume, int octave = 0) {
    static const int kOrder[8] = {0, 1, 2, 3, 2, 1, 3, 1};
    static const int kAccent[4] = {100, 60, 80, 65};
    for (int step = 0; step < 16; ++step) {
        const int i = kOrder[step % 8];
        const int pitch = (i == 3 ? c.arp[0] + 12 : c.arp[size_t(i)]) + octave;
        s.note(kTrackArp, barRow(bar, step), kArp, pitch, volume * kAccent[step % 4] / 100);
    }
}

// One bar of the hook on track `track`, each note held to one step before the next.
void hookBar(Score& s, int track, int bar, int hookBarIndex, int volume, int transpose, int delay) {
    const auto& line = kHook[size_t(hookBarIndex)];
    for (size_t i = 0; i < line.size(); ++i) {
        const int start = barRow(bar, line[i].step) + delay;
        const int next = i + 1 < line.size() ? barRow(bar, line[i + 1].step) : barRow(bar + 1);
        const int accent = line[i].step % 4 == 0 ? volume : volume * 85 / 100;
        s.note(track, start, kLead, line[i].pitch + transpose, accent);
        if (next - barRow(bar, line[i].step) > 2) {
            s.cut(track, next + delay - 1);
        }
    }
}

// The hook over four bars of the main progression, with its echo three steps later.
void hook(Score& s, int firstBar, int volume, int transpose = 0) {
    for (int i = 0; i < 4; ++i) {
        hookBar(s, kTrackLead, firstBar + i, i, volume, transpose, 0);
        hookBar(s, kTrackEcho, firstBar + i, i, volume * 4 / 10, transpose, 3);
    }
}

void stabs(Score& s, int bar, const Chord& c, const std::vector<int>& steps, int volume) {
    for (int step : steps) {
        s.note(kTrackStab, barRow(bar, step), kStab, c.stab, volume);
    }
}

void organ(Score& s, int bar, const Chord& c, const std::vector<int>& steps, int volume) {
    for (int step : steps) {
        s.note(kTrackStab, barRow(bar, step), kOrgan, c.stab, volume);
        s.cut(kTrackStab, barRow(bar, step) + 2);
    }
}

void crash(Score& s, int bar, int volume = 230) {
    s.hit(kTrackCymbal, barRow(bar), kCrash, volume);
}

// A snare roll over the given steps of a bar, rising in volume.
void snareRoll(Score& s, int bar, int from, int to, int every, int v0, int v1) {
    for (int step = from; step < to; step += every) {
        const int v = v0 + (v1 - v0) * (step - from) / std::max(1, to - from - 1);
        s.hit(kTrackSnare, barRow(bar, step), kSnare, v);
    }
}

// Four toms falling from `from`, one a sixteenth.
void tomFill(Score& s, int bar, int from) {
    static const int kPitch[] = {67, 64, 60, 55};
    for (int i = 0; i < 4 && from + i < 16; ++i) {
        s.note(kTrackPerc, barRow(bar, from + i), kTom, kPitch[i], 220);
    }
}

// The clock: a tick on beats 1 and 3, a tock a fourth lower on beats 2 and 4.
void clockTicks(Score& s, int bar, int volume) {
    for (int b = 0; b < 4; ++b) {
        s.note(kTrackPerc, barRow(bar, b * 4), kTick, b % 2 == 0 ? 60 : 55, volume);
    }
}

// ---- The sections ----

// Bars 0-6 under the clock, bar 7 the ring and the start of the build, 8-9 the build.
void intro(Score& s) {
    const Chord* chords[] = {&kAm, &kAm, &kF, &kF, &kDm, &kDm, &kE, &kE, &kE, &kE};
    for (int bar = 0; bar < 7; ++bar) {
        clockTicks(s, bar, 150 + bar * 12);
        if (bar % 2 == 0) {
            pad(s, bar, *chords[bar], 200 + bar * 8);
        }
        if (bar >= 2) {
            arp(s, bar, *chords[bar], 50 + (bar - 2) * 22);
        }
        if (bar >= 4) {
            bass(s, bar, *chords[bar], BassStyle::kDownbeat, 170 + (bar - 4) * 20);
        }
    }
    // Bar 7: the clock rings on its last picture, then the warp takes off under a riser.
    crash(s, 7);
    s.note(kTrackEcho, barRow(7), kBell, 69, 255);
    s.note(kTrackEcho, barRow(7, 3), kBell, 69, 150);
    s.note(kTrackEcho, barRow(7, 6), kBell, 69, 90);
    s.hit(kTrackKick, barRow(7), kKick, 255);
    s.note(kTrackBass, barRow(7), kBass, kE.bass, 230);
    pad(s, 7, kE, 220);
    s.hit(kTrackPerc, barRow(7, 8), kRiser, 255);
    arp(s, 7, kE, 150);
    // Bars 8-9: the build; the beat comes in, the snare rolls faster and louder.
    for (int bar = 8; bar < 10; ++bar) {
        kick4(s, bar, 230);
        bass(s, bar, kE, BassStyle::kPump, 200 + (bar - 8) * 30);
        arp(s, bar, kE, 170 + (bar - 8) * 30, bar == 9 ? 12 : 0);
        hats(s, bar, 120 + (bar - 8) * 40, true, false);
    }
    pad(s, 8, kE, 230);
    snareRoll(s, 8, 0, 16, 2, 90, 160);
    snareRoll(s, 9, 0, 16, 1, 150, 255);
    s.cut(kTrackKick, barRow(9, 14));
}

// Bars 10-13: the logo, the first full groove and the hook; a crash on every cue.
void logo(Score& s) {
    for (int i = 0; i < 4; ++i) {
        const int bar = 10 + i;
        const Chord& c = *kMain[size_t(i)];
        crash(s, bar, i == 2 ? 255 : 200);
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 170, false, true);
        bass(s, bar, c, BassStyle::kOffBeat, 230);
        pad(s, bar, c, 170);
    }
    hook(s, 10, 230);
    s.cut(kTrackLead, barRow(14) - 1);
}

// Bars 14-19: the picture flashes, a stab on every one (every two beats).
void flashes(Score& s) {
    for (int i = 0; i < 6; ++i) {
        const int bar = 14 + i;
        const Chord& c = *kMain[size_t(i % 4)];
        if (i == 0 || i == 3) {
            crash(s, bar);
        }
        kick4(s, bar);
        clap24(s, bar, 190);
        hats(s, bar, 150, true, false);
        bass(s, bar, c, BassStyle::kHouse, 220);
        pad(s, bar, c, 120);
        stabs(s, bar, c, {0, 8}, 255);
        stabs(s, bar, c, {3, 11}, 110);
    }
}

// Bar 20: the break under the caption; bars 21-28 drive under the raster bars.
void drive(Score& s) {
    // The break: one kick, the pad on the dominant, a roll and a tom fill into the drive.
    crash(s, 20, 160);
    s.hit(kTrackKick, barRow(20), kKick, 255);
    s.note(kTrackBass, barRow(20), kBass, kE.bass, 230);
    pad(s, 20, kE, 200);
    snareRoll(s, 20, 8, 12, 1, 120, 200);
    tomFill(s, 20, 12);
    for (int i = 0; i < 8; ++i) {
        const int bar = 21 + i;
        const Chord& c = *kMain[size_t(i % 4)];
        if (i % 4 == 0) {
            crash(s, bar);
        }
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 170, true, true);
        bass(s, bar, c, BassStyle::kRolling, 235);
        arp(s, bar, c, 150);
        pad(s, bar, c, 110);
    }
    hook(s, 25, 200, 12);
    s.cut(kTrackLead, barRow(28, 15));
    snareRoll(s, 28, 12, 16, 1, 140, 230);
}

// Bars 29-35: the drive goes on under the N part; the hook, then a turn to the dominant.
void nSection(Score& s) {
    for (int i = 0; i < 4; ++i) {
        const int bar = 29 + i;
        const Chord& c = *kMain[size_t(i)];
        if (i == 0) {
            crash(s, bar);
        }
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 170, true, true);
        bass(s, bar, c, BassStyle::kRolling, 235);
        arp(s, bar, c, 130, 12);
        pad(s, bar, c, 130);
    }
    hook(s, 29, 230);
    s.cut(kTrackLead, barRow(33) - 1);
    const Chord* turn[] = {&kDm, &kF, &kE};
    for (int i = 0; i < 3; ++i) {
        const int bar = 33 + i;
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 160, true, true);
        bass(s, bar, *turn[i], BassStyle::kOffBeat, 230);
        stabs(s, bar, *turn[i], {2, 6, 10, 14}, 170);
        pad(s, bar, *turn[i], 150);
        arp(s, bar, *turn[i], 110);
    }
    s.cut(kTrackKick, barRow(35, 12));
    snareRoll(s, 35, 8, 12, 1, 150, 220);
    tomFill(s, 35, 12);
}

// Bar 36: a break under the caption; bars 37-44 something to dance to.
void dance(Score& s) {
    crash(s, 36, 180);
    pad(s, 36, kAm, 200);
    clap24(s, 36, 200);
    s.note(kTrackBass, barRow(36), kBass, kAm.bass, 230);
    s.note(kTrackBass, barRow(36, 10), kBass, kAm.bass + 12, 180);
    organ(s, 36, kAm, {12, 14}, 150);
    for (int i = 0; i < 8; ++i) {
        const int bar = 37 + i;
        const Chord& c = *kMain[size_t(i % 4)];
        if (i % 4 == 0) {
            crash(s, bar);
        }
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 160, false, true);
        bass(s, bar, c, BassStyle::kHouse, 235);
        organ(s, bar, c, {2, 6, 10, 13}, 190);
        pad(s, bar, c, 110);
    }
    hook(s, 41, 210);
    s.cut(kTrackLead, barRow(45) - 1);
}

// Bar 45: the house title over a break; bars 46-53 the house section.
void house(Score& s) {
    crash(s, 45, 170);
    pad(s, 45, kAm, 190);
    organ(s, 45, kAm, {0, 3, 6}, 190);
    s.note(kTrackBass, barRow(45), kBass, kAm.bass, 230);
    snareRoll(s, 45, 8, 16, 1, 100, 220);
    for (int i = 0; i < 8; ++i) {
        const int bar = 46 + i;
        const Chord& c = *kHouse[size_t(i % 4)];
        if (i % 4 == 0) {
            crash(s, bar);
        }
        kick4(s, bar);
        clap24(s, bar, 220);
        hats(s, bar, 150, true, true);
        bass(s, bar, c, BassStyle::kHouse, 235);
        organ(s, bar, c, {0, 3, 6, 10, 12}, 200);
        pad(s, bar, c, 120);
        s.note(kTrackArp, barRow(bar, 14), kArp, c.arp[2] + 12, 120);
    }
    snareRoll(s, 53, 12, 16, 1, 150, 230);
}

// Bars 54-69: the climax under the cube and the plasma.
void climax(Score& s) {
    for (int i = 0; i < 16; ++i) {
        const int bar = 54 + i;
        const Chord& c = *kMain[size_t(i % 4)];
        if (i % 2 == 0) {
            crash(s, bar, i % 4 == 0 ? 255 : 190);
        }
        kick4(s, bar);
        clap24(s, bar, 220);
        hats(s, bar, 170, true, true);
        bass(s, bar, c, BassStyle::kRolling, 240);
        arp(s, bar, c, 140, i >= 8 ? 12 : 0);
        pad(s, bar, c, 140);
        stabs(s, bar, c, {2, 10}, 150);
    }
    hook(s, 54, 230);
    hook(s, 58, 230, 12);
    hook(s, 62, 240, 12);
    hook(s, 66, 240);
    s.cut(kTrackLead, barRow(69, 14));
    s.cut(kTrackKick, barRow(69, 12));
    snareRoll(s, 69, 8, 12, 1, 160, 230);
    tomFill(s, 69, 12);
}

// Bars 70-89: the outro under the counter and the credits; the song thins out to the pad and
// the clock, and the last bars lead back to the start.
void outro(Score& s) {
    for (int i = 0; i < 20; ++i) {
        const int bar = 70 + i;
        const Chord& c = *kMain[size_t(i % 4)];
        const int fade = std::max(0, i - 12);  // 0 until bar 82, then up to 7
        if (i == 0 || i == 8) {
            crash(s, bar);
        }
        if (i < 8) {
            kick4(s, bar);
            clap24(s, bar, 200);
            hats(s, bar, 160, true, true);
            bass(s, bar, c, BassStyle::kOffBeat, 230);
            stabs(s, bar, c, {0, 8}, 130);
        } else if (i < 12) {
            hats(s, bar, 130, true, false);
            bass(s, bar, c, BassStyle::kDownbeat, 200);
            clockTicks(s, bar, 160);
        } else {
            clockTicks(s, bar, 160 - fade * 15);
        }
        if (i < 16) {
            arp(s, bar, c, 140 - fade * 14);
        }
        pad(s, bar, c, 170 - fade * 12);
    }
    s.note(kTrackEcho, barRow(86), kBell, 69, 200);
    s.note(kTrackEcho, barRow(88), kBell, 69, 150);
    padCut(s, barRow(90) - 1);
}

}  // namespace

int songRows() {
    return 90 * kRowsPerBar;
}

int scoreTracks() {
    return kTrackCount;
}

std::vector<std::vector<DmfCell>> writeScore() {
    Score s(songRows());
    intro(s);
    logo(s);
    flashes(s);
    drive(s);
    nSection(s);
    dance(s);
    house(s);
    climax(s);
    outro(s);
    // Each track's place in the stereo field, set once on the first row (volume effect 7,
    // balance: 0 left, 128 middle, 255 right).
    static const uint8_t kBalance[kTrackCount] = {128, 136, 88,  168, 128, 112, 196,
                                                  56,  128, 200, 152, 76,  176};
    std::vector<std::vector<DmfCell>> cells = s.take();
    for (int t = 0; t < kTrackCount; ++t) {
        cells[size_t(t)][0].volumeEffect = kVolumeEffectBalance;
        cells[size_t(t)][0].volumeParameter = kBalance[t];
    }
    return cells;
}

}  // namespace forge::music
