// Offline stem synthesis. Every step is single precision in the order written: exported
// soundtracks are compared sample by sample, so no reassociation and no fused multiply-add
// (the build uses -ffp-contract=off).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"

namespace {

// Note frequencies in hertz.
struct Chord {
    float root;
    float third;
    float fifth;
};

constexpr Chord kMinorChord{146.83f, 174.61f, 220.0f};  // D F A
constexpr Chord kMajorChord{174.61f, 220.0f, 261.63f};  // F A C
constexpr float kTwoPi = 6.283185f;
// Lower bound on the buffer length, so a zero or negative duration still yields 1024 frames and
// the RMS division never sees zero.
constexpr std::int64_t kMinimumFrames = 1024;

}  // namespace

KytSoundKyt4AdaptiveMusicEngineV950::StemGains KytSoundKyt4AdaptiveMusicEngineV950::stemGains(
    KytMusicIntensityStateV950 state) {
    using S = KytMusicIntensityStateV950;
    switch (state) {
        case S::ambientExploration:
            return {0.48f, 0.24f, 0.08f, 0.14f};
        case S::coastalSerene:
            return {0.42f, 0.14f, 0.0f, 0.18f};
        case S::tensionPulse:
            return {0.52f, 0.78f, 0.48f, 0.30f};
        case S::combatDrive:
            return {0.64f, 0.92f, 0.95f, 0.78f};
        case S::heroicBossBrass:
            return {0.78f, 1.0f, 1.0f, 1.0f};
        case S::victoryResolve:
            return {0.68f, 0.42f, 0.35f, 0.75f};
    }
    // Reached only by a value outside the enum; zero gains mute each stem.
    return {0, 0, 0, 0};
}

KytSoundKyt4AdaptiveMusicEngineV950::StemBuffer
KytSoundKyt4AdaptiveMusicEngineV950::synthesizeStemBuffer(KytMusicIntensityStateV950 state,
                                                          double durationSec, double sampleRate) {
    // This must precede targetBPM() below, which reads back the tempo stored here. Rendering
    // therefore also changes the engine's current state.
    setIntensity(state);

    const auto requested = static_cast<std::int64_t>(durationSec * sampleRate);
    const std::int64_t n = requested > kMinimumFrames ? requested : kMinimumFrames;

    StemBuffer out;
    out.samplesL.assign(static_cast<size_t>(n), 0.0f);
    out.samplesR.assign(static_cast<size_t>(n), 0.0f);

    const StemGains gains = stemGains(state);
    const Chord chord =
        KytMusicIntensityStateV950s::usesMajorChord(state) ? kMajorChord : kMinorChord;
    const double bpm = targetBPM();
    // Beats per second: 128 BPM gives about 2.133.
    const float bps = static_cast<float>(bpm / 60.0);
    const float sr = static_cast<float>(sampleRate);

    const float wRoot = chord.root * kTwoPi;
    const float wThird = chord.third * kTwoPi;
    const float wFifth = chord.fifth * kTwoPi;
    // The bass sits an octave under the root, 73.415 Hz for the minor chord. The lead uses the
    // fifth raised by one and two octaves, 440 and 880 Hz there.
    const float wBass = (chord.root * 0.5f) * kTwoPi;
    const float wOctave = (chord.fifth + chord.fifth) * kTwoPi;
    const float wTwoOctaves = (chord.fifth * 4.0f) * kTwoPi;

    double sumOfSquares = 0;
    float* left = out.samplesL.data();
    float* right = out.samplesR.data();
    for (std::int64_t i = 0; i < n; ++i) {
        // Time is derived from the index each round, so rounding errors do not pile up over the
        // buffer.
        const float t = static_cast<float>(i) / sr;

        // The weights add up to 1. Left and right detune different notes slightly, and this is the
        // only stereo difference, as the other stems are shared.
        const float padL = 0.45f * std::sin(wRoot * t) + 0.30f * std::sin(wThird * t) +
                           0.25f * std::sin((wFifth * t) * 1.003f);
        const float padR = 0.45f * std::sin((wRoot * t) * 0.998f) +
                           0.30f * std::sin((wThird * t) * 1.002f) + 0.25f * std::sin(wFifth * t);

        const float beat = t * bps;

        // Doubling the beat restarts the bass envelope twice per beat: at beat 1.75 the phase is
        // fmod(3.5, 1) = 0.5 and the envelope is down to about 0.105.
        const float eighthPhase = std::fmod(beat + beat, 1.0f);
        const float bass =
            gains.bass * (std::exp(-4.5f * eighthPhase) * std::sin(wBass * t)) * 0.55f;

        // Sweep and decay run on the beat phase, not seconds, so they stretch with the tempo.
        const float beatPhase = std::fmod(beat, 1.0f);
        const float kickHz = 55.0f + 95.0f * std::exp(-24.0f * beatPhase);
        // The sine starts at zero on each beat, and the decay has fallen to about 0.0001 by the
        // end, so the phase wrap makes no audible jump.
        const float kick = gains.perc *
                           (std::sin(beatPhase * (kickHz * kTwoPi)) * std::exp(-9.0f * beatPhase)) *
                           0.5f;

        // The swell moves between 0.24 and 1.0 about every 2.86 s. It runs on seconds, so tempo
        // does not affect it.
        const float swell = 0.62f + 0.38f * std::sin(2.2f * t);
        const float lead = gains.lead *
                           ((std::sin(wOctave * t) + 0.42f * std::sin(wTwoOctaves * t)) * swell) *
                           0.46f;

        float l = (gains.pad * padL + bass + kick + lead) * 0.55f;
        float r = (gains.pad * padR + bass + kick + lead) * 0.55f;
        // With all gains at 1 the scaled sum could approach 1.49, so loud peaks are cut at 0.95.
        l = std::clamp(l, -0.95f, 0.95f);
        r = std::clamp(r, -0.95f, 0.95f);
        left[i] = l;
        right[i] = r;
        // Uses the clamped samples, so the level describes what is delivered. Each frame adds the
        // mean power of both channels, summed in double to keep precision over long buffers.
        sumOfSquares += static_cast<double>((l * l + r * r) * 0.5f);
    }

    out.snapshot = KytAdaptiveMusicMixSnapshotV950{
        .state = state,
        .bpm = bpm,
        .padGain = gains.pad,
        .pulseBassGain = gains.bass,
        .percussionGain = gains.perc,
        .leadBrassGain = gains.lead,
        .sampleRateHz = sampleRate,
        .synthesizedPeakRMS = static_cast<float>(std::sqrt(sumOfSquares / static_cast<double>(n))),
    };
    return out;
}
