#pragma once

#include <array>
#include <span>
#include <vector>

#include "voice/KytSpatialVoiceMixResultV1020.h"

// Places one mono voice in 3D for one listener: distance fade with a hard hearing radius,
// equal-power pan, Doppler pitch, a one-pole low-pass per occluding wall and a short feedback
// echo, all in single precision. Pure functions with no state between calls, so speakers can be
// rendered concurrently from any thread.
struct KytSpatialProximityVoiceDSPV1020 {
    // Always n stereo frames for n input samples. A sample rate that is not a positive finite
    // number renders silence (the filter and echo have no meaning there); a zero or non-finite
    // listenerRight pans to the centre.
    static KytSpatialVoiceMixResultV1020 spatializeMonoVoice(
        std::span<const float> monoSamples, float sampleRate, std::array<float, 3> listenerPos,
        std::array<float, 3> listenerRight, std::array<float, 3> speakerPos,
        std::array<float, 3> speakerVel, int occludingWalls, float echoWetness,
        float maxHearingRadius);

    // The synthetic two-tone test voice: 0.55 sin(2 pi f t) + 0.22 sin(2 pi 2.15 f t),
    // durationSec * sampleRate samples (truncated; empty when that is not at least 1).
    static std::vector<float> generateTestVoiceWave(float frequencyHz, float durationSec,
                                                    float sampleRate);
};
