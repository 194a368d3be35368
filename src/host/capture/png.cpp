#include "host/capture/png.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/capture/output_file.h"

namespace host {

namespace {

// What the writing learnt of a failure: the first write's errno, or libpng's own message.
struct PngSink {
    std::FILE* file;
    int writeError = 0;
    std::string libpngMessage;
};

// libpng's errors end the writing (by the jump set up in writePngRgb) and its warnings are
// dropped: neither goes to standard error, where a run says what failed in one line of its own.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (sink->libpngMessage.empty())
        sink->libpngMessage = message ? message : "";
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void writeBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, sink->file) != size) {
        sink->writeError = errno ? errno : EIO;
        png_error(png, "Write Error");
    }
}

void flushBytes(png_structp png) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        sink->writeError = errno ? errno : EIO;
        png_error(png, "Write Error");
    }
}

// The picture through libpng; false when libpng ended it with an error (what happened is in
// *sink). Nothing with a destructor lives here: libpng's errors jump back into this function.
bool encodePng(png_structp png, png_infop info, PngSink* sink, int width, int height,
               std::vector<png_bytep>& rows, std::vector<png_text>& chunks) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, sink, writeBytes, flushBytes);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Snapshots are previews written while the show runs: the fastest deflate level, and rows
    // filtered by the pixel above only (cheap to choose, and it catches the flat areas).
    png_set_compression_level(png, 1);
    if (!chunks.empty())
        png_set_text(png, info, chunks.data(), int(chunks.size()));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool writePngRgb(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error) {
    std::string reason;
    StagedFile staged;
    const int fd = staged.create(path, &reason);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file) {
        reason = path + ": " + std::strerror(errno);
        ::close(fd);
    }
    const bool written =
        file && writePngRgb(file, path, rgb, width, height, &reason) && staged.putInPlace(&reason);
    if (!written && error)
        *error = reason;
    return written;  // a picture not put in place goes with `staged`
}

bool writePngRgb(std::FILE* file, const std::string& path, const uint8_t* rgb, int width,
                 int height, std::string* error, const PngText& text) {
    PngSink sink{file, 0, {}};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        if (error)
            *error = path + ": out of memory";
        return false;
    }
    // Made here, outside the function that libpng's errors jump back into.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[size_t(y)] = const_cast<png_bytep>(rgb + size_t(y) * size_t(width) * 3);
    }
    std::vector<png_text> chunks(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(text[i].first.c_str());
        chunks[i].text = const_cast<char*>(text[i].second.c_str());
        chunks[i].text_length = text[i].second.size();
    }
    const bool encoded = encodePng(png, info, &sink, width, height, rows, chunks);
    png_destroy_write_struct(&png, &info);
    // The stream's buffer goes out at the close: a full disk may show only there.
    const bool closed = std::fclose(file) == 0;
    if (!closed && encoded)
        sink.writeError = errno ? errno : EIO;
    if (encoded && closed)
        return true;
    if (error) {
        *error = path + ": " +
                 (sink.writeError              ? std::strerror(sink.writeError)
                  : sink.libpngMessage.empty() ? std::string("write failed")
                                               : sink.libpngMessage);
    }
    return false;
}

}  // namespace host
