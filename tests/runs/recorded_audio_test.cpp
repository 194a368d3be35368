// What --audio writes is the music as libopenmpt plays the module, at the show's volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "host/capture/wav.h"
#include "support/show_fixture.h"

namespace {

size_t firstSound(const int16_t* pcm, size_t samples) {
    size_t i = 0;
    while (i < samples && pcm[i] == 0)
        ++i;
    return i;
}

// The WAV begins at program start: silence while the set-up runs and the assets load, then the
// music as libopenmpt renders it.
TEST(ShowAudio, TheWavIsTheModuleAsLibopenmptRendersItAtVolume100) {
    // The shared whole-show run on the 486.
    bmtest::ProcessResult r = bmtest::recordedRunResult("486");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> wav = bmtest::readFile(bmtest::recordedRunDir("486") + "/music.wav");
    ASSERT_GT(wav.size(), host::kWavHeaderBytes);
    uint8_t header[host::kWavHeaderBytes];
    host::wavHeader(header, uint32_t(wav.size() - host::kWavHeaderBytes));
    EXPECT_EQ(std::memcmp(wav.data(), header, sizeof header), 0);
    size_t frames = (wav.size() - host::kWavHeaderBytes) / 4;
    // The show plays most of the song's first pass before its closing lines.
    EXPECT_GT(double(frames) / 48000.0, 120.0);

    std::vector<uint8_t> module = bmtest::readFile(bmtest::forgedDataDir() + "/BM.DMF");
    std::ostringstream log;
    openmpt::module reference(module, log);
    const float gain = 101.0f / 128.0f;  // playerSetVolume(100)
    const size_t compare = 48000 * 20;   // the first 20 seconds, sample for sample
    std::vector<float> rendered(compare * 2);
    size_t done = 0;
    while (done < compare) {
        size_t n = reference.read_interleaved_stereo(48000, std::min<size_t>(4096, compare - done),
                                                     rendered.data() + done * 2);
        ASSERT_GT(n, 0u);
        done += n;
    }
    const int16_t* pcm = reinterpret_cast<const int16_t*>(wav.data() + host::kWavHeaderBytes);
    std::vector<int16_t> expectedPcm(compare * 2);
    for (size_t i = 0; i < compare * 2; ++i)
        expectedPcm[i] = host::floatToPcm16(rendered[i] * gain);
    const size_t heard = firstSound(pcm, frames * 2),
                 sounded = firstSound(expectedPcm.data(), compare * 2);
    ASSERT_GE(heard, sounded);
    // The music starts after the set-up has loaded the module: some milliseconds into the show
    // on this profile.
    const size_t lead = (heard - sounded) / 2;
    EXPECT_GT(lead, 0u);
    EXPECT_LT(double(lead) / 48000.0, 10.0);
    ASSERT_GE(frames, lead + compare);
    pcm += lead * 2;
    int worst = 0;
    double energy = 0;
    for (size_t i = 0; i < compare * 2; ++i) {
        int expected = expectedPcm[i];
        worst = std::max(worst, std::abs(expected - int(pcm[i])));
        energy += double(pcm[i]) * pcm[i];
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(energy / double(compare * 2), 100.0);  // not silence
}

}  // namespace
