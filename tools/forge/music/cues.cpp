// The cue sheet: every sync value the show waits for, placed on the music. Positions are bars
// and beats of the song (a bar is 16 rows, 1.92 s; a beat 4 rows, 0.48 s); to move a cue, change
// it here. The gaps leave each part time to finish the work before its next wait on the `486`
// profile (a flash is 23 retraces, 0.33 s), with a little to spare.
#include "music.h"

namespace forge::music {
namespace {

constexpr int at(int bar, int beat = 0, int step = 0) {
    return bar * kRowsPerBar + beat * kRowsPerBeat + step;
}

// A change of value on every beat from `from` (inclusive) to `to` (exclusive), cycling
// through `values`: the jolts of the raster bars and the plasma, the moves of the dancer.
void everyBeat(std::vector<Cue>& cues, int from, int to, std::initializer_list<uint8_t> values) {
    size_t i = 0;
    for (int row = from; row < to; row += kRowsPerBeat) {
        cues.push_back({row, *(values.begin() + long(i % values.size()))});
        ++i;
    }
}

}  // namespace

std::vector<CueSection> cueSheet() {
    std::vector<CueSection> sheet;

    // The clock: one picture a beat from beat 2 (picture 1 stands for the first two beats);
    // 27 on the downbeat of bar 7, where the clock rings.
    CueSection clock{"clock", {}};
    for (int value = 1; value <= 26; ++value) {
        clock.cues.push_back({at(0, value + 1), uint8_t(value)});
    }
    clock.cues.push_back({at(7), 27});
    sheet.push_back(clock);

    // The warp takes off half a bar later under the riser and runs 3.85 s by itself.
    sheet.push_back({"warp", {{at(7, 2), 1}}});

    // The logo: a hit on each of four downbeats, the first 0.75 s after the warp is over.
    sheet.push_back({"logo", {{at(10), 220}, {at(11), 221}, {at(12), 222}, {at(13), 223}}});

    // The picture flashes: a stab every two beats, two rounds of six.
    CueSection flashes{"flashes", {}};
    const uint8_t kFlashValues[] = {1, 2, 3, 2, 3, 2, 1, 2, 3, 2, 3, 2};
    for (int i = 0; i < 12; ++i) {
        flashes.cues.push_back({at(14) + i * 2 * kRowsPerBeat, kFlashValues[i]});
    }
    sheet.push_back(flashes);

    // The raster bars: the caption goes on the downbeat of the break, "RASTAZ" on beat 3, the
    // bars start with the drive and jolt on every beat; 125 on the downbeat after eight bars.
    CueSection raster{"raster", {{at(20), 121}, {at(20, 2), 122}, {at(21), 123}}};
    everyBeat(raster.cues, at(21, 1), at(29), {126, 127, 128, 129, 130});
    raster.cues.push_back({at(29), 125});
    sheet.push_back(raster);

    // The N part: one beat after the bars; it runs about 11 s by itself.
    sheet.push_back({"n", {{at(29, 1), 88}}});

    // The dancing figure: the caption on bar 36 (12.96 s after 88), the dance from bar 37,
    // a move on every beat, 231 on bar 45.
    CueSection dancing{"dancing", {{at(36), 77}, {at(37), 78}}};
    everyBeat(dancing.cues, at(37, 1), at(45), {79, 80});
    dancing.cues.push_back({at(45), 231});
    sheet.push_back(dancing);

    // The house: title on beat 3 of bar 45, then 5 and 1; a picture every two bars; 4 ends it.
    sheet.push_back({"house",
                     {{at(45, 2), 1},
                      {at(45, 3), 5},
                      {at(46), 1},
                      {at(48), 2},
                      {at(50), 3},
                      {at(52), 2},
                      {at(53), 3},
                      {at(54), 4}}});

    // The cube: the wipe takes 2.6 s after 4; distort and restore on bars 56 and 58, end the
    // spin on bar 60; the shrink, the second wipe and the caption take about 2.8 s.
    sheet.push_back({"cube", {{at(56), 10}, {at(58), 11}, {at(60), 5}, {at(62), 124}}});

    // The plasma: three words on the three beats after 124, a jolt on every beat from bar 63,
    // 27 on bar 70; the outro then runs 38 s under the counter and the credits.
    CueSection plasma{"plasma", {{at(62, 1), 23}, {at(62, 2), 24}, {at(62, 3), 25}}};
    everyBeat(plasma.cues, at(63), at(70), {30, 31, 32, 33});
    plasma.cues.push_back({at(70), 27});
    sheet.push_back(plasma);
    return sheet;
}

}  // namespace forge::music
