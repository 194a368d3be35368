// The on-screen display: the model (what is visible, and how opaque, after which events), the
// scene it makes with the show's place, and the renderer (an opaque box where something is shown,
// transparent elsewhere, the parts marked on the bar where they begin).
#include "host/osd/osd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/input/keys.h"
#include "host/osd/osd_render.h"
#include "show/show.h"

namespace {

using host::Osd;
using host::OsdScene;
using host::OsdView;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000 * kMs;

TEST(OsdTest, WhatIsVisibleAfterEventsAtRealTimes) {
    const struct {
        const char* what;
        std::function<void(Osd&)> events;
        uint64_t at;
        double position, volume;
        bool pauseSign;
    } cases[] = {
        {"nothing yet", [](Osd&) {}, 1 * kS, 0, 0, false},
        {"a seek: shown", [](Osd& o) { o.seek(0); }, 1'400 * kMs, 1, 0, false},
        {"a seek: half faded", [](Osd& o) { o.seek(0); }, 1'650 * kMs, 0.5, 0, false},
        {"a seek: gone", [](Osd& o) { o.seek(0); }, 1'800 * kMs, 0, 0, false},
        {"a second seek holds it again",
         [](Osd& o) {
             o.seek(0);
             o.seek(1 * kS);
         },
         2'400 * kMs, 1, 0, false},
        {"paused: the sign stays, the time fades", [](Osd& o) { o.pause(0); }, 10 * kS, 0, 0, true},
        {"resumed: no sign, the time shown",
         [](Osd& o) {
             o.pause(0);
             o.resume(5 * kS);
         },
         5'500 * kMs, 1, 0, false},
        {"o keeps the time on", [](Osd& o) { o.toggleAlwaysOn(0); }, 60 * kS, 1, 0, false},
        {"o again: it fades as after a seek",
         [](Osd& o) {
             o.toggleAlwaysOn(0);
             o.toggleAlwaysOn(10 * kS);
         },
         12 * kS, 0, 0, false},
        {"the volume: shown", [](Osd& o) { o.volume(0, 50, false); }, 1 * kS, 0, 1, false},
        {"the volume: gone", [](Osd& o) { o.volume(0, 50, false); }, 2 * kS, 0, 0, false},
        {"the volume fades on its own clock",
         [](Osd& o) {
             o.seek(0);
             o.volume(1 * kS, 50, false);
         },
         2'200 * kMs, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Osd osd;
        c.events(osd);
        const OsdView v = osd.view(c.at);
        EXPECT_NEAR(v.position, c.position, 0.01);
        EXPECT_NEAR(v.volume, c.volume, 0.01);
        EXPECT_EQ(v.pauseSign, c.pauseSign);
    }
}

TEST(OsdTest, NextChangeIsTheFadeThenItsStepsThenNone) {
    Osd osd;
    EXPECT_EQ(osd.nextChangeNs(0), UINT64_MAX);
    osd.seek(0);
    EXPECT_EQ(osd.nextChangeNs(100 * kMs), host::kOsdHoldNs);
    const uint64_t fading = host::kOsdHoldNs + 10 * kMs;
    EXPECT_EQ(osd.nextChangeNs(fading), fading + host::kOsdFadeStepNs);
    EXPECT_EQ(osd.nextChangeNs(host::kOsdHoldNs + host::kOsdFadeNs), UINT64_MAX);
    osd.toggleAlwaysOn(5 * kS);
    EXPECT_EQ(osd.nextChangeNs(6 * kS), UINT64_MAX);  // nothing fades while it stays on
}

// A paused host sleeps until the display changes by itself, within its own longest sleep.
TEST(OsdTest, APausedHostWaitsUntilTheNextChange) {
    Osd osd;
    EXPECT_EQ(osd.waitMs(0, 250), 250);  // nothing shown: the longest sleep
    osd.seek(0);
    EXPECT_EQ(osd.waitMs(host::kOsdHoldNs - 100 * kMs, 250), 101);
    EXPECT_EQ(osd.waitMs(0, 250), 250);  // the fade is further off than the longest sleep
    EXPECT_GE(osd.waitMs(host::kOsdHoldNs, 250), 1);
}

TEST(OsdTest, SceneWritesTheTimePartVolumeAndFigures) {
    OsdView view;
    view.position = 1;
    view.volume = 1;
    view.level = 50;
    view.pauseSign = true;
    view.info = true;
    host::OsdPlace place;
    place.showNs = 65'250 * kMs;
    place.title = "Plasma";
    place.lengthNs = 130 * kS;
    place.wholeShow = true;
    place.partStarts = {0, 65 * kS};
    host::OsdFigures figures;
    figures.framesPerSecond = 70;
    figures.framesDropped = 3;
    figures.audio = true;
    figures.audioLatencyMs = 42;
    figures.repeats = 12;
    figures.refreshHz = 60;
    figures.cadence = "7:6";
    figures.offsetMs = 1.54;
    const std::vector<std::string> help = {"Space  pause / resume", "Esc  quit"};
    const OsdScene s = host::composeOsd(view, place, figures, help);
    EXPECT_EQ(s.positionAlpha, 255);
    EXPECT_EQ(s.time, "1:05.2 / 2:10");
    EXPECT_EQ(s.title, "Plasma");
    EXPECT_NEAR(s.barAt, 65.25 / 130.0, 1e-9);
    EXPECT_EQ(s.marks, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(s.volumeText, "Volume 50%");
    EXPECT_EQ(s.info,
              (std::vector<std::string>{"70.0 fps", "3 dropped, 12 repeated", "audio 42 ms",
                                        "60 Hz, cadence 7:6", "picture +1.5 ms from sound"}));
    // On a variable refresh, and on a timer without sound.
    figures.variableRefresh = true;
    EXPECT_EQ(host::composeOsd(view, place, figures, help).info[3], "variable refresh");
    figures.variableRefresh = false;
    figures.refreshHz = 0;
    figures.audio = false;
    figures.offsetMs = -0.26;
    const OsdScene timer = host::composeOsd(view, place, figures, help);
    EXPECT_EQ(timer.info[3], "refresh unknown: timer");
    EXPECT_EQ(timer.info[4], "picture -0.3 ms from clock");
    EXPECT_TRUE(s.help.empty());
    const std::string text = s.text();
    for (const char* piece : {"Paused", "Plasma", "1:05 / 2:10", "Volume 50%", "3 dropped"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " in " << text;
    EXPECT_EQ(text.find("1:05.2"), std::string::npos) << text;

    // Muted, with the length not known yet, faded out, and with the keys listed.
    view.muted = true;
    view.position = 0;
    view.help = true;
    place.wholeShow = false;
    const OsdScene m = host::composeOsd(view, place, figures, help);
    EXPECT_EQ(m.volumeText, "Muted");
    EXPECT_EQ(m.positionAlpha, 0);
    EXPECT_EQ(m.text().find("Plasma"), std::string::npos);
    EXPECT_EQ(m.help, help);
    view.position = 1;
    EXPECT_EQ(host::composeOsd(view, place, figures, help).time, "1:05.2");
    EXPECT_TRUE(host::composeOsd(OsdView{}, place, figures, help).empty());
}

// The place as the transport knows it: the titled part of the call running, and the titled
// parts' begins (a part over several calls begins at its first).
TEST(OsdTest, PlaceNamesTheTitledPartOfTheCall) {
    ASSERT_GE(titledPartCount(), 4u);
    host::Transport transport{int(showPartCount())};
    transport.beginRun(nullptr);
    const size_t lastCall = titledPart(3).lastCall;
    ASSERT_GT(lastCall, titledPart(3).firstCall);
    for (size_t call = 0; call <= lastCall; ++call) {
        transport.partBegin(call * 10 * kS, showPartName(call));
        if (call < lastCall)
            transport.partEnd(call * 10 * kS + 5 * kS);
    }
    transport.presented(lastCall * 10 * kS + 1 * kS);
    const host::OsdPlace place = host::osdPlaceOf(transport);
    EXPECT_EQ(place.title, titledPart(3).title);
    EXPECT_EQ(place.showNs, lastCall * 10 * kS + 1 * kS);
    EXPECT_FALSE(place.wholeShow);
    std::vector<uint64_t> starts;
    for (size_t i = 0; i <= 3; ++i)
        starts.push_back(titledPart(i).firstCall * 10 * kS);
    EXPECT_EQ(place.partStarts, starts);
}

// ---- The renderer ----

constexpr int kW = 640, kH = 480;

const uint8_t* pixel(const std::vector<uint8_t>& rgba, int x, int y) {
    return &rgba[(size_t(y) * kW + size_t(x)) * 4];
}

int opaquePixels(const std::vector<uint8_t>& rgba, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            n += pixel(rgba, x, y)[3] != 0;
    }
    return n;
}

OsdScene positionScene() {
    OsdScene s;
    s.positionAlpha = 255;
    s.time = "1:05.2";
    s.title = "Plasma";
    s.barAt = 0.5;
    s.marks = {0.0, 0.25, 0.75};
    return s;
}

TEST(OsdRenderTest, NothingShownIsTransparent) {
    std::vector<uint8_t> rgba(7, 1);
    host::renderOsd(OsdScene{}, kW, kH, &rgba);
    ASSERT_EQ(rgba.size(), size_t(kW) * kH * 4);
    EXPECT_EQ(opaquePixels(rgba, 0, 0, kW, kH), 0);
}

TEST(OsdRenderTest, TheBarsBoxIsOpaqueAndTheRestTransparent) {
    std::vector<uint8_t> rgba;
    host::renderOsd(positionScene(), kW, kH, &rgba);
    const host::OsdBar bar = host::osdBar(kW, kH);
    // The box behind the time and the bar: dark, translucent, everywhere along the bottom.
    const uint8_t* box = pixel(rgba, kW - bar.x / 2 - 2, bar.y + bar.height + 2);
    EXPECT_GT(box[3], 100);
    EXPECT_LT(box[0] + box[1] + box[2], 30);
    // Above it and at the top, nothing.
    EXPECT_EQ(opaquePixels(rgba, 0, 0, kW, kH / 2), 0);
    // The time's text is white, drawn opaque.
    int white = 0;
    for (int y = bar.y - 30; y < bar.y; ++y) {
        for (int x = bar.x; x < bar.x + 60; ++x) {
            const uint8_t* p = pixel(rgba, x, y);
            white += p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
        }
    }
    EXPECT_GT(white, 20);

    // Faded to a quarter: the same box, fainter.
    OsdScene faint = positionScene();
    faint.positionAlpha = 64;
    std::vector<uint8_t> faded;
    host::renderOsd(faint, kW, kH, &faded);
    const uint8_t* fadedBox = pixel(faded, kW - bar.x / 2 - 2, bar.y + bar.height + 2);
    EXPECT_GT(fadedBox[3], 0);
    EXPECT_LT(fadedBox[3], box[3] / 2);
}

TEST(OsdRenderTest, ThePartsAreMarkedWhereTheyBeginAndThePositionFilled) {
    std::vector<uint8_t> rgba;
    const OsdScene scene = positionScene();
    host::renderOsd(scene, kW, kH, &rgba);
    const host::OsdBar bar = host::osdBar(kW, kH);
    const int s = host::osdScale(kW, kH);
    ASSERT_EQ(s, 2);
    auto isMark = [](const uint8_t* p) {
        return p[0] == 255 && p[1] == 200 && p[2] == 40 && p[3] == 255;
    };
    // Just above the bar only the marks reach.
    const int above = bar.y - 1;
    std::vector<int> marked;
    for (int x = 0; x < kW; ++x) {
        if (isMark(pixel(rgba, x, above)))
            marked.push_back(x);
    }
    std::vector<int> expected;
    for (double m : scene.marks) {
        for (int dx = 0; dx < s; ++dx)
            expected.push_back(bar.at(m) + dx);
    }
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(bar.at(0.0), bar.x);
    EXPECT_EQ(bar.at(1.0), bar.x + bar.width - 1);
    EXPECT_EQ(bar.at(0.25), bar.x + int((bar.width - 1) * 0.25 + 0.5));
    // On the bar: filled up to the position, the track after it.
    const uint8_t* filled = pixel(rgba, bar.at(0.4), bar.y);
    const uint8_t* track = pixel(rgba, bar.at(0.6), bar.y);
    EXPECT_EQ(filled[0], 230);
    EXPECT_EQ(track[0], 110);
}

TEST(OsdRenderTest, PauseSignVolumeAndKeysHaveTheirPlaces) {
    const host::OsdBar bar = host::osdBar(kW, kH);
    OsdScene paused;
    paused.pauseSign = true;
    std::vector<uint8_t> rgba;
    host::renderOsd(paused, kW, kH, &rgba);
    EXPECT_GT(opaquePixels(rgba, 0, 0, kW / 4, kH / 4), 0);
    EXPECT_EQ(opaquePixels(rgba, kW / 4, 0, kW, kH), 0);
    EXPECT_EQ(opaquePixels(rgba, 0, kH / 4, kW, kH), 0);

    OsdScene volume;
    volume.volumeAlpha = 255;
    volume.volumeText = "Volume 50%";
    volume.volumeLevel = 50;
    host::renderOsd(volume, kW, kH, &rgba);
    EXPECT_GT(opaquePixels(rgba, kW * 3 / 4, 0, kW, kH / 4), 0);
    EXPECT_EQ(opaquePixels(rgba, 0, 0, kW / 2, kH), 0);
    EXPECT_EQ(opaquePixels(rgba, 0, kH / 4, kW, kH), 0);

    OsdScene keys;
    keys.help = {"Space  pause / resume", "Esc  q  quit"};
    host::renderOsd(keys, kW, kH, &rgba);
    EXPECT_GT(opaquePixels(rgba, kW / 3, kH / 3, kW * 2 / 3, kH * 2 / 3), 0);
    EXPECT_EQ(opaquePixels(rgba, 0, bar.y - 20, kW, kH), 0);
}

// The keys listed while everything else shows (paused, with the figures, the volume, the time
// and the bar): at every 4:3 size from the smallest, the keys' box covers none of the others,
// pixel for pixel; and it stays where it is whether the pause sign and the volume show or not.
TEST(OsdRenderTest, TheKeysCoverNoOtherBlock) {
    OsdView view;
    view.position = 1;
    view.volume = 1;
    view.level = 50;
    view.pauseSign = true;
    view.info = true;
    host::OsdPlace place;
    place.showNs = 65'250 * kMs;
    place.title = "Plasma";
    place.lengthNs = 130 * kS;
    place.wholeShow = true;
    host::OsdFigures figures;
    figures.framesPerSecond = 70;
    figures.framesDropped = 12345;
    figures.audio = true;
    figures.audioLatencyMs = 42;
    const OsdScene others = host::composeOsd(view, place, figures, host::keyHelp());
    view.help = true;
    const OsdScene all = host::composeOsd(view, place, figures, host::keyHelp());
    ASSERT_FALSE(all.help.empty());
    OsdScene keysAlone;
    keysAlone.help = all.help;
    keysAlone.info = all.info;  // the info block alone moves the keys
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {320, 240}, {640, 480}, {800, 600}, {960, 720}, {1280, 960}, {1440, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<uint8_t> without, with, alone, infoOnly;
        host::renderOsd(others, w, h, &without);
        host::renderOsd(all, w, h, &with);
        size_t covered = 0, drawn = 0;
        for (size_t i = 0; i < without.size(); i += 4) {
            if (without[i + 3] == 0)
                continue;
            ++drawn;
            covered += !std::equal(&without[i], &without[i + 4], &with[i]);
        }
        EXPECT_GT(drawn, 0u);
        EXPECT_EQ(covered, 0u) << "of " << drawn << " pixels of the other blocks";
        // Without the pause sign and the volume, the keys' pixels are where they were.
        host::renderOsd(keysAlone, w, h, &alone);
        OsdScene infoAlone;
        infoAlone.info = all.info;
        host::renderOsd(infoAlone, w, h, &infoOnly);
        size_t moved = 0;
        for (size_t i = 0; i < alone.size(); i += 4) {
            if (infoOnly[i + 3] == 0 && alone[i + 3] != 0)
                moved += !std::equal(&alone[i], &alone[i + 4], &with[i]);
        }
        EXPECT_EQ(moved, 0u);
    }
}

// A small image still holds the display (scale 1), and a tiny one is drawn without faults.
TEST(OsdRenderTest, AnySizeIsDrawnWithinTheImage) {
    OsdScene all = positionScene();
    all.pauseSign = true;
    all.volumeAlpha = 255;
    all.volumeText = "Muted";
    all.info = {"70.0 fps"};
    all.help = {"?  these keys"};
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{320, 240}, {17, 9}, {1, 1}}) {
        std::vector<uint8_t> rgba;
        host::renderOsd(all, w, h, &rgba);
        EXPECT_EQ(rgba.size(), size_t(w) * size_t(h) * 4) << w << " x " << h;
    }
}

}  // namespace

// The bands a host blends: each run of rows holding something, from its leftmost pixel to its
// rightmost; rows wholly transparent split them.
TEST(OsdBandsTest, RunsOfRowsThatHoldSomething) {
    const int w = 8, h = 6;
    std::vector<uint8_t> rgba(size_t(w * h * 4), 0);
    auto ink = [&](int x, int y) { rgba[size_t((y * w + x) * 4 + 3)] = 1; };
    ink(2, 0);
    ink(5, 1);  // rows 0..1: x 2..5
    ink(0, 4);  // row 3 empty; rows 4..5: x 0..7
    ink(7, 5);
    const std::vector<host::OsdBand> bands = host::osdBands(rgba, w, h);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0], (host::OsdBand{2, 0, 4, 2}));
    EXPECT_EQ(bands[1], (host::OsdBand{0, 4, 8, 2}));
    EXPECT_TRUE(host::osdBands(std::vector<uint8_t>(size_t(w * h * 4), 0), w, h).empty());
    EXPECT_TRUE(host::osdBands(rgba, w, h + 1).empty());  // too few bytes for the size
}
