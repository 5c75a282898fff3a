// Drawn frames of the vertical clip, read straight from the painter's BGRA pixels. Expected
// colours are composed here from the layout's colours, independently of Cairo.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ClipTestPictures.h"
#include "juice/ViralClipFramePainter.h"

namespace {

using quorvex::juice::ClipPicture;
using quorvex::juice::ViralClipFramePainter;

constexpr int kW = 1080;
constexpr int kH = 1920;
// Four bytes per pixel and no padding between rows, 4320 bytes in all. The sampling arithmetic,
// the painter and the PNG surface must agree on this figure.
constexpr std::ptrdiff_t kStride = kW * 4;

// Channels run from 0 to 1. Cairo stores colours premultiplied by alpha, so a sample equals the
// plain colour only where the frame is opaque, which the first test checks at a grid of points.
struct Rgb {
    double r, g, b;
};

// The buffer starts zeroed, hence transparent black, so a pixel the painter skipped shows up as
// alpha 0. Neither sampler checks its range: x must be 0 to 1079 and yUp 0 to 1919.
struct Frame {
    std::vector<std::uint8_t> bgra = std::vector<std::uint8_t>(std::size_t(kStride) * kH);

    // (x, y) in the layout's coordinates: origin bottom left, y up. Samples the pixel whose
    // centre is at (x + 0.5, y + 0.5).
    Rgb at(int x, int yUp) const {
        // Rows are stored top first, so the height is flipped: yUp = 0 reads row 1919 and yUp =
        // 1919 reads row 0.
        const std::uint8_t* p = &bgra[std::size_t(kH - 1 - yUp) * kStride + std::size_t(x) * 4];
        return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
    }
    double alphaAt(int x, int yUp) const {
        return bgra[std::size_t(kH - 1 - yUp) * kStride + std::size_t(x) * 4 + 3] / 255.0;
    }

    void savePng(const std::string& name) const {
        std::filesystem::create_directories(VISTREL_TEST_OUTPUT_DIR);
        // The surface borrows the frame's bytes instead of copying them, so it has to be destroyed
        // while the frame is alive. The const_cast only satisfies Cairo's signature; writing a PNG
        // reads the pixels.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            const_cast<std::uint8_t*>(bgra.data()), CAIRO_FORMAT_ARGB32, kW, kH, kStride);
        const auto path = std::filesystem::path(VISTREL_TEST_OUTPUT_DIR) / name;
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
    }
};

// How much of the pixel a shape covers, from the pixel's colour between what lies under the
// shape and the shape's own colour (both as the frame quantised them).
double coverage(Rgb pixel, Rgb empty, Rgb full) {
    // Blending is linear, so a half-covered pixel gives about 0.5. Summing the channels first
    // evens out their rounding, but the two reference colours must have different sums or this
    // divides by zero.
    return (pixel.r + pixel.g + pixel.b - empty.r - empty.g - empty.b) /
           (full.r + full.g + full.b - empty.r - empty.g - empty.b);
}

// Assumes that what lies below is opaque, so the result is opaque too and needs no alpha of its
// own.
Rgb over(Rgb top, double alpha, Rgb below) {
    return {top.r * alpha + below.r * (1 - alpha), top.g * alpha + below.g * (1 - alpha),
            top.b * alpha + below.b * (1 - alpha)};
}

constexpr Rgb kBackground{0.05, 0.08, 0.14};
constexpr Rgb kPanel{0.09, 0.16, 0.28};
// Works out to about (0.024, 0.046, 0.088); red, for example, is 0.02 * 0.86 + 0.05 * 0.14 =
// 0.0242.
const Rgb kBandOverBackground = over({0.02, 0.04, 0.08}, 0.86, kBackground);
constexpr Rgb kProgress{1, 0.82, 0.14};

void expectColour(const Frame& frame, int x, int yUp, Rgb expected, const std::string& what) {
    const Rgb got = frame.at(x, yUp);
    // Two and a half steps of an 8-bit channel, which leaves room for rounding at each blended
    // layer.
    constexpr double tolerance = 2.5 / 255;
    EXPECT_NEAR(got.r, expected.r, tolerance) << what << " red at " << x << "," << yUp;
    EXPECT_NEAR(got.g, expected.g, tolerance) << what << " green at " << x << "," << yUp;
    EXPECT_NEAR(got.b, expected.b, tolerance) << what << " blue at " << x << "," << yUp;
}

Frame draw(const ViralClipFramePainter& painter, double progress) {
    Frame frame;
    painter.drawAtProgress(progress, frame.bgra.data(), kStride);
    return frame;
}

struct Punch {
    double dx, dy;
};
// A shake that peaks at p = 0.35 and fades on both sides. There k = 1 and the offset is about
// (1.34, 8.64); at p = 0 it has shrunk to (0, 0.09). The offset never exceeds 16 across or 12 up,
// and the edge searches below rely on that.
Punch punchAt(double p) {
    const double k = std::exp(-14 * std::abs(p - 0.35));
    return {std::sin(90 * p) * 16 * k, std::cos(74 * p) * 12 * k};
}

TEST(ViralClipFrame, BroadcastFrameSitsWhereTheLayoutPutsIt) {
    // A null picture selects the placeholder scene. An empty picture is a different case, tested
    // further down.
    const ViralClipFramePainter painter("", "", "", nullptr);
    const Frame first = draw(painter, 0);
    const Frame last = draw(painter, 1);
    first.savePng("viral_clip_placeholder_first.png");

    struct Case {
        // Points at one of the two frames above, which saves copying some 8 MB per row of the
        // table.
        const Frame* frame;
        int x, y;
        Rgb expected;
        const char* what;
    };
    const Rgb dotColour{1, 0.25, 0.28};
    // Probes come in pairs on either side of an edge. Rows 99 and 101, for example, hold the bar's
    // colour and the band's, which pins the bar's top edge between them.
    const Case cases[] = {
        {&first, 20, 1000, kBackground, "background left of the panel"},
        {&first, 1060, 300, kBackground, "background between panel and bottom band"},
        {&first, 540, 1900, kBandOverBackground, "top band"},
        {&first, 20, 1631, kBandOverBackground, "top band's lowest row"},
        {&first, 540, 140, kBandOverBackground, "bottom band"},
        {&first, 20, 279, kBandOverBackground, "bottom band's top row"},
        {&first, 540, 1628, over({0.18, 0.9, 1}, 0.95, kBackground), "accent line"},
        {&first, 40, 1628, kBackground, "left of the accent line"},
        {&first, 1040, 1628, kBackground, "right of the accent line"},
        {&first, 80, 1816, dotColour, "recording dot's centre"},
        {&first, 80, 1797, kBandOverBackground, "below the recording dot"},
        {&first, 540, 93, kBandOverBackground, "empty progress bar on the first frame"},
        {&first, 57, 93, kBandOverBackground, "progress bar start on the first frame"},
        {&last, 57, 93, kProgress, "progress bar start on the last frame"},
        {&last, 540, 87, kProgress, "progress bar's lowest row on the last frame"},
        {&last, 540, 99, kProgress, "progress bar's top row on the last frame"},
        {&last, 540, 101, kBandOverBackground, "above the progress bar"},
        {&last, 1022, 93, kProgress, "progress bar's right end on the last frame"},
        {&last, 1025, 93, kBandOverBackground, "right of the full progress bar"},
    };
    for (const Case& c : cases) {
        expectColour(*c.frame, c.x, c.y, c.expected, c.what);
    }
    for (int x : {0, 300, 700, 1079}) {
        for (int y : {0, 500, 1919}) {
            // Exact comparison is fine here: a stored 255 divided by 255.0 is exactly 1.
            EXPECT_EQ(first.alphaAt(x, y), 1.0) << "opaque at " << x << "," << y;
        }
    }
}

TEST(ViralClipFrame, ProgressBarGrowsWithProgress) {
    const ViralClipFramePainter painter("", "", "", nullptr);
    for (double p : {0.25, 0.5, 0.75}) {
        const Frame frame = draw(painter, p);
        // Coverage summed along a row of the bar is its width.
        const Rgb empty = frame.at(1070, 93), full = frame.at(57, 93);
        // Row 93 is midway between the bar's probed rows 87 and 99. Pixels matching the empty
        // reference add 0, full ones add 1 and a partly covered end adds its fraction, so p = 0.25
        // should total 242 of the full 968.
        double width = 0;
        for (int x = 0; x < kW; ++x) {
            width += coverage(frame.at(x, 93), empty, full);
        }
        EXPECT_NEAR(width, 968 * p, 0.05) << "at p = " << p;
    }
}

TEST(ViralClipFrame, PlaceholderSceneFollowsTheCameraPunch) {
    const ViralClipFramePainter painter("", "", "", nullptr);
    const Rgb bar = over({0.14, 0.86, 0.98}, 0.92, kPanel);
    const Rgb disc = over({1, 0.78, 0.14}, 0.96, kPanel);
    for (double p : {0.0, 0.35, 0.6}) {
        const Frame frame = draw(painter, p);
        const auto [dx, dy] = punchAt(p);
        const std::string at = " at p = " + std::to_string(p);
        // The bar takes the vertical punch on top of its own swing, while the disc's expected
        // centre below has no punch term. At p = 0 the bar is sampled at (130, 503) and the disc
        // at (540, 1120).
        const double barY = 480 + 35 * std::sin(10 * p) + dy;
        const double discX = 420 + 200 * std::sin(12 * p) + 120;
        const double discY = 880 + 120 * std::cos(9 * p) + 120;
        expectColour(frame, int(std::lround(110 + dx + 20)), int(barY + 23), bar, "bar" + at);
        expectColour(frame, int(discX), int(discY), disc, "disc's centre" + at);
        expectColour(frame, 1000, 1500, kPanel, "panel" + at);

        // The panel's left edge and lower edge move with the punch: coverage across each edge
        // puts it at 60 + dx and 360 + dy.
        const Rgb background = frame.at(20, 1400), panel = frame.at(1000, 1400);
        // Adds up the background part of each pixel from x = 40. At p = 0.35 the edge is expected
        // near 61.34, so 21 whole pixels and about a third of the next count. The window of 20
        // pixels either side of 60 holds the largest shift of 16.
        double left = 0;
        for (int x = 40; x < 80; ++x) {
            left += 1 - coverage(frame.at(x, 1400), background, panel);
        }
        EXPECT_NEAR(40 + left, 60 + dx, 0.05) << "panel's left edge" + at;
        double bottom = 0;
        for (int y = 340; y < 380; ++y) {
            bottom += 1 - coverage(frame.at(1000, y), background, panel);
        }
        EXPECT_NEAR(340 + bottom, 360 + dy, 0.05) << "panel's lower edge" + at;
    }
}

TEST(ViralClipFrame, PictureIsCentredZoomedAndPunched) {
    struct Case {
        int width, height;
        double progress;
    };
    const Case cases[] = {
        {1920, 1080, 0.0},   // 1101.6 x 619.65 on the first frame
        {1920, 1080, 1.0},   // 1188 x 668.25 on the last
        {1920, 1080, 0.35},  // the punch at its peak
        {400, 800, 0.5},     // a small, tall picture is scaled up
    };
    for (const Case& c : cases) {
        const ClipPicture picture = clip_test::marginPicture(c.width, c.height);
        const ViralClipFramePainter painter("", "", "", &picture);
        const Frame frame = draw(painter, c.progress);
        if (c.progress == 0) {
            frame.savePng("viral_clip_picture_first.png");
        }
        // The zoom grows linearly from 1.02 to 1.10 of the canvas width and the height follows the
        // picture's proportions, so even the first frame overhangs both sides.
        const double drawnWidth = (1.02 + 0.08 * c.progress) * kW;
        const double drawnHeight = drawnWidth * c.height / c.width;
        const auto [dx, dy] = punchAt(c.progress);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " at p = " + std::to_string(c.progress);

        // Along a row: the opaque middle's width and centre.
        const int row = int(kH / 2 + dy);
        // Both references come from the row through the picture's centre. The opaque middle is at
        // most 950.4 wide and so starts at about x = 65 before the punch, which keeps x = 5 clear
        // of it.
        const Rgb background = frame.at(5, row), red = frame.at(kW / 2, row);
        auto covered = [&](int x, int y) { return coverage(frame.at(x, y), background, red); };
        // The moment weights each pixel's coverage by its centre, x + 0.5, so dividing by the sum
        // gives the middle of the covered span. Without the half, the result would be half a pixel
        // too low.
        double sum = 0, moment = 0;
        for (int x = 0; x < kW; ++x) {
            sum += covered(x, row);
            moment += covered(x, row) * (x + 0.5);
        }
        EXPECT_NEAR(sum, 0.8 * drawnWidth, 0.6) << what;
        EXPECT_NEAR(moment / sum, kW / 2.0 + dx, 0.3) << what;
        // Along the middle column: the full drawn height and its centre, clear of the bands.
        const int column = int(kW / 2 + dx);
        sum = moment = 0;
        for (int y = 280; y < 1626; ++y) {
            sum += covered(column, y);
            moment += covered(column, y) * (y + 0.5);
        }
        // The 40 spare rows leave room for the punch. A picture 1306 high centred on 960 reaches
        // 1613, or 1625 with the largest shift, still below 1626. The 400 x 800 picture is drawn
        // 2289.6 high, so it takes the other branch.
        if (drawnHeight < 1626 - 280 - 40) {
            EXPECT_NEAR(sum, drawnHeight, 0.6) << what;
            EXPECT_NEAR(moment / sum, kH / 2.0 + dy, 0.3) << what;
        } else {
            EXPECT_NEAR(sum, 1626 - 280, 0.6) << what << " fills the space between the bands";
        }
    }
}

TEST(ViralClipFrame, EmptyPictureDrawsNeitherPictureNorPlaceholder) {
    // Zero size with zero bytes is consistent, so the constructor accepts it. The probe point
    // below is one where the placeholder test finds the panel.
    const ClipPicture empty{0, 0, {}};
    const ViralClipFramePainter painter("", "", "", &empty);
    const Frame frame = draw(painter, 0.5);
    expectColour(frame, 1000, 1500, kBackground, "where the placeholder panel would be");
}

TEST(ViralClipFrame, PictureWhoseBytesDoNotMatchItsSizeIsRefused) {
    // Sixteen pixels cannot divide 60 bytes evenly. The refusal comes from the constructor, before
    // a frame is drawn.
    const ClipPicture shortPicture{4, 4, std::vector<std::uint8_t>(60)};
    EXPECT_THROW(ViralClipFramePainter("", "", "", &shortPicture), std::invalid_argument);
    const ClipPicture negative{-1, 4, {}};
    EXPECT_THROW(ViralClipFramePainter("", "", "", &negative), std::invalid_argument);
}

// The rows and columns where a frame with texts differs from the same frame without them.
struct Ink {
    // The limits start inside out, so the first differing pixel replaces them all. maxX still at
    // -1 means nothing differed.
    int minX = kW, maxX = -1, minY = kH, maxY = -1;  // layout coordinates, y up
    // The colour of the pixel that changed most, which need not be the brightest. It means
    // something only when maxX is at least 0, since with no difference it holds the first pixel
    // scanned.
    Rgb brightest{0, 0, 0};
};
// Searches rows yFrom up to but not including yTo. Both frames must be drawn at the same progress,
// or the moving scene and the bar would count as ink.
Ink inkBetween(const Frame& with, const Frame& without, int yFrom, int yTo) {
    Ink ink;
    double best = -1;
    for (int y = yFrom; y < yTo; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Rgb a = with.at(x, y), b = without.at(x, y);
            const double d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            // No tolerance is needed: unchanged pixels have identical bytes, so even the faintest
            // antialiased fringe counts towards the extent.
            if (d > 0) {
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
            if (d > best) {
                best = d;
                ink.brightest = a;
            }
        }
    }
    return ink;
}

TEST(ViralClipFrame, TextsStandUprightOnTheirBaselines) {
    const ViralClipFramePainter plain("", "", "", nullptr);
    const ViralClipFramePainter texts("Gloamfell Raid", "TRIPLE HEADSHOT", "x3 STREAK", nullptr);
    const Frame without = draw(plain, 0.5);
    const Frame with = draw(texts, 0.5);
    with.savePng("viral_clip_texts.png");

    struct Case {
        const char* what;
        int yFrom, yTo;  // the band of the canvas to look in
        int originX, baselineY, sizePt;
        Rgb colour;
    };
    // The search bands do not overlap, so each text is measured alone.
    const Case cases[] = {
        {"title", 1760, 1920, 114, 1806, 40, {0.24, 0.94, 1}},
        {"headline", 1640, 1760, 64, 1710, 56, {1, 1, 1}},
        {"stat badge", 101, 280, 64, 150, 48, {1, 0.84, 0.18}},
    };
    for (const Case& c : cases) {
        const Ink ink = inkBetween(with, without, c.yFrom, c.yTo);
        // Asserts instead of expecting, because the limits mean nothing without ink and the checks
        // below would only add noise.
        ASSERT_GE(ink.maxX, 0) << c.what << " draws nothing";
        // Capitals stand on the baseline and reach about 0.7 of the size above it; nothing
        // hangs far below (these texts have no descenders).
        EXPECT_GE(ink.minY, c.baselineY - 2) << c.what;
        EXPECT_LE(ink.minY, c.baselineY + 2) << c.what;
        // For the 40-point title on baseline 1806, the top must lie between 1830 and 1840. Text
        // drawn upside down would hang below the baseline and fail the lower limits above.
        EXPECT_GE(ink.maxY, c.baselineY + 0.6 * c.sizePt) << c.what;
        EXPECT_LE(ink.maxY, c.baselineY + 0.85 * c.sizePt) << c.what;
        EXPECT_GE(ink.minX, c.originX) << c.what;
        EXPECT_LE(ink.minX, c.originX + 0.15 * c.sizePt) << c.what;
        expectColour(with, 0, 0, kBandOverBackground, "corner");
        // The most changed pixel should lie wholly inside a stroke, where no background is mixed
        // into the text's colour.
        EXPECT_NEAR(ink.brightest.r, c.colour.r, 0.02) << c.what;
        EXPECT_NEAR(ink.brightest.g, c.colour.g, 0.02) << c.what;
        EXPECT_NEAR(ink.brightest.b, c.colour.b, 0.02) << c.what;
    }
    // Nothing but the three texts changed.
    const Ink elsewhere = inkBetween(with, without, 0, 101);
    EXPECT_LT(elsewhere.maxX, 0);
}

TEST(ViralClipFrame, LongTextRunsPastTheRightEdge) {
    const ViralClipFramePainter plain("", "", "", nullptr);
    const ViralClipFramePainter longHeadline("", std::string(400, 'W'), "", nullptr);
    const Ink ink = inkBetween(draw(longHeadline, 0), draw(plain, 0), 1640, 1760);
    // Ink in the last column shows that the headline is cut off by the canvas instead of being
    // wrapped or shortened to fit.
    EXPECT_EQ(ink.maxX, kW - 1);
}

TEST(ViralClipFrame, TitleIsUpperCasedAndInvalidTextIsReplaced) {
    struct Case {
        std::string title, drawn;
    };
    // ß becomes two letters, which a character-by-character conversion cannot produce. A stray
    // 0xff turns into U+FFFD, the bytes EF BF BD; its literal is split because the b of "byte"
    // would otherwise be read as another hex digit. The last row passes its length, 19, since a
    // plain C string would end at the embedded NUL; its control characters, including 0x7f, are
    // dropped.
    const Case cases[] = {
        {"Gloamfell Raid", "GLOAMFELL RAID"},
        {"straße", "STRASSE"},
        {"ärger über ğ", "ÄRGER ÜBER Ğ"},
        {"bad\xff"
         "byte",
         "BAD\xEF\xBF\xBD"
         "BYTE"},
        {"", ""},
        {std::string("line\nbreak\ttab\0nul\x7f", 19), "LINEBREAKTABNUL"},
    };
    for (const Case& c : cases) {
        const ViralClipFramePainter painter(c.title, "", "", nullptr);
        EXPECT_EQ(painter.drawnTitle(), c.drawn) << c.title;
    }
    // Invalid UTF-8 in the other texts must not stop the frame from drawing.
    const ViralClipFramePainter broken("\xc3", "\xe2\x82", "\xff\xfe", nullptr);
    // The three texts are a lead byte alone, a cut-off three-byte sequence and two bytes that
    // never occur in UTF-8. A Cairo context in an error state ignores further drawing, so a bar in
    // its proper colour shows that drawing carried on. Progress 1 makes the bar cover x = 540.
    const Frame frame = draw(broken, 1);
    expectColour(frame, 540, 93, kProgress, "progress bar after broken texts");
}

}  // namespace
