#include "engine/gl/LaunchShaders.h"

namespace {

// Shared by every stage: the uniform block (std140, the exact LaunchUniforms layout).
constexpr const char* kPrelude = R"(#version 450 core
layout(std140, binding = 0) uniform LaunchUniformBlock {
    mat4 viewProj;
    mat4 modelMatrix;
    vec4 cameraPos;
    vec4 topColorAndGloss;
    vec4 glowColorAndBright;
    vec4 keyDirAndTime;
} U;
)";

// ACES filmic fit, then a 2.2 gamma: the target is not sRGB, so this is the only encoding step.
// The gamma power is a polynomial in a^(1/8) (three square roots), within 1.4e-5 of a^(1/2.2) over
// 0...1: a three-hundredth of one 8-bit level, for a third of what exp2(log2(a) / 2.2) costs a
// software rasteriser, which runs it for every pixel of every pass.
constexpr const char* kToneCurve = R"(
vec3 vt_tone(vec3 x) {
    vec3 a = clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    vec3 e = sqrt(sqrt(sqrt(a)));
    return e * (0.0037508413 + e * (-0.050152082 + e * (0.36858609 + e * (0.76282048 +
                                                                      e * -0.085019116))));
}
)";

constexpr const char* kBgVertex = R"(
layout(location = 0) out vec2 vUV;
void vt_bg_vs() {
    // One triangle covering the screen.
    vec2 v = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(v, 0.9999, 1.0);
    vUV = v * 0.5 + 0.5;
}
void main() { vt_bg_vs(); }
)";

// smoothstep needs its first edge below the second: the falling forms are written as 1 - rising.
constexpr const char* kBgFragment = R"(
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 fragColor;
void vt_bg_fs() {
    vec2 p = vUV - vec2(0.5, 0.48);
    float d = length(vec2(p.x * 1.15, p.y * 1.0));
    vec3 glow = U.glowColorAndBright.xyz * exp(-2.35 * d) * 0.42;
    vec3 color = (U.topColorAndGloss.xyz + glow) * (1.0 - smoothstep(0.15, 1.45, d));
    fragColor = vec4(vt_tone(color), 1.0);
}
void main() { vt_bg_fs(); }
)";

// Beyond the contact shadow (r >= 2.3) and off the ring the floor's colour is the same everywhere:
// the vertex stage tones it once. The engine draws the floor as two octagons: around the contact
// shadow with this fragment stage, and the band out to the faded rim (r < 7.2) with its
// VT_FLOOR_OPEN variant, which only fades that colour. Transparent frames draw only the inner
// octagon, with the VT_FLOOR_CLEAR variant (see kFloorFragment).
constexpr const char* kFloorVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 0) out vec3 wp;
layout(location = 1) flat out vec3 vOpenFloor;
void vt_floor_vs() {
    wp = position;
    vOpenFloor = vt_tone(U.topColorAndGloss.xyz * 0.65 + U.glowColorAndBright.xyz * 0.09);
    gl_Position = U.viewProj * vec4(position, 1.0);
}
void main() { vt_floor_vs(); }
)";

// VT_FLOOR_CLEAR, for frames over transparency: no floor colour, only what the floor does to the
// scene beneath it, premultiplied: the contact shadow as black whose alpha is the light the shadow
// takes from the floor (1 - shadow, so it falls off exactly as the shadow does), and over it the
// ring's glow, as bright as the ring adds to the floor, with the floor's alpha.
constexpr const char* kFloorFragment = R"(
layout(location = 0) in vec3 wp;
layout(location = 1) flat in vec3 vOpenFloor;
layout(location = 0) out vec4 fragColor;
void vt_floor_fs() {
    float r = length(wp.xz);
    float fade = 1.0 - smoothstep(0.9, 7.2, r);
    if (fade <= 0.001) discard;
#if defined(VT_FLOOR_CLEAR)
    float shadow = mix(0.28, 1.0, smoothstep(0.35, 2.3, r));
    float ring = 1.0 - smoothstep(0.003, 0.015, abs(r - 1.85));
    float shadowAlpha = fade * 0.88 * (1.0 - shadow);
    float ringAlpha = fade * 0.88 * ring;
    vec3 ringGlow = vt_tone(U.glowColorAndBright.xyz * 0.25 * shadow);
    fragColor = vec4(ringGlow * ringAlpha, ringAlpha + shadowAlpha * (1.0 - ringAlpha));
    return;
#endif
#ifdef VT_FLOOR_OPEN
    vec3 toned = vOpenFloor;
#else
    float ringDistance = abs(r - 1.85);
    vec3 toned;
    if (r >= 2.3 && ringDistance >= 0.015) {
        toned = vOpenFloor;
    } else {
        float shadow = mix(0.28, 1.0, smoothstep(0.35, 2.3, r));
        float ring = 1.0 - smoothstep(0.003, 0.015, ringDistance);
        vec3 color = (U.topColorAndGloss.xyz * 0.65 +
                      U.glowColorAndBright.xyz * (0.09 + ring * 0.25)) * shadow;
        toned = vt_tone(color);
    }
#endif
    fragColor = vec4(toned, fade * 0.88);
}
void main() { vt_floor_fs(); }
)";

// VT_DEVICE_PASS 0 picks the branch by material tag per fragment; the engine also compiles 1
// (chassis only) and 2 (screen glass only) for triangles whose three corners agree in tag, normal,
// colour and roughness. Those values are then the face's own, so the terms that depend only on
// them and the lights are worked out once per vertex instead of once per fragment.
constexpr const char* kDevShared = R"(
#ifndef VT_DEVICE_PASS
#define VT_DEVICE_PASS 0
#endif
struct VtLights {
    vec3 L1, L2;
};
VtLights vt_lights() {
    VtLights l;
    l.L1 = normalize(U.keyDirAndTime.xyz);
    l.L2 = normalize(vec3(-l.L1.x, 0.45, -l.L1.z));
    return l;
}
)";

// What the vertex stage hands the fragment stage; VT_IO is "out" in the one and "in" in the other.
constexpr const char* kDevInterface = R"(
layout(location = 0) VT_IO vec3 vWorldPos;
layout(location = 2) VT_IO vec2 vUV;
#if VT_DEVICE_PASS == 0
layout(location = 1) VT_IO vec3 vWorldNormal;
layout(location = 3) VT_IO vec3 vColor;
layout(location = 4) VT_IO float vMatTag;
layout(location = 5) VT_IO float vRoughness;
#else
layout(location = 1) flat VT_IO vec3 vN;
layout(location = 3) flat VT_IO vec3 vDiffuse;
layout(location = 4) flat VT_IO vec4 vF0AndSpecPow;
layout(location = 5) flat VT_IO vec3 vL1;
layout(location = 6) flat VT_IO vec3 vL2;
#endif
)";

constexpr const char* kDevVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec3 color;
layout(location = 4) in float matTag;
layout(location = 5) in float roughness;
void vt_dev_vs() {
    vec4 wp = U.modelMatrix * vec4(position, 1.0);
    vWorldPos = wp.xyz;
    vec3 wn = normalize((U.modelMatrix * vec4(normal, 0.0)).xyz);
    vUV = uv;
#if VT_DEVICE_PASS == 0
    vWorldNormal = wn;
    vColor = color;
    vMatTag = matTag;
    vRoughness = roughness;
#else
    VtLights l = vt_lights();
    vec3 N = normalize(wn);
    vN = N;
    vL1 = l.L1;
    vL2 = l.L2;
    float rough = clamp(roughness, 0.08, 0.92);
    float metal = matTag < 0.5 ? 0.92 : 0.12;
    float ndl1 = max(dot(N, l.L1), 0.0);
    float ndl2 = max(dot(N, l.L2), 0.0);
    vDiffuse = color * (1.0 - metal) * (0.28 + ndl1 * 1.1 + ndl2 * 0.55);
    vF0AndSpecPow = vec4(mix(vec3(0.04), color, metal), mix(120.0, 14.0, rough));
#endif
    gl_Position = U.viewProj * wp;
}
void main() { vt_dev_vs(); }
)";

// The alpha of the device's samples only marks them as this frame's for the resolve (see
// kResolveFragment); it is 1 where a caller's target receives them.
constexpr const char* kDevFragment = R"(
layout(location = 0) out vec4 fragColor;
layout(location = 0) uniform float vtSampleAlpha = 1.0;
layout(binding = 0) uniform sampler2D screenTexture;
// x^2.2 as x^2 times a cubic in x^(1/4) (two square roots), within 1.8e-6 of it over 0...1: far
// below one 8-bit level after the tone curve, for a fraction of what exp2(2.2 log2 x) costs.
vec3 vt_decode(vec3 x) {
    vec3 e = sqrt(sqrt(x));
    return x * x * (0.076006499 + e * (1.0944940 + e * (-0.21716157 + e * 0.046662829)));
}
float pow5(float x) {
    float x2 = x * x;
    return x2 * x2 * x;
}
void vt_dev_fs() {
#if VT_DEVICE_PASS == 0
    vec3 N = normalize(vWorldNormal);
    VtLights l = vt_lights();
    vec3 L1 = l.L1, L2 = l.L2;
    bool screenGlass = vMatTag > 1.5 && vMatTag < 2.5;
#else
    vec3 N = vN, L1 = vL1, L2 = vL2;
    const bool screenGlass = VT_DEVICE_PASS == 2;
#endif
    vec3 V = normalize(U.cameraPos.xyz - vWorldPos);
    vec3 H1 = normalize(V + L1);
    float g = U.topColorAndGloss.w;
    vec3 top = U.topColorAndGloss.xyz;
    vec3 glow = U.glowColorAndBright.xyz;

    if (screenGlass) {
        vec3 ui = vt_decode(texture(screenTexture, vUV).rgb) * U.glowColorAndBright.w;
        // x^140 = x^128 x^8 x^4: seven squarings and two products, closer than exp2(140 log2 x)
        // and cheaper.
        float x1 = max(dot(N, H1), 0.0), x2 = x1 * x1, x4 = x2 * x2, x8 = x4 * x4;
        float x16 = x8 * x8, x32 = x16 * x16, x64 = x32 * x32, x128 = x64 * x64;
        float glassSpec = x128 * x8 * x4 * 0.35 * g;
        float fres = pow5(1.0 - max(dot(N, V), 0.0)) * 0.14 * g;
        fragColor = vec4(vt_tone(ui + vec3(1.0) * glassSpec + glow * fres), vtSampleAlpha);
        return;
    }

#if VT_DEVICE_PASS == 0
    float rough = clamp(vRoughness, 0.08, 0.92);
    float metal = vMatTag < 0.5 ? 0.92 : 0.12;
    float ndl1 = max(dot(N, L1), 0.0);
    float ndl2 = max(dot(N, L2), 0.0);
    float specPow = mix(120.0, 14.0, rough);
    vec3 F0 = mix(vec3(0.04), vColor, metal);
    vec3 diffuse = vColor * (1.0 - metal) * (0.28 + ndl1 * 1.1 + ndl2 * 0.55);
#else
    float specPow = vF0AndSpecPow.w;
    vec3 F0 = vF0AndSpecPow.xyz;
    vec3 diffuse = vDiffuse;
#endif
    vec3 H2 = normalize(V + L2);
    float spec1 = pow(max(dot(N, H1), 0.0), specPow) * 1.45;
    float spec2 = pow(max(dot(N, H2), 0.0), specPow * 0.7) * 0.95;
    vec3 F = F0 + (1.0 - F0) * pow5(1.0 - max(dot(N, V), 0.0));
    vec3 R = reflect(-V, N);
    vec3 env = mix(top * 0.8, glow * 0.9 + vec3(0.35), clamp(R.y * 0.5 + 0.5, 0.0, 1.0));
    vec3 specular = (vec3(1.0, 0.98, 0.95) * spec1 + glow * spec2) * F + env * F * (0.65 * g);
    fragColor = vec4(vt_tone(diffuse + specular), vtSampleAlpha);
}
void main() { vt_dev_fs(); }
)";

// The resolve of samples that hold only the device: their average, premultiplied by coverage, to
// be blended over backdrop and floor. The samples this frame's device wrote carry the alpha
// frameTag / 255; the others hold the clear (alpha 0) or earlier frames, and count as uncovered.
// Drawn over a polygon that holds the device's pixels, given in normalised device coordinates.
constexpr const char* kResolveVertex = R"(#version 450 core
layout(location = 0) in vec2 ndc;
void main() {
    gl_Position = vec4(ndc, 0.0, 1.0);
}
)";

constexpr const char* kResolveFragment = R"(#version 450 core
layout(binding = 1) uniform sampler2DMS deviceSamples;
layout(location = 0) uniform float frameTag;
layout(location = 0) out vec4 fragColor;
vec4 ofThisFrame(int i) {
    vec4 s = texelFetch(deviceSamples, ivec2(gl_FragCoord.xy), i);
    return abs(s.a * 255.0 - frameTag) < 0.5 ? vec4(s.rgb, 1.0) : vec4(0.0);
}
void main() {
    fragColor = (ofThisFrame(0) + ofThisFrame(1) + ofThisFrame(2) + ofThisFrame(3)) * 0.25;
}
)";

constexpr const char* kMarkFragment = R"(#version 450 core
void main() {}
)";

std::string stage(const char* body, bool withTone) {
    return std::string(kPrelude) + (withTone ? kToneCurve : "") + body;
}

}  // namespace

const LaunchShaderSource& LaunchShaderSource::standard() {
    static const LaunchShaderSource source{
        stage(kBgVertex, false),
        stage(kBgFragment, true),
        stage(kFloorVertex, true),
        stage(kFloorFragment, true),
        stage(kDevShared, false) + "#define VT_IO out\n" + kDevInterface + kDevVertex,
        stage(kDevShared, true) + "#define VT_IO in\n" + kDevInterface + kDevFragment,
        kResolveVertex,
        kResolveFragment,
        kMarkFragment};
    return source;
}
