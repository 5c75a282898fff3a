/*
 * Checks offline synthesis against values and formulas worked out independently of the engine,
 * then the engine's state handling and the JSON form of the intensity states. The synthesis tests
 * render a state and compare single frames, frame counts, RMS levels, peaks or the difference
 * between channels. Two of them rebuild parts of the mix from the stem formulas, so a change to a
 * gain, detune factor or envelope in the synthesis must be repeated here. synthesizeStemBuffer
 * also switches the engine's state, which the tempo test relies on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"

namespace {

using Engine = KytSoundKyt4AdaptiveMusicEngineV950;
using S = KytMusicIntensityStateV950;

// Expected left and right amplitude at frame index of a 2.5 s render at 44.1 kHz.
struct SampleCase {
    S state;
    int index;
    float left;
    float right;
};

// Worked out from the stem formulas in double precision (exact 2*pi); the synthesis runs in
// single precision with 6.283185 for 2*pi, which drifts by up to ~1e-3 rad on the fastest partial
// after 2.5 s, hence the looser tolerance for late samples.
const SampleCase kSamples[] = {
    {S::ambientExploration, 1, 0.0105071f, 0.0104999f},
    {S::ambientExploration, 37, 0.2604233f, 0.2602885f},
    {S::ambientExploration, 22050, 0.1842788f, 0.1195962f},
    {S::coastalSerene, 1000, -0.0868974f, -0.0935517f},
    {S::coastalSerene, 110249, 0.0187216f, 0.0032333f},
    {S::tensionPulse, 37, 0.4546497f, 0.4545036f},
    {S::tensionPulse, 110249, -0.0154313f, 0.1568165f},
    {S::combatDrive, 1, 0.0376005f, 0.0375909f},
    {S::combatDrive, 22050, 0.0615081f, -0.0247353f},
    {S::heroicBossBrass, 37, 0.7624124f, 0.7621933f},
    {S::heroicBossBrass, 1000, 0.1024320f, 0.1023060f},
    {S::victoryResolve, 1, 0.0324419f, 0.0324301f},
    {S::victoryResolve, 1000, -0.2766114f, -0.2873852f},
    {S::victoryResolve, 22050, 0.1883060f, 0.0871481f},
    {S::victoryResolve, 110249, 0.0814924f, 0.0564161f},
};

TEST(MusicSynthesis, SamplesMatchHandWorkedValues) {
    Engine engine;
    for (const auto& c : kSamples) {
        SCOPED_TRACE(std::string(KytMusicIntensityStateV950s::rawValue(c.state)) + " frame " +
                     std::to_string(c.index));
        auto buffer = engine.synthesizeStemBuffer(c.state, 2.5, 44100.0);
        // 2.5 * 44100 gives 110250 frames, so index 110249 in the table is the last one and a
        // shorter buffer must stop the test before it is read.
        ASSERT_EQ(buffer.samplesL.size(), 110250u);
        const float tolerance = c.index <= 1000 ? 2e-5f : 1.5e-3f;
        EXPECT_NEAR(buffer.samplesL[c.index], c.left, tolerance);
        EXPECT_NEAR(buffer.samplesR[c.index], c.right, tolerance);
        // Sines that start at phase zero make the first frame exactly silent, so no tolerance is
        // allowed here.
        EXPECT_EQ(buffer.samplesL[0], 0.0f);
        EXPECT_EQ(buffer.samplesR[0], 0.0f);
    }
}

TEST(MusicSynthesis, FrameCountIsTruncatedProductWithMinimum) {
    struct Case {
        double durationSec;
        double sampleRate;
        size_t frames;
    };
    // 1025.9 frames must become 1025, which tells truncation from rounding. 0.01 s at 44.1 kHz is
    // only 441 frames and is raised to 1024, as are zero and negative durations. For 1024.0 /
    // 44100.0 the product may land just under 1024 in floating point, and the minimum hides that.
    const Case cases[] = {
        {0.0, 44100.0, 1024},  {-3.0, 44100.0, 1024},  {1024.0 / 44100.0, 44100.0, 1024},
        {1025.9, 1.0, 1025},   {4.0, 44100.0, 176400}, {2.5, 44100.0, 110250},
        {0.5, 48000.0, 24000}, {0.01, 44100.0, 1024},
    };
    Engine engine;
    for (const auto& c : cases) {
        auto buffer =
            engine.synthesizeStemBuffer(S::ambientExploration, c.durationSec, c.sampleRate);
        EXPECT_EQ(buffer.samplesL.size(), c.frames) << c.durationSec << " s at " << c.sampleRate;
        EXPECT_EQ(buffer.samplesR.size(), c.frames);
    }
}

TEST(MusicSynthesis, RmsLevelsPerState) {
    struct Case {
        S state;
        float rms;
    };
    // From the formulas over 4 s at 44.1 kHz.
    const Case cases[] = {
        {S::ambientExploration, 0.114406f}, {S::coastalSerene, 0.101223f},
        {S::tensionPulse, 0.141686f},       {S::combatDrive, 0.202442f},
        {S::heroicBossBrass, 0.246803f},    {S::victoryResolve, 0.194415f},
    };
    Engine engine;
    for (const auto& c : cases) {
        // The duration is part of the expected numbers: at 88 BPM four seconds hold about 5.87
        // beats, so another length would cut the pulses elsewhere and shift the RMS.
        auto buffer = engine.synthesizeStemBuffer(c.state, 4.0, 44100.0);
        EXPECT_NEAR(buffer.snapshot.synthesizedPeakRMS, c.rms, 2e-4f)
            << KytMusicIntensityStateV950s::rawValue(c.state);
    }
}

// The hard clamp is the only limiting; the quiet states never come near it.
TEST(MusicSynthesis, LevelsStayWithinTheClamp) {
    Engine engine;
    for (auto state : KytMusicIntensityStateV950s::allCases) {
        auto buffer = engine.synthesizeStemBuffer(state, 4.0, 44100.0);
        float peak = 0;
        for (size_t i = 0; i < buffer.samplesL.size(); ++i) {
            peak = std::max({peak, std::abs(buffer.samplesL[i]), std::abs(buffer.samplesR[i])});
        }
        SCOPED_TRACE(KytMusicIntensityStateV950s::rawValue(state));
        EXPECT_LE(peak, 0.95f);
        // Only these two states may sit exactly on the 0.95 limit. A strict bound for the others
        // shows that the clamp never altered their samples.
        if (state != S::combatDrive && state != S::heroicBossBrass) {
            EXPECT_LT(peak, 0.95f);
        }
        // Catches a silent or badly scaled render, which would pass the upper bounds.
        EXPECT_GT(peak, 0.2f);
    }
}

// Only the pad is detuned between channels, so L - R is the scaled pad difference.
TEST(MusicSynthesis, ChannelsDifferOnlyByPadDetune) {
    Engine engine;
    // The same shortened constant as in the synthesis, kept in single precision together with t.
    // Exact 2*pi would move the phases at late frames by more than the 2e-6 tolerance allows.
    const float twoPi = 6.283185f;
    auto buffer = engine.synthesizeStemBuffer(S::victoryResolve, 1.0, 44100.0);
    // Angular frequencies of the pad's three notes, an F major triad.
    const float wr = 174.61f * twoPi, wt = 220.0f * twoPi, wf = 261.63f * twoPi;
    for (int i : {3, 500, 12345, 44099}) {
        const float t = static_cast<float>(i) / 44100.0f;
        // The left channel raises only the 261.63 Hz note, by 1.003; the right one lowers 174.61
        // Hz by 0.998 and raises 220 Hz by 1.002. The parentheses keep the single-precision
        // rounding order of the phase.
        const double padL =
            0.45 * std::sin(wr * t) + 0.30 * std::sin(wt * t) + 0.25 * std::sin((wf * t) * 1.003f);
        const double padR = 0.45 * std::sin((wr * t) * 0.998f) +
                            0.30 * std::sin((wt * t) * 1.002f) + 0.25 * std::sin(wf * t);
        // Bass, kick and lead cancel in the subtraction. What remains is scaled by
        // victoryResolve's pad gain of 0.68 and the overall mix factor of 0.55, together 0.374.
        // This holds only while neither channel is clamped, which is true for this state.
        EXPECT_NEAR(buffer.samplesL[i] - buffer.samplesR[i], 0.55 * 0.68 * (padL - padR), 2e-6)
            << "frame " << i;
    }
}

// Without percussion, each beat start looks like any other moment: check no kick transient by
// comparing against the same state's bass and lead, which are identical in both channels.
TEST(MusicSynthesis, CoastalSereneHasNoKick) {
    Engine engine;
    auto serene = engine.synthesizeStemBuffer(S::coastalSerene, 2.0, 44100.0);
    // One beat at 78 BPM is 33923 frames; the kick would peak a few ms after each beat start.
    const double twoPi = 6.283185307179586;
    // Frame 150 is 3.4 ms into a beat. The last index, 67996, still lies inside the 88200 frames
    // rendered.
    for (int i : {150, 33923 + 150, 2 * 33923 + 150}) {
        const double t = i / 44100.0;
        const double b = t * 78.0 / 60.0;
        // Position inside the current eighth note, from 0 up to 1: b counts beats, so doubling it
        // wraps twice per beat. The bass envelope exp(-4.5 * e8) restarts at 1 on each eighth and
        // has decayed to about 0.011 by its end.
        const double e8 = std::fmod(b + b, 1.0);
        // The bass plays an octave below the 174.61 Hz note, with the state's bass gain of 0.14.
        const double bass = 0.14 * std::exp(-4.5 * e8) * std::sin(174.61 * 0.5 * twoPi * t) * 0.55;
        // Two partials, at two and four times 261.63 Hz, under a slow swell that moves between
        // 0.24 and 1.0.
        const double lead =
            0.18 * (std::sin(2 * 261.63 * twoPi * t) + 0.42 * std::sin(4 * 261.63 * twoPi * t)) *
            (0.62 + 0.38 * std::sin(2.2 * t)) * 0.46;
        const double pad = 0.45 * std::sin(174.61 * twoPi * t * 0.998) +
                           0.30 * std::sin(220.0 * twoPi * t * 1.002) +
                           0.25 * std::sin(261.63 * twoPi * t);
        // The expected sum has no percussion term, so a kick leaking into the mix would show up as
        // an error above 1e-4.
        EXPECT_NEAR(serene.samplesR[i], (0.42 * pad + bass + lead) * 0.55, 1e-4) << i;
    }
}

TEST(MusicEngine, IntensityStateAndTempo) {
    Engine engine;
    EXPECT_EQ(engine.currentState(), S::ambientExploration);
    EXPECT_EQ(engine.targetBPM(), 92.0);

    struct Case {
        S state;
        double bpm;
    };
    // The first case sets the state the engine already has, and the tempo must still move from the
    // initial 92 to 88.
    const Case cases[] = {{S::ambientExploration, 88}, {S::coastalSerene, 78},
                          {S::tensionPulse, 108},      {S::combatDrive, 128},
                          {S::heroicBossBrass, 138},   {S::victoryResolve, 104}};
    for (const auto& c : cases) {
        engine.setIntensity(c.state);
        EXPECT_EQ(engine.currentState(), c.state);
        EXPECT_EQ(engine.targetBPM(), c.bpm);
    }

    // The loop above left the engine in victoryResolve at 104 BPM, so the checks below pass only
    // if synthesis itself switches the state.
    auto buffer = engine.synthesizeStemBuffer(S::combatDrive, 0.1, 44100.0);
    EXPECT_EQ(engine.currentState(), S::combatDrive);
    EXPECT_EQ(engine.targetBPM(), 128.0);
    // The measured RMS is copied from the result, which lets the comparison pin the other fields
    // exactly; the level gets its own check afterwards.
    const KytAdaptiveMusicMixSnapshotV950 expected{
        .state = S::combatDrive,
        .bpm = 128,
        .padGain = 0.64f,
        .pulseBassGain = 0.92f,
        .percussionGain = 0.95f,
        .leadBrassGain = 0.78f,
        .sampleRateHz = 44100.0,
        .synthesizedPeakRMS = buffer.snapshot.synthesizedPeakRMS,
    };
    EXPECT_EQ(buffer.snapshot, expected);
    EXPECT_GT(buffer.snapshot.synthesizedPeakRMS, 0.0f);
}

// Gains are listed as pad, bass, percussion, lead and compared exactly. The coastalSerene
// percussion gain of 0 and the victoryResolve pad gain of 0.68 are also built into the formulas of
// the synthesis tests.
TEST(MusicEngine, StemGainsTable) {
    EXPECT_EQ(Engine::stemGains(S::ambientExploration),
              (Engine::StemGains{0.48f, 0.24f, 0.08f, 0.14f}));
    EXPECT_EQ(Engine::stemGains(S::coastalSerene), (Engine::StemGains{0.42f, 0.14f, 0.0f, 0.18f}));
    EXPECT_EQ(Engine::stemGains(S::heroicBossBrass), (Engine::StemGains{0.78f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Engine::stemGains(S::victoryResolve),
              (Engine::StemGains{0.68f, 0.42f, 0.35f, 0.75f}));
}

TEST(MusicEngine, SharedIsOneInstanceUnderConcurrentFirstUse) {
    std::vector<Engine*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < seen.size(); ++k) {
        // Each thread writes only its own slot of a vector that is already full size, so no lock
        // is needed. k is captured by value because the loop changes it while threads run.
        threads.emplace_back([&seen, k] { seen[k] = &Engine::shared(); });
    }
    // Joining first makes the writes visible before they are read.
    for (auto& thread : threads) thread.join();
    for (auto* engine : seen) EXPECT_EQ(engine, seen[0]);
}

TEST(MusicIntensityState, RawValuesAndJson) {
    for (auto state : KytMusicIntensityStateV950s::allCases) {
        const auto raw = KytMusicIntensityStateV950s::rawValue(state);
        EXPECT_EQ(KytMusicIntensityStateV950s::fromRawValue(raw), state);
        nlohmann::json json = state;
        EXPECT_EQ(json, std::string(raw));
        EXPECT_EQ(json.get<KytMusicIntensityStateV950>(), state);
    }
    EXPECT_EQ(KytMusicIntensityStateV950s::allCases.front(), S::ambientExploration);
    EXPECT_EQ(KytMusicIntensityStateV950s::allCases.back(), S::victoryResolve);
    // Matching is exact: different case, a trailing space or an unknown word is rejected.
    for (const char* bad : {"", "victoryresolve", "combatDrive ", "boss"}) {
        EXPECT_FALSE(KytMusicIntensityStateV950s::fromRawValue(bad)) << bad;
        // An unknown string must throw rather than decode to some default state.
        EXPECT_THROW(nlohmann::json(bad).get<KytMusicIntensityStateV950>(),
                     nlohmann::json::exception);
    }
}

}  // namespace
