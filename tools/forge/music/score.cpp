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
        case kAcid1:
        case kAcid2:
        case kAcid3:
        case kAcid4:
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
const Chord kEm = {{55, 59, 64}, 28, {67, 71, 76}, 52};

// A chord moved by `semis` semitones (the key change of the plasma).
Chord transposed(const Chord& c, int semis) {
    Chord t = c;
    for (int& p : t.pad) {
        p += semis;
    }
    for (int& p : t.arp) {
        p += semis;
    }
    t.bass += semis;
    t.stab += semis;
    return t;
}

const std::array<const Chord*, 4> kMain = {&kAm, &kF, &kC, &kG};
const std::array<const Chord*, 4> kHouse = {&kAm, &kDm, &kF, &kG};
// The second progression, under the dancer: it turns to the relative major before coming home.
const std::array<const Chord*, 4> kDance = {&kF, &kG, &kEm, &kAm};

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
        volume = volume * level_ / 100;
        const int n = 37 + pitch - recordedPitch(instrument);
        DmfCell& c = cells_[size_t(track)][size_t(row)];
        c.instrument = instrument;
        c.note = uint8_t(std::clamp(n, 1, 108));
        c.volume = uint8_t(std::clamp(volume, 1, 255));
    }
    void hit(int track, int row, uint8_t instrument, int volume) {
        note(track, row, instrument, recordedPitch(instrument), volume);
    }
    // Changes the volume of the sound a track is playing, without striking a new note.
    void volume(int track, int row, int volume) {
        if (row < 0 || row >= rows_) {
            return;
        }
        DmfCell& c = cells_[size_t(track)][size_t(row)];
        if (c.note == 0) {
            c.volume = uint8_t(std::clamp(volume * level_ / 100, 1, 255));
        }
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
    // The level of the section being written, in percent of the notes' written volumes: the
    // song's dynamics, from the quiet intro and breakdown to the loud climax.
    void level(int percent) { level_ = percent; }
    std::vector<std::vector<DmfCell>> take() { return std::move(cells_); }

  private:
    int rows_;
    int level_ = 100;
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

// Three voices of the pad from `row`; `volume` is the level of the whole chord, each voice gets
// 60 % of it so that the chord sits under the beat.
void padOn(Score& s, int row, const Chord& c, int volume) {
    const int v = volume * 6 / 10;
    s.note(kTrackPad1, row, kPad, c.pad[0], v);
    s.note(kTrackPad2, row, kPad, c.pad[1], v);
    s.note(kTrackPad3, row, kPad, c.pad[2], v);
}

// The pad from the downbeat of `bar`.
void pad(Score& s, int bar, const Chord& c, int volume) {
    padOn(s, barRow(bar), c, volume);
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

void crashOn(Score& s, int row, int volume) {
    s.hit(kTrackCymbal, row, kCrash, volume);
}

void crash(Score& s, int bar, int volume = 230) {
    crashOn(s, barRow(bar), volume);
}

// The crash and an open hat choked (cut short by hand), so that the hit after them stands out
// of silence.
void choke(Score& s, int row) {
    s.cut(kTrackCymbal, row);
    s.cut(kTrackHat, row);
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
        // The tock, lower, is struck harder so that it sounds as strong as the tick.
        s.note(kTrackPerc, barRow(bar, b * 4), kTick, b % 2 == 0 ? 60 : 55,
               b % 2 == 0 ? volume : volume * 5 / 4);
    }
}

// A stop: every sustained sound ends at `row`, so that the downbeat after it lands on silence.
void stop(Score& s, int row) {
    padCut(s, row);
    for (int track : {kTrackLead, kTrackEcho, kTrackArp, kTrackStab, kTrackBass}) {
        s.cut(track, row);
    }
}

// One bar of the acid line on the chord's root: sixteenths with octave jumps and accents;
// `opening` (0..3) picks how far the filter opens. With `from`, the line enters on that step with
// an accented root.
void acidBar(Score& s, int bar, const Chord& c, int opening, int volume, int from = 0) {
    static const uint8_t kAcid[] = {kAcid1, kAcid2, kAcid3, kAcid4};
    struct AcidStep {
        int step, semis;
        bool accent;
    };
    static const AcidStep kLine[] = {
        {0, 0, true},   {2, 12, false}, {3, 0, false},  {5, 3, false},  {6, 0, true},
        {7, 12, false}, {8, 0, false},  {10, 7, true},  {11, 0, false}, {12, 15, false},
        {13, 0, false}, {14, 12, true}, {15, 10, false}};
    const uint8_t instrument = kAcid[std::clamp(opening, 0, 3)];
    if (from > 0) {
        s.note(kTrackBass, barRow(bar, from), instrument, c.bass + 12, volume);
    }
    for (const AcidStep& a : kLine) {
        if (a.step < from) {
            continue;
        }
        s.note(kTrackBass, barRow(bar, a.step), instrument, c.bass + 12 + a.semis,
               a.accent ? volume : volume * 7 / 10);
    }
}

// A rave stab on the given steps, loud: the hits the cues land on.
void hitStab(Score& s, int row, const Chord& c, int volume = 255) {
    s.note(kTrackStab, row, kStab, c.stab, volume);
}

// ---- The sections ----

// Bars 0-6 under the clock, quiet; bar 7 the ring and the start of the build, 8-9 the build.
void intro(Score& s) {
    s.level(70);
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
    s.level(100);
    // Bar 7: the clock rings on its last picture, the bell over the kick and the bass; on beat 3
    // a stab and the riser launch the warp, and the hats and a pumping bass come in with it.
    s.note(kTrackEcho, barRow(7), kBell, 69, 255);
    s.note(kTrackEcho, barRow(7, 3), kBell, 69, 150);
    s.note(kTrackEcho, barRow(7, 6), kBell, 69, 90);
    s.hit(kTrackKick, barRow(7), kKick, 255);
    s.note(kTrackBass, barRow(7), kBass, kE.bass, 230);
    pad(s, 7, kE, 220);
    s.hit(kTrackKick, barRow(7, 8), kKick, 255);
    hitStab(s, barRow(7, 8), kE);
    s.note(kTrackBass, barRow(7, 8), kBass, kE.bass, 230);
    s.hit(kTrackPerc, barRow(7, 8), kRiser, 255);
    for (int step = 8; step < 16; ++step) {
        s.hit(kTrackHat, barRow(7, step), kClosedHat, step % 2 == 0 ? 150 : 90);
    }
    for (int step : {10, 14}) {
        s.note(kTrackBass, barRow(7, step), kBass, kE.bass, 200);
        s.note(kTrackBass, barRow(7, step + 1), kBass, kE.bass, 120);
    }
    // Bars 8-9: the build; the beat comes in, the snare rolls faster and louder, then a stop.
    for (int bar = 8; bar < 10; ++bar) {
        kick4(s, bar, 230);
        bass(s, bar, kE, BassStyle::kPump, 200 + (bar - 8) * 30);
        arp(s, bar, kE, 170 + (bar - 8) * 30, bar == 9 ? 12 : 0);
        hats(s, bar, 120 + (bar - 8) * 40, true, false);
    }
    pad(s, 8, kE, 230);
    snareRoll(s, 8, 0, 16, 2, 90, 160);
    snareRoll(s, 9, 0, 14, 1, 150, 255);
    s.cut(kTrackKick, barRow(9, 14));
    stop(s, barRow(9, 14));
}

// Bars 10-13: the logo, the first full groove and the hook; a crash and a stab on every cue.
void logo(Score& s) {
    for (int i = 0; i < 4; ++i) {
        const int bar = 10 + i;
        const Chord& c = *kMain[size_t(i)];
        crash(s, bar, i == 0 ? 255 : 210);
        hitStab(s, barRow(bar), c, i == 0 ? 255 : 200);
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
    s.level(92);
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
    s.level(100);
    stop(s, barRow(19, 14));
}

// Bar 20: the break under the caption, the kick and the bass gone: a crash and a stab on the
// downbeat for the caption, another pair out of a choke on beat 3 for its word, then a roll and a
// tom fill; bars 21-28 drive under the raster bars.
void drive(Score& s) {
    crash(s, 20, 230);
    hitStab(s, barRow(20), kE);
    pad(s, 20, kE, 170);
    choke(s, barRow(20, 7));
    crashOn(s, barRow(20, 8), 200);
    hitStab(s, barRow(20, 8), kE);
    s.hit(kTrackSnare, barRow(20, 8), kClap, 240);
    snareRoll(s, 20, 9, 12, 1, 140, 200);
    tomFill(s, 20, 12);
    for (int i = 0; i < 8; ++i) {
        const int bar = 21 + i;
        const Chord& c = *kMain[size_t(i % 4)];
        if (i % 4 == 0) {
            crash(s, bar, 255);
            hitStab(s, barRow(bar), c);
        }
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 180, true, true);
        bass(s, bar, c, BassStyle::kRolling, 235);
        arp(s, bar, c, 150);
        pad(s, bar, c, 110);
    }
    hook(s, 25, 200, 12);
    s.cut(kTrackLead, barRow(28, 12));
    snareRoll(s, 28, 8, 16, 1, 140, 240);
    stop(s, barRow(28, 14));
    choke(s, barRow(28, 15));
}

// Bar 29: a crash ends the bars on the downbeat; on its second beat the N part drops in with a
// crash of its own and rides an acid line whose filter opens bar by bar, over the hats and the
// clap, the kick back a bar later; then a turn to the dominant with stabs.
void nSection(Score& s) {
    // The bars end on the downbeat, a crash, a kick and a stab, choked before the next beat; the
    // N part drops in on it with a crash, the acid line, a stab and a clap.
    crash(s, 29, 230);
    s.hit(kTrackKick, barRow(29), kKick, 255);
    hitStab(s, barRow(29), kAm);
    s.note(kTrackBass, barRow(29), kBass, kAm.bass, 240);
    s.cut(kTrackStab, barRow(29, 3));
    choke(s, barRow(29, 3));
    crashOn(s, barRow(29, 4), 255);
    hitStab(s, barRow(29, 4), kAm);
    s.hit(kTrackSnare, barRow(29, 4), kClap, 250);
    for (int i = 0; i < 4; ++i) {
        const int bar = 29 + i;
        const Chord& c = *kMain[size_t(i)];
        if (i > 0) {
            kick4(s, bar);
            clap24(s, bar);
        } else {
            // The acid line enters over the hats and the clap; the kick is back a bar later.
            s.hit(kTrackSnare, barRow(bar, 12), kClap, 250);
        }
        // The acid line and the hats enter on the part's cue, the second beat of bar 29.
        acidBar(s, bar, kAm, i, 240, i == 0 ? 4 : 0);
        if (i > 0) {
            hats(s, bar, 150, true, false);
        } else {
            for (int step = 4; step < 16; ++step) {
                s.hit(kTrackHat, barRow(bar, step), kClosedHat, step % 2 == 0 ? 190 : 110);
            }
        }
        if (i >= 2) {
            arp(s, bar, c, 100, 12);
        }
    }
    const Chord* turn[] = {&kDm, &kF, &kE};
    for (int i = 0; i < 3; ++i) {
        const int bar = 33 + i;
        if (i == 0) {
            crash(s, bar, 220);
        }
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 170, true, true);
        acidBar(s, bar, *turn[i], 3, 240);
        stabs(s, bar, *turn[i], {2, 6, 10, 14}, 170);
        pad(s, bar, *turn[i], 140);
    }
    s.cut(kTrackKick, barRow(35, 12));
    snareRoll(s, 35, 8, 12, 1, 150, 220);
    tomFill(s, 35, 12);
    stop(s, barRow(35, 15));
}

// Bar 36: a break under the caption; bars 37-44 something to dance to, on the second
// progression, the organ and an arpeggio an octave up.
void dance(Score& s) {
    s.level(85);
    crash(s, 36, 255);
    s.hit(kTrackKick, barRow(36), kKick, 255);
    s.hit(kTrackSnare, barRow(36), kClap, 230);
    hitStab(s, barRow(36), kF, 220);
    pad(s, 36, kF, 200);
    clap24(s, 36, 200);
    s.note(kTrackBass, barRow(36), kBass, kF.bass, 230);
    s.note(kTrackBass, barRow(36, 10), kBass, kF.bass + 12, 180);
    organ(s, 36, kF, {12, 14}, 150);
    for (int i = 0; i < 8; ++i) {
        const int bar = 37 + i;
        const Chord& c = *kDance[size_t(i % 4)];
        if (i % 4 == 0) {
            crash(s, bar, 230);
        }
        kick4(s, bar);
        clap24(s, bar);
        hats(s, bar, 160, false, true);
        bass(s, bar, c, BassStyle::kHouse, 235);
        organ(s, bar, c, {2, 6, 10, 13}, 190);
        pad(s, bar, c, 110);
        if (i >= 4) {
            arp(s, bar, c, 100, 12);
        }
    }
    s.level(100);
    stop(s, barRow(44, 14));
    choke(s, barRow(44, 15));
}

// Bar 45: the dance ends on the downbeat, then a stop; the house title crashes in on beat 3 over
// a break, a crash and a stab for each of its first two cues; bars 46-53 the house section, a
// crash on every picture.
void house(Score& s) {
    s.level(88);
    crash(s, 45, 200);
    s.hit(kTrackKick, barRow(45), kKick, 255);
    s.hit(kTrackSnare, barRow(45), kClap, 240);
    hitStab(s, barRow(45), kAm, 230);
    s.note(kTrackBass, barRow(45), kBass, kAm.bass, 230);
    stop(s, barRow(45, 3));
    choke(s, barRow(45, 3));
    crashOn(s, barRow(45, 8), 220);
    choke(s, barRow(45, 11));
    s.cut(kTrackStab, barRow(45, 11));
    s.cut(kTrackBass, barRow(45, 11));
    crashOn(s, barRow(45, 12), 180);
    padOn(s, barRow(45, 8), kAm, 190);
    for (int step : {8, 12}) {
        s.hit(kTrackKick, barRow(45, step), kKick, 240);
        hitStab(s, barRow(45, step), kAm);
        s.hit(kTrackSnare, barRow(45, step), kClap, 240);
        s.note(kTrackBass, barRow(45, step), kBass, kAm.bass, 230);
    }
    snareRoll(s, 45, 13, 16, 1, 160, 230);
    for (int i = 0; i < 8; ++i) {
        const int bar = 46 + i;
        const Chord& c = *kHouse[size_t(i % 4)];
        if (i == 0 || i == 2 || i == 4 || i == 6 || i == 7) {
            crash(s, bar, 220);
        }
        kick4(s, bar);
        clap24(s, bar, 220);
        hats(s, bar, 150, true, true);
        bass(s, bar, c, BassStyle::kHouse, 235);
        organ(s, bar, c, {0, 3, 6, 10, 12}, 200);
        pad(s, bar, c, 120);
        s.note(kTrackArp, barRow(bar, 14), kArp, c.arp[2] + 12, 120);
    }
    s.level(100);
    snareRoll(s, 53, 12, 16, 1, 150, 230);
}

// Bars 54-55, under the cube's wipe.
void climaxBuild(Score& s) {
    for (int i = 0; i < 2; ++i) {
        const int bar = 54 + i;
        const Chord& c = *kMain[size_t(i)];
        kick4(s, bar);
        clap24(s, bar, 220);
        hats(s, bar, 160, true, true);
        bass(s, bar, c, BassStyle::kOffBeat, 230);
        pad(s, bar, c, 130);
    }
    crash(s, 54, 230);
    hitStab(s, barRow(54), kAm);
    snareRoll(s, 55, 8, 16, 1, 120, 230);
    stop(s, barRow(55, 15));
}

// Bars 56-59: the breakdown, quiet, the kick gone, and the build from bar 58.
void climaxBreakdown(Score& s) {
    s.level(65);
    crash(s, 56, 255);
    s.note(kTrackBass, barRow(56), kBass, kAm.bass, 255);
    s.note(kTrackEcho, barRow(56), kBell, 69, 255);
    for (int i = 0; i < 4; ++i) {
        const int bar = 56 + i;
        const Chord& c = *kMain[size_t(i)];
        pad(s, bar, c, 220);
        arp(s, bar, c, 130 + i * 25, i >= 2 ? 12 : 0);
        if (i >= 2) {
            hats(s, bar, 90 + (i - 2) * 40, true, false);
        }
    }
    s.note(kTrackEcho, barRow(58), kBell, 72, 255);
    hitStab(s, barRow(58), kC, 255);
    s.note(kTrackBass, barRow(58), kBass, kC.bass, 255);
    s.level(100);
    s.hit(kTrackPerc, barRow(58, 4), kRiser, 230);
    snareRoll(s, 58, 0, 16, 4, 60, 120);
    snareRoll(s, 59, 0, 14, 1, 100, 255);
    stop(s, barRow(59, 14));
}

// Bars 60-61: the burst, the full band and the hook.
void climaxBurst(Score& s) {
    for (int i = 0; i < 2; ++i) {
        const int bar = 60 + i;
        const Chord& c = *kMain[size_t(i)];
        crash(s, bar, 255);
        kick4(s, bar);
        clap24(s, bar, 230);
        hats(s, bar, 180, true, true);
        bass(s, bar, c, BassStyle::kRolling, 245);
        arp(s, bar, c, 140);
        pad(s, bar, c, 140);
        stabs(s, bar, c, {2, 10}, 160);
    }
    hitStab(s, barRow(60), kAm);
    hookBar(s, kTrackLead, 60, 0, 240, 0, 0);
    hookBar(s, kTrackLead, 61, 1, 240, 0, 0);
    stop(s, barRow(61, 15));
}

// Bar 62: the cube's last hit, then the three words on three stabs of the new key, each out of a
// stop with a crash; the kick only under the first.
void climaxWords(Score& s) {
    const Chord bm = transposed(kAm, 2);
    crash(s, 62, 255);
    s.hit(kTrackKick, barRow(62), kKick, 255);
    hitStab(s, barRow(62), kG);
    s.note(kTrackBass, barRow(62), kBass, kG.bass, 240);
    for (int beat = 1; beat < 4; ++beat) {
        stop(s, barRow(62, beat * 4 - 1));
        choke(s, barRow(62, beat * 4 - 1));
        crashOn(s, barRow(62, beat * 4), beat == 1 ? 255 : 210);
        if (beat == 1) {
            s.hit(kTrackKick, barRow(62, beat * 4), kKick, 255);
        }
        hitStab(s, barRow(62, beat * 4), bm, 255);
        s.note(kTrackBass, barRow(62, beat * 4), kBass, bm.bass, 240);
        s.hit(kTrackSnare, barRow(62, beat * 4), kClap, 230);
    }
    snareRoll(s, 62, 13, 16, 1, 180, 255);
}

// Bars 63-69: the hook in the new key, to the fill that ends it.
void climaxInNewKey(Score& s) {
    for (int i = 0; i < 7; ++i) {
        const int bar = 63 + i;
        const Chord c = transposed(*kMain[size_t(i % 4)], 2);
        if (i % 2 == 0) {
            crash(s, bar, i % 4 == 0 ? 255 : 200);
        }
        kick4(s, bar);
        clap24(s, bar, 230);
        hats(s, bar, 185, true, true);
        bass(s, bar, c, BassStyle::kRolling, 245);
        arp(s, bar, c, 150, 12);
        pad(s, bar, c, 140);
        stabs(s, bar, c, {2, 10}, 160);
    }
    hook(s, 63, 240, 2);
    hookBar(s, kTrackLead, 67, 0, 245, 14, 0);
    hookBar(s, kTrackLead, 68, 1, 245, 14, 0);
    s.cut(kTrackLead, barRow(69));
    s.cut(kTrackKick, barRow(69, 12));
    snareRoll(s, 69, 8, 12, 1, 160, 230);
    tomFill(s, 69, 12);
    stop(s, barRow(69, 15));
}

// Bars 54-55 under the cube's wipe; bar 56 a breakdown (pad, arpeggio, bell) while the cube
// bends; bar 58 the build; bar 60 the band bursts back. Bar 62: a hit, then three stabs in
// B minor for the plasma's three words; bars 63-69 the climax in the new key.
void climax(Score& s) {
    climaxBuild(s);
    climaxBreakdown(s);
    climaxBurst(s);
    climaxWords(s);
    climaxInNewKey(s);
}

// Bars 70-89: the outro under the counter and the credits, back in A minor. The band thins out
// bar by bar; Dm and E turn home, and the song resolves on A minor with a crash and the bell in
// bar 82, where the credits close, and rings out; the clock's ticks lead back to the start.
void outro(Score& s) {
    crash(s, 70, 255);
    hitStab(s, barRow(70), kAm);
    for (int i = 0; i < 10; ++i) {
        const int bar = 70 + i;
        const Chord& c = *kMain[size_t(i % 4)];
        s.level(i < 8 ? 92 : 80);
        if (i == 4 || i == 8) {
            crash(s, bar, 200);
        }
        if (i < 8) {
            kick4(s, bar);
            clap24(s, bar, 200);
            hats(s, bar, 160, true, true);
            bass(s, bar, c, BassStyle::kOffBeat, 230);
            stabs(s, bar, c, {0, 8}, 130);
        } else {
            hats(s, bar, 130, true, false);
            bass(s, bar, c, BassStyle::kDownbeat, 200);
            clockTicks(s, bar, 160);
        }
        arp(s, bar, c, 140 - std::max(0, i - 6) * 15);
        pad(s, bar, c, 170);
    }
    // The turn home: D minor, then E with a roll, then A minor.
    s.level(80);
    pad(s, 80, kDm, 190);
    s.note(kTrackBass, barRow(80), kBass, kDm.bass, 220);
    arp(s, 80, kDm, 110);
    clockTicks(s, 80, 150);
    pad(s, 81, kE, 200);
    s.note(kTrackBass, barRow(81), kBass, kE.bass, 220);
    arp(s, 81, kE, 110);
    snareRoll(s, 81, 8, 16, 1, 80, 200);
    stop(s, barRow(81, 15));
    s.level(100);
    crash(s, 82, 255);
    s.hit(kTrackKick, barRow(82), kKick, 255);
    s.note(kTrackBass, barRow(82), kBass, kAm.bass, 255);
    s.note(kTrackEcho, barRow(82), kBell, 69, 255);
    s.note(kTrackEcho, barRow(82, 6), kBell, 76, 160);
    s.note(kTrackLead, barRow(82), kLead, 76, 170);
    s.cut(kTrackLead, barRow(84));
    pad(s, 82, kAm, 240);
    s.note(kTrackArp, barRow(82), kArp, 81, 200);
    s.note(kTrackEcho, barRow(84), kBell, 69, 130);
    // The chord fades over four bars, a step every beat.
    for (int beat = 1; beat < 24; ++beat) {
        const int v = 144 * (24 - beat) / 24;
        for (int track : {kTrackPad1, kTrackPad2, kTrackPad3}) {
            s.volume(track, barRow(82) + beat * kRowsPerBeat, v);
        }
    }
    padCut(s, barRow(88) - 1);
    s.level(60);
    for (int bar = 86; bar < 90; ++bar) {
        clockTicks(s, bar, 120 + (bar - 86) * 10);
    }
    s.level(100);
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
    // Each track's place in the stereo field, set on the first row (volume effect 7, balance:
    // 0 left, 128 middle, 255 right): kick, bass and clap in the middle, the pad's three voices
    // spread across, hats and arpeggio wide, the lead's echo opposite the lead.
    static const uint8_t kBalance[kTrackCount] = {128, 136, 52,  196, 128, 104, 220,
                                                  28,  128, 228, 160, 40,  184};
    std::vector<std::vector<DmfCell>> cells = s.take();
    for (int t = 0; t < kTrackCount; ++t) {
        cells[size_t(t)][0].volumeEffect = kVolumeEffectBalance;
        cells[size_t(t)][0].volumeParameter = kBalance[t];
    }
    // The arpeggio bounces between the sides, one side a beat.
    for (size_t row = 1; row < cells[kTrackArp].size(); ++row) {
        DmfCell& c = cells[kTrackArp][row];
        if (c.note != 0 && c.note != 255) {
            c.volumeEffect = kVolumeEffectBalance;
            c.volumeParameter = (row / kRowsPerBeat) % 2 == 0 ? 40 : 216;
        }
    }
    return cells;
}

}  // namespace forge::music
