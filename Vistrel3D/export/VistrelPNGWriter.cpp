/*
 * Encodes BGRA pixels as 8-bit PNGs through libpng, writing to the descriptor of a staged file.
 * Both encoders end in encodePNG, which checks the size and builds the row pointers; encode then
 * drives libpng, and writeToSink passes its output on. The transparent encoder first divides
 * colour by alpha in a copy. Problems come back as text, empty on success, and PngFailure carries
 * their cause out of the libpng callbacks. writeOpaquePNG adds the staging: the destination is
 * replaced only after the encoder has reported no problem.
 */
#include "export/VistrelPNGWriter.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace vistrel {

namespace {

namespace fs = std::filesystem;

struct PngFailure {
    std::string message;
};

void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    // The first message wins: writeToSink stores the system's text before it calls png_error,
    // whose "write failed" must not replace it.
    if (failure->message.empty()) failure->message = message;
    // An error handler must not return to libpng; the jump lands at the setjmp in encode.
    png_longjmp(png, 1);
}

// Writes straight to the descriptor so a failure keeps the system's own words ("No space left on
// device") rather than libpng's "Write Error".
struct PngSink {
    int fd;
    PngFailure* failure;
};

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    while (length > 0) {
        const ssize_t n = ::write(sink->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sink->failure->message = std::strerror(errno);
            png_error(png, "write failed");
        }
        // write may take fewer bytes than it was offered, so the loop goes on from the first byte
        // not yet written.
        data += n;
        length -= static_cast<png_size_t>(n);
    }
}

// Nothing is buffered on this side. Without a flush function libpng would use its own for stdio,
// and the io pointer here is no FILE.
void flushSink(png_structp) {}

void onPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so nothing with a destructor lives in this frame.
bool encode(PngSink* sink, int width, int height, const std::vector<png_bytep>& rows,
            bool withAlpha, PngFailure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Later libpng errors land here a second time, with the message set. If the info struct is
    // missing, setjmp is not reached and the message is still empty, hence the fallback text
    // below.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (failure.message.empty()) failure.message = "out of memory";
        return false;
    }
    png_set_write_fn(png, sink, writeToSink, flushSink);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // The still is written last, on the kit's critical path: fast deflate costs a little size
    // (rendered gradients compress well either way) and saves most of the encode time.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Memory is B, G, R, A: swap to R, G, B and (when opaque) drop the alpha byte.
    png_set_bgr(png);
    if (!withAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string encodePNG(quorvex::media::StagedFile& file, std::span<const std::uint8_t> bgra,
                      int width, int height, bool withAlpha) {
    // Multiplied as size_t, because the product could overflow an int. A 5 x 3 picture must bring
    // exactly 60 bytes.
    if (width < 1 || height < 1 ||
        bgra.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return "the picture's size does not match its pixels";
    }
    // Pointers into the caller's pixels, not copies, so `bgra` must stay alive until encode
    // returns.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(bgra.data() + static_cast<size_t>(y) * width * 4);
    }
    PngFailure failure;
    PngSink sink{file.fd(), &failure};
    if (!encode(&sink, width, height, rows, withAlpha, failure)) {
        return "cannot write " + file.destination().string() + ": " + failure.message;
    }
    return {};
}

}  // namespace

std::string encodeOpaquePNG(quorvex::media::StagedFile& file, std::span<const std::uint8_t> bgra,
                            int width, int height) {
    return encodePNG(file, bgra, width, height, false);
}

std::string encodeTransparentPNG(quorvex::media::StagedFile& file,
                                 std::span<const std::uint8_t> premultipliedBgra, int width,
                                 int height) {
    std::vector<std::uint8_t> straight(premultipliedBgra.begin(), premultipliedBgra.end());
    for (size_t p = 0; p + 3 < straight.size(); p += 4) {
        const unsigned a = straight[p + 3];
        if (a == 255) continue;
        // Adding a / 2 rounds to the nearest value: 64 at alpha 128 gives (64 * 255 + 64) / 128 =
        // 128. Alpha 0 is handled apart to avoid dividing by zero, and a colour larger than its
        // alpha is held at 255.
        for (size_t c = 0; c < 3; ++c)
            straight[p + c] = a == 0 ? 0
                                     : static_cast<std::uint8_t>(
                                           std::min(255u, (straight[p + c] * 255u + a / 2) / a));
    }
    return encodePNG(file, straight, width, height, true);
}

std::string writeOpaquePNG(const fs::path& to, std::span<const std::uint8_t> bgra, int width,
                           int height) {
    try {
        quorvex::media::removeStaleTemporaries(to);
        quorvex::media::StagedFile file(to);
        if (auto problem = encodeOpaquePNG(file, bgra, width, height); !problem.empty())
            return problem;
        file.replaceDestination();
        return {};
    } catch (const fs::filesystem_error& error) {
        // Gives file system exceptions the same "cannot write" form as encodePNG, so the caller
        // has one kind of error to handle.
        return "cannot write " + to.string() + ": " + error.code().message();
    }
}

}  // namespace vistrel
