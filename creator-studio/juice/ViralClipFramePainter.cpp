#include "juice/ViralClipFramePainter.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quorvex::juice {
namespace {

constexpr double kWidth = kViralClipWidth;
constexpr double kHeight = kViralClipHeight;
constexpr int kLargestDrawnWidth = 1188;  // 1.10 * 1080

struct Colour {
    double r, g, b, a;
};

// The layout is given with y up from the bottom edge; Cairo's y runs down from the top.
double topOf(double y, double height) { return kHeight - y - height; }

void fillRect(cairo_t* cr, double x, double y, double width, double height, Colour c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_rectangle(cr, x, topOf(y, height), width, height);
    cairo_fill(cr);
}

// The ellipse inscribed in the square whose bottom-left corner is (x, y).
void fillCircleInSquare(cairo_t* cr, double x, double y, double side, Colour c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side / 2, topOf(y, side) + side / 2, side / 2, 0, 2 * M_PI);
    cairo_fill(cr);
}

// UTF-8 with invalid sequences replaced by U+FFFD (Cairo refuses to draw invalid UTF-8 and would
// stop drawing the rest of the frame) and control characters removed (each line is drawn as one
// line, and the font would show them as missing-glyph boxes), optionally upper-cased with the
// root locale's full mapping ("straße" becomes "STRASSE").
std::string cleanText(std::string_view text, bool upperCase) {
    if (text.empty()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16Length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &utf16Length, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return {};
    }
    std::u16string utf16(static_cast<std::size_t>(utf16Length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), utf16Length, nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::erase_if(utf16, [](char16_t c) { return c < 0x20 || c == 0x7F; });
    utf16Length = static_cast<int32_t>(utf16.size());
    if (upperCase) {
        status = U_ZERO_ERROR;
        const int32_t upperLength =
            u_strToUpper(nullptr, 0, utf16.data(), utf16Length, "", &status);
        std::u16string upper(static_cast<std::size_t>(upperLength), u'\0');
        status = U_ZERO_ERROR;
        u_strToUpper(upper.data(), upperLength, utf16.data(), utf16Length, "", &status);
        if (U_FAILURE(status)) {
            return {};
        }
        utf16 = std::move(upper);
    }
    status = U_ZERO_ERROR;
    int32_t utf8Length = 0;
    u_strToUTF8(nullptr, 0, &utf8Length, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), utf8Length, nullptr, utf16.data(), static_cast<int32_t>(utf16.size()),
                &status);
    return U_FAILURE(status) ? std::string{} : utf8;
}

// The clip's face: "HelveticaNeue-Bold" asked of fontconfig by family and weight. Where it is not
// installed, "Helvetica Neue" and then "Helvetica" follow it in the pattern, so fontconfig's
// metric aliases pick a Helvetica-compatible sans (Nimbus Sans) before its generic default.
// Looked up once per process; the face lives as long as the process.
cairo_font_face_t* clipFontFace() {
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
            return cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                              CAIRO_FONT_WEIGHT_BOLD);
        }
        cairo_font_face_t* ft = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
        return ft;
    }();
    return face;
}

// One line of text shaped once, drawn on every frame.
struct TextLine {
    cairo_scaled_font_t* font = nullptr;
    cairo_glyph_t* glyphs = nullptr;
    int glyphCount = 0;
    Colour colour{};

    TextLine() = default;
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;
    ~TextLine() {
        cairo_glyph_free(glyphs);
        if (font != nullptr) {
            cairo_scaled_font_destroy(font);
        }
    }

    void shape(const std::string& utf8, double sizePt, double x, double y, Colour c) {
        colour = c;
        cairo_matrix_t fontMatrix;
        cairo_matrix_init_scale(&fontMatrix, sizePt, sizePt);
        cairo_matrix_t identity;
        cairo_matrix_init_identity(&identity);
        // Unhinted outlines and metrics: the glyphs sit where the layout's text metrics put them.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        font = cairo_scaled_font_create(clipFontFace(), &fontMatrix, &identity, options);
        cairo_font_options_destroy(options);
        if (utf8.empty() || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
            return;
        }
        if (cairo_scaled_font_text_to_glyphs(font, x, topOf(y, 0), utf8.data(),
                                             static_cast<int>(utf8.size()), &glyphs, &glyphCount,
                                             nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
            glyphs = nullptr;
            glyphCount = 0;
            return;
        }
        // Texts are never shortened and run past the right edge; glyphs that start beyond it
        // cannot show, so a long text costs nothing per frame.
        while (glyphCount > 0 && glyphs[glyphCount - 1].x >= kWidth) {
            --glyphCount;
        }
    }

    void draw(cairo_t* cr) const {
        if (glyphCount == 0) {
            return;
        }
        cairo_set_scaled_font(cr, font);
        cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
        cairo_show_glyphs(cr, glyphs, glyphCount);
    }
};

constexpr Colour kBackground{0.05, 0.08, 0.14, 1};
constexpr Colour kPanel{0.09, 0.16, 0.28, 1};
constexpr Colour kBar{0.14, 0.86, 0.98, 0.92};
constexpr Colour kDisc{1, 0.78, 0.14, 0.96};
constexpr Colour kBand{0.02, 0.04, 0.08, 0.86};
constexpr Colour kAccent{0.18, 0.9, 1, 0.95};
constexpr Colour kRecordingDot{1, 0.25, 0.28, 1};
constexpr Colour kProgress{1, 0.82, 0.14, 1};
constexpr Colour kTitle{0.24, 0.94, 1, 1};
constexpr Colour kHeadline{1, 1, 1, 1};
constexpr Colour kBadge{1, 0.84, 0.18, 1};

}  // namespace

struct ViralClipFramePainter::Impl {
    std::string drawnTitle;
    TextLine title;
    TextLine headline;
    TextLine badge;
    bool hasPicture = false;             // false: the placeholder scene
    cairo_surface_t* picture = nullptr;  // premultiplied ARGB32; null for an empty picture
    int pictureWidth = 0;
    int pictureHeight = 0;

    ~Impl() {
        if (picture != nullptr) {
            cairo_surface_destroy(picture);
        }
    }

    void loadPicture(const ClipPicture& source) {
        if (source.width < 0 || source.height < 0 ||
            source.rgba.size() != static_cast<std::size_t>(source.width) *
                                      static_cast<std::size_t>(source.height) * 4) {
            throw std::invalid_argument("clip picture: " + std::to_string(source.rgba.size()) +
                                        " bytes do not hold " + std::to_string(source.width) + "x" +
                                        std::to_string(source.height) + " RGBA pixels");
        }
        pictureWidth = source.width;
        pictureHeight = source.height;
        if (source.width == 0 || source.height == 0) {
            return;  // an empty picture draws nothing over the background
        }
        picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, source.width, source.height);
        if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(picture);
            picture = nullptr;
            throw std::invalid_argument("clip picture: " + std::to_string(source.width) + "x" +
                                        std::to_string(source.height) +
                                        " is larger than a drawable picture (32767 pixels a side)");
        }
        cairo_surface_flush(picture);
        unsigned char* rows = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        const std::uint8_t* in = source.rgba.data();
        for (int y = 0; y < source.height; ++y) {
            auto* out =
                reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < source.width; ++x, in += 4) {
                const std::uint32_t a = in[3];
                auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
                out[x] = (a << 24) | (premultiply(in[0]) << 16) | (premultiply(in[1]) << 8) |
                         premultiply(in[2]);
            }
        }
        cairo_surface_mark_dirty(picture);
        if (source.width > kLargestDrawnWidth) {
            shrinkPicture();
        }
    }

    // Every frame draws the picture between 102 % and 110 % of the canvas width. A larger picture
    // is filtered down once to the largest of those widths, so each frame scales by 0.93 ... 1
    // with a bilinear filter instead of box-filtering the full picture again.
    void shrinkPicture() {
        const int width = kLargestDrawnWidth;
        const int height = std::max(
            1, static_cast<int>(std::lround(double(pictureHeight) * width / pictureWidth)));
        cairo_surface_t* smaller = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(smaller) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(smaller);
            return;  // keep drawing from the full picture
        }
        cairo_t* cr = cairo_create(smaller);
        cairo_scale(cr, double(width) / pictureWidth, double(height) / pictureHeight);
        cairo_set_source_surface(cr, picture, 0, 0);
        // Padding, not transparency, beyond the edges: the edges stay sharp and the picture keeps
        // its full extent.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(picture);
        picture = smaller;
    }

    void drawFrame(cairo_t* cr, double p) const {
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        fillRect(cr, 0, 0, kWidth, kHeight, kBackground);

        // Camera punch: peaks a third of the way in and dies away on both sides.
        const double k = std::exp(-14 * std::abs(p - 0.35));
        const double dx = std::sin(90 * p) * 16 * k;
        const double dy = std::cos(74 * p) * 12 * k;

        if (picture != nullptr) {
            const double w = (1.02 + 0.08 * p) * kWidth;
            const double h = w * pictureHeight / std::max(pictureWidth, 1);
            const double x = (kWidth - w) / 2 + dx;
            const double y = (kHeight - h) / 2 + dy;
            cairo_save(cr);
            cairo_translate(cr, x, topOf(y, h));
            cairo_scale(cr, w / cairo_image_surface_get_width(picture),
                        h / cairo_image_surface_get_height(picture));
            cairo_set_source_surface(cr, picture, 0, 0);
            cairo_pattern_t* pattern = cairo_get_source(cr);
            // Clipped to its rectangle by the fill, so padding never shows: this is no tiling.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
            cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(picture),
                            cairo_image_surface_get_height(picture));
            cairo_fill(cr);
            cairo_restore(cr);
        } else if (!hasPicture) {
            fillRect(cr, 60 + dx, 360 + dy, 960, 1180, kPanel);
            fillRect(cr, 110 + dx, 480 + 35 * std::sin(10 * p) + dy, (0.28 + 0.7 * p) * 860, 46,
                     kBar);
            fillCircleInSquare(cr, 420 + 200 * std::sin(12 * p), 880 + 120 * std::cos(9 * p), 240,
                               kDisc);
        }

        fillRect(cr, 0, 1630, 1080, 290, kBand);
        fillRect(cr, 0, 0, 1080, 280, kBand);
        fillRect(cr, 48, 1626, 984, 6, kAccent);
        fillCircleInSquare(cr, 64, 1800, 32, kRecordingDot);
        fillRect(cr, 56, 86, 968 * p, 14, kProgress);
        title.draw(cr);
        headline.draw(cr);
        badge.draw(cr);
    }
};

ViralClipFramePainter::ViralClipFramePainter(std::string_view gameTitle,
                                             std::string_view highlightHeadline,
                                             std::string_view statBadge, const ClipPicture* picture)
    : impl_(std::make_unique<Impl>()) {
    if (picture != nullptr) {
        impl_->loadPicture(*picture);
        impl_->hasPicture = true;
    }
    impl_->drawnTitle = cleanText(gameTitle, true);
    impl_->title.shape(impl_->drawnTitle, 40, 114, 1806, kTitle);
    impl_->headline.shape(cleanText(highlightHeadline, false), 56, 64, 1710, kHeadline);
    impl_->badge.shape(cleanText(statBadge, false), 48, 64, 150, kBadge);
}

ViralClipFramePainter::~ViralClipFramePainter() = default;

const std::string& ViralClipFramePainter::drawnTitle() const { return impl_->drawnTitle; }

void ViralClipFramePainter::draw(std::int64_t frameIndex, std::int64_t frameCount,
                                 std::uint8_t* bgra, std::ptrdiff_t bytesPerRow) const {
    drawAtProgress(static_cast<double>(frameIndex) / static_cast<double>(frameCount - 1), bgra,
                   bytesPerRow);
}

void ViralClipFramePainter::drawAtProgress(double progress, std::uint8_t* bgra,
                                           std::ptrdiff_t bytesPerRow) const {
    // Cairo's ARGB32 is a native-endian 32-bit word, which is B, G, R, A in memory here.
    static_assert(std::endian::native == std::endian::little);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bgra, CAIRO_FORMAT_ARGB32, kViralClipWidth,
                                            kViralClipHeight, static_cast<int>(bytesPerRow));
    cairo_t* cr = cairo_create(surface);
    impl_->drawFrame(cr, progress);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

}  // namespace quorvex::juice
