// Offscreen engine frames compared pixel by pixel with the processor reference rendering of the
// same settings, over a covering table of rigs, camera moves, backdrops, times, frame shapes,
// artwork, orbit offsets, gloss and brightness.

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"  // also keeps the GL driver's internals out of sanitizer reports
#include "engine/VistrelMetalEngine.h"
#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchGeometry.h"
#include "engine/tests/reference/FrameComparison.h"
#include "engine/tests/reference/ReferenceRenderer.h"

// The reference is compiled into this program only; it is no part of the engine library.
#include "engine/tests/reference/ReferenceRenderer.cpp"

namespace {

namespace ref = vistrel::reference;

// Checks the reference's formulas against fixed numbers, then the engine's camera values and
// meshes against the reference's, and last whole offscreen frames of the two. A frame case goes
// through renderBoth, which sets up the engine and draws the case there and in the reference;
// compareFrames turns the pair into figures, and matches holds them to the two bars below. The
// engine, the temporary folder and the record of the installed artwork are static, made anew for
// each fixture test. Within one test artwork can be replaced but not taken away. The last test
// feeds in deliberately wrong references, which must miss the bars.
constexpr double kMinimumPsnrDb = 35.0;
// Besides the overall figure, nearly every compared pixel must be close: a fault confined to the
// device surfaces, a small part of a small frame, can leave the PSNR above the bar.
constexpr double kMinimumCloseShare = 0.99;

// Both bars are inclusive and both must be met: 40 dB with 98.5 % close pixels fails, and so does
// 34.9 dB with 100 %. checkFamily and the test of wrong frames share this one verdict, so
// loosening a bar for the first also weakens what the second proves.
bool matches(const vistrel::reference::Comparison& comparison) {
    return comparison.psnrDb >= kMinimumPsnrDb && comparison.closeShare >= kMinimumCloseShare;
}

// ---- The reference's own formulas against values worked out by hand ---------------------------

TEST(ReferenceFormulas, CameraMovesGiveTheirPosesAtKeyTimesAndPortraitPullsBack) {
    // A row gives a move, a cycle time and a frame shape, then the pose expected from them. The
    // last value is the factor by which portrait framing lengthens the eye's distance; the pose's
    // own distance must not include it.
    struct Expected {
        CameraChoreography move;
        float time, aspect, yaw, pitch, distance, eyeDistanceFactor;
    };
    const float pi = 3.1415925f;
    // No mesh is handed over for these rows, so the narrow one shows the pull-back used without a
    // rig: 3.35 x 1.55 = 5.1925. The row at exactly 0.8 expects factor 1, as the limit itself no
    // longer counts as narrow. The two springSnap rows expect one pose at times 0 and 1, so the
    // cycle closes without a jump.
    const Expected cases[] = {
        {CameraChoreography::keynoteSwoop, 0.45f, 16.0f / 9, 0.116935f, 0.213380f, 4.441331f, 1},
        {CameraChoreography::smoothOrbit, 0.25f, 16.0f / 9, pi / 2, 0.22f, 4.45f, 1},
        {CameraChoreography::springSnap, 0.0f, 16.0f / 9, -1.2f, 0.18f, 5.0f, 1},
        {CameraChoreography::springSnap, 1.0f, 16.0f / 9, -1.2f, 0.18f, 5.0f, 1},
        {CameraChoreography::macroTilt, 0.5f, 0.5625f, 0.2f, 0.12f, 3.35f, 1.55f},
        {CameraChoreography::floatHover, 0.0f, 0.8f, 0.0f, 0.23f, 4.35f, 1},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(std::string(c.move.rawValue()) + " t=" + std::to_string(c.time));
        ref::Settings settings;
        settings.choreography = c.move;
        settings.time = c.time;
        const ref::Uniforms u = ref::frameUniforms(settings, c.aspect);
        EXPECT_NEAR(u.yaw, c.yaw, 2e-6);
        EXPECT_NEAR(u.pitch, c.pitch, 2e-6);
        EXPECT_NEAR(u.distance, c.distance, 2e-6);
        // The eye's distance is measured from the point (0, 0.95, 0). That is not the look-at
        // target, which sits a little lower at 0.92, so the two heights must not be merged.
        const ref::Vec3 d{u.eye.x, u.eye.y - 0.95f, u.eye.z};
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), c.distance * c.eyeDistanceFactor,
                    1e-5);
    }
}

TEST(ReferenceFormulas, ProjectionIs38DegreesNearTenthFar80AndTheKeyLightIsFixed) {
    const ref::Uniforms u = ref::frameUniforms({}, 2.0f);
    // The vertical scale is 1 / tan(19 degrees), half of the 38 degree field of view. The
    // horizontal scale is that divided by the aspect, which is 2 here.
    EXPECT_NEAR(u.projection.at(1, 1), 2.904211f, 1e-5);
    EXPECT_NEAR(u.projection.at(0, 0), 2.904211f / 2, 1e-5);
    // With near 0.1 and far 80 these are 80 / (0.1 - 80) and 8 / (0.1 - 80). Depth therefore runs
    // from 0 to 1: a point at z = -0.1 gives 0.10012516 - 0.10012516 = 0, and one at z = -80 gives
    // about 80 / 80 = 1.
    EXPECT_NEAR(u.projection.at(2, 2), -1.0012516f, 1e-6);
    EXPECT_NEAR(u.projection.at(2, 3), -0.10012516f, 1e-7);
    // This entry makes w equal to -z, so the camera looks along its negative z axis and points
    // ahead of it get a positive w.
    EXPECT_EQ(u.projection.at(3, 2), -1.0f);
    EXPECT_NEAR(u.keyDir.x, 0.4932f, 1e-4);
    EXPECT_NEAR(u.keyDir.y, 0.6457f, 1e-4);
    EXPECT_NEAR(u.keyDir.z, 0.5829f, 1e-4);
    // The look-at target projects to the horizontal centre of the frame.
    const ref::Vec4 c = ref::Vec4{u.viewProj.at(0, 1) * 0.92f + u.viewProj.at(0, 3), 0, 0,
                                  u.viewProj.at(3, 1) * 0.92f + u.viewProj.at(3, 3)};
    // For the point (0, 0.92, 0, 1) only columns 1 and 3 of the matrix contribute, so rows 0 and 3
    // of those columns are enough to give the projected x after the division by w.
    EXPECT_NEAR(c.x / c.w, 0.0f, 1e-5);
}

// keynoteSunset is used because its top and glow colours differ clearly from channel to channel,
// so a swapped channel or a mixed-up colour changes the results.
TEST(ReferenceFormulas, BackdropToneMapAndFloorRingGiveHandComputedColours) {
    ref::Settings settings;
    settings.backdrop = LaunchBackdropTheme::keynoteSunset;
    const ref::Uniforms u = ref::frameUniforms(settings, 16.0f / 9);
    // Backdrop centre: top + glow x 0.42; black from d = 1.45 on.
    const ref::Vec3 centre = ref::backdropColor(u, {0.5f, 0.48f});
    // The weight 0.42 applies to the glow alone: red is 0.14 + 0.98 x 0.42 = 0.5516 and blue, on
    // the next line, 0.16 + 0.22 x 0.42 = 0.2524. The falloff is at its full value here because
    // the point is the glow's centre.
    EXPECT_NEAR(centre.x, 0.14f + 0.98f * 0.42f, 1e-6);
    EXPECT_NEAR(centre.z, 0.16f + 0.22f * 0.42f, 1e-6);
    // Only the vertical coordinate moves away from the centre, by 1.45, which lies outside the
    // picture's 0...1 range; the formula is checked as such. The next line stays just inside that
    // radius and must still give some light, which pins the limit from both sides.
    EXPECT_EQ(ref::backdropColor(u, {0.5f, 0.48f + 1.45f}).y, 0.0f);
    EXPECT_GT(ref::backdropColor(u, {0.5f, 0.48f + 1.4f}).y, 0.0f);
    EXPECT_EQ(ref::toneMap(0.0f), 0.0f);
    EXPECT_EQ(ref::toneMap(100.0f), 1.0f);
    // Reversed edges fall from 1 to 0.
    EXPECT_EQ(ref::smoothstep(1.45f, 0.15f, 0.1f), 1.0f);
    EXPECT_EQ(ref::smoothstep(1.45f, 0.15f, 1.5f), 0.0f);
    // The halfway case traced: t = (0.8 - 1.45) / (0.15 - 1.45) = 0.5, and t x t x (3 - 2t) = 0.5.
    // The quotient stays right with reversed edges because numerator and denominator change sign
    // together.
    EXPECT_NEAR(ref::smoothstep(1.45f, 0.15f, 0.8f), 0.5f, 1e-6);
    // Floor: ring at 1.85 adds glow x 0.34; discarded from 7.2 on.
    const ref::Vec4 ring = ref::floorColor(u, {1.85f, 0, 0});
    // The floor darkens towards the middle, from full colour at radius 2.3 down to 0.28 of it at
    // 0.35 and nearer. At 1.85, t = 1.5 / 1.95 = 0.769, the smooth step is 0.865 and the factor
    // about 0.903, so the ring's red is (0.091 + 0.3332) x 0.903 = 0.383.
    const float shadow = 0.28f + 0.72f * ref::smoothstep(0.35f, 2.3f, 1.85f);
    EXPECT_NEAR(ring.x, (0.14f * 0.65f + 0.98f * 0.34f) * shadow, 1e-6);
    // The sign of the alpha is the signal that a floor point is dropped, so a caller must test it
    // before blending. Near the middle, at radius 0.5, the floor has alpha 0.88 and some backdrop
    // still shows through.
    EXPECT_LT(ref::floorColor(u, {7.2f, 0, 0}).w, 0.0f);
    EXPECT_NEAR(ref::floorColor(u, {0.5f, 0, 0}).w, 0.88f, 1e-6);
}

TEST(ReferenceFormulas, MaterialTagsAndRoughnessBounds) {
    ref::Settings settings;
    // Without gloss nothing is added on top of the artwork, which is what lets the screen material
    // be recognised below by an exact value.
    settings.glossIntensity = 0;
    const ref::Uniforms u = ref::frameUniforms(settings, 16.0f / 9);
    ref::Texture white{2, 2, std::vector<std::uint8_t>(16, 255)};
    // Only the tag and the roughness vary between calls. The point, the normal towards +z, the
    // texture position and the surface colour stay fixed, so a difference between two results
    // comes from those two arguments.
    const auto shade = [&](float tag, float roughness) {
        return ref::deviceColor(u, white, {0, 1, 0.5f}, {0, 0, 1}, {0.5f, 0.5f}, {0.2f, 0.3f, 0.4f},
                                tag, roughness);
    };
    struct Case {
        float tag;
        bool screen;
    };
    // With gloss 0 the screen shows exactly the linearised artwork x brightness.
    for (const Case c : {Case{0.4f, false}, Case{0.5f, false}, Case{1.0f, false}, Case{1.5f, false},
                         Case{2.0f, true}, Case{2.5f, false}}) {
        SCOPED_TRACE(c.tag);
        // White artwork is 1.0 when linearised, and the default brightness 1.12 makes it exactly
        // 1.12, so equality tells the screen from other materials. The tags 1.5 and 2.5 are
        // expected not to match, which puts the screen strictly between them, while 2.0 does.
        EXPECT_EQ(shade(c.tag, 0.3f).x == 1.12f, c.screen);
    }
    // Roughness is held to 0.08...0.92: values beyond either end must give the same colour as the
    // end itself. The third line guards these two, since they would also hold if roughness had no
    // effect at all.
    EXPECT_EQ(shade(0, 0.01f).x, shade(0, 0.08f).x);
    EXPECT_EQ(shade(0, 3.0f).x, shade(0, 0.92f).x);
    EXPECT_NE(shade(0, 0.4f).x, shade(0, 0.92f).x);
}

TEST(ReferenceFormulas, ShowcaseAndSampling) {
    const ref::Texture showcase = ref::showcaseTexture();
    ASSERT_EQ(showcase.rgba.size(), 256u * 160 * 4);
    const std::uint8_t* first = &showcase.rgba[0];
    // The last pixel is column 255 of row 159. Checking the two opposite corners catches a
    // gradient that is transposed, flipped or one step short, and the alpha shows that the picture
    // is opaque.
    const std::uint8_t* last = &showcase.rgba[(159 * 256 + 255) * 4];
    EXPECT_EQ((std::vector<int>{first[0], first[1], first[2], first[3]}),
              (std::vector<int>{22, 40, 90, 255}));
    EXPECT_EQ((std::vector<int>{last[0], last[1], last[2], last[3]}),
              (std::vector<int>{66, 169, 229, 255}));
    // Clamped at the corner; halfway between two texel centres averages them.
    EXPECT_NEAR(ref::sampleBilinear(showcase, {0, 0}).x, 22 / 255.0f, 1e-6);
    EXPECT_NEAR(ref::sampleBilinear(showcase, {1, 1}).z, 229 / 255.0f, 1e-6);
    ref::Texture two{2, 1, {0, 0, 0, 255, 255, 255, 255, 255}};
    EXPECT_NEAR(ref::sampleBilinear(two, {0.5f, 0.5f}).y, 0.5f, 1e-6);
    // The two texel centres lie at 0.25 and 0.75. Position 0.375 is a quarter of the way from the
    // black one to the white one, hence 0.25, where 0.5 is halfway.
    EXPECT_NEAR(ref::sampleBilinear(two, {0.375f, 0.5f}).y, 0.25f, 1e-6);
}

// ---- The engine's camera and geometry against the reference's -----------------------------------

TEST(ReferenceAgreesWithEngine, UniformsForEveryMoveTimeAndShape) {
    for (CameraChoreography move : CameraChoreography::allCases()) {
        // Besides points inside the cycle, the times cover both its ends, 2.25 beyond it and -0.3
        // before it, so the two sides must also agree on how time wraps. Among the shapes, 0.5625
        // is narrow and 0.8 is the limit where portrait framing stops.
        for (float time : {0.0f, 0.13f, 0.37f, 0.5f, 0.65f, 0.999f, 1.0f, 2.25f, -0.3f}) {
            for (float aspect : {16.0f / 9, 0.5625f, 0.8f, 1.6f}) {
                for (float yawOffset : {0.0f, -0.7f}) {
                    SCOPED_TRACE(std::string(move.rawValue()) + " t=" + std::to_string(time) +
                                 " aspect=" + std::to_string(aspect) +
                                 " yaw offset=" + std::to_string(yawOffset));
                    ref::Settings settings;
                    settings.choreography = move;
                    settings.time = time;
                    settings.orbitYawOffset = yawOffset;
                    settings.orbitPitchOffset = yawOffset * 0.3f;
                    settings.backdrop = LaunchBackdropTheme::emeraldPro;
                    settings.glossIntensity = 0.4f;
                    settings.screenBrightness = 1.5f;
                    // No mesh is passed here and no rig bounds are set on the engine's side below,
                    // so both use the framing that knows no rig. The next test covers framing
                    // fitted to a rig.
                    const ref::Uniforms expected = ref::frameUniforms(settings, aspect);

                    vistrel::LaunchFrameSettings engineSettings;
                    engineSettings.choreography = move;
                    engineSettings.time = time;
                    engineSettings.orbitYawOffset = yawOffset;
                    engineSettings.orbitPitchOffset = yawOffset * 0.3f;
                    engineSettings.backdrop = LaunchBackdropTheme::emeraldPro;
                    engineSettings.glossIntensity = 0.4f;
                    engineSettings.screenBrightness = 1.5f;
                    const LaunchUniforms actual =
                        vistrel::makeLaunchUniforms(engineSettings, aspect);

                    for (int r = 0; r < 4; ++r) {
                        for (int c = 0; c < 4; ++c) {
                            EXPECT_NEAR(actual.viewProj.at(r, c), expected.viewProj.at(r, c), 2e-5)
                                << "viewProj row " << r << " column " << c;
                            // The engine's model matrix must be the identity: the reference has
                            // none and takes mesh vertices as world positions. A model transform
                            // on the engine's side alone would move the device away from the
                            // reference's.
                            EXPECT_EQ(actual.modelMatrix.at(r, c), r == c ? 1.0f : 0.0f);
                        }
                    }
                    EXPECT_NEAR(actual.cameraPos.x, expected.eye.x, 2e-5);
                    EXPECT_NEAR(actual.cameraPos.y, expected.eye.y, 2e-5);
                    EXPECT_NEAR(actual.cameraPos.z, expected.eye.z, 2e-5);
                    EXPECT_EQ(actual.cameraPos.w, 1.0f);
                    // Colours, gloss, brightness and time are passed through without arithmetic,
                    // so they are compared exactly, while values that come out of camera
                    // calculations get a tolerance. One channel of each colour stands for the
                    // whole.
                    EXPECT_EQ(actual.topColorAndGloss.y, expected.topColor.y);
                    EXPECT_EQ(actual.topColorAndGloss.w, 0.4f);
                    EXPECT_EQ(actual.glowColorAndBright.x, expected.glowColor.x);
                    EXPECT_EQ(actual.glowColorAndBright.w, 1.5f);
                    EXPECT_NEAR(actual.keyDirAndTime.z, expected.keyDir.z, 1e-6);
                    EXPECT_EQ(actual.keyDirAndTime.w, time);
                }
            }
        }
    }
}

TEST(ReferenceAgreesWithEngine, NarrowFramesMoveBackAsFarAsEachRigNeeds) {
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        // The picture size matters only in that both meshes are built for the same one. The
        // reference derives its pull-back from this mesh, the engine from the bounds of its own
        // mesh, so the test covers the bounds as well as the framing.
        const ref::Mesh mesh = ref::rigMesh(rig, 1170, 2532);
        for (CameraChoreography move : CameraChoreography::allCases()) {
            for (float aspect : {0.5625f, 0.75f, 0.8f}) {
                SCOPED_TRACE(std::string(rig.rawValue()) + " " + std::string(move.rawValue()) +
                             " aspect=" + std::to_string(aspect));
                ref::Settings settings;
                settings.choreography = move;
                settings.time = 0.3f;
                // The pitch offset has to enter the search for the needed distance on both sides,
                // since a raised camera sees the rig's depth differently. Leaving it at 0 would
                // let a framing that ignores it pass.
                settings.orbitPitchOffset = 0.2f;
                const ref::Uniforms expected = ref::frameUniforms(settings, aspect, &mesh);

                vistrel::LaunchFrameSettings engineSettings;
                engineSettings.choreography = move;
                engineSettings.time = 0.3f;
                engineSettings.orbitPitchOffset = 0.2f;
                engineSettings.rigBounds =
                    vistrel::vertexBounds(vistrel::buildRigMesh(rig, 1170, 2532).vertices);
                const LaunchUniforms actual = vistrel::makeLaunchUniforms(engineSettings, aspect);
                EXPECT_NEAR(actual.cameraPos.x, expected.eye.x, 1e-4);
                EXPECT_NEAR(actual.cameraPos.y, expected.eye.y, 1e-4);
                EXPECT_NEAR(actual.cameraPos.z, expected.eye.z, 1e-4);
            }
        }
    }
}

TEST(ReferenceAgreesWithEngine, RigMeshesForSeveralArtworkShapes) {
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        // The shapes are the showcase's own 256 x 160, a 16:9 picture and a very tall one of 64 x
        // 2048. They make the screens' texture rectangle crop in different directions and by very
        // different amounts.
        for (auto [w, h] : {std::pair{256, 160}, std::pair{1920, 1080}, std::pair{64, 2048}}) {
            SCOPED_TRACE(std::string(rig.rawValue()) + " " + std::to_string(w) + "x" +
                         std::to_string(h));
            const ref::Mesh expected = ref::rigMesh(rig, w, h);
            const LaunchDeviceMesh actual = vistrel::buildRigMesh(rig, w, h);
            // This must stop the test on a mismatch, because the loop below reads the engine's
            // vertices up to the reference's count.
            ASSERT_EQ(actual.vertices.size(), expected.vertices.size());
            // Exact equality fixes the order of triangles and their winding as well as their
            // shape, so reordering faces in one of the two mesh builders fails here even if the
            // picture would not change.
            EXPECT_EQ(actual.indices, expected.indices);
            for (std::size_t i = 0; i < expected.vertices.size(); ++i) {
                const ref::Vertex& e = expected.vertices[i];
                const LaunchVertex& a = actual.vertices[i];
                SCOPED_TRACE("vertex " + std::to_string(i));
                EXPECT_NEAR(a.position.x, e.position.x, 1e-6);
                EXPECT_NEAR(a.position.y, e.position.y, 1e-6);
                EXPECT_NEAR(a.position.z, e.position.z, 1e-6);
                EXPECT_NEAR(a.normal.x, e.normal.x, 1e-6);
                EXPECT_NEAR(a.normal.y, e.normal.y, 1e-6);
                EXPECT_NEAR(a.normal.z, e.normal.z, 1e-6);
                EXPECT_NEAR(a.uv.x, e.uv.x, 1e-6);
                EXPECT_NEAR(a.uv.y, e.uv.y, 1e-6);
                EXPECT_EQ(a.color.x, e.color.x);
                EXPECT_EQ(a.color.z, e.color.z);
                EXPECT_EQ(a.matTag, e.matTag);
                EXPECT_EQ(a.roughness, e.roughness);
            }
        }
    }
}

// ---- Offscreen frames against the reference ---------------------------------------------------

// Pictures the tests install as artwork: smooth but unsymmetric patterns, so that a mirrored,
// flipped, shifted or mis-cropped picture shows.
struct Artwork {
    enum Kind {
        detailed,           // unsymmetric waves, drawn as stored
        transparentCorner,  // the same with its top-left quarter fully transparent (black)
        halfTransparent,    // a gentle gradient, its middle third at alpha 128
        gentle,             // a gentle gradient only, for pictures the engine must resize
    };
    std::string name;
    int width, height;
    Kind kind;
};

// The sides of this picture and of the next two lie between 64 and 2048, so artworkTexture keeps
// their size and the comparison does not depend on how the engine resamples.
const Artwork kLandscapeArt{"landscape", 160, 100, Artwork::detailed};
const Artwork kPortraitArt{"portrait", 72, 180, Artwork::transparentCorner};
const Artwork kHalfTransparentArt{"half-transparent", 120, 120, Artwork::halfTransparent};
// Stretched to 64 x 64 (its proportions change), and reduced to 2048 wide, keeping its proportions.
const Artwork kTinyArt{"tiny", 40, 30, Artwork::gentle};
const Artwork kWideArt{"wide", 2400, 90, Artwork::gentle};

// Returns straight, not premultiplied, RGBA with row 0 at the top. The same bytes are written to
// the PNG the engine loads and are the start of the reference's texture, so both sides begin from
// one picture.
std::vector<std::uint8_t> artworkPixels(const Artwork& art) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(art.width) * art.height * 4);
    for (int y = 0; y < art.height; ++y) {
        for (int x = 0; x < art.width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * art.width + x) * 4];
            // Positions are taken at pixel centres, so fx and fy stay strictly between 0 and 1.
            // That keeps the formulas below within a byte: the first green, for example, ranges
            // over 28...228, and the last blue over 90...210.
            const float fx = (x + 0.5f) / art.width, fy = (y + 0.5f) / art.height;
            if (art.kind == Artwork::detailed || art.kind == Artwork::transparentCorner) {
                p[0] = static_cast<std::uint8_t>(30 + 200 * fx);
                p[1] = static_cast<std::uint8_t>(128 + 100 * std::sin(fy * 9.0f + fx * 2.0f));
                p[2] = static_cast<std::uint8_t>(230 - 180 * fy * fy);
            } else {
                p[0] = static_cast<std::uint8_t>(std::lround(50 + 150 * fx));
                p[1] = static_cast<std::uint8_t>(std::lround(200 - 120 * fy));
                p[2] = static_cast<std::uint8_t>(std::lround(90 + 60 * fx + 60 * fy));
            }
            p[3] = 255;
            if (art.kind == Artwork::transparentCorner && x < art.width / 2 && y < art.height / 2) {
                // The hidden pixels are nearly white on purpose. Drawn properly they become black;
                // if the alpha were ignored they would show as a bright patch, which the
                // comparison can hardly miss.
                p[0] = 250, p[1] = 250, p[2] = 250, p[3] = 0;
            }
            // For the 120 x 120 picture this picks rows 40 to 79, so opaque rows remain above and
            // below. The colours keep their stored values; artworkTexture darkens them later.
            if (art.kind == Artwork::halfTransparent && y >= art.height / 3 &&
                y < art.height * 2 / 3) {
                p[3] = 128;
            }
        }
    }
    return rgba;
}

// Bilinear resampling between texel centres, for the pictures the engine must resize; on the
// gentle gradients these get, any smooth resampling agrees with it to a level or two.
ref::Texture resampled(const ref::Texture& source, int width, int height) {
    // Expects an opaque source: sampleBilinear returns RGB only, so alpha is written as 255 below
    // instead of being resampled. The pictures that reach this point, the tiny and the wide one,
    // have no transparency.
    ref::Texture out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const ref::Vec3 c =
                ref::sampleBilinear(source, {(x + 0.5f) / width, (y + 0.5f) / height});
            std::uint8_t* p = &out.rgba[(std::size_t(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(c.x * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(c.y * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(c.z * 255));
            p[3] = 255;
        }
    }
    return out;
}

// What the GPU receives: premultiplied alpha (transparent pixels turn black), scaled by one factor
// so the longer side is at most 2048, then each side at least 64.
ref::Texture artworkTexture(const Artwork& art) {
    ref::Texture texture{art.width, art.height, artworkPixels(art)};
    for (std::size_t p = 0; p < texture.rgba.size(); p += 4) {
        const int alpha = texture.rgba[p + 3];
        for (int ch = 0; ch < 3; ++ch) {
            // Adding 127 rounds the integer division to the nearest level. Alpha 255 leaves a
            // value unchanged, alpha 0 gives 127 / 255 = 0, and 200 at alpha 128 gives 25727 / 255
            // = 100. The alpha byte itself is left as it is.
            texture.rgba[p + ch] =
                static_cast<std::uint8_t>((texture.rgba[p + ch] * alpha + 127) / 255);
        }
    }
    // The factor is never above 1, so a small picture is not enlarged in proportion; instead each
    // side is raised to 64 on its own. 2400 x 90 becomes 2048 x 77 (90 x 0.8533 = 76.8), and 40 x
    // 30 becomes 64 x 64, losing its proportions.
    const double scale = std::min(1.0, 2048.0 / std::max(art.width, art.height));
    const int width = std::max(64, static_cast<int>(std::lround(art.width * scale))),
              height = std::max(64, static_cast<int>(std::lround(art.height * scale)));
    if (width != art.width || height != art.height) return resampled(texture, width, height);
    return texture;
}

// Owns a fresh directory for as long as the object lives; the PNGs written into it go with it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vistrel-reference-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the directory under that
        // name, so it needs the string's own writable buffer, and path_ may be set only
        // afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    ~TempFolder() {
        // The overload that reports through an error code is used so that a failed removal does
        // not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::filesystem::path writeArtworkPng(const Artwork& art, const std::filesystem::path& folder) {
    const std::vector<std::uint8_t> rgba = artworkPixels(art);
    // libpng's simplified interface wants the structure zeroed before its version and the
    // picture's fields are set, which the empty braces do.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(art.width);
    image.height = static_cast<png_uint_32>(art.height);
    image.format = PNG_FORMAT_RGBA;
    const std::filesystem::path path = folder / (art.name + ".png");
    // The 0 says the data needs no conversion to 8 bits, and the row stride equals the picture's
    // bytes per row, as rows have no padding. The file holds straight alpha, so premultiplying is
    // left to the engine's loading.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), art.width * 4, nullptr)) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

// One frame to draw, with the settings for both renderers. The tables below fill it by position,
// so a new field belongs at the end: inserted in the middle it would shift the values after it,
// and many would still convert silently.
struct Case {
    LaunchDeviceRig rig;
    CameraChoreography move;
    LaunchBackdropTheme backdrop;
    float time;
    int width = 96, height = 54;
    const Artwork* artwork = nullptr;  // null: the built-in showcase
    float orbitYawOffset = 0, orbitPitchOffset = 0;
    float gloss = 0.75f, brightness = 1.12f;
    bool liveClock = false;  // no time override: the engine's live clock, whatever it reads

    // Builds a label for traces and for the names of the pictures saved on failure. Orbit, gloss
    // and brightness appear only when they differ from their defaults, and points turn into p, so
    // time 0.37 at the default size reads _t0p37_96x54. The live clock does not show in it.
    std::string name() const {
        std::ostringstream out;
        out << rig.rawValue() << "_" << static_cast<int>(move) << "_b" << backdrop.rawValue()
            << "_t" << time << "_" << width << "x" << height;
        if (artwork) out << "_" << artwork->name;
        if (orbitYawOffset != 0 || orbitPitchOffset != 0)
            out << "_orbit" << orbitYawOffset << "," << orbitPitchOffset;
        if (gloss != 0.75f) out << "_gloss" << gloss;
        if (brightness != 1.12f) out << "_bright" << brightness;
        std::string text = out.str();
        std::replace(text.begin(), text.end(), '.', 'p');
        return text;
    }
    // Copies the fields that the reference needs. For a live-clock case the time set here is
    // provisional; renderBoth replaces it with the engine's clock.
    ref::Settings settings() const {
        ref::Settings s;
        s.choreography = move;
        s.backdrop = backdrop;
        s.time = time;
        s.orbitYawOffset = orbitYawOffset;
        s.orbitPitchOffset = orbitPitchOffset;
        s.glossIntensity = gloss;
        s.screenBrightness = brightness;
        return s;
    }
};

// A fresh engine per test: the built-in showcase cannot be put back once artwork is installed.
class ReferenceRender : public testing::Test {
  protected:
    void SetUp() override {
        // The raw pointer takes over ownership and TearDown deletes it. It is static because
        // renderBoth and checkFamily are static too.
        engine_ = VistrelMetalEngine::create().release();
        folder_ = new TempFolder();
        currentArtwork_ = nullptr;
        // Checked last, so that the folder and the artwork record are already set. A fatal failure
        // here skips the test body but still runs TearDown, which copes with a null engine.
        ASSERT_NE(engine_, nullptr) << "no OpenGL 4.5 device for the engine";
    }
    void TearDown() override {
        delete engine_;
        engine_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }

    // Installs the case's settings, rig and artwork in the engine and renders it there and in the
    // reference.
    struct Rendered {
        std::vector<std::uint8_t> engine;
        ref::Frame reference;
    };
    static Rendered renderBoth(const Case& c) {
        VistrelMetalEngine& e = *engine_;
        // Artwork is compared by address, so consecutive cases that point to the same constant
        // load it once. A null artwork after a loaded one throws, which means that a table mixing
        // both must put its showcase cases first.
        if (c.artwork != currentArtwork_) {
            if (!c.artwork) throw std::logic_error("the showcase cannot be put back");
            if (!e.loadScreenImage(writeArtworkPng(*c.artwork, folder_->path()))) {
                throw std::runtime_error("the engine refused artwork " + c.artwork->name);
            }
            currentArtwork_ = c.artwork;
        }
        // Starting from the engine's current settings leaves fields that a case does not name as
        // they are. The fields set here carry over to the next case, so each one is written every
        // time, defaults included.
        LaunchSceneSettings scene = e.settings();
        scene.choreography = c.move;
        scene.backdrop = c.backdrop;
        scene.orbitYawOffset = c.orbitYawOffset;
        scene.orbitPitchOffset = c.orbitPitchOffset;
        scene.glossIntensity = c.gloss;
        scene.screenBrightness = c.brightness;
        e.setSettings(scene);
        e.loadRig(c.rig);
        ref::Settings settings = c.settings();
        std::optional<float> timeOverride = c.time;
        if (c.liveClock) {
            // The clock is read just before the frame is drawn, and nothing in between advances
            // it, so the reference is drawn for the moment that the engine will show. Without an
            // override the engine falls back on that same clock.
            settings.time = e.animTime();
            timeOverride.reset();
        }
        std::optional<std::vector<std::uint8_t>> bytes =
            e.renderOffscreenBGRA(c.width, c.height, timeOverride);
        if (!bytes) throw std::runtime_error("no offscreen frame");
        const ref::Texture texture =
            c.artwork ? artworkTexture(*c.artwork) : ref::showcaseTexture();
        // The mesh is fitted to the size of the texture after clamping, not to the artwork's own.
        // For the tiny picture that is 64 x 64 instead of 40 x 30, and the screens' crop differs
        // accordingly.
        const ref::Mesh mesh = ref::rigMesh(c.rig, texture.width, texture.height);
        return {std::move(*bytes), ref::render(settings, &mesh, texture, c.width, c.height)};
    }

    // Compares every case of a family, writes pictures of each failing case, and prints the
    // family's figures.
    static void checkFamily(const std::string& family, const std::vector<Case>& cases) {
        std::vector<double> psnrs, closeShares, comparedShares;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name());
            const Rendered r = renderBoth(c);
            // A size mismatch ends the whole family, without the summary, because frames of
            // unequal size cannot be compared pixel by pixel. The checks after it let the
            // remaining cases run.
            ASSERT_EQ(r.engine.size(), r.reference.bgra.size());
            const ref::Comparison cmp = ref::compareFrames(r.reference, r.engine);
            psnrs.push_back(cmp.psnrDb);
            closeShares.push_back(cmp.closeShare);
            comparedShares.push_back(cmp.comparedShare);
            // Frames are opaque everywhere, under the floor too.
            std::size_t translucent = 0;
            // The fourth byte of each BGRA pixel is its alpha, hence the start at 3 and the step
            // of 4.
            for (std::size_t p = 3; p < r.engine.size(); p += 4) translucent += r.engine[p] != 255;
            EXPECT_EQ(translucent, 0u);
            // Enough of the frame is compared for the figures to mean something.
            EXPECT_GT(cmp.comparedShare, 0.5);
            const bool failed = !matches(cmp);
            EXPECT_FALSE(failed) << "PSNR " << cmp.psnrDb << " dB (at least " << kMinimumPsnrDb
                                 << "), close pixels " << cmp.closeShare * 100 << " % (at least "
                                 << kMinimumCloseShare * 100 << "); worst pixel (" << cmp.worstX
                                 << ", " << cmp.worstY << ") off by " << cmp.worstDifference
                                 << " levels; pictures in " << outputFolder(family).string();
            if (failed) {
                ref::writeComparisonPngs(outputFolder(family), c.name(), r.reference, r.engine,
                                         cmp);
            }
        }
        std::sort(psnrs.begin(), psnrs.end());
        std::sort(closeShares.begin(), closeShares.end());
        std::sort(comparedShares.begin(), comparedShares.end());
        if (!psnrs.empty()) {
            // After sorting, the first entry is the minimum. For an even number of cases the
            // middle index picks the upper of the two middle values: with 12 cases, the seventh.
            std::cout << family << ": " << psnrs.size() << " cases, PSNR min " << psnrs.front()
                      << " dB, median " << psnrs[psnrs.size() / 2] << " dB; close pixels min "
                      << closeShares.front() * 100 << " %; compared pixels min "
                      << comparedShares.front() * 100 << " % (edges aside)\n";
        }
    }

    static std::filesystem::path outputFolder(const std::string& family) {
        return std::filesystem::path(VISTREL_TEST_OUTPUT_DIR) / "reference_render" / family;
    }

    static VistrelMetalEngine* engine_;
    static TempFolder* folder_;
    static const Artwork* currentArtwork_;
};

VistrelMetalEngine* ReferenceRender::engine_ = nullptr;
TempFolder* ReferenceRender::folder_ = nullptr;
const Artwork* ReferenceRender::currentArtwork_ = nullptr;

// Every rig with every camera move on every backdrop (150 frames); times cycle through the cycle's
// start, inner points and end, so each move meets each of them; every third frame portrait.
std::vector<Case> rigsMovesAndBackdrops() {
    // There are seven times and i counts across all three loops instead of restarting in each. As
    // 7 shares no factor with the 3 used for portrait below, each time falls on both frame shapes
    // in turn.
    const float times[] = {0.0f, 0.37f, 0.65f, 0.999f, 0.45f, 0.12f, 1.0f};
    std::vector<Case> cases;
    int i = 0;
    for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
        for (CameraChoreography move : CameraChoreography::allCases()) {
            for (LaunchBackdropTheme backdrop : LaunchBackdropTheme::allCases()) {
                Case c{rig, move, backdrop, times[i % 7]};
                // Swapping turns 96 x 54 into 54 x 96, an aspect of 0.5625, which is below 0.8 and
                // so brings in the pull-back fitted to the rig. It applies to i = 2, 5, 8 and so
                // on.
                if (i % 3 == 2) std::swap(c.width, c.height);
                cases.push_back(c);
                ++i;
            }
        }
    }
    return cases;
}

TEST_F(ReferenceRender, EveryRigMoveAndBackdrop) {
    checkFamily("rigs_moves_backdrops", rigsMovesAndBackdrops());
}

// Settings the table above keeps at their defaults: orbit drags, gloss and brightness at and
// beyond their usual range.
TEST_F(ReferenceRender, OrbitOffsetsGlossAndBrightness) {
    using R = LaunchDeviceRig;
    using M = CameraChoreography;
    using B = LaunchBackdropTheme;
    // After the artwork, the columns are yaw offset, pitch offset, gloss and brightness. Rows that
    // end early take the defaults for the rest: the last two set no offsets, and their times 2.37
    // and 7.65 must look like 0.37 and 0.65.
    const std::vector<Case> cases{
        {R::dualEcosystem, M::smoothOrbit, B::obsidianCyan, 0.37f, 96, 54, nullptr, 0.9f, -0.15f},
        {R::macBookPro16, M::keynoteSwoop, B::silverClean, 0.65f, 96, 54, nullptr, -1.3f, 0.5f},
        {R::iPhone17Pro, M::floatHover, B::royalViolet, 0.2f, 54, 96, nullptr, 3.0f, 0.2f},
        {R::heroPedestal, M::springSnap, B::keynoteSunset, 0.999f, 96, 54, nullptr, 0.0f, 0.7f},
        {R::iPadProOLED, M::macroTilt, B::emeraldPro, 0.0f, 96, 54, nullptr, 0, 0, 0.0f, 1.12f},
        {R::retailBox, M::smoothOrbit, B::silverClean, 0.1f, 96, 54, nullptr, 0, 0, 1.6f, 0.0f},
        {R::dualEcosystem, M::keynoteSwoop, B::royalViolet, 0.45f, 54, 96, nullptr, 0, 0, 0.0f,
         0.0f},
        {R::macBookPro16, M::floatHover, B::obsidianCyan, 0.8f, 96, 54, nullptr, 0.4f, -0.1f, 1.0f,
         2.5f},
        // Larger frames: the same comparison at other pixel scales.
        {R::dualEcosystem, M::springSnap, B::emeraldPro, 0.3f, 192, 108, nullptr, 0.2f, 0.1f, 0.9f,
         1.3f},
        {R::iPadProOLED, M::keynoteSwoop, B::royalViolet, 0.65f, 108, 192},
        // Times past the first cycle: only the phase counts.
        {R::iPhone17Pro, M::smoothOrbit, B::keynoteSunset, 2.37f},
        {R::macBookPro16, M::springSnap, B::silverClean, 7.65f, 54, 96},
    };
    checkFamily("orbit_gloss_brightness", cases);
}

// Without a time override an offscreen frame shows the live clock's moment: 0.45 cycles at start,
// later wherever live frames have moved it.
TEST_F(ReferenceRender, WithoutOverrideTheLiveClockIsShown) {
    VistrelMetalEngine& e = *engine_;
    // The fields are filled by position, so all of them are spelled out to reach the last, which
    // selects the live clock.
    const Case start{LaunchDeviceRig::dualEcosystem,
                     CameraChoreography::keynoteSwoop,
                     LaunchBackdropTheme::obsidianCyan,
                     0.45f,
                     96,
                     54,
                     nullptr,
                     0,
                     0,
                     0.75f,
                     1.12f,
                     true};
    // A fresh engine is a precondition of the first comparison. Stopping here keeps a clock that
    // has already moved from being reported as a picture fault.
    ASSERT_EQ(e.animTime(), 0.45f);
    checkFamily("live_clock_start", {start});
    // Ten live frames 40 ms apart.
    for (int i = 0; i < 10; ++i) e.advanceClock(e.lastFrameTime() + 0.04);
    ASSERT_NEAR(e.animTime(), 0.45f + 10 * 0.04f * 0.55f, 1e-4);
    // The copy keeps its time of 0.45, which now shows only in the case's name. The frame is drawn
    // for the advanced clock, near 0.67, so an engine that fell back to its starting time would
    // fail.
    Case later = start;
    later.move = CameraChoreography::springSnap;
    checkFamily("live_clock_advanced", {later});
}

// Each rig with two pictures of other proportions than the showcase (one with a transparent
// quarter), so the screens' crop and the texture's orientation show.
TEST_F(ReferenceRender, EveryRigWithArtwork) {
    using R = LaunchDeviceRig;
    using M = CameraChoreography;
    using B = LaunchBackdropTheme;
    const Artwork* L = &kLandscapeArt;
    const Artwork* P = &kPortraitArt;
    // The rows are grouped by artwork, so each picture is loaded once. The portrait cases also
    // show that a second picture really replaces the first and that the screens are refitted to
    // its shape.
    const std::vector<Case> cases{
        {R::dualEcosystem, M::keynoteSwoop, B::obsidianCyan, 0.65f, 96, 54, L},
        {R::macBookPro16, M::macroTilt, B::keynoteSunset, 0.5f, 96, 54, L},
        {R::iPhone17Pro, M::floatHover, B::silverClean, 0.37f, 54, 96, L},
        {R::iPadProOLED, M::springSnap, B::emeraldPro, 0.999f, 96, 54, L},
        {R::retailBox, M::smoothOrbit, B::royalViolet, 0.0f, 96, 54, L},
        {R::heroPedestal, M::keynoteSwoop, B::silverClean, 0.45f, 54, 96, L, 0, 0, 0.2f, 1.8f},
        {R::dualEcosystem, M::floatHover, B::keynoteSunset, 0.25f, 54, 96, P},
        {R::macBookPro16, M::keynoteSwoop, B::emeraldPro, 1.0f, 96, 54, P},
        {R::iPhone17Pro, M::macroTilt, B::royalViolet, 0.6f, 96, 54, P},
        {R::iPadProOLED, M::smoothOrbit, B::obsidianCyan, 0.95f, 96, 54, P},
        {R::retailBox, M::springSnap, B::keynoteSunset, 0.65f, 54, 96, P},
        {R::heroPedestal, M::macroTilt, B::emeraldPro, 0.37f, 96, 54, P, -0.3f, 0.1f},
    };
    checkFamily("artwork", cases);
}

// Pictures with partial transparency (drawn premultiplied) and pictures the size clamp reshapes,
// which changes the screens' crop.
TEST_F(ReferenceRender, ArtworkTransparencyAndSizeClamp) {
    using R = LaunchDeviceRig;
    using M = CameraChoreography;
    using B = LaunchBackdropTheme;
    const Artwork* H = &kHalfTransparentArt;
    const Artwork* T = &kTinyArt;
    const Artwork* W = &kWideArt;
    // The first two rows test blending at half alpha with no resizing. The other four are drawn
    // from the resized 64 x 64 and 2048 x 77 textures, so they fail if the engine fits its screens
    // to the file's original size.
    const std::vector<Case> cases{
        {R::macBookPro16, M::macroTilt, B::obsidianCyan, 0.5f, 96, 54, H},
        {R::retailBox, M::floatHover, B::silverClean, 0.3f, 54, 96, H},
        {R::heroPedestal, M::keynoteSwoop, B::royalViolet, 0.65f, 96, 54, T},
        {R::iPadProOLED, M::macroTilt, B::keynoteSunset, 0.45f, 96, 54, T},
        {R::dualEcosystem, M::floatHover, B::emeraldPro, 0.0f, 96, 54, W},
        {R::retailBox, M::macroTilt, B::obsidianCyan, 0.5f, 54, 96, W},
    };
    checkFamily("artwork_alpha_and_clamp", cases);
}

// The comparison itself must see the faults it is there for: a frame a tenth of a cycle late,
// mirrored or upside down, with red and blue swapped, with another backdrop's colours, or with the
// screen picture upside down, each falls clearly below the bar.
TEST_F(ReferenceRender, ComparisonRejectsWrongFrames) {
    // The engine draws the shown case correctly and the fault is put into the reference instead.
    // The comparison looks at the difference between the two, so this tests it without having to
    // break the engine.
    struct Fault {
        std::string name;
        Case shown;
        std::function<ref::Frame(const Case&)> reference;
    };
    // Draws the reference as renderBoth does, but with settings and texture chosen by the caller,
    // so that a fault can change just one of them.
    const auto plain = [](const Case& c, ref::Settings s, const ref::Texture& texture) {
        const ref::Mesh mesh = ref::rigMesh(c.rig, texture.width, texture.height);
        return ref::render(s, &mesh, texture, c.width, c.height);
    };
    const Case landscape{LaunchDeviceRig::dualEcosystem, CameraChoreography::keynoteSwoop,
                         LaunchBackdropTheme::obsidianCyan, 0.37f};
    Case portrait = landscape;
    portrait.width = 54, portrait.height = 96;
    const std::vector<Fault> faults{
        {"time off by 0.1", landscape,
         [&](const Case& c) {
             ref::Settings s = c.settings();
             s.time += 0.1f;
             return plain(c, s, ref::showcaseTexture());
         }},
        {"rows upside down", landscape,
         [&](const Case& c) {
             // Only the colour rows are reversed. The copy keeps the upright frame's edge map, and
             // row y is taken from row height - 1 - y, with width x 4 bytes per row.
             ref::Frame f = plain(c, c.settings(), ref::showcaseTexture());
             ref::Frame flipped = f;
             for (int y = 0; y < f.height; ++y) {
                 std::copy_n(&f.bgra[static_cast<std::size_t>(f.height - 1 - y) * f.width * 4],
                             f.width * 4, &flipped.bgra[static_cast<std::size_t>(y) * f.width * 4]);
             }
             return flipped;
         }},
        {"red and blue swapped", landscape,
         [&](const Case& c) {
             ref::Frame f = plain(c, c.settings(), ref::showcaseTexture());
             // In BGRA order blue is byte 0 and red byte 2 of each pixel; green and alpha stay in
             // place.
             for (std::size_t p = 0; p < f.bgra.size(); p += 4) std::swap(f.bgra[p], f.bgra[p + 2]);
             return f;
         }},
        {"gloss left out", landscape,
         [&](const Case& c) {
             ref::Settings s = c.settings();
             s.glossIntensity = 0;
             return plain(c, s, ref::showcaseTexture());
         }},
        {"brightness 1 instead of 1.12", landscape,
         [&](const Case& c) {
             ref::Settings s = c.settings();
             s.screenBrightness = 1.0f;
             return plain(c, s, ref::showcaseTexture());
         }},
        {"another backdrop's colours", portrait,
         [&](const Case& c) {
             ref::Settings s = c.settings();
             s.backdrop = LaunchBackdropTheme::keynoteSunset;
             return plain(c, s, ref::showcaseTexture());
         }},
        {"screen picture upside down", landscape,
         [&](const Case& c) {
             // The flipped picture keeps its size, so mesh and crop are unchanged and only the
             // content of the screens differs. This covers a small part of the frame, the kind of
             // fault that the bar on close pixels is there for.
             ref::Texture t = ref::showcaseTexture();
             ref::Texture flipped = t;
             for (int y = 0; y < t.height; ++y) {
                 std::copy_n(&t.rgba[static_cast<std::size_t>(t.height - 1 - y) * t.width * 4],
                             t.width * 4, &flipped.rgba[static_cast<std::size_t>(y) * t.width * 4]);
             }
             return plain(c, c.settings(), flipped);
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const Rendered r = renderBoth(fault.shown);
        // The unspoiled reference is compared first as a control. If it missed the bars too, a
        // rejection of the wrong one would not show that the fault was what was noticed.
        const ref::Comparison right = ref::compareFrames(r.reference, r.engine);
        const ref::Frame wrongReference = fault.reference(fault.shown);
        const ref::Comparison wrong = ref::compareFrames(wrongReference, r.engine);
        EXPECT_TRUE(matches(right));
        std::cout << fault.name << ": " << wrong.psnrDb << " dB, close " << wrong.closeShare
                  << "\n";
        EXPECT_FALSE(matches(wrong)) << "the comparison misses: " << fault.name;
    }
}

}  // namespace
