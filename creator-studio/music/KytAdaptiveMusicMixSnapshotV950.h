#pragma once

#include "music/KytMusicIntensityStateV950.h"

// Describes one synthesized buffer.
struct KytAdaptiveMusicMixSnapshotV950 {
    KytMusicIntensityStateV950 state = KytMusicIntensityStateV950::ambientExploration;
    double bpm = 0;
    float padGain = 0;
    float pulseBassGain = 0;
    float percussionGain = 0;
    float leadBrassGain = 0;
    double sampleRateHz = 0;
    // Root-mean-square level of the finished stereo buffer (an RMS value despite the name).
    float synthesizedPeakRMS = 0;

    bool operator==(const KytAdaptiveMusicMixSnapshotV950&) const = default;
};
