#pragma once

// A processor-only rendering of the studio scene, written straight from the scene's formulas and
// kept apart from the engine's own camera, geometry and shader code, so that the GPU frames can be
// checked pixel by pixel against it. Slow and simple on purpose: one triangle at a time, four
// samples per pixel in the standard 4x pattern, one shading per pixel and triangle at the pixel
// centre (what a multisampling GPU does), float32 throughout. Safe from any thread.
//
// Only the enumerations are shared with the engine (they name the cases); every number the frame
// depends on (colours, boxes, camera moves, matrices, shading) is this file's own.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/scene/LaunchCatalogue.h"

namespace vistrel::reference {

struct Vec2 {
    float x = 0, y = 0;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// Column-major: m[column * 4 + row].
struct Mat4 {
    std::array<float, 16> m{};
    float at(int row, int column) const { return m[column * 4 + row]; }
};

struct Vertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
    Vec3 color;
    float matTag = 0;
    float roughness = 0;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Screen artwork as the GPU receives it: 8-bit RGBA, row 0 the top of the picture.
struct Texture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct Settings {
    CameraChoreography choreography = CameraChoreography::keynoteSwoop;
    LaunchBackdropTheme backdrop = LaunchBackdropTheme::obsidianCyan;
    float time = 0.45f;
    float orbitYawOffset = 0;
    float orbitPitchOffset = 0;
    float glossIntensity = 0.75f;
    float screenBrightness = 1.12f;
};

struct Uniforms {
    float yaw = 0, pitch = 0, distance = 0;  // the move's pose, distance before portrait framing
    Vec3 eye;
    Mat4 view, projection, viewProj;
    Vec3 topColor, glowColor;
    float gloss = 0, brightness = 0;
    Vec3 keyDir;
    float time = 0;
};

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // row 0 at the top, no padding
    // Per pixel: 1 where its four samples see different surfaces (a device face or none), i.e. a
    // geometric edge whose exact coverage depends on the rasteriser.
    std::vector<std::uint8_t> edge;
};

// The backdrop's two colours (linear RGB).
Vec3 themeTopColor(LaunchBackdropTheme theme);
Vec3 themeGlowColor(LaunchBackdropTheme theme);

// One oriented box: 24 vertices, 36 indices; a screen box fits its texture rectangle to a
// textureWidth x textureHeight picture.
void appendBox(Mesh& mesh, Vec3 center, Vec3 size, float tilt, float yaw, Vec3 color, float matTag,
               float roughness, bool screenFace, int textureWidth, int textureHeight);
Mesh rigMesh(LaunchDeviceRig rig, int textureWidth, int textureHeight);

// The 256 x 160 built-in gradient.
Texture showcaseTexture();

// The frame's camera and colours; a frame narrower than 0.8 keeps the mesh (when given) in view
// through the whole cycle.
Uniforms frameUniforms(const Settings& settings, float aspect, const Mesh* mesh = nullptr);

// The shading formulas, exposed for their own checks. Colours are linear before toneMap.
float smoothstep(float edge0, float edge1, float x);
float toneMap(float x);  // filmic curve then the 2.2 gamma
Vec3 backdropColor(const Uniforms& uniforms, Vec2 uv);
// Floor colour (before the tone curve) and alpha at a ground point; alpha < 0 means discarded.
Vec4 floorColor(const Uniforms& uniforms, Vec3 worldPosition);
// Device colour before the tone curve.
Vec3 deviceColor(const Uniforms& uniforms, const Texture& texture, Vec3 worldPosition,
                 Vec3 worldNormal, Vec2 uv, Vec3 color, float matTag, float roughness);
// Bilinear, clamp to edge, texel centres at (i + 0.5) / size; RGB in 0...1.
Vec3 sampleBilinear(const Texture& texture, Vec2 uv);

// The whole frame: backdrop, blended floor (keeping the backdrop's alpha, so frames are opaque),
// then the device with its depth test; mesh may be null (no rig).
Frame render(const Settings& settings, const Mesh* mesh, const Texture& texture, int width,
             int height);

}  // namespace vistrel::reference
