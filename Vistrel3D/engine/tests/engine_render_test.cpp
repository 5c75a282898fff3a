// Offscreen frames at small sizes, probed pixel by pixel against what each pass must leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTestSupport.h"
#include "engine/VistrelMetalEngine.h"

namespace {

using vistrel::test::Bgra;
using vistrel::test::pixelAt;

VistrelMetalEngine& engine() {
    static std::unique_ptr<VistrelMetalEngine> shared = VistrelMetalEngine::create();
    if (!shared) throw std::runtime_error("no OpenGL 4.5 device for the engine tests");
    return *shared;
}

// Puts the shared engine back to its start state around every test.
class EngineRender : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        VistrelMetalEngine& e = engine();
        LaunchSceneSettings start;
        start.isPlaying = e.settings().isPlaying;
        e.setSettings(start);
        e.loadRig(LaunchDeviceRig::dualEcosystem);
    }
    static std::vector<std::uint8_t> render(int w, int h, float t = 0.45f) {
        auto bytes = engine().renderOffscreenBGRA(w, h, t);
        if (!bytes) throw std::runtime_error("offscreen render failed");
        return *bytes;
    }
};

float tone(float x) {
    const float a =
        std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.f, 1.f);
    return std::pow(a, 1.0f / 2.2f);
}

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The backdrop at pixel (x, y) of a w x h frame with row 0 at the top, as 8-bit BGRA.
Bgra backdropAt(LaunchBackdropTheme theme, int x, int y, int w, int h) {
    const float u = (x + 0.5f) / w, v = 1.0f - (y + 0.5f) / h;
    const float px = (u - 0.5f) * 1.15f, py = v - 0.48f;
    const float d = std::sqrt(px * px + py * py);
    const float vignette = 1 - smoothstep(0.15f, 1.45f, d);
    const float glow = std::exp(-2.35f * d) * 0.42f;
    const auto channel = [&](float top, float accent) {
        return static_cast<int>(std::lround(tone((top + accent * glow) * vignette) * 255));
    };
    const vistrel::Float3 top = theme.topColor(), accent = theme.glowColor();
    return {channel(top.z, accent.z), channel(top.y, accent.y), channel(top.x, accent.x), 255};
}

bool near(Bgra a, Bgra b, int tolerance) {
    return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.r - b.r) <= tolerance && a.a == b.a;
}

std::string show(Bgra p) {
    return "(b " + std::to_string(p.b) + ", g " + std::to_string(p.g) + ", r " +
           std::to_string(p.r) + ", a " + std::to_string(p.a) + ")";
}

TEST_F(EngineRender, FrameSizeAndOpaqueAlpha) {
    const int w = 64, h = 36;
    const auto bytes = render(w, h);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], 255) << "pixel " << i / 4;
}

TEST_F(EngineRender, TopRowsShowTheBackdropInBgraOrder) {
    const int w = 64, h = 36;
    for (LaunchBackdropTheme theme : LaunchBackdropTheme::allCases()) {
        SCOPED_TRACE(theme.title());
        vistrel::test::setSetting(engine(), &LaunchSceneSettings::backdrop, theme);
        const auto bytes = render(w, h);
        // The corners of the top row are backdrop only.
        for (int x : {0, 1, w - 2, w - 1}) {
            const Bgra actual = pixelAt(bytes, w, x, 0);
            const Bgra expected = backdropAt(theme, x, 0, w, h);
            EXPECT_TRUE(near(actual, expected, 2))
                << "x " << x << ": " << show(actual) << " expected " << show(expected);
        }
    }
}

TEST_F(EngineRender, FloorLiesAtTheBottomOfTheFrame) {
    const int w = 64, h = 36;
    engine().loadRig(LaunchDeviceRig::iPhone17Pro);  // narrow rig: the lower corners show floor
    const auto bytes = render(w, h);
    int floorPixels = 0;
    for (int x = 0; x < w; ++x) {
        EXPECT_TRUE(near(pixelAt(bytes, w, x, 0),
                         backdropAt(LaunchBackdropTheme::obsidianCyan, x, 0, w, h), 2));
        if (!near(pixelAt(bytes, w, x, h - 1),
                  backdropAt(LaunchBackdropTheme::obsidianCyan, x, h - 1, w, h), 3))
            ++floorPixels;
    }
    EXPECT_GT(floorPixels, w / 2);
}

// Screen pixels are those that change with the screen brightness alone.
std::vector<bool> screenMask(int w, int h, float t = 0.45f) {
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::screenBrightness, 1.12f);
    const auto bright = *engine().renderOffscreenBGRA(w, h, t);
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::screenBrightness, 0.0f);
    const auto dark = *engine().renderOffscreenBGRA(w, h, t);
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::screenBrightness, 1.12f);
    std::vector<bool> mask(static_cast<std::size_t>(w * h));
    for (int i = 0; i < w * h; ++i) mask[i] = std::abs(bright[i * 4 + 1] - dark[i * 4 + 1]) > 8;
    return mask;
}

TEST_F(EngineRender, ScreensShowTheShowcaseUpright) {
    const int w = 96, h = 54;
    engine().loadRig(LaunchDeviceRig::macBookPro16);
    const auto mask = screenMask(w, h);
    const auto bytes = render(w, h);
    // The showcase's green grows from the top row to the bottom one, red and blue to the right.
    int top = h, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask[y * w + x]) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    ASSERT_GT(bottom - top, 10) << "no screen in the frame";
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const Bgra upper = pixelAt(bytes, w, cx, top + 2), lower = pixelAt(bytes, w, cx, bottom - 2);
    EXPECT_GT(lower.g, upper.g + 40) << show(upper) << " over " << show(lower);
    const Bgra leftPixel = pixelAt(bytes, w, left + 2, cy),
               rightPixel = pixelAt(bytes, w, right - 2, cy);
    EXPECT_GT(rightPixel.b, leftPixel.b + 40) << show(leftPixel) << " beside " << show(rightPixel);
}

TEST_F(EngineRender, PortraitFramesPullTheCameraBack) {
    const auto screenShare = [](int w, int h) {
        const auto mask = screenMask(w, h);
        return static_cast<double>(std::count(mask.begin(), mask.end(), true)) / (w * h);
    };
    // Nearly the same aspect on both sides of 0.8: only the framing differs. The phone stays whole
    // in both frames.
    engine().loadRig(LaunchDeviceRig::iPhone17Pro);
    const double framed = screenShare(64, 81);    // 0.790
    const double unframed = screenShare(66, 81);  // 0.815
    ASSERT_GT(unframed, 0.02);
    // Distance x 1.55 shrinks the screens' area by about 1.55^2 = 2.4.
    EXPECT_LT(framed / unframed, 0.6);
    EXPECT_GT(framed / unframed, 0.3);
    EXPECT_GT(screenShare(36, 64), 0.0);  // a 9:16 frame still shows the screens
}

TEST_F(EngineRender, TimesZeroAndOneGiveTheSameFrame) {
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::choreography,
                              CameraChoreography::springSnap);
    EXPECT_EQ(render(48, 27, 0.0f), render(48, 27, 1.0f));
    EXPECT_NE(render(48, 27, 0.0f), render(48, 27, 0.3f));
}

TEST_F(EngineRender, SettingsReachTheNextFrame) {
    const auto base = render(48, 27);
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::glossIntensity, 0.0f);
    EXPECT_NE(render(48, 27), base);
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::glossIntensity, 0.75f);
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::orbitYawOffset, 0.5f);
    EXPECT_NE(render(48, 27), base);
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::orbitYawOffset, 0);
    EXPECT_EQ(render(48, 27), base);
    // The backdrop is kept between frames of one size; a new theme must still show at once.
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::backdrop,
                              LaunchBackdropTheme::keynoteSunset);
    const auto sunset = render(48, 27);
    EXPECT_NE(std::vector(sunset.begin(), sunset.begin() + 48 * 4),
              std::vector(base.begin(), base.begin() + 48 * 4));
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::backdrop,
                              LaunchBackdropTheme::obsidianCyan);
    EXPECT_EQ(render(48, 27), base);
}

// Frames of one size in a row give the backdrop back only where the last frame and this one draw;
// each must equal the same frame drawn into new targets. The steps move device and floor far,
// change rigs and put a bare clear and resolve in between.
TEST_F(EngineRender, ConsecutiveFramesEqualFramesInNewTargets) {
    struct Step {
        LaunchDeviceRig rig;
        CameraChoreography move;
        float yaw, pitch, t;
        bool bareBefore;
    };
    const Step steps[] = {
        {LaunchDeviceRig::dualEcosystem, CameraChoreography::keynoteSwoop, 0, 0, 0.1f, false},
        // From high above the floor fills the frame; from low down it leaves the top.
        {LaunchDeviceRig::dualEcosystem, CameraChoreography::smoothOrbit, 1.2f, 0.9f, 0.6f, false},
        {LaunchDeviceRig::iPhone17Pro, CameraChoreography::macroTilt, -0.8f, -0.3f, 0.3f, false},
        {LaunchDeviceRig::heroPedestal, CameraChoreography::springSnap, 0.4f, 0, 0.9f, true},
        {LaunchDeviceRig::macBookPro16, CameraChoreography::smoothOrbit, 2.5f, 0.6f, 0.2f, false},
        {LaunchDeviceRig::retailBox, CameraChoreography::keynoteSwoop, -2.0f, -0.35f, 0.5f, false},
    };
    const auto apply = [](const Step& s) {
        engine().loadRig(s.rig);
        vistrel::test::setSetting(engine(), &LaunchSceneSettings::choreography, s.move);
        vistrel::test::setSetting(engine(), &LaunchSceneSettings::orbitYawOffset, s.yaw);
        vistrel::test::setSetting(engine(), &LaunchSceneSettings::orbitPitchOffset, s.pitch);
    };
    std::vector<std::uint8_t> bare(64 * 36 * 4);
    std::vector<std::vector<std::uint8_t>> inARow;
    for (const Step& s : steps) {
        apply(s);
        if (s.bareBefore) {
            ASSERT_TRUE(engine().renderOffscreenInto(bare.data(), 64, 36, 0, false));
        }
        inARow.push_back(render(64, 36, s.t));
    }
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        apply(steps[i]);
        render(20, 20, 0.5f);
        EXPECT_EQ(render(64, 36, steps[i].t), inARow[i]);
    }
}

// Frames in a row into the same samples clear them only now and then; a long run of a moving
// device, past that interval, must still equal each frame drawn into new targets.
TEST_F(EngineRender, LongRunsOfFramesEqualFramesInNewTargets) {
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::choreography,
                              CameraChoreography::smoothOrbit);
    engine().loadRig(LaunchDeviceRig::macBookPro16);
    constexpr int kFrames = 70;
    const auto timeOf = [](int i) { return static_cast<float>(i) * 0.37f; };
    std::vector<std::vector<std::uint8_t>> inARow;
    for (int i = 0; i < kFrames; ++i) {
        vistrel::test::setSetting(engine(), &LaunchSceneSettings::orbitPitchOffset, i % 7 * 0.1f);
        inARow.push_back(render(32, 18, timeOf(i)));
    }
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        vistrel::test::setSetting(engine(), &LaunchSceneSettings::orbitPitchOffset, i % 7 * 0.1f);
        render(20, 20, 0.5f);
        EXPECT_EQ(render(32, 18, timeOf(i)), inARow[i]);
    }
}

TEST_F(EngineRender, SizesTheGpuCannotHoldGiveNoValue) {
    const std::int64_t sizes[][2] = {{0, 10},      {10, 0},      {-5, 10},
                                     {1 << 20, 4}, {4, 1 << 20}, {std::int64_t{1} << 40, 1}};
    for (const auto& size : sizes) {
        EXPECT_FALSE(engine().renderOffscreenBGRA(size[0], size[1], 0.5f))
            << size[0] << " x " << size[1];
        EXPECT_FALSE(engine().renderOffscreenCGImage(size[0], size[1], 0.5f));
    }
    // Still rendering afterwards, also at the smallest size.
    const auto one = engine().renderOffscreenBGRA(1, 1, 0.5f);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 4u);
    EXPECT_EQ((*one)[3], 255);
}

TEST_F(EngineRender, ChangingSizesReplacesTheTargetsCleanly) {
    const auto first = render(64, 36, 0.3f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(render(36, 64, 0.3f).size(), 36u * 64 * 4);
        EXPECT_EQ(render(17, 9, 0.3f).size(), 17u * 9 * 4);
    }
    EXPECT_EQ(render(64, 36, 0.3f), first);
}

TEST_F(EngineRender, ImageValueCarriesTheSameBytes) {
    const auto image = engine().renderOffscreenCGImage(40, 30, 0.2f);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 30);
    EXPECT_EQ(image->bytesPerRow, 160);
    EXPECT_EQ(image->pixelLayout, VistrelPixelLayout::bgra8Premultiplied);
    EXPECT_EQ(image->bytes, render(40, 30, 0.2f));
}

TEST_F(EngineRender, WithoutOverrideTheLiveClockIsUsed) {
    const float now = engine().animTime();
    EXPECT_EQ(*engine().renderOffscreenBGRA(48, 27), render(48, 27, now));
    EXPECT_EQ(engine().animTime(), now);  // offscreen frames leave the clock alone
}

TEST_F(EngineRender, SavesOneFramePerRigForPeopleToLookAt) {
    const int w = 320, h = 180;
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        engine().loadRig(rig);
        const auto bytes = render(w, h);
        const auto path =
            vistrel::test::outputDir() / ("engine_rig_" + std::string(rig.rawValue()) + ".png");
        EXPECT_TRUE(vistrel::test::writePng(path, bytes.data(), w, h)) << path;
        // Every rig puts screen glass in view.
        const auto mask = screenMask(64, 36);
        EXPECT_GT(std::count(mask.begin(), mask.end(), true), 20) << rig.rawValue();
    }
    engine().loadRig(LaunchDeviceRig::dualEcosystem);
    const auto portrait = render(180, 320);
    EXPECT_TRUE(vistrel::test::writePng(vistrel::test::outputDir() / "engine_portrait.png",
                                        portrait.data(), 180, 320));
}

// Frames for compositing, at several rigs and times (a frame after an opaque one in the same
// targets, and one before the next, so neither leaves anything to the other).
struct TransparentCase {
    LaunchDeviceRig rig;
    CameraChoreography move;
    float t;
};
const TransparentCase kTransparentCases[] = {
    {LaunchDeviceRig::dualEcosystem, CameraChoreography::keynoteSwoop, 0.45f},
    {LaunchDeviceRig::iPhone17Pro, CameraChoreography::smoothOrbit, 0.2f},
    {LaunchDeviceRig::macBookPro16, CameraChoreography::macroTilt, 0.7f},
};

std::vector<std::uint8_t> renderTransparent(int w, int h, float t) {
    auto bytes = engine().renderOffscreenTransparentBGRA(w, h, t);
    if (!bytes) throw std::runtime_error("transparent offscreen render failed");
    return *bytes;
}

// Laid over a solid colour, the transparent frame shows the opaque frame's device wherever it is
// opaque and the colour itself wherever it is clear; premultiplied throughout.
TEST_F(EngineRender, TransparentFrameOverAColourShowsTheOpaqueDevice) {
    const int w = 96, h = 54;
    const Bgra key{40, 200, 250, 255};
    for (const auto& c : kTransparentCases) {
        SCOPED_TRACE(static_cast<int>(c.move));
        engine().loadRig(c.rig);
        vistrel::test::setSetting(engine(), &LaunchSceneSettings::choreography, c.move);
        const auto opaque = render(w, h, c.t);
        const auto clear = renderTransparent(w, h, c.t);
        EXPECT_EQ(render(w, h, c.t), opaque) << "the opaque frame after a transparent one";
        ASSERT_EQ(clear.size(), opaque.size());
        int solid = 0, empty = 0, partial = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Bgra p = pixelAt(clear, w, x, y);
                ASSERT_TRUE(p.b <= p.a && p.g <= p.a && p.r <= p.a) << x << "," << y << show(p);
                const auto over = [&](int colour, int background) {
                    return colour + static_cast<int>(std::lround(background * (255 - p.a) / 255.0));
                };
                const Bgra composite{over(p.b, key.b), over(p.g, key.g), over(p.r, key.r), 255};
                if (p.a == 255) {
                    ++solid;
                    EXPECT_TRUE(near(composite, pixelAt(opaque, w, x, y), 0))
                        << x << "," << y << show(composite) << " vs "
                        << show(pixelAt(opaque, w, x, y));
                } else if (p.a == 0) {
                    ++empty;
                    EXPECT_TRUE(near(composite, key, 0)) << x << "," << y;
                } else {
                    ++partial;
                }
            }
        }
        for (int x = 0; x < w; ++x) EXPECT_EQ(pixelAt(clear, w, x, 0).a, 0) << "top row, " << x;
        EXPECT_GT(solid, w * h / 50);
        EXPECT_GT(empty, w * h / 4);
        EXPECT_GT(partial, 0) << "anti-aliased edges and the shadow";
    }
}

// The world position on the floor (y = 0) seen at the centre of pixel (x, y), row 0 at the top.
vistrel::Float3 floorPointAt(const vistrel::Float4x4& viewProj, int x, int y, int w, int h) {
    const float nx = (x + 0.5f) * 2 / w - 1, ny = 1 - (y + 0.5f) * 2 / h;
    // Clip x - nx * clip w = 0 and clip y - ny * clip w = 0 for the point (X, 0, Z, 1).
    const auto row = [&](int r, float n, int column) {
        return viewProj.at(r, column) - n * viewProj.at(3, column);
    };
    const float a = row(0, nx, 0), b = row(0, nx, 2), e = -row(0, nx, 3);
    const float c = row(1, ny, 0), d = row(1, ny, 2), f = -row(1, ny, 3);
    const float det = a * d - b * c;
    return {(e * d - b * f) / det, 0, (a * f - e * c) / det};
}

// Where only the floor shows, the transparent frame is black whose alpha is the contact shadow's
// darkening, faded as the floor fades; beyond the shadow, nothing.
TEST_F(EngineRender, TransparentShadowFallsOffAsTheContactShadow) {
    const int w = 160, h = 90;
    engine().loadRig(LaunchDeviceRig::iPhone17Pro);
    vistrel::test::setSetting(engine(), &LaunchSceneSettings::choreography,
                              CameraChoreography::smoothOrbit);
    const float t = 0.2f;
    const auto clear = renderTransparent(w, h, t);
    const LaunchUniforms u = vistrel::makeLaunchUniforms(
        vistrel::frameSettings(engine().settings(), t), static_cast<float>(w) / h);
    int checked = 0, nearRig = 0, beyond = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Bgra p = pixelAt(clear, w, x, y);
            if (p.b || p.g || p.r) continue;  // the device or the ring
            const vistrel::Float3 at = floorPointAt(u.viewProj, x, y, w, h);
            const float r = std::hypot(at.x, at.z);
            if (!std::isfinite(r) || std::abs(r - 1.85f) < 0.05f || r > 7) continue;
            const float shadow = 0.28f + 0.72f * smoothstep(0.35f, 2.3f, r);
            const float fade = 1 - smoothstep(0.9f, 7.2f, r);
            EXPECT_NEAR(p.a, 255 * fade * 0.88f * (1 - shadow), 2.0) << x << "," << y << " r " << r;
            ++checked;
            if (r < 1.2f) ++nearRig;
            if (r > 2.3f) ++beyond;
        }
    }
    EXPECT_GT(nearRig, 20);
    EXPECT_GT(beyond, 100);
    EXPECT_GT(checked, nearRig + beyond);
}

}  // namespace
