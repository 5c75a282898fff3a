#include "voice/KytSpatialProximityVoiceDSPV1020.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

using Vec3 = std::array<float, 3>;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Output samples stay in [-1, 1] even when a non-finite input slips into the chain.
float clampUnit(float v) {
    if (v > 1.0f) return 1.0f;
    if (v < -1.0f) return -1.0f;
    return v == v ? v : 0.0f;
}

}  // namespace

KytSpatialVoiceMixResultV1020 KytSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
    std::span<const float> monoSamples, float sampleRate, std::array<float, 3> listenerPos,
    std::array<float, 3> listenerRight, std::array<float, 3> speakerPos,
    std::array<float, 3> speakerVel, int occludingWalls, float echoWetness,
    float maxHearingRadius) {
    constexpr float pi = std::numbers::pi_v<float>;
    const std::size_t n = monoSamples.size();

    // Distance and hearing gate.
    const Vec3 offset = {speakerPos[0] - listenerPos[0], speakerPos[1] - listenerPos[1],
                         speakerPos[2] - listenerPos[2]};
    const float d = std::max(std::sqrt(dot(offset, offset)), 0.35f);
    const Vec3 u = {offset[0] / d, offset[1] / d, offset[2] / d};
    const float gate = std::clamp((maxHearingRadius - d) / 4.5f, 0.0f, 1.0f);
    const float attenuation = gate / (1.0f + 0.14f * (d * d));

    // Equal-power pan from the listener's right-hand direction.
    float p = 0;
    const float rightLength = std::sqrt(dot(listenerRight, listenerRight));
    if (rightLength > 0 && std::isfinite(rightLength)) {
        const Vec3 right = {listenerRight[0] / rightLength, listenerRight[1] / rightLength,
                            listenerRight[2] / rightLength};
        p = dot(u, right);
    }
    const float theta = p < 1.0f ? (std::max(p, -1.0f) + 1.0f) * pi / 4.0f : pi / 2.0f;
    const float leftGain = attenuation * std::cos(theta);
    const float rightGain = attenuation * std::sin(theta);

    // Doppler: a receding speaker plays slower (lower), an approaching one faster.
    const float c = 343.0f + 4.2f * dot(u, speakerVel);
    const float ratio = c >= 120.0f ? std::clamp(343.0f / c, 0.65f, 1.38f) : 1.38f;

    // Each wall darkens the voice; three or more leave the 480 Hz floor.
    const int walls = std::max(occludingWalls, 0);
    const float cutoff = std::max(std::pow(0.32f, static_cast<float>(walls)) * 11000.0f, 480.0f);
    const bool validRate = std::isfinite(sampleRate) && sampleRate > 0;
    const float dt = 1.0f / sampleRate;
    const float alpha = validRate ? dt / (1.0f / (2.0f * pi * cutoff) + dt) : 0.0f;

    // Echo delay of 58 ms. Taps beyond the last frame are never read back, so a line longer
    // than the input is cut to the input's length without changing the output.
    const float delaySamples = validRate ? sampleRate * 0.058f : 0.0f;
    std::size_t delayLength = 1;
    if (delaySamples >= 2.0f) {
        delayLength = delaySamples >= static_cast<float>(n)
                          ? std::max<std::size_t>(n, 1)
                          : static_cast<std::size_t>(delaySamples);
    }
    std::vector<float> delay(delayLength, 0.0f);

    KytSpatialVoiceMixResultV1020 result;
    result.distanceAttenuation = attenuation;
    result.wallCutoffHz = cutoff;
    result.dopplerPitchRatio = ratio;
    result.stereoInterleavedPCM.resize(2 * n);
    float* out = result.stereoInterleavedPCM.data();

    float y = 0;
    float leftSum = 0, rightSum = 0, echoSum = 0;
    std::size_t pos = 0;
    const std::size_t last = n == 0 ? 0 : n - 1;
    for (std::size_t k = 0; k < n; ++k) {
        const float x = static_cast<float>(k) * ratio;
        // x is never negative and stays below 1.38 n, so a signed conversion is exact.
        const std::size_t i0 =
            std::min(static_cast<std::size_t>(static_cast<std::int64_t>(x)), last);
        const std::size_t i1 = std::min(i0 + 1, last);
        const float t = x - static_cast<float>(i0);
        const float s = (1.0f - t) * monoSamples[i0] + t * monoSamples[i1];

        y = y + alpha * (s - y);
        const float e = echoWetness * delay[pos];
        delay[pos] = y + 0.35f * e;
        const float m = y + e;

        const float left = clampUnit(leftGain * m);
        const float right = clampUnit(rightGain * m);
        out[2 * k] = left;
        out[2 * k + 1] = right;
        leftSum += left * left;
        rightSum += right * right;
        echoSum += e * e;
        if (++pos == delayLength) pos = 0;
    }
    const float frames = static_cast<float>(n == 0 ? 1 : n);
    result.leftRMS = std::sqrt(leftSum / frames);
    result.rightRMS = std::sqrt(rightSum / frames);
    result.echoEnergy = std::sqrt(echoSum / frames);
    return result;
}

std::vector<float> KytSpatialProximityVoiceDSPV1020::generateTestVoiceWave(float frequencyHz,
                                                                           float durationSec,
                                                                           float sampleRate) {
    const float count = durationSec * sampleRate;
    if (!(count >= 1.0f)) return {};
    // Beyond any real duration: let the allocation report it rather than overflow the count.
    const auto samples = count < 9.0e18f ? static_cast<std::size_t>(count) : SIZE_MAX / 8;
    std::vector<float> wave(samples);
    const float fundamental = frequencyHz * 6.283185f;
    const float overtone = frequencyHz * 2.15f * 6.283185f;
    for (std::size_t i = 0; i < samples; ++i) {
        const float t = static_cast<float>(i) / sampleRate;
        wave[i] = 0.55f * std::sin(fundamental * t) + 0.22f * std::sin(overtone * t);
    }
    return wave;
}
