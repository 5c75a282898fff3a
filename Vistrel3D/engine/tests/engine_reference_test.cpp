// Offscreen frames against a reference drawn on the processor from the shading formulas: a ray
// per sample through the same camera, the same rig boxes, floor and backdrop. Pixels whose
// footprint holds more than one surface (edges) are left out; the rest must agree closely.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "EngineTestSupport.h"
#include "engine/VistrelMetalEngine.h"

namespace {

using vistrel::Float3;

// Works out each pixel's expected colour in plain float arithmetic and scores a rendered frame
// against it as a signal-to-noise ratio in decibels. For each frame the test sets the engine up,
// renders, then calls makeScene with the same time and size, so no setting may change between
// those two steps. compare then walks the pixels: rayThrough gives a direction, trace finds the
// surface, and shadeDevice or backdropColor gives the colour. Each colour passes through tone
// before it is compared.
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
float smoothstep(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
float mix(float a, float b, float t) { return a + (b - a) * t; }
Float3 mix(Float3 a, Float3 b, float t) { return a + (b - a) * t; }
Float3 mul(Float3 a, Float3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Float3 add(Float3 a, Float3 b) { return a + b; }

float aces(float x) { return clamp01(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f)); }
// Maps linear light to display values. An input of 1 gives 2.54 / 3.16 = 0.804 from aces and about
// 0.905 after the power, near 231 as a byte. The clamp inside aces comes first because pow of a
// negative base would be NaN.
Float3 tone(Float3 c) {
    const auto t = [](float x) { return std::pow(aces(x), 1.0f / 2.2f); };
    return {t(c.x), t(c.y), t(c.z)};
}

struct Scene {
    vistrel::LaunchFrameSettings settings;
    float aspect;
    Float3 eye, forward, right, up;
    float tanHalf;
    LaunchDeviceMesh mesh;
    std::shared_ptr<const LaunchScreenArtwork> art;
};

struct Hit {
    enum Kind { backdrop, floor, device } kind = backdrop;
    // Stays -1 for floor and backdrop, so comparing kind and face together is enough to tell two
    // surfaces apart.
    int face = -1;
    Float3 position;
    float b1 = 0, b2 = 0;  // barycentrics of the second and third corner
    int triangle = -1;
};

// Tests every triangle and keeps the nearest hit; the floor is tried only when no triangle was
// hit. dir must have unit length, since distances along it are used as world distances.
Hit trace(const Scene& s, Float3 dir) {
    Hit best;
    float bestT = 1e30f;
    const auto& v = s.mesh.vertices;
    const auto& idx = s.mesh.indices;
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Float3 a = v[idx[t]].position, b = v[idx[t + 1]].position, c = v[idx[t + 2]].position;
        const Float3 e1 = b - a, e2 = c - a;
        const Float3 p = vistrel::cross(dir, e2);
        const float det = vistrel::dot(e1, p);
        // A determinant near zero means the ray runs parallel to the triangle or the triangle has
        // no area, and the division below would blow up. Taking the absolute value accepts both
        // windings, so back faces count as hits too.
        if (std::fabs(det) < 1e-12f) continue;
        const float inv = 1 / det;
        const Float3 o = s.eye - a;
        const float u = vistrel::dot(o, p) * inv;
        if (u < 0 || u > 1) continue;
        const Float3 q = vistrel::cross(o, e1);
        const float w = vistrel::dot(dir, q) * inv;
        if (w < 0 || u + w > 1) continue;
        const float dist = vistrel::dot(e2, q) * inv;
        // The near and far limits are planes across the view direction, so they apply to the depth
        // along forward, not to the ray length. A ray 19 degrees off axis with length 80 has a
        // depth of only about 75.6.
        const float depth = dist * vistrel::dot(dir, s.forward);
        if (dist <= 0 || depth < 0.1f || depth > 80 || dist >= bestT) continue;
        bestT = dist;
        best.kind = Hit::device;
        best.triangle = static_cast<int>(t / 3);
        // Two triangles in a row form one face: 0 and 1 give face 0, 2 and 3 give face 1. The
        // diagonal between them is therefore not taken for an edge in compare.
        best.face = best.triangle / 2;
        best.position = s.eye + dir * dist;
        best.b1 = u, best.b2 = w;
    }
    if (best.kind == Hit::device) return best;
    // The floor is drawn from both sides: a camera dragged below it looks at its underside.
    if (dir.y != 0 && -s.eye.y / dir.y > 0) {
        // Solves eye.y + dist * dir.y = 0. With the eye at height 2 and dir.y = -0.5 the distance
        // is 4.
        const float dist = -s.eye.y / dir.y;
        const Float3 p = s.eye + dir * dist;
        const float depth = dist * vistrel::dot(dir, s.forward);
        if (std::fabs(p.x) <= 9 && std::fabs(p.z) <= 9 && depth >= 0.1f && depth <= 80) {
            best.kind = Hit::floor;
            best.position = p;
        }
    }
    return best;
}

Float3 sampleArtwork(const LaunchScreenArtwork& art, float u, float v) {
    // Texel centres lie at half positions, hence the shift: u = 0.5 across 120 texels gives x =
    // 59.5, an even blend of texels 59 and 60. At u = 0, x is -0.5 and floor gives -1, where a
    // bare cast would give 0 and a negative weight; texel then clamps -1 to the edge.
    const float x = u * art.width - 0.5f, y = v * art.height - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const auto texel = [&](int tx, int ty) {
        tx = std::clamp(tx, 0, art.width - 1), ty = std::clamp(ty, 0, art.height - 1);
        const std::uint8_t* p = &art.pixels[(static_cast<std::size_t>(ty) * art.width + tx) * 4];
        return Float3{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    };
    return mix(mix(texel(x0, y0), texel(x0 + 1, y0), fx),
               mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), fx), fy);
}

// Here v grows upwards, so callers must flip the row. In a top corner d is about 0.78, which
// leaves about 0.53 of the light after the vignette.
Float3 backdropColor(const Scene& s, float u, float v) {
    const float px = (u - 0.5f) * 1.15f, py = v - 0.48f;
    const float d = std::sqrt(px * px + py * py);
    const Float3 top = s.settings.backdrop.topColor(), glow = s.settings.backdrop.glowColor();
    return tone((top + glow * (std::exp(-2.35f * d) * 0.42f)) * (1 - smoothstep(0.15f, 1.45f, d)));
}

// Normal, colour, roughness and tag come from the first corner alone, so they must be constant
// over a triangle; only the texture coordinates are interpolated.
Float3 shadeDevice(const Scene& s, const Hit& hit) {
    const auto& v = s.mesh.vertices;
    const auto& idx = s.mesh.indices;
    const LaunchVertex& a = v[idx[hit.triangle * 3]];
    const LaunchVertex& b = v[idx[hit.triangle * 3 + 1]];
    const LaunchVertex& c = v[idx[hit.triangle * 3 + 2]];
    const float b0 = 1 - hit.b1 - hit.b2;
    const float u = a.uv.x * b0 + b.uv.x * hit.b1 + c.uv.x * hit.b2;
    const float uvy = a.uv.y * b0 + b.uv.y * hit.b1 + c.uv.y * hit.b2;
    const Float3 N = vistrel::normalize(a.normal);
    const Float3 V = vistrel::normalize(s.eye - hit.position);
    const Float3 L1 = vistrel::keyLightDirection();
    const Float3 L2 = vistrel::normalize(Float3{-L1.x, 0.45f, -L1.z});
    const Float3 H1 = vistrel::normalize(V + L1), H2 = vistrel::normalize(V + L2);
    const float g = s.settings.glossIntensity;
    const Float3 top = s.settings.backdrop.topColor(), glow = s.settings.backdrop.glowColor();
    const float ndv = std::max(vistrel::dot(N, V), 0.0f);
    // The tag is a float, so it is matched by range rather than by equality. This branch
    // dereferences the artwork, so the scene must hold one whenever the mesh has such a face.
    if (a.matTag > 1.5f && a.matTag < 2.5f) {
        const Float3 t = sampleArtwork(*s.art, u, uvy);
        // The 2.2 power brings the picture to linear light, where brightness is a plain factor.
        // The highlight and rim are added afterwards, so they remain even at brightness 0.
        const Float3 ui = Float3{std::pow(t.x, 2.2f), std::pow(t.y, 2.2f), std::pow(t.z, 2.2f)} *
                          s.settings.screenBrightness;
        const float specular = std::pow(std::max(vistrel::dot(N, H1), 0.0f), 140.0f) * 0.35f * g;
        const float fres = std::pow(1 - ndv, 5.0f) * 0.14f * g;
        return tone(ui + Float3{1, 1, 1} * specular + glow * fres);
    }
    const float rough = std::clamp(a.roughness, 0.08f, 0.92f);
    const float metal = a.matTag < 0.5f ? 0.92f : 0.12f;
    const float ndl1 = std::max(vistrel::dot(N, L1), 0.0f),
                ndl2 = std::max(vistrel::dot(N, L2), 0.0f);
    // Rougher surfaces get a lower exponent and so a wider highlight: roughness 0.08 gives about
    // 111.5 and 0.92 about 22.5.
    const float specPow = mix(120.0f, 14.0f, rough);
    const float spec1 = std::pow(std::max(vistrel::dot(N, H1), 0.0f), specPow) * 1.45f;
    const float spec2 = std::pow(std::max(vistrel::dot(N, H2), 0.0f), specPow * 0.7f) * 0.95f;
    const Float3 F0 = mix(Float3{0.04f, 0.04f, 0.04f}, a.color, metal);
    // Reflectance is F0 when seen head on and rises to 1 at grazing angles.
    const Float3 F = F0 + mul(Float3{1, 1, 1} - F0, Float3{1, 1, 1} * std::pow(1 - ndv, 5.0f));
    const Float3 R = (-V) - N * (2 * vistrel::dot(N, -V));
    // Surroundings are a blend by the height of the reflected ray: straight down gives the first
    // colour, straight up the second.
    const Float3 env =
        mix(top * 0.8f, glow * 0.9f + Float3{0.35f, 0.35f, 0.35f}, clamp01(R.y * 0.5f + 0.5f));
    const Float3 diffuse = a.color * ((1 - metal) * (0.28f + ndl1 * 1.1f + ndl2 * 0.55f));
    // Gloss scales only the reflected surroundings here; the two light highlights stay at gloss 0,
    // unlike in the screen branch.
    const Float3 specular =
        add(mul(Float3{1.0f, 0.98f, 0.95f} * spec1 + glow * spec2, F), mul(env, F) * (0.65f * g));
    return tone(diffuse + specular);
}

// Time and size must be those of the rendered frame, because both the snapshot and the camera
// position depend on them.
Scene makeScene(VistrelMetalEngine& engine, float time, int w, int h) {
    Scene s;
    const LaunchFrameSnapshot snap = engine.snapshot(time);
    s.settings = snap.settings;
    s.mesh = *snap.deviceMesh;
    s.art = snap.screenTexture;
    s.aspect = static_cast<float>(w) / h;
    // The eye comes from the engine's own uniforms, while the view axes and field of view are
    // rebuilt independently below.
    const vistrel::Float4 eye = vistrel::makeLaunchUniforms(s.settings, s.aspect).cameraPos;
    s.eye = {eye.x, eye.y, eye.z};
    s.forward = vistrel::normalize(vistrel::kCameraTarget - s.eye);
    s.right = vistrel::normalize(vistrel::cross(s.forward, Float3{0, 1, 0}));
    s.up = vistrel::cross(s.right, s.forward);
    s.tanHalf = std::tan(19.0f * vistrel::kPi / 180.0f);
    return s;
}

// Takes pixel coordinates with row 0 at the top, hence the flipped sign of y. Aspect scales x
// alone, so the vertical field of view is the same for every frame shape.
Float3 rayThrough(const Scene& s, float px, float py, int w, int h) {
    const float x = (2 * px / w - 1) * s.tanHalf * s.aspect;
    const float y = (1 - 2 * py / h) * s.tanHalf;
    return vistrel::normalize(s.forward + s.right * x + s.up * y);
}

struct Comparison {
    double psnr;
    int compared;
};

Comparison compare(const Scene& s, const std::vector<std::uint8_t>& frame, int w, int h) {
    double squared = 0;
    int compared = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            // A 4 x 4 footprint: an edge pixel sees more than one surface.
            const Hit centre = trace(s, rayThrough(s, px + 0.5f, py + 0.5f, w, h));
            bool edge = false;
            for (int k = 0; k < 16 && !edge; ++k) {
                // The remainder picks the column and the quotient the row: k = 5 samples at 0.375,
                // 0.375 within the pixel.
                const Hit sub =
                    trace(s, rayThrough(s, px + (k % 4 + 0.5f) / 4, py + (k / 4 + 0.5f) / 4, w, h));
                edge = sub.kind != centre.kind || sub.face != centre.face;
            }
            if (edge) continue;
            const float u = (px + 0.5f) / w, v = 1 - (py + 0.5f) / h;
            Float3 color;
            if (centre.kind == Hit::device) {
                color = shadeDevice(s, centre);
            } else {
                // Needed for floor pixels too, since the floor is blended over the backdrop.
                color = backdropColor(s, u, v);
                if (centre.kind == Hit::floor) {
                    const Float3 p = centre.position;
                    const float r = std::sqrt(p.x * p.x + p.z * p.z);
                    const float fade = 1 - smoothstep(0.9f, 7.2f, r);
                    if (fade > 0.001f) {
                        const float shadow = mix(0.28f, 1.0f, smoothstep(0.35f, 2.3f, r));
                        // A thin ring at radius 1.85: full within 0.003 of it and gone at 0.015.
                        const float ring = 1 - smoothstep(0.003f, 0.015f, std::fabs(r - 1.85f));
                        const Float3 floorColor =
                            tone((s.settings.backdrop.topColor() * 0.65f +
                                  s.settings.backdrop.glowColor() * (0.09f + ring * 0.25f)) *
                                 shadow);
                        const float alpha = fade * 0.88f;
                        // Both colours have already been through tone, so the blend happens in
                        // display values; blending linear light would give another result.
                        color = floorColor * alpha + color * (1 - alpha);
                    }
                }
            }
            const auto gpu = vistrel::test::pixelAt(frame, w, px, py);
            const double dr = gpu.r - color.x * 255, dg = gpu.g - color.y * 255,
                         db = gpu.b - color.z * 255;
            squared += dr * dr + dg * dg + db * db;
            ++compared;
        }
    const double mse = squared / std::max(1, compared * 3);
    // An average error of one byte step gives about 48.1 dB. The cap avoids dividing by zero on a
    // perfect match, and also applies when no pixel was compared, so callers must check the count
    // as well.
    return {mse <= 1e-12 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), compared};
}

TEST(EngineReference, EveryRigMoveAndBackdropMatchesTheFormulas) {
    auto engine = VistrelMetalEngine::create();
    ASSERT_TRUE(engine);
    vistrel::test::TempDir dir;
    // Artwork with detail in both directions, so texture coordinates and filtering show.
    std::vector<std::uint8_t> picture(120 * 80 * 4);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            std::uint8_t* p = &picture[(y * 120 + x) * 4];
            // The largest values are 238 and 237, so neither ramp wraps around within a byte.
            p[0] = static_cast<std::uint8_t>(x * 2), p[1] = static_cast<std::uint8_t>(y * 3);
            p[2] = static_cast<std::uint8_t>((x / 10 + y / 10) % 2 ? 230 : 40), p[3] = 255;
        }
    ASSERT_TRUE(vistrel::test::writeRgbaPng(dir.path() / "art.png", picture, 120, 80));

    const int w = 64, h = 36;
    double worst = 1e9;
    int frames = 0, belowFloor = 0;
    // The plain pass goes first because loaded artwork stays in the engine for the frames that
    // follow.
    for (bool withArtwork : {false, true}) {
        if (withArtwork) {
            ASSERT_TRUE(engine->loadScreenImage(dir.path() / "art.png"));
        }
        for (LaunchDeviceRig rig : LaunchDeviceRig::allCases()) {
            engine->loadRig(rig);
            for (CameraChoreography move : CameraChoreography::allCases()) {
                for (float time : {0.1f, 0.55f}) {
                    // Theme, gloss and orientation cycle with periods 5, 3 and 4, which share no
                    // factor, so their combinations keep shifting across rigs and moves.
                    const auto theme = LaunchBackdropTheme::allCases()[frames % 5];
                    vistrel::test::setSetting(*engine, &LaunchSceneSettings::backdrop, theme);
                    vistrel::test::setSetting(*engine, &LaunchSceneSettings::choreography, move);
                    vistrel::test::setSetting(*engine, &LaunchSceneSettings::glossIntensity,
                                              frames % 3 == 0 ? 0.0f : 0.75f);
                    const bool portrait = frames % 4 == 3;
                    // Some portrait swoops drag the camera down to the lowest pitch, which puts
                    // the eye below the floor.
                    const bool low = portrait && move == CameraChoreography::keynoteSwoop;
                    // Written on every frame, zero included, because settings persist and a low
                    // pitch would otherwise carry over.
                    vistrel::test::setSetting(*engine, &LaunchSceneSettings::orbitPitchOffset,
                                              low ? -0.4f : 0.0f);
                    const int fw = portrait ? h : w, fh = portrait ? w : h;
                    const auto frame = engine->renderOffscreenBGRA(fw, fh, time);
                    ASSERT_TRUE(frame);
                    const Scene scene = makeScene(*engine, time, fw, fh);
                    belowFloor += scene.eye.y < 0;
                    const Comparison c = compare(scene, *frame, fw, fh);
                    SCOPED_TRACE(testing::Message()
                                 << rig.rawValue() << " / " << move.rawValue() << " t=" << time
                                 << " " << theme.title() << (withArtwork ? " artwork" : ""));
                    // Guards against a good score earned by skipping most of the frame as edges.
                    EXPECT_GT(c.compared, fw * fh / 2);
                    // Agreement is at rounding level (about 55 dB); a constant off by a few
                    // percent in one formula already drops a frame to about 43 dB.
                    EXPECT_GE(c.psnr, 48.0);
                    worst = std::min(worst, c.psnr);
                    ++frames;
                }
            }
        }
    }
    // Proves the view from below the floor really occurred, so that case cannot drop out
    // unnoticed.
    EXPECT_GT(belowFloor, 0);
    RecordProperty("worstPsnrDb", std::to_string(worst));
    std::printf("worst PSNR over %d frames: %.1f dB\n", frames, worst);
}

}  // namespace
