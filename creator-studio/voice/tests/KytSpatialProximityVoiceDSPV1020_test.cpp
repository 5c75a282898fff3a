/*
 * Pins down the numbers produced by a mono-to-stereo voice spatializer, and the equality rules of
 * a speaker record. Many tests go through one local helper that puts the listener at the origin,
 * then compare the returned PCM, levels and geometry values with closed-form or precomputed
 * references. Gain, cutoff, pitch, pan and echo are first checked separately; later tests cover
 * empty input, overdrive, allocation and unusable sample rates. The generated two-tone wave feeds
 * many of these tests, so its own test supports the others. No fixture is shared, so the tests do
 * not depend on their order.
 */
#include "voice/KytSpatialProximityVoiceDSPV1020.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/AllocationCounter.h"
#include "voice/KytProximityVoiceSpeakerV1020.h"

namespace {

using DSP = KytSpatialProximityVoiceDSPV1020;
using Vec3 = std::array<float, 3>;
constexpr Vec3 origin{0, 0, 0};
constexpr Vec3 east{1, 0, 0};

// With the listener fixed at the origin, a speaker position is also the offset from the listener.
// The defaults switch off walls, echo and motion, so a test names just the effect it studies. Note
// that right comes last here but fourth in the DSP call.
KytSpatialVoiceMixResultV1020 render(std::span<const float> in, Vec3 speaker, Vec3 velocity = {},
                                     int walls = 0, float wetness = 0, float sampleRate = 16000,
                                     float radius = 32, Vec3 right = east) {
    return DSP::spatializeMonoVoice(in, sampleRate, origin, right, speaker, velocity, walls,
                                    wetness, radius);
}

TEST(SpatialVoiceDSP, DerivesGainCutoffAndPitchFromTheGeometry) {
    struct Case {
        const char* what;
        Vec3 speaker, velocity;
        int walls;
        float radius, attenuation, cutoffHz, pitch;
    };
    // Expected gain is gate / (1 + 0.14 d²), with d held at 0.35 or more: at 3 units, 1 / 2.26 =
    // 0.44248. The gate rows fit (32 - d) / 4.5, so 30 units gives 2 / 4.5 = 0.4444. Pitch is 343
    // / (343 + 4.2 v), v being the speed away from the listener, with the divisor kept at 120 or
    // more and the ratio within 0.65 to 1.38. A wall multiplies the cutoff by 0.32 down to a floor
    // of 480 Hz: 11000, 3520, 1126.4, then 360.4 becomes 480.
    const Case cases[] = {
        {"3 units right", {3, 0, 0}, {}, 0, 32, 0.44248f, 11000, 1},
        {"5 units", {0, 5, 0}, {}, 0, 32, 0.22222f, 11000, 1},
        {"10 units", {0, 0, -10}, {}, 0, 32, 0.066667f, 11000, 1},
        {"30 of 32: gate 0.4444", {0, 0, 30}, {}, 0, 32, 0.44444f / 127.0f, 11000, 1},
        {"inside the fade: gate 0.5",
         {29.75f, 0, 0},
         {},
         0,
         32,
         0.5f / (1 + 0.14f * 29.75f * 29.75f),
         11000,
         1},
        {"at the radius", {32, 0, 0}, {}, 0, 32, 0, 11000, 1},
        {"beyond the radius", {0, 40, 0}, {}, 0, 32, 0, 11000, 1},
        {"closer than 0.35", {0.1f, 0, 0}, {}, 0, 32, 1.0f / (1 + 0.14f * 0.35f * 0.35f), 11000, 1},
        {"on the listener", origin, {}, 0, 32, 1.0f / (1 + 0.14f * 0.35f * 0.35f), 11000, 1},
        {"receding at 10", {3, 0, 0}, {10, 0, 0}, 0, 32, 0.44248f, 11000, 343.0f / 385.0f},
        {"approaching at 10", {3, 0, 0}, {-10, 0, 0}, 0, 32, 0.44248f, 11000, 343.0f / 301.0f},
        {"approaching at 50: clamped", {3, 0, 0}, {-50, 0, 0}, 0, 32, 0.44248f, 11000, 1.38f},
        {"approaching at 60: c below 120", {3, 0, 0}, {-60, 0, 0}, 0, 32, 0.44248f, 11000, 1.38f},
        {"receding at 100: clamped", {3, 0, 0}, {100, 0, 0}, 0, 32, 0.44248f, 11000, 0.65f},
        {"sideways motion: no shift", {3, 0, 0}, {0, 25, -7}, 0, 32, 0.44248f, 11000, 1},
        {"negative walls", {3, 0, 0}, {}, -2, 32, 0.44248f, 11000, 1},
        {"one wall", {3, 0, 0}, {}, 1, 32, 0.44248f, 3520, 1},
        {"two walls", {3, 0, 0}, {}, 2, 32, 0.44248f, 1126.4f, 1},
        {"three walls", {3, 0, 0}, {}, 3, 32, 0.44248f, 480, 1},
        {"five walls", {3, 0, 0}, {}, 5, 32, 0.44248f, 480, 1},
        {"a million walls", {3, 0, 0}, {}, 1000000, 32, 0.44248f, 480, 1},
    };
    const std::vector<float> tone = DSP::generateTestVoiceWave(420, 0.01f, 16000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty span checks that gain, cutoff and pitch come from the geometry alone and are
        // still reported when there is no audio to render.
        for (std::span<const float> input :
             {std::span<const float>(tone), std::span<const float>()}) {
            const auto r = render(input, c.speaker, c.velocity, c.walls, 0.24f, 16000, c.radius);
            EXPECT_NEAR(r.distanceAttenuation, c.attenuation, 2e-5f);
            EXPECT_NEAR(r.wallCutoffHz, c.cutoffHz, 1e-3f);
            EXPECT_NEAR(r.dopplerPitchRatio, c.pitch, 1e-6f);
            EXPECT_EQ(r.stereoInterleavedPCM.size(), 2 * input.size());
        }
    }
}

TEST(SpatialVoiceDSP, RendersWorkedExamples) {
    // Reference values worked out in double precision from the render steps.
    struct Case {
        const char* what;
        std::vector<float> input;
        float sampleRate;
        Vec3 listener, right, speaker, velocity;
        int walls;
        float wetness;
        std::vector<float> stereo;
        float echoEnergy;
    };
    // Twelve evenly rising samples from 0 to 1 make resampling visible. At 1.38x, output frame 8
    // reads position 11.04, past the last index 11, so the expected values level off from there.
    // That plateau is 0.41667 gain times 0.9992 right pan, or 0.41633.
    std::vector<float> ramp(12);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 11.0f;
    const Case cases[] = {
        {"one wall, echo every 5 frames, speaker front right",
         {1, 0, 0, 0.5f, 0.5f, 0.5f, -0.25f, 0, 0.75f, 0, 0, 0},
         100,
         origin,
         east,
         {2, 0, 2},
         {},
         1,
         0.5f,
         {0.107069816f,     0.457205307f,  0.000481931497f, 0.00205792488f, 2.16921983e-06f,
          9.26291698e-06f,  0.0535349178f, 0.228602695f,    0.0537758738f,  0.229631616f,
          0.107311866f,     0.458238901f,  -0.026284433f,   -0.11223875f,   -0.00011830875f,
          -0.000505197362f, 0.107069283f,  0.457203033f,    0.0272493831f,  0.116359241f,
          0.036258715f,     0.154830535f,  -0.013220523f,   -0.0564537563f},
         0.2043170596f},
        {"approaching fast: plays 1.38x and holds the last sample",
         ramp,
         100,
         {1, 0, 0},
         {0, 0, -2},
         {1, 1, -3},
         {0, -30, 40},
         0,
         0,
         {0,
          0,
          0.0021031889f,
          0.0521548158f,
          0.00420941644f,
          0.104384983f,
          0.00631564836f,
          0.15661526f,
          0.00842188029f,
          0.208845537f,
          0.0105281122f,
          0.261075813f,
          0.0126343442f,
          0.31330609f,
          0.0147405761f,
          0.365536367f,
          0.016785846f,
          0.41625491f,
          0.016788801f,
          0.416328186f,
          0.0167888052f,
          0.416328292f,
          0.0167888052f,
          0.416328292f},
         0},
        {"receding ahead behind two walls with echo",
         ramp,
         100,
         origin,
         east,
         {0, 0, 3},
         {0, 0, 30},
         2,
         0.3f,
         {0,
          0,
          0.0205121758f,
          0.0205121758f,
          0.0413101407f,
          0.0413101407f,
          0.0621120875f,
          0.0621120875f,
          0.0829140897f,
          0.0829140897f,
          0.103716093f,
          0.103716093f,
          0.130671749f,
          0.130671749f,
          0.157713141f,
          0.157713141f,
          0.184755728f,
          0.184755728f,
          0.211798332f,
          0.211798332f,
          0.238840936f,
          0.238840936f,
          0.266529673f,
          0.266529673f},
         0.05512458725f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = DSP::spatializeMonoVoice(c.input, c.sampleRate, c.listener, c.right,
                                                c.speaker, c.velocity, c.walls, c.wetness, 32);
        // Must stop the test on a mismatch, because the loop below indexes the rendered samples by
        // the reference size.
        ASSERT_EQ(r.stereoInterleavedPCM.size(), c.stereo.size());
        double left = 0, right = 0;
        for (std::size_t i = 0; i < c.stereo.size(); ++i) {
            EXPECT_NEAR(r.stereoInterleavedPCM[i], c.stereo[i], 2e-6f) << "sample " << i;
            (i % 2 ? right : left) += double(c.stereo[i]) * c.stereo[i];
        }
        // The divisor is the frame count per channel: the cases have 12 input samples and 24
        // interleaved outputs.
        EXPECT_NEAR(r.leftRMS, std::sqrt(left / 12), 2e-6);
        EXPECT_NEAR(r.rightRMS, std::sqrt(right / 12), 2e-6);
        EXPECT_NEAR(r.echoEnergy, c.echoEnergy, 2e-6);
    }
}

TEST(SpatialVoiceDSP, PansWithEqualPowerFromTheListenersRight) {
    const std::vector<float> tone = DSP::generateTestVoiceWave(420, 0.06f, 16000);
    struct Case {
        Vec3 speaker, right;
        float leftShare, rightShare;  // cos and sin of the pan angle
    };
    const float half = std::sqrt(0.5f);
    // The projection p of the speaker direction on the unit right vector runs from -1 to 1 and
    // gives the angle (p + 1) * pi / 4. Hard left is angle 0, so cos = 1 and sin = 0; p = 0 gives
    // pi / 4 and equal shares of 0.7071. Front and back share p = 0 and therefore sound alike.
    const Case cases[] = {
        {{3, 0, 0}, east, 0, 1},
        {{-3, 0, 0}, east, 1, 0},
        {{0, 0, -3}, east, half, half},  // straight ahead
        {{0, 0, 3}, east, half, half},   // straight behind
        {{3, 0, 0}, {0, 0, 5}, half, half},
        {{0, 0, 3}, {0, 0, 7}, 0, 1},  // an unnormalised right vector
        // p = cos 45 degrees: the angle follows p linearly, (p + 1) * pi / 4.
        {{2, 0, -2},
         east,
         std::cos(1.70710678f * 0.78539816f),
         std::sin(1.70710678f * 0.78539816f)},
        {{2, 2, 0}, {0, 0, 0}, half, half},  // no right vector: centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.speaker) + " right " +
                     testing::PrintToString(c.right));
        const auto r = render(tone, c.speaker, {}, 0, 0.24f, 16000, 32, c.right);
        // Both channels carry the same signal scaled by cos and sin, so dividing by the combined
        // level cancels distance gain and filtering and leaves the pan factors.
        const float total = std::hypot(r.leftRMS, r.rightRMS);
        // Guards the divisions below and makes sure the shares are not measured on near silence.
        ASSERT_GT(total, 0.01f);
        EXPECT_NEAR(r.leftRMS / total, c.leftShare, 1e-5f);
        EXPECT_NEAR(r.rightRMS / total, c.rightShare, 1e-5f);
    }
}

TEST(SpatialVoiceDSP, EchoRepeatsAfterFiftyEightMilliseconds) {
    struct Case {
        float sampleRate;
        std::size_t delay;
    };
    // The delay is 0.058 s times the rate, cut to whole frames: 16000 gives 928, 48000 gives 2784,
    // 20 gives 1.16 and so 1, and 40 gives 2.32 and so 2.
    for (const Case c : {Case{16000, 928}, Case{48000, 2784}, Case{20, 1}, Case{40, 2}}) {
        SCOPED_TRACE(c.sampleRate);
        // A click heard with echo and without: the first difference is the first echo tap.
        std::vector<float> click(3 * c.delay + 8, 0.0f);
        click[0] = 1.0f;
        const auto dry = render(click, {0, 0, -1}, {}, 0, 0.0f, c.sampleRate);
        const auto wet = render(click, {0, 0, -1}, {}, 0, 0.5f, c.sampleRate);
        // Compares left samples only, which is enough because a speaker straight ahead is centred.
        // The bound ends the search when no echo appears, and the count then fails the delay
        // check.
        std::size_t first = 0;
        while (first < click.size() &&
               wet.stereoInterleavedPCM[2 * first] == dry.stereoInterleavedPCM[2 * first]) {
            ++first;
        }
        EXPECT_EQ(first, c.delay);
        EXPECT_EQ(dry.echoEnergy, 0.0f);
        EXPECT_GT(wet.echoEnergy, 0.0f);
    }
}

TEST(SpatialVoiceDSP, OutOfEarshotIsSilentButTheEchoIsStillMeasured) {
    // 0.12 s is 1920 samples, longer than the 928-frame delay, so echo taps fall inside the block
    // and there is energy to measure.
    const std::vector<float> tone = DSP::generateTestVoiceWave(420, 0.12f, 16000);
    for (const Vec3 speaker : {Vec3{32, 0, 0}, Vec3{0, 0, 100}}) {
        const auto r = render(tone, speaker, {}, 0, 0.24f);
        EXPECT_EQ(r.distanceAttenuation, 0.0f);
        EXPECT_EQ(r.leftRMS, 0.0f);
        EXPECT_EQ(r.rightRMS, 0.0f);
        for (float s : r.stereoInterleavedPCM) ASSERT_EQ(s, 0.0f);
        EXPECT_GT(r.echoEnergy, 0.01f);
        // Exact equality with the render at 3 units shows that the echo level does not depend on
        // distance gain.
        EXPECT_EQ(r.echoEnergy, render(tone, {3, 0, 0}, {}, 0, 0.24f).echoEnergy);
    }
}

TEST(SpatialVoiceDSP, EmptyInputGivesEmptyOutputAndZeroLevels) {
    // With zero frames a mean would be 0 / 0, so the levels must come back as 0 and not NaN. Wall
    // and motion are set so that the geometry fields have non-default values to check.
    const auto r = render({}, {3, 0, 0}, {10, 0, 0}, 1, 0.24f);
    EXPECT_TRUE(r.stereoInterleavedPCM.empty());
    EXPECT_EQ(r.leftRMS, 0.0f);
    EXPECT_EQ(r.rightRMS, 0.0f);
    EXPECT_EQ(r.echoEnergy, 0.0f);
    EXPECT_NEAR(r.distanceAttenuation, 0.44248f, 1e-5f);
    EXPECT_EQ(r.wallCutoffHz, 3520.0f);
    EXPECT_NEAR(r.dopplerPitchRatio, 343.0f / 385.0f, 1e-6f);
}

TEST(SpatialVoiceDSP, ClampsEveryOutputSampleToUnitRange) {
    // Full-scale input right beside the listener with strong feedback overdrives the mix.
    std::vector<float> loud(4000);
    // A square wave that flips every 40 samples, starting at -1, keeps the input at full scale
    // throughout.
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 40) % 2 ? 1.0f : -1.0f;
    loud[3990] = std::numeric_limits<float>::quiet_NaN();  // and a corrupt sample near the end
    const auto hot = render(loud, {0, 0, -0.2f}, {}, 0, 2.0f, 16000);
    ASSERT_EQ(hot.stereoInterleavedPCM.size(), 8000u);
    bool clipped = false;
    for (float s : hot.stereoInterleavedPCM) {
        // A NaN fails both comparisons, so this check also demands that the corrupt sample never
        // reaches the output.
        ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
        clipped = clipped || std::abs(s) == 1.0f;
    }
    // Without a sample at exactly full scale the range check could pass on a quiet mix that was
    // never limited.
    EXPECT_TRUE(clipped);
}

TEST(SpatialVoiceDSP, KeepsTheFrameCountWhateverThePitch) {
    const std::vector<float> tone = DSP::generateTestVoiceWave(420, 0.06f, 16000);
    // These velocities reach the pitch limits 1.38 and 0.65, plus the neutral 1, so the source
    // runs out early, is read in part, or is read one to one.
    for (const Vec3 velocity : {Vec3{-100, 0, 0}, Vec3{100, 0, 0}, Vec3{}}) {
        const auto r = render(tone, {3, 0, 0}, velocity, 0, 0.24f);
        EXPECT_EQ(r.stereoInterleavedPCM.size(), 2 * tone.size());
    }
    // A single sample has no neighbour to interpolate towards, yet must still give one stereo
    // frame.
    const float one = 0.25f;
    EXPECT_EQ(render({&one, 1}, {3, 0, 0}, {-100, 0, 0}).stereoInterleavedPCM.size(), 2u);
}

TEST(SpatialVoiceDSP, AllocatesTheOutputAndOneDelayLinePerCall) {
    const std::vector<float> block = DSP::generateTestVoiceWave(420, 0.06f, 16000);
    {
        // Opened after the input block exists, so that block's own allocation is not counted. The
        // inner braces end this scope before the second measurement starts.
        const allocation_counter::Scope scope;
        const auto r = render(block, {3, 0, 2}, {1, 0, 0}, 1, 0.24f, 16000);
        EXPECT_EQ(scope.calls(), 2u);
        // 1920 output floats plus 928 delay floats are 2848 floats, or 11392 bytes where a float
        // takes 4.
        EXPECT_EQ(scope.bytes(), (2 * 960 + 928) * sizeof(float));
    }
    // A sample rate far beyond any device must not size the delay line beyond the input.
    const allocation_counter::Scope scope;
    const auto r = render(block, {3, 0, 2}, {}, 0, 0.24f, 3e30f);
    EXPECT_EQ(r.stereoInterleavedPCM.size(), 2 * block.size());
    // The allowance is 1920 floats for the output plus at most 960 for the delay line, although
    // 0.058 s at this rate would ask for about 1.7e29 frames.
    EXPECT_LE(scope.bytes(), 3 * 960 * sizeof(float));
}

TEST(SpatialVoiceDSP, RendersSilenceForASampleRateOutsideTheDomain) {
    const std::vector<float> tone = DSP::generateTestVoiceWave(420, 0.01f, 16000);
    for (float rate : {0.0f, -16000.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
        const auto r = render(tone, {3, 0, 0}, {}, 0, 0.24f, rate);
        // The output keeps its usual length even for an unusable rate, so a caller can still rely
        // on two samples per input frame.
        ASSERT_EQ(r.stereoInterleavedPCM.size(), 2 * tone.size());
        for (float s : r.stereoInterleavedPCM) ASSERT_EQ(s, 0.0f) << rate;
    }
}

TEST(SpatialVoiceDSP, GeneratesTheTwoToneTestVoice) {
    const std::vector<float> wave = DSP::generateTestVoiceWave(420, 0.06f, 16000);
    ASSERT_EQ(wave.size(), 960u);
    EXPECT_EQ(wave[0], 0.0f);
    for (std::size_t i : {1u, 17u, 480u, 959u}) {
        const double t = static_cast<double>(i) / 16000.0;
        // The second tone is 2.15 * 420 = 903 Hz. The rounded 6.283185 matters: by the last
        // sample, a full-precision 2 pi could move this tone by up to about 3.7e-6, beyond the
        // tolerance.
        const double expected =
            0.55 * std::sin(420 * 6.283185 * t) + 0.22 * std::sin(420 * 2.15 * 6.283185 * t);
        EXPECT_NEAR(wave[i], expected, 2e-6) << i;
    }
    EXPECT_TRUE(DSP::generateTestVoiceWave(420, 0, 16000).empty());
    EXPECT_TRUE(DSP::generateTestVoiceWave(420, -1, 16000).empty());
    EXPECT_TRUE(DSP::generateTestVoiceWave(420, 0.00005f, 16000).empty());  // 0.8 samples
    EXPECT_TRUE(
        DSP::generateTestVoiceWave(420, std::numeric_limits<float>::quiet_NaN(), 16000).empty());
    // One third is not exact in float, so this pins the product with 48000 to 16000 samples,
    // neither one more nor one less.
    EXPECT_EQ(DSP::generateTestVoiceWave(420, 1.0f / 3.0f, 48000).size(), 16000u);
}

TEST(ProximityVoiceSpeaker, ComparesFieldByFieldAndKeepsItsId) {
    const KytProximityVoiceSpeakerV1020 a("peer-1", "Ryn", {1, 2, 3}, {0, 0, 0}, 1, false, false,
                                          0.4f);
    KytProximityVoiceSpeakerV1020 b = a;
    EXPECT_EQ(a, b);
    b.voiceActivityLevel = 0.5f;
    EXPECT_NE(a, b);
    EXPECT_EQ(b.id(), "peer-1");
    // Differs from the first speaker in its id alone, which shows that the id takes part in the
    // comparison.
    const KytProximityVoiceSpeakerV1020 other("peer-2", "Ryn", {1, 2, 3}, {0, 0, 0}, 1, false,
                                              false, 0.4f);
    EXPECT_NE(a, other);
}

}  // namespace
