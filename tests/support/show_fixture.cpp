/*
 * Gives each test a known starting point: ShowTest resets the emulated PC before and after the
 * test and sends its output to a recorder, while TempDir moves the process into a scratch
 * directory for as long as it lives. The helpers around them read files and images, run the bmdemo
 * program and load the results of recorded runs. The PC, the show's globals and the current
 * directory belong to the whole process, so two such tests cannot share it at the same time.
 * useProfile resets the PC, so it must come before prepareShow and the script calls.
 */
#include "support/show_fixture.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/font.h"
#include "music/music.h"
#include "platform/computer.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/player_host.h"
#include "platform/vga.h"
#include "video/video.h"

namespace bmtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "bmtest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a zero
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
    // Kept so that the destructor can go back. Nested directories must therefore end in the
    // reverse order of their creation.
    previous_ = fs::current_path().string();
    fs::current_path(path_);
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing. The directory is left before it
    // is removed, so the process does not stay in a deleted one.
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(fs::path(path_) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(fs::path(path_) / name, std::ios::binary);
    out << bytes;
}

std::string forgedDataDir() {
    return BM_DATA_DIR;
}

void TempDir::copyForged(const std::string& name) const {
    fs::copy_file(fs::path(forgedDataDir()) / name, fs::path(path_) / name,
                  fs::copy_options::overwrite_existing);
}

void TempDir::copyAllForged() const {
    for (const auto& entry : fs::directory_iterator(forgedDataDir())) {
        // Subdirectories and files whose names start with a dot are left out.
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
}

std::vector<uint8_t> readFile(const std::string& path) {
    // In one read of the file's size: frame logs are hundreds of MB.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    // The file was opened at its end, so tellg gives its size; a failed tellg gives -1, which is
    // taken as 0.
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Drops the tail when fewer bytes arrived than the size promised.
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

void ShowTest::SetUp() {
    useProfile("fast");
}

void ShowTest::useProfile(const char* name) {
    const platform::Profile* profile = platform::findProfile(name);
    // A failed assertion returns from this function only, leaving the PC on its former profile.
    ASSERT_NE(profile, nullptr) << name;
    platform::pc().reset(*profile);
    platform::captureConsole(&console);
    // Starts a new list with the recorder alone, so sinks added by watch() must be added again
    // after a change of profile.
    sinks_ = host::Fanout{&recorder};
    // The PC is given the address of the member, so a sink that watch() adds later is reached
    // without another setSink.
    platform::machine().setSink(&sinks_);
}

void ShowTest::watch(platform::Sink* sink) {
    sinks_.add(sink);
}

void ShowTest::TearDown() {
    // The capture writes into a member of this fixture, so it has to end before the fixture is
    // destroyed.
    platform::captureConsole(nullptr);
    platform::stopScriptingKeys();
    platform::limitAllocations(-1);
    // Program start again: what the test's show took (buffers, fonts, files) is given back.
    platform::pc().reset(platform::defaultProfile());
}

void ShowTest::prepareShow(const char* fontFile) {
    VgaScreen = platform::dosLinear(platform::kVgaMemoryAddress);
    // From the heap, as the show takes it: the next reset gives it back.
    WorkBuffer = static_cast<uint8_t*>(platform::dosAllocate(kWorkBufferBytes));
    MainFont = createFont();
    // Without a file the font stays as createFont made it.
    if (fontFile)
        loadFont(MainFont, fontFile);
    setGraphicsMode();
}

void ShowTest::loadScript(const std::vector<platform::SyncPoint>& points, uint64_t lengthNs,
                          uint64_t loopStartNs) {
    // A copy, so the port and interrupt set here do not change the show's own SoundConfig.
    platform::PlayerConfig config = SoundConfig;
    config.basePort = 0x220;
    config.irq = 5;
    // Static because the player works with this block after the function has returned. All tests
    // share it, and each load fills it with zeros again.
    static std::vector<uint8_t> memory;
    memory.assign(platform::kPlayerMemoryBytes, 0);
    platform::playerAttachMemory(memory.data(), platform::kPlayerMemoryBytes);
    platform::playerInitDevice(&config);
    platform::playerLoadScript(points, lengthNs, loopStartNs);
}

void ShowTest::startScript(const std::vector<platform::SyncPoint>& points, uint64_t lengthNs,
                           uint64_t loopStartNs) {
    loadScript(points, lengthNs, loopStartNs);
    platform::playerSetVolume(100);
    platform::playerStart();
}

const std::vector<host::FrameRun>& ShowTest::frames() {
    recorder.finish();
    return recorder.runs();
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line feed at the very end adds no empty line, but empty lines in between are kept: "a\n\nb\n"
// gives "a", "" and "b". Carriage returns stay in the text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

bool forgedDataPresent() {
    return std::filesystem::exists(std::filesystem::path(forgedDataDir()) / "BM.DMF");
}

bool readPng(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set between the two libpng calls, this asks for conversion to three bytes a pixel whatever
    // the file holds; a 2 by 2 image fills 12 bytes. The outputs stay untouched when the header
    // cannot be read.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *width = int(image.width);
    *height = int(image.height);
    bool ok = png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

ProcessResult runBmdemo(const std::vector<std::string>& args, const std::string& input,
                        const std::string& workingDir) {
    // Taken before `scratch` is made, because its constructor changes the current directory. The
    // shell below starts inside `scratch`, so a workingDir passed in should be an absolute path.
    std::string cwd = workingDir.empty() ? fs::current_path().string() : workingDir;
    TempDir scratch;
    std::string in = scratch.path() + "/stdin", out = scratch.path() + "/stdout",
                err = scratch.path() + "/stderr";
    scratch.write("stdin", input);
    std::string command = "cd ";
    command += shellQuote(cwd);
    command += " && ";
    command += shellQuote(BM_BMDEMO_PATH);
    for (const std::string& a : args) {
        command += ' ';
        command += shellQuote(a);
    }
    // The redirections stand behind the && and so apply to bmdemo alone. When the cd fails, bmdemo
    // does not run and the shell's own status is returned.
    for (const auto& [redirect, path] : {std::pair{" <", &in}, {" >", &out}, {" 2>", &err}}) {
        command += redirect;
        command += shellQuote(*path);
    }
    int raw = std::system(command.c_str());
    ProcessResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Both files are read into strings here because the directory vanishes when `scratch` is
    // destroyed on return.
    result.out = readText(out);
    result.err = readText(err);
    return result;
}

std::string recordedRunDir(const std::string& profile) {
    return std::string(BM_SHOW_RUNS_DIR) + "/" + profile;
}

ProcessResult recordedRunResult(const std::string& profile) {
    const std::string dir = recordedRunDir(profile);
    ProcessResult result;
    std::string status = readText(dir + "/status");
    // A missing or empty status file gives -1, so a run that was not recorded does not look like
    // an exit with 0.
    result.status = status.empty() ? -1 : std::atoi(status.c_str());
    result.out = readText(dir + "/out.txt");
    result.err = readText(dir + "/err.txt");
    return result;
}

}  // namespace bmtest
