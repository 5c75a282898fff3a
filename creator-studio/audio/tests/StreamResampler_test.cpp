/*
 * Checks the streaming converter and the one-shot convertSampleRate against signals whose exact
 * result is known. The streaming tests configure a resampler, then call process repeatedly; the
 * resampler pulls its input from a callback, so the source can count what was consumed while the
 * test examines what was produced. Output is compared with an ideal sine, a constant, or an upper
 * limit on the remaining level. State carries over between process calls, which is why several
 * tests judge only the later output.
 */
#include "audio/StreamResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using quorvex::audio::StreamResampler;

namespace {

// A sine source that counts how many input frames the converter consumed.
struct SineSource {
    double frequencyHz;
    double rateHz;
    long long position = 0;
    // Position runs on across calls, so the sine stays continuous however the converter splits its
    // pulls.
    void operator()(float* const* planes, int count) {
        for (int i = 0; i < count; ++i, ++position) {
            const float v = static_cast<float>(
                0.5 * std::sin(2 * std::numbers::pi * frequencyHz * position / rateHz));
            planes[0][i] = v;
            // The right channel is the left one inverted, so swapped or mixed channels fail the
            // error check, which adds the ideal value there instead of subtracting it.
            planes[1][i] = -v;
        }
    }
};

struct RateCase {
    std::uint32_t in;
    std::uint32_t out;
    double frequencyHz;
};

class ResamplerRates : public testing::TestWithParam<RateCase> {};

// Output frame k must equal the band-limited signal at input time k * in / out: a dropped or
// repeated input frame would shift the phase and blow the error up.
TEST_P(ResamplerRates, TracksTheIdealSignalAcrossOddPullSizes) {
    const RateCase c = GetParam();
    StreamResampler resampler;
    resampler.configure(2, c.in, c.out, 512);
    SineSource source{c.frequencyHz, static_cast<double>(c.in)};
    std::vector<float> left(512), right(512);
    float* planes[] = {left.data(), right.data()};
    // One cycle adds up to 1430 frames, and 40 rounds give 8067. The sizes run from a single frame
    // to 512, the limit passed to configure, so history must survive very short and full-size
    // pulls alike.
    const int chunks[] = {1, 7, 512, 333, 64, 511, 2};
    long long produced = 0;
    double maxError = 0;
    for (int round = 0; round < 40; ++round) {
        const int frames = chunks[round % 7];
        resampler.process(planes, frames, source);
        for (int i = 0; i < frames; ++i, ++produced) {
            if (produced < 2 * StreamResampler::kTaps) continue;  // silence before frame 0
            const double ideal =
                0.5 * std::sin(2 * std::numbers::pi * c.frequencyHz * produced / c.out);
            maxError = std::max({maxError, std::abs(left[i] - ideal), std::abs(right[i] + ideal)});
        }
    }
    EXPECT_LT(maxError, 2e-3) << c.in << " -> " << c.out;
    // The converter reads a bounded distance ahead of the rendered position, never skipping input.
    const double consumedIdeal = static_cast<double>(produced) * c.in / c.out;
    // For 48000 to 16000, 8067 output frames stand for 24201 input frames, so the position must
    // lie between 24201 and 24801.
    EXPECT_GE(source.position, static_cast<long long>(consumedIdeal));
    EXPECT_LE(source.position, static_cast<long long>(consumedIdeal) + 600);
}

INSTANTIATE_TEST_SUITE_P(CommonPairs, ResamplerRates,
                         testing::Values(RateCase{44100, 48000, 1000}, RateCase{16000, 48000, 420},
                                         RateCase{48000, 44100, 3000}, RateCase{16000, 44100, 903},
                                         RateCase{48000, 16000, 700}, RateCase{22050, 48000, 5000},
                                         RateCase{44100, 44101, 440}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so two cases with the same pair of rates would clash.
                             return std::to_string(info.param.in) + "_to_" +
                                    std::to_string(info.param.out);
                         });

TEST(StreamResampler, KeepsAConstantExactAndPassesEqualRatesThrough) {
    StreamResampler up;
    up.configure(1, 16000, 44100, 256);
    EXPECT_FALSE(up.isPassThrough());
    std::vector<float> out(256);
    float* planes[] = {out.data()};
    auto ones = [](float* const* p, int n) { std::fill(p[0], p[0] + n, 1.0f); };
    up.process(planes, 256, ones);
    // The second pull overwrites the first, so the check below sees only settled output and not
    // the start, where the filter still covers the silence before the first frame.
    up.process(planes, 256, ones);
    for (float v : out) EXPECT_NEAR(v, 1.0f, 1e-5f);

    StreamResampler same;
    same.configure(1, 48000, 48000, 256);
    EXPECT_TRUE(same.isPassThrough());
    int counter = 0;
    // Five requested frames must take exactly the values 0 to 4 from the source, which shows that
    // equal rates add neither delay nor filtering.
    same.process(planes, 5, [&](float* const* p, int n) {
        for (int i = 0; i < n; ++i) p[0][i] = static_cast<float>(counter++);
    });
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5),
              (std::vector<float>{0, 1, 2, 3, 4}));
}

TEST(StreamResampler, RejectsImagesAboveTheLowerNyquist) {
    // 12 kHz has no place in a 16 kHz stream: downsampling must remove it, not fold it down to
    // 4 kHz, where it would be heard.
    StreamResampler down;
    down.configure(2, 48000, 16000, 512);
    SineSource source{12000, 48000};
    std::vector<float> left(512), right(512);
    float* planes[] = {left.data(), right.data()};
    down.process(planes, 512, source);
    // Overwrites the first block, keeping the start-up transient out of the measured level.
    down.process(planes, 512, source);
    double sum = 0;
    for (float v : left) sum += v * v;
    // An unattenuated sine of amplitude 0.5 has an RMS of about 0.354, so the limit is about
    // 0.0177.
    EXPECT_LT(std::sqrt(sum / left.size()), 0.5 / std::sqrt(2) * 0.05);  // < -26 dB
}

}  // namespace

namespace {

TEST(ConvertSampleRate, KeepsTheDurationAndTheTone) {
    std::vector<float> tone(800);  // 100 ms at 8 kHz
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300 * i / 8000.0));
    const auto converted = quorvex::audio::convertSampleRate(tone, 8000, 16000);
    ASSERT_EQ(converted.size(), 1600u);
    // The first and last 40 samples are left out, as the filter reaches past the ends of the tone
    // there.
    for (std::size_t i = 40; i < 1560; ++i)
        ASSERT_NEAR(converted[i], 0.5 * std::sin(2 * std::numbers::pi * 300 * i / 16000.0), 2e-3)
            << i;
    // 800 x 16000 / 44100 is about 290.25, hence 291.
    EXPECT_EQ(quorvex::audio::convertSampleRate(tone, 44100, 16000).size(), 291u);  // rounded up
    EXPECT_EQ(quorvex::audio::convertSampleRate(tone, 16000, 16000), tone);
    EXPECT_TRUE(quorvex::audio::convertSampleRate({}, 8000, 16000).empty());
    // A rate of zero yields an empty result instead of a division by zero.
    EXPECT_TRUE(quorvex::audio::convertSampleRate(tone, 0, 16000).empty());
}

}  // namespace
