/*
 * Stands in for DOS on a POSIX system: console output, key input, read-only files from the current
 * directory and a tracked heap. Files, heap blocks and the record of keys live in the Pc's
 * DosState, which dosReset clears, while the console sink, key sources and saved terminal mode are
 * globals here that survive a reset. Handles are indexes into openFiles, looked up through fileOf,
 * and opening and reading also charge time to the emulated machine. Failures come back as -1, 0,
 * null or an empty string.
 */
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/dos_names.h"
#include "platform/computer.h"
#include "platform/dos_host.h"
#include "platform/dos_state.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace platform {

namespace {

// Code page 437, bytes 80h..FFh.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string* consoleSink = nullptr;
int consoleError = 0;  // of standard output, kept for the exit status
bool keysScripted = false;
int (*keyReader)() = nullptr;
std::string scriptedKeys;
size_t scriptedKeyPosition = 0;

// True only while savedTerminal holds a mode that still has to be put back.
bool terminalSaved = false;
struct termios savedTerminal;

DosState& state() {
    return pc().dos;
}

// Handles code points up to FFFFh, which covers the whole table above. Byte 80h maps to 00C7h and
// becomes C3 87; 2588h needs three bytes, E2 96 88.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Only regular files hold data: a directory, a FIFO or a device of that name is a file that
// cannot be opened. stat does not block, whatever the entry is.
bool isRegularFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Returns null for a handle out of range or already closed. The pointer leads into the vector, so
// it must not be kept across a dosOpen, which may grow the vector and move its entries.
OpenFile* fileOf(int handle) {
    std::vector<OpenFile>& openFiles = state().openFiles;
    if (handle < 0 || size_t(handle) >= openFiles.size())
        return nullptr;
    OpenFile& f = openFiles[size_t(handle)];
    return f.file ? &f : nullptr;
}

}  // namespace

std::string cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            appendUtf8(out, kCp437High[c - 0x80]);
        }
    }
    return out;
}

void dosPrint(std::string_view text) {
    std::string utf8 = cp437ToUtf8(text);
    if (consoleSink) {
        *consoleSink += utf8;
        return;
    }
    // Flushing each time brings write errors out here. Only the first is kept, with EIO standing
    // in when errno gives no reason, so the recorded error is never 0 after a failure.
    if ((std::fwrite(utf8.data(), 1, utf8.size(), stdout) != utf8.size() ||
         std::fflush(stdout) != 0) &&
        consoleError == 0) {
        consoleError = errno ? errno : EIO;
    }
}

int consoleOutputError() {
    return consoleError;
}

void captureConsole(std::string* sink) {
    consoleSink = sink;
}

// Takes precedence over the key reader and standard input until stopScriptingKeys. The keys are
// copied, and an empty script means an immediate end of input.
void scriptKeys(std::string_view keys) {
    keysScripted = true;
    scriptedKeys = std::string(keys);
    scriptedKeyPosition = 0;
}

void stopScriptingKeys() {
    keysScripted = false;
}

void setKeyReader(int (*reader)()) {
    keyReader = reader;
}

void restoreTerminal() {
    if (terminalSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalSaved = false;
    }
}

namespace {

// One key from where keys come from: the test's or replay's script, the host's reader, or the
// terminal or pipe of standard input.
int readKeyFromInput() {
    if (keysScripted) {
        if (scriptedKeyPosition >= scriptedKeys.size())
            return -1;
        // The cast keeps bytes 80h..FFh positive, so that FFh reads as 255 and not as the -1 that
        // marks the end of input.
        return (unsigned char)scriptedKeys[scriptedKeyPosition++];
    }
    if (keyReader)
        return keyReader();
    std::fflush(stdout);
    bool raw = false;
    if (isatty(STDIN_FILENO)) {
        struct termios current;
        if (tcgetattr(STDIN_FILENO, &current) == 0) {
            // A mode already saved is not overwritten, since the current one might then be the raw
            // mode set below.
            if (!terminalSaved) {
                savedTerminal = current;
                terminalSaved = true;
            }
            struct termios rawMode = current;
            // Without ICANON a key arrives without Enter, and without ECHO it is not shown. VMIN 1
            // with VTIME 0 makes the read block until one byte is there.
            rawMode.c_lflag &= tcflag_t(~(ICANON | ECHO));
            rawMode.c_cc[VMIN] = 1;
            rawMode.c_cc[VTIME] = 0;
            raw = tcsetattr(STDIN_FILENO, TCSANOW, &rawMode) == 0;
        }
    }
    unsigned char c = 0;
    ssize_t n;
    // A signal may interrupt the blocking read; that is neither a key nor the end of input, so the
    // read is repeated.
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (raw) {
        // Drain the rest of an escape sequence so it does not reach the shell afterwards.
        if (n == 1 && c == 0x1B)
            tcflush(STDIN_FILENO, TCIFLUSH);
        // The terminal is raw only during the read itself, so it is back in its saved mode between
        // keys.
        restoreTerminal();
    }
    return n == 1 ? int(c) : -1;
}

}  // namespace

int dosReadKey() {
    const int key = readKeyFromInput();
    // The end of input is no byte and is not recorded: a replay scripted with the bytes read
    // meets its own end of input after them.
    if (key >= 0)
        state().keysRead += char(key);
    return key;
}

std::string dosKeysRead() {
    return state().keysRead;
}

void consoleModeChanged(int mode) {
    (void)mode;
    // The clear-screen sequence goes out only to a real terminal, keeping escape codes out of
    // captured text and redirected output.
    if (!consoleSink && isatty(STDOUT_FILENO)) {
        std::fputs("\x1b[2J\x1b[H", stdout);
        std::fflush(stdout);
    }
}

std::string findDosFile(std::string_view name) {
    // Accepts plain names only, which confines the lookup to the current directory.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name == "." || name == "..") {
        return "";
    }
    // An exact, readable match wins. Otherwise the first regular file that sameDosName accepts is
    // taken, in whatever order readdir lists the entries.
    std::string exact(name);
    if (isRegularFile(exact.c_str()) && access(exact.c_str(), R_OK) == 0)
        return exact;
    DIR* dir = opendir(".");
    if (!dir)
        return "";
    std::string found;
    while (struct dirent* entry = readdir(dir)) {
        if (sameDosName(entry->d_name, name) && isRegularFile(entry->d_name)) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

int dosOpen(const char* name) {
    // Charged before any check, so a failed open costs the same emulated time as a successful one.
    machine().spendOpen();
    if (!name)
        return -1;
    std::string path = findDosFile(name);
    if (path.empty())
        return -1;
    // The entry may have been replaced since the lookup: open without blocking (a FIFO would
    // wait for a writer) and check what was opened before reading from it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Once the descriptor is known to be a regular file, O_NONBLOCK is taken off again and reads
    // behave normally.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
    // is still ours to close.
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return -1;
    }
    // The lowest free slot is reused: with handles 0, 1 and 2 open, closing 1 makes the next open
    // return 1. Entries are not erased on close, so the other handles keep their numbers.
    for (size_t i = 0; i < state().openFiles.size(); ++i) {
        if (!state().openFiles[i].file) {
            state().openFiles[i].file = file;
            return int(i);
        }
    }
    state().openFiles.push_back({file});
    return int(state().openFiles.size() - 1);
}

size_t dosRead(int handle, void* buffer, size_t bytes) {
    OpenFile* f = fileOf(handle);
    if (!f || !buffer || bytes == 0)
        return 0;
    size_t n = std::fread(buffer, 1, bytes, f->file);
    // Charges the bytes actually delivered, so a short read at the end of a file costs less than
    // was asked for.
    machine().spendDiskBytes(n);
    return n;
}

long dosSeek(int handle, long offset, int whence) {
    OpenFile* f = fileOf(handle);
    if (!f)
        return -1;
    // Translates 0, 1 and 2 (start, current position, end) to the C library's constants, whose
    // values are not fixed by the language.
    static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2)
        return -1;
    if (std::fseek(f->file, offset, kWhence[whence]) != 0)
        return -1;
    return std::ftell(f->file);
}

long dosTell(int handle) {
    OpenFile* f = fileOf(handle);
    return f ? std::ftell(f->file) : -1;
}

void dosClose(int handle) {
    OpenFile* f = fileOf(handle);
    if (!f)
        return;
    std::fclose(f->file);
    // A null file marks the slot as free, which makes a second close of the same handle do nothing
    // until the slot is reused.
    f->file = nullptr;
}

int dosOpenHandleCount() {
    int n = 0;
    for (const OpenFile& f : state().openFiles)
        n += f.file ? 1 : 0;
    return n;
}

void* dosAllocate(size_t bytes) {
    DosState& dos = state();
    // A negative count means no limit and is never decremented. With a count of 2, two requests go
    // through to calloc and the third gets null.
    if (dos.allocationsLeft == 0)
        return nullptr;
    if (dos.allocationsLeft > 0)
        --dos.allocationsLeft;
    // The memory comes zeroed. A request for 0 bytes becomes 1, so that a null result always means
    // a refusal.
    void* block = std::calloc(bytes ? bytes : 1, 1);
    if (block)
        dos.heapBlocks.insert(block);
    return block;
}

// Looks the pointer up before touching it, so freeing the same block twice changes nothing as long
// as its address has not been handed out again.
void dosFree(void* block) {
    auto found = state().heapBlocks.find(block);
    if (found == state().heapBlocks.end())
        return;  // not a block of the heap (or nullptr): DOS refuses it and nothing changes
    std::free(block);
    state().heapBlocks.erase(found);
}

size_t dosHeapBlockCount() {
    return state().heapBlocks.size();
}

void limitAllocations(long count) {
    state().allocationsLeft = count;
}

// Closes and frees whatever is still held, leaving every earlier handle and heap pointer invalid.
// The limit returns to -1, meaning none.
void dosReset() {
    DosState& dos = state();
    for (OpenFile& f : dos.openFiles) {
        if (f.file)
            std::fclose(f.file);
    }
    dos.openFiles.clear();
    for (void* block : dos.heapBlocks)
        std::free(block);
    dos.heapBlocks.clear();
    dos.allocationsLeft = -1;
    dos.keysRead.clear();
}

// Does not return: the exception unwinds the stack, running destructors on the way, to whichever
// caller catches ProgramExit.
void dosExit(int status) {
    throw ProgramExit{status};
}

}  // namespace platform
