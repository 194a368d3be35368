// The two measures of the music's sync (cue strength, the change at a part's
// opening) on signals made here, where the answer is known, and the forged
// module held to them: every cue on a hit as strong as the beats around it,
// every part opening with a change that is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "forge_fixture.h"
#include "music.h"
#include "music/measures.h"

namespace {

namespace m = forge::measure;

constexpr double kBeat = 0.48;

// `seconds` of silence in both channels.
m::Rendering silence(double seconds) {
    m::Rendering r;
    r.left.assign(size_t(seconds * m::kRate), 0.0f);
    r.right = r.left;
    for (double t = 0; t < seconds; t += kBeat) {
        r.beats.push_back(t);
    }
    return r;
}

// A click of white noise, 5 ms long, fading out, in both channels from
// `seconds`.
void click(m::Rendering& r, double seconds, float amplitude) {
    uint32_t x = 2463534242u;
    const size_t start = size_t(seconds * m::kRate), length = m::kRate / 200;
    for (size_t i = 0; i < length && start + i < r.left.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        const float noise = float(x) / 4294967296.0f * 2.0f - 1.0f;
        const float v = amplitude * noise * float(length - i) / float(length);
        r.left[start + i] += v;
        r.right[start + i] += v;
    }
}

// A sine from `from` to `to` seconds in both channels.
void tone(m::Rendering& r, double from, double to, double hz, double amplitude) {
    for (size_t i = size_t(from * m::kRate); i < size_t(to * m::kRate) && i < r.left.size(); ++i) {
        const float v =
            float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / m::kRate));
        r.left[i] += v;
        r.right[i] += v;
    }
}

// A click on every beat of 12 s; the cue strength of a cue at a time, with the
// clicks' level.
TEST(MusicMeasures, CueStrengthIsTheHitOverTheBeatsAroundIt) {
    m::Rendering r = silence(12.0);
    for (double t : r.beats) {
        click(r, t, 0.25f);
    }
    click(r, 6.0 * kBeat + 0.24,
          0.25f);                         // an off-beat click, as strong as the beats
    click(r, 9.0 * kBeat + 0.12, 0.02f);  // an off-beat tick, much weaker
    const m::Spectra s(r.left, r.right);
    struct Case {
        const char* what;
        double seconds;
        double low, high;
    };
    const Case cases[] = {
        {"on a beat", 10 * kBeat, 0.99, 1.01},
        {"on the off-beat click", 6 * kBeat + 0.24, 0.9, 1.1},
        {"15 ms after a beat: the window is +-20 ms", 10 * kBeat + 0.015, 0.9, 1.1},
        {"30 ms after a beat", 10 * kBeat + 0.03, 0.0, 0.1},
        {"between the beats, on silence", 11 * kBeat + 0.24, 0.0, 0.1},
        {"on the weak tick", 9 * kBeat + 0.12, 0.05, 0.8},
    };
    for (const Case& c : cases) {
        const m::CueStrength got = m::cueStrength(s, r.beats, c.seconds);
        EXPECT_GE(got.ratio, c.low) << c.what;
        EXPECT_LE(got.ratio, c.high) << c.what;
        EXPECT_GT(got.beatMedian, 0) << c.what;
    }
    // The beats counted are those within 4 s: louder clicks 5 s away do not lower
    // the ratio.
    m::Rendering loudLater = r;
    for (double t = 10 * kBeat + 5.0; t < 12.0; t += kBeat) {
        click(loudLater, t, 1.0f);
    }
    const m::Spectra later(loudLater.left, loudLater.right);
    EXPECT_NEAR(m::cueStrength(later, loudLater.beats, 4 * kBeat).ratio,
                m::cueStrength(s, r.beats, 4 * kBeat).ratio, 1e-9);
    // And 3 s away they do.
    EXPECT_LT(m::cueStrength(later, loudLater.beats, 10 * kBeat + 2.0 - 0.24).ratio, 0.5);
}

TEST(MusicMeasures, OpeningChangeComparesTheSpansBeforeAndAfter) {
    struct Case {
        const char* what;
        double hzBefore, ampBefore, hzAfter, ampAfter;
        double levelDb, levelTolerance;
        double spectrumLow, spectrumHigh;
    };
    const Case cases[] = {
        {"the same tone", 440, 0.1, 440, 0.1, 0.0, 0.05, 0.0, 0.02},
        {"the same tone 6 dB louder", 440, 0.1, 440, 0.2, 6.02, 0.05, 0.05, 0.5},
        {"the same tone 10 dB softer", 440, 0.1, 440, 0.1 / std::sqrt(10.0), -10.0, 0.05, 0.05,
         1.0},
        {"another tone at the same level", 220, 0.1, 3520, 0.1, 0.0, 0.05, 0.25, 10.0},
    };
    for (const Case& c : cases) {
        m::Rendering r = silence(6.0);
        tone(r, 0.0, 3.0, c.hzBefore, c.ampBefore);
        tone(r, 3.0, 6.0, c.hzAfter, c.ampAfter);
        // Anything before the span before or after the span after does not count.
        tone(r, 0.0, 3.0 - m::kOpeningSpan - 0.02, 5000, 0.5);
        tone(r, 3.0 + m::kOpeningSpan + 0.02, 6.0, 5000, 0.5);
        const m::Spectra s(r.left, r.right);
        const m::OpeningChange got = m::openingChange(r, s, 3.0);
        EXPECT_NEAR(got.levelDb, c.levelDb, c.levelTolerance) << c.what;
        EXPECT_GE(got.spectrum, c.spectrumLow) << c.what;
        EXPECT_LE(got.spectrum, c.spectrumHigh) << c.what;
    }
}

// The forged module as libopenmpt renders it, its spectra and its cues; made
// once.
struct Forged {
    Forged() : Forged(forgetest::forged().files().at("BM.DMF")) {}
    explicit Forged(const std::vector<uint8_t>& bytes)
        : rendering(m::renderModule(bytes)), spectra(rendering.left, rendering.right) {
        std::string error;
        EXPECT_TRUE(forge::cueTimeline(bytes.data(), bytes.size(), &cues, &error)) << error;
    }
    m::Rendering rendering;
    m::Spectra spectra;
    std::vector<forge::CueEvent> cues;
};

const Forged& forgedMusic() {
    static const Forged music;
    return music;
}

TEST(ForgedMusic, BeatsAreEveryFourRows) {
    const Forged& f = forgedMusic();
    ASSERT_EQ(f.rendering.beats.size(), size_t(forge::music::songRows() / 4));
    for (size_t k = 0; k < f.rendering.beats.size(); ++k) {
        ASSERT_NEAR(f.rendering.beats[k], double(k) * kBeat, 1e-6) << k;
    }
    // libopenmpt renders the song's rows and the last notes' tails.
    EXPECT_GE(f.rendering.seconds(), forge::music::songRows() * kBeat / 4);
    EXPECT_LE(f.rendering.seconds(), forge::music::songRows() * kBeat / 4 + 1.0);
}

TEST(ForgedMusic, EveryCueIsOnAHitAsStrongAsTheBeats) {
    const Forged& f = forgedMusic();
    const m::Spectra& s = f.spectra;
    ASSERT_GT(f.cues.size(), 100u);
    for (const forge::CueEvent& c : f.cues) {
        const double ratio = m::cueStrength(s, f.rendering.beats, c.seconds).ratio;
        EXPECT_GE(ratio, 0.8) << "cue " << c.value << " at " << c.seconds << " s";
    }
}

// Each part's first cue (all but the clock's, whose part opens with the music)
// opens on a change that is heard: the level moves by 1.5 dB either way, or the
// spectrum by 0.25.
TEST(ForgedMusic, EveryPartOpensOnAHeardChange) {
    const Forged& f = forgedMusic();
    const m::Spectra& s = f.spectra;
    const auto sheet = forge::music::cueSheet();
    size_t index = 0;
    for (const auto& section : sheet) {
        ASSERT_LT(index, f.cues.size());
        const forge::CueEvent& first = f.cues[index];
        ASSERT_EQ(first.value, section.cues.front().value) << section.part;
        index += section.cues.size();
        if (std::string(section.part) == "clock") {
            continue;
        }
        const m::OpeningChange c = m::openingChange(f.rendering, s, first.seconds);
        EXPECT_TRUE(std::abs(c.levelDb) >= 1.5 || c.spectrum >= 0.25)
            << section.part << " at " << first.seconds << " s: " << c.levelDb << " dB, spectrum "
            << c.spectrum;
    }
    EXPECT_EQ(index, f.cues.size());
}

}  // namespace
