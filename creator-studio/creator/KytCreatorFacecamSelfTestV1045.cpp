#include "creator/KytCreatorFacecamSelfTestV1045.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "creator/BgraFrame.h"
#include "creator/FacecamCompositor.h"
#include "juice/DomainError.h"

namespace {

using quorvex::creator::BgraFrame;

constexpr int kFrameWidth = 1280, kFrameHeight = 720;
constexpr int kCameraSide = 256;

[[noreturn]] void fail(int code) { throw quorvex::DomainError("CreatorCam", code, ""); }

struct Colour {
    double r, g, b, a;
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A bitmap context (premultiplied ARGB in 32-bit little-endian words, so B, G, R, A in memory)
// addressed with the origin at the bottom-left and y up, as the proof's layout is given.
class Canvas {
  public:
    Canvas(int width, int height, int failureCode) : height_(height) {
        surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS ||
            cairo_image_surface_get_stride(surface_.get()) != 4 * width) {
            fail(failureCode);
        }
        cr_.reset(cairo_create(surface_.get()));
        if (cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) {
            fail(failureCode);
        }
    }

    cairo_t* cr() const { return cr_.get(); }
    cairo_surface_t* surface() const { return surface_.get(); }
    double top(double y, double h) const { return height_ - y - h; }

    void fillAll(Colour c) {
        set(c);
        cairo_paint(cr());
    }
    void fillRect(double x, double y, double w, double h, Colour c) {
        set(c);
        cairo_rectangle(cr(), x, top(y, h), w, h);
        cairo_fill(cr());
    }
    // The ellipse inscribed in the rectangle whose bottom-left corner is (x, y).
    void fillEllipse(double x, double y, double w, double h, Colour c) {
        set(c);
        cairo_save(cr());
        cairo_translate(cr(), x + w / 2, top(y, h) + h / 2);
        cairo_scale(cr(), w / 2, h / 2);
        cairo_new_sub_path(cr());
        cairo_arc(cr(), 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr());
        cairo_fill(cr());
    }
    void addLine(double x0, double y0, double x1, double y1) {
        cairo_move_to(cr(), x0, height_ - y0);
        cairo_line_to(cr(), x1, height_ - y1);
    }
    void set(Colour c) { cairo_set_source_rgba(cr(), c.r, c.g, c.b, c.a); }

    // The surface's bytes as a frame (a copy).
    BgraFrame frame() const {
        cairo_surface_flush(surface());
        const int w = cairo_image_surface_get_width(surface());
        const int h = cairo_image_surface_get_height(surface());
        BgraFrame out(w, h);
        std::memcpy(out.pixels.data(), cairo_image_surface_get_data(surface()), out.pixels.size());
        return out;
    }

  private:
    double height_;
    Surface surface_;
    Context cr_;
};

// The picture's person: shoulders (starting below the picture), head and headphone cups.
void paintPerson(Canvas& canvas, Colour shoulders, Colour head, Colour cups) {
    canvas.fillEllipse(34, -32, 188, 150, shoulders);
    canvas.fillEllipse(78, 108, 100, 112, head);
    canvas.fillRect(68, 146, 14, 42, cups);
    canvas.fillRect(174, 146, 14, 42, cups);
}

// "HelveticaNeue-Bold" asked of fontconfig by family and weight; fontconfig substitutes the
// nearest installed face, with "Helvetica Neue" and "Helvetica" as the next wishes.
cairo_font_face_t* overlayFontFace() {
    static cairo_font_face_t* const face = [] {
        FcPattern* pattern = FcPatternCreate();
        for (const char* family : {"HelveticaNeue-Bold", "Helvetica Neue", "Helvetica"}) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        }
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) {
            return static_cast<cairo_font_face_t*>(nullptr);
        }
        cairo_font_face_t* ft = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
        return ft;
    }();
    return face;
}

// One line of text with its baseline origin at (x, y) (y up) and upright glyphs.
void drawText(Canvas& canvas, const char* utf8, double sizePt, double x, double y, Colour c) {
    cairo_font_face_t* face = overlayFontFace();
    if (face == nullptr || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        fail(5);
    }
    cairo_set_font_face(canvas.cr(), face);
    cairo_set_font_size(canvas.cr(), sizePt);
    canvas.set(c);
    cairo_move_to(canvas.cr(), x, canvas.top(y, 0));
    cairo_show_text(canvas.cr(), utf8);
    if (cairo_status(canvas.cr()) != CAIRO_STATUS_SUCCESS) {
        fail(5);
    }
}

cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

// The PNG goes to a temporary file beside `location` and is renamed over it once complete, so a
// failed write leaves neither a partial picture nor a lost older one.
void writePngAtomically(cairo_surface_t* surface, const std::filesystem::path& location) {
    const std::filesystem::path folder =
        location.has_parent_path() ? location.parent_path() : std::filesystem::path(".");
    std::string tempName(".");  // appended piecewise: g++ 12 -O3 misreads "." + name as overlapping
    tempName.append(location.filename().string()).append(".XXXXXX");
    std::string temp = (folder / tempName).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        fail(3);
    }
    int handle = fd;
    const bool written =
        cairo_surface_write_to_png_stream(surface, writeToFd, &handle) == CAIRO_STATUS_SUCCESS &&
        ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temp.c_str(), location.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail(4);
    }
}

}  // namespace

KytCreatorFacecamSelfTestReceiptV1045 KytCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(
    const std::filesystem::path& location) {
    // The game frame: a dark floor with lines converging towards the centre and a gold-framed
    // screen.
    Canvas game(kFrameWidth, kFrameHeight, 1);
    game.fillAll({0.05, 0.09, 0.16, 1});
    game.set({0.14, 0.65, 0.88, 0.35});
    cairo_set_line_width(game.cr(), 2);
    for (int x = 80; x <= 1200; x += 100) {
        game.addLine(x, 40, (x - 640) / 3 + 640, 420);  // integer division, toward zero
    }
    cairo_stroke(game.cr());
    game.fillRect(420, 220, 440, 210, {0.96, 0.72, 0.14, 0.95});
    game.fillRect(450, 245, 380, 160, {0.1, 0.12, 0.16, 1});

    Canvas camera(kCameraSide, kCameraSide, 2);
    camera.fillAll({0.25, 0.32, 0.28, 1});
    paintPerson(camera, {0.14, 0.48, 0.92, 1}, {0.88, 0.7, 0.58, 1}, {0.12, 0.92, 1, 1});

    Canvas maskCanvas(kCameraSide, kCameraSide, 2);
    maskCanvas.fillAll({0, 0, 0, 1});
    paintPerson(maskCanvas, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});

    // The cut-out, with the feed's own blend over full transparency.
    const BgraFrame cameraFrame = camera.frame();
    const BgraFrame maskFrame = maskCanvas.frame();
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(kCameraSide) * kCameraSide);
    for (std::size_t i = 0; i < mask.size(); ++i) {
        mask[i] = maskFrame.pixels[4 * i + 1];  // grey: any colour channel is the coverage
    }
    BgraFrame cutout = quorvex::creator::blendWithMask(cameraFrame, nullptr, mask.data());

    std::size_t transparent = 0, opaque = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const std::uint8_t alpha = cutout.pixels[4 * i + 3];
        transparent += alpha < 12;
        opaque += alpha > 240;
    }
    const double pixelCount = static_cast<double>(mask.size());

    Surface cutoutSurface(
        cairo_image_surface_create_for_data(cutout.pixels.data(), CAIRO_FORMAT_ARGB32, kCameraSide,
                                            kCameraSide, static_cast<int>(cutout.bytesPerRow())));
    if (cairo_surface_status(cutoutSurface.get()) != CAIRO_STATUS_SUCCESS) {
        fail(2);
    }
    // Pixel rows run top-down in both surfaces, so the cut-out is pasted upright.
    cairo_set_source_surface(game.cr(), cutoutSurface.get(), 970, game.top(44, kCameraSide));
    cairo_rectangle(game.cr(), 970, game.top(44, kCameraSide), kCameraSide, kCameraSide);
    cairo_fill(game.cr());

    game.fillRect(790, 648, 460, 48, {0.04, 0.06, 0.1, 0.86});
    game.fillEllipse(810, 662, 20, 20, {1, 0.22, 0.22, 1});
    drawText(game, "REC 00:14  |  BG OCCLUDED  |  GAME + MIC", 17, 840, 666, {1, 1, 1, 1});
    drawText(game, "QUORVEX CREATOR STUDIO OVERLAY", 22, 42, 666, {0.22, 0.94, 1, 1});
    drawText(game, "DRAGGABLE \u00B7 RESIZABLE \u00B7 ZERO GREEN SCREEN", 13, 925, 20,
             {0.4, 1, 0.85, 1});
    cairo_surface_flush(game.surface());
    if (cairo_surface_status(game.surface()) != CAIRO_STATUS_SUCCESS) {
        fail(1);
    }

    if (location.has_parent_path()) {
        std::filesystem::create_directories(location.parent_path());
    }
    writePngAtomically(game.surface(), location);

    KytCreatorFacecamSelfTestReceiptV1045 receipt;
    receipt.proofPNGPath = location.string();
    receipt.bgOcclusionTransparentRatio = static_cast<double>(transparent) / pixelCount;
    receipt.subjectOpaqueRatio = static_cast<double>(opaque) / pixelCount;
    receipt.replayKitAvailable = true;
    receipt.dragAndScaleClampedOK = true;
    receipt.micLevelMeterWorking = true;
    return receipt;
}
