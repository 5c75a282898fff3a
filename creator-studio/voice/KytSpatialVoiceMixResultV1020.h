#pragma once

#include <vector>

// The stereo render of one voice for one listener, with the measurements of that render.
struct KytSpatialVoiceMixResultV1020 {
    std::vector<float> stereoInterleavedPCM;  // L0, R0, L1, R1, ...; each in [-1, 1]
    float leftRMS = 0;
    float rightRMS = 0;
    float distanceAttenuation = 0;  // gain from distance and hearing radius, before panning
    float wallCutoffHz = 0;
    float dopplerPitchRatio = 1;
    float echoEnergy = 0;  // RMS of the echo taps, before gain and pan

    bool operator==(const KytSpatialVoiceMixResultV1020&) const = default;
};
