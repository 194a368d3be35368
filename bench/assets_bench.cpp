// Speed of the asset loaders and text drawing: PCX decoding of a 320x200 picture (from a file
// through the emulated DOS, and from memory) and drawing a caption.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/pcx.h"
#include "assets/pcx_decode.h"
#include "forge.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "video/video.h"

namespace {

namespace fs = std::filesystem;

// A picture like the show's: a banded sky (long runs), a dithered middle (short runs and
// literals) and flat shapes at the bottom.
forge::Picture paintedPicture() {
    forge::Picture picture;
    // The fixed seed makes mt19937 give the same sequence on each run, so both PCX benchmarks
    // encode the same picture and their figures can be compared.
    std::mt19937 random(1994);
    for (int y = 0; y < forge::kHeight; ++y) {
        for (int x = 0; x < forge::kWidth; ++x) {
            uint8_t colour;
            if (y < 70) {
                // For y from 0 to 69, y / 5 gives 0 to 13, so the sky is fourteen bands of five
                // rows each, in colours 16 to 29.
                colour = uint8_t(16 + y / 5);
            } else if (y < 140) {
                // The diagonal ramp stays within 64 to 95, and about one pixel in four is raised
                // by one, which breaks up the runs. At x = 100, y = 90 it is 64 + (25 + 30) % 32 =
                // 87, or 88 when raised.
                colour = uint8_t(64 + (x / 4 + y / 3) % 32 + (random() % 4 == 0 ? 1 : 0));
            } else {
                // A checkerboard of 40x20 cells, chosen by the parity of column and row. At y =
                // 140 the row is 7, so x = 0 gives 0 ^ 7 = 7, odd, colour 200; x = 40 gives 1 ^ 7
                // = 6, even, colour 3.
                colour = uint8_t(((x / 40) ^ (y / 20)) & 1 ? 200 : 3);
            }
            picture.at(x, y) = colour;
        }
    }
    // The remainder keeps each palette byte within 0 to 63, the six bits a VGA DAC component
    // holds.
    for (size_t i = 0; i < picture.palette.size(); ++i)
        picture.palette[i] = uint8_t(i % 64);
    return picture;
}

// Works in a temporary directory while it lives.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "bmbench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, which is why pattern is a writable string and not
        // a temporary. path_ takes its own copy of the result before pattern goes out of scope.
        path_ = mkdtemp(pattern.data());
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchDir() {
        // The error_code overloads report failure without throwing, which matters in a destructor.
        // The old directory is restored first, so that the process is not standing in the folder
        // being removed.
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    void write(const char* name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(fs::path(path_) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

  private:
    fs::path path_;
    fs::path previous_;
};

void resetMachine() {
    platform::pc().reset(*platform::findProfile("fast"));
}

void BM_LoadPcxFile(benchmark::State& state) {
    resetMachine();
    // Entering the scratch directory is what lets the bare name "bench.dat" be found. It must stay
    // alive until the loop has ended.
    ScratchDir dir;
    const std::vector<uint8_t> file = forge::encodePcx(paintedPicture());
    dir.write("bench.dat", file);
    std::vector<uint8_t> destination(kFrameBytes);
    uint8_t palette[768];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            loadPcx("bench.dat", destination.data(), destination.size(), palette));
        benchmark::ClobberMemory();
    }
    // Throughput counts the decoded frame, not the compressed input; file_bytes gives the input's
    // size beside it.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_LoadPcxFile);

void BM_DecodePcxMemory(benchmark::State& state) {
    // No scratch directory is needed here, as the encoded bytes go straight to the decoder.
    resetMachine();
    const std::vector<uint8_t> file = forge::encodePcx(paintedPicture());
    std::vector<uint8_t> destination(kFrameBytes);
    uint8_t palette[768];
    for (auto _ : state) {
        benchmark::DoNotOptimize(pcx::decodeFile(file.data(), file.size(), destination.data(),
                                                 destination.size(), palette));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_DecodePcxMemory);

// A caption in a font of 16x16 glyphs, drawn into the work buffer.
void BM_DrawTextCaption(benchmark::State& state) {
    resetMachine();
    ScratchDir dir;
    forge::Font font;
    font.spacing = 2;
    for (int code = 'A'; code <= 'Z'; ++code) {
        forge::FontGlyph glyph{uint8_t(code), 16, 16, {}};
        // 256 pixels fill the 16x16 glyph, and every seventh one is 0. For 'A' (65), 65 % 7 = 2,
        // so the first zero is at i = 5.
        for (int i = 0; i < 256; ++i)
            glyph.pixels.push_back(uint8_t((code + i) % 7 ? code : 0));
        font.glyphs.push_back(glyph);
    }
    dir.write("BENCH.FNT", forge::encodeDgf(font));
    std::vector<uint8_t> work(kWorkBufferBytes);
    // WorkBuffer is a global, and it points into a local vector during this benchmark. The old
    // pointer is put back at the end, before the vector is destroyed.
    uint8_t* previousWork = WorkBuffer;
    WorkBuffer = work.data();
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    BitmapFont* caption = createFont();
    loadFont(caption, "BENCH.FNT");
    setTextTarget(WorkBuffer);
    const char* text = "INVENTED BY";
    int64_t pixels = 0;
    // The ten letters give 10 * 256 = 2560 pixels. The cast to uint8_t keeps the index from going
    // negative where char is signed.
    for (const char* c = text; *c; ++c) {
        pixels += caption->glyphs[uint8_t(*c)].width * caption->glyphs[uint8_t(*c)].height;
    }
    for (auto _ : state) {
        drawText(80, 92, text, caption);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);  // glyph pixels
    releaseFont(caption);
    WorkBuffer = previousWork;
}
BENCHMARK(BM_DrawTextCaption);

}  // namespace
