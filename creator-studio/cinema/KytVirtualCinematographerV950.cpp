#include "cinema/KytVirtualCinematographerV950.h"

#include <algorithm>
#include <array>
#include <cmath>

using quorvex::cinema::Float2;
using quorvex::cinema::Float3;

namespace {

// min(max(value, lo), hi), with NaN mapped to `ifNaN` instead of leaking through.
float clampOr(float value, float lo, float hi, float ifNaN) {
    if (std::isnan(value)) return ifNaN;
    return std::min(std::max(value, lo), hi);
}

// The thirds are the decimal constants, not exact thirds: footage scored elsewhere depends on it.
constexpr std::array<Float2, 5> kPowerPoints{{
    {0.333f, 0.333f},
    {0.667f, 0.333f},
    {0.333f, 0.667f},
    {0.667f, 0.667f},
    {0.5f, 0.5f},
}};

// 2^60: far beyond any real score, and four times it still fits a signed 64-bit integer.
constexpr float kScoreLimit = 1152921504606846976.0f;

}  // namespace

const char* KytVirtualCinematographerV950::verdict(std::int64_t totalViralScore) {
    if (totalViralScore >= 1200) return "PULITZER / VIRAL FRONT-PAGE SHOT!";
    if (totalViralScore >= 700) return "BROADCAST GRADE FOOTAGE";
    return "B-ROLL COVERAGE";
}

float KytVirtualCinematographerV950::circleOfConfusion01(float depthMeters, float focusMeters,
                                                         KytCinemaLensMMV950 lens) {
    const float f = KytCinemaLensMMV950s::focalLengthMeters(lens);
    const float n = KytCinemaLensMMV950s::fStopAperture(lens);
    const float a = f * (f / n);
    const float b = a / std::max(focusMeters - f, 0.15f);
    const float c = std::fabs(depthMeters - focusMeters) / std::max(depthMeters, 0.25f);
    const float blur = b * c * 180.0f;
    // Nothing sensible is in focus at an unknown depth: report it fully blurred.
    if (std::isnan(blur) || std::isnan(depthMeters) || std::isnan(focusMeters)) return 1.0f;
    return std::min(blur, 1.0f);
}

KytDocumentaryShotScoreV950 KytVirtualCinematographerV950::scoreFootageFrame(
    Float2 subjectScreenUV, float distanceMeters, float subjectRarity01, float actionVelocityMPS) {
    float nearest = INFINITY;
    for (const Float2& point : kPowerPoints) {
        const float dx = subjectScreenUV.x - point.x;
        const float dy = subjectScreenUV.y - point.y;
        nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
    }
    if (std::isnan(subjectScreenUV.x) || std::isnan(subjectScreenUV.y)) nearest = NAN;

    KytDocumentaryShotScoreV950 score;
    score.compositionScore01 = clampOr(1.0f - 2.4f * nearest, 0.0f, 1.0f, 0.0f);
    score.proximityScore01 =
        clampOr(1.0f - std::fabs(distanceMeters - 12.0f) / 45.0f, 0.1f, 1.0f, 0.1f);
    const float rarity = std::isnan(subjectRarity01) ? 0.0f : subjectRarity01;
    score.rarityMultiplier = rarity < 1.0f ? 1.0f + 2.5f * std::max(rarity, 0.0f) : 3.5f;
    const float speed = std::isnan(actionVelocityMPS) ? 0.0f : actionVelocityMPS;
    const float actionFactor = 1.0f + std::min(0.06f * speed, 1.2f);

    const float raw = actionFactor * (score.rarityMultiplier * (score.proximityScore01 * 280.0f +
                                                                score.compositionScore01 * 420.0f));
    // Truncation toward zero, as an integer conversion does, inside the range that always fits.
    const float bounded = clampOr(raw, -kScoreLimit, kScoreLimit, 0.0f);
    score.totalViralScore = static_cast<std::int64_t>(bounded);
    score.estimatedPayoutUSD = score.totalViralScore * 4;
    score.verdict = verdict(score.totalViralScore);
    return score;
}

KytNPCEyeGazeStateV950 KytVirtualCinematographerV950::evaluateNPCEyeGaze(
    Float3 npcHeadPos, Float2 npcForwardXZ, Float3 playerEyePos, float timeSec, float stress01) {
    const Float3 d{playerEyePos.x - npcHeadPos.x, playerEyePos.y - npcHeadPos.y,
                   playerEyePos.z - npcHeadPos.z};

    // Yaw 0 looks along -Z; positive yaw turns toward +X.
    const float yawToPlayer = std::atan2(d.x, -d.z);
    const float headYaw = std::atan2(npcForwardXZ.x, -npcForwardXZ.y);
    // Both angles lie within [-pi, pi], so each loop runs at most twice; NaN skips them.
    float relative = yawToPlayer - headYaw;
    while (relative > pi) relative -= twoPi;
    while (relative < -pi) relative += twoPi;

    KytNPCEyeGazeStateV950 gaze;
    const bool hasTime = std::isfinite(timeSec);
    // fmod keeps the sign of the time, so negative times never reach the blink window.
    const float cycle = hasTime ? std::fmod(timeSec, 3.8f) : 0.0f;
    if (cycle > 3.62f) gaze.blinkClosed01 = std::sin((cycle - 3.62f) / 0.18f * pi);

    if (hasTime && stress01 > 0.55f) {
        gaze.suspiciousDartOffsetRad = stress01 * (std::sin(timeSec * 5.2f) * 0.24f);
    }

    const float horizontal = std::max(std::hypot(d.x, d.z), 0.01f);
    gaze.eyePitchRad = clampOr(std::atan2(d.y, horizontal), -0.35f, 0.35f, 0.0f);
    // The dart goes on after the clamp, so a stressed glance may pass 0.55 by up to 0.24.
    gaze.eyeYawRad = clampOr(relative, -0.55f, 0.55f, 0.0f) + gaze.suspiciousDartOffsetRad;
    return gaze;
}
