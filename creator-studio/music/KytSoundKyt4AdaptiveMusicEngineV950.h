#pragma once

#include <mutex>
#include <vector>

#include "music/KytAdaptiveMusicMixSnapshotV950.h"
#include "music/KytMusicIntensityStateV950.h"

// The adaptive music engine: four procedural stems (detuned triad pad, eighth-note pulse bass,
// pitch-swept kick, swelling two-partial lead) mixed per intensity state.
//
// Offline synthesis lives in KytMusicStemSynthesis.cpp; live looping playback is separate code
// built on the same synthesis.
class KytSoundKyt4AdaptiveMusicEngineV950 {
  public:
    struct StemGains {
        float pad;
        float bass;
        float perc;
        float lead;
        bool operator==(const StemGains&) const = default;
    };

    struct StemBuffer {
        std::vector<float> samplesL;  // planar, linear amplitude in [-0.95, 0.95]
        std::vector<float> samplesR;  // same length as samplesL
        KytAdaptiveMusicMixSnapshotV950 snapshot;
    };

    // A fresh engine: ambientExploration at 92 BPM (not the state's 88) until setIntensity.
    KytSoundKyt4AdaptiveMusicEngineV950() = default;
    KytSoundKyt4AdaptiveMusicEngineV950(const KytSoundKyt4AdaptiveMusicEngineV950&) = delete;
    KytSoundKyt4AdaptiveMusicEngineV950& operator=(const KytSoundKyt4AdaptiveMusicEngineV950&) =
        delete;

    // The process-wide engine, created on first use. Safe to call from any thread.
    static KytSoundKyt4AdaptiveMusicEngineV950& shared();

    // Safe to call from any thread.
    KytMusicIntensityStateV950 currentState() const;
    double targetBPM() const;

    // Sets the state and its tempo under the lock; nothing else.
    void setIntensity(KytMusicIntensityStateV950 state);

    // The state's four stem gains. Pure.
    static StemGains stemGains(KytMusicIntensityStateV950 state);

    // Synthesizes max(trunc(durationSec * sampleRate), 1024) stereo frames of the state, on the
    // caller's thread; calls setIntensity(state) first. Several calls may run concurrently; each
    // reports the tempo of the latest setIntensity on this engine. Preconditions: durationSec and
    // sampleRate finite, sampleRate > 0, their product fits a signed 64-bit integer.
    StemBuffer synthesizeStemBuffer(KytMusicIntensityStateV950 state, double durationSec,
                                    double sampleRate);

  private:
    mutable std::mutex lock_;
    KytMusicIntensityStateV950 currentState_ = KytMusicIntensityStateV950::ambientExploration;
    double targetBPM_ = 92;
};
