/*
 * Checks an IMA ADPCM voice codec from single samples up to whole signals. Float samples are
 * quantised to 16 bits, the first one travels in the packet header as the starting predictor, and
 * each later one becomes a 4-bit code that the decoder replays from the same state. Exact byte
 * tables fix the format, cut and altered packets fix what the decoder accepts, an allocation
 * counter fixes its memory use, and signal-to-noise figures fix the quality.
 */
#include "coop/KytIMAADPCMVoiceCodecV1170.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "testing/AllocationCounter.h"

namespace {

using Codec = KytIMAADPCMVoiceCodecV1170;
using Bytes = std::vector<std::uint8_t>;

// The two-tone test voice of the spatial voice self-test, in the same single-precision steps.
std::vector<float> testVoice(float frequencyHz, int count, float sampleRate) {
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / sampleRate;
        // The two amplitudes add up to 0.77 at most, so the voice is never clipped by the
        // quantiser.
        out[static_cast<std::size_t>(i)] = 0.55f * std::sin((frequencyHz * 6.283185f) * t) +
                                           0.22f * std::sin((frequencyHz * 2.15f * 6.283185f) * t);
    }
    return out;
}

// A packet has 12 header bytes: the magic, then count, rate and first predictor as little-endian
// 16-bit words, then the step index and a zero. The codes follow, low nibble first, so 0xF7 is
// code 7 and then code 15.
TEST(ImaAdpcmCodec, EncodesWorkedExamplesByteForByte) {
    struct Case {
        std::vector<float> samples;
        std::uint16_t rate;
        Bytes packet;
        std::vector<int> decodedPredictors;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the clipping case the last sample starts from 32766 with step 14. The difference of 1
    // gives code 0, whose delta 14 >> 3 = 1 still closes the gap.
    const Case cases[] = {
        // 0.01 -> 327: code 7 (step 7, delta 11), index 8; -0.02 -> -655: code 15 (step 16,
        // delta -30), predictor -19.
        {{0.0f, 0.01f, -0.02f},
         16000,
         {0x43, 0x56, 0x58, 0x51, 3, 0, 0x80, 0x3E, 0, 0, 0, 0, 0xF7},
         {0, 11, -19}},
        // Clipping: 1.5 -> 32767, -2.0 -> -32768 (code 15, delta -11), NaN -> 32767 (code 2,
        // delta 10 at step 16). The odd code count leaves the last high nibble 0.
        {{1.5f, -2.0f, nan, 1.0f},
         48000,
         {0x43, 0x56, 0x58, 0x51, 4, 0, 0x80, 0xBB, 0xFF, 0x7F, 0, 0, 0x2F, 0x00},
         {32767, 32756, 32766, 32767}},
        {{-1.0f}, 8000, {0x43, 0x56, 0x58, 0x51, 1, 0, 0x40, 0x1F, 0x01, 0x80, 0, 0}, {-32767}},
    };
    for (const Case& c : cases) {
        const Bytes packet = Codec::encodeFloat32Packet(c.samples, c.rate);
        EXPECT_EQ(packet, c.packet);
        const auto decoded = Codec::decodeToFloat32(packet);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->sampleRate, static_cast<double>(c.rate));
        ASSERT_EQ(decoded->samples.size(), c.decodedPredictors.size());
        for (std::size_t i = 0; i < c.decodedPredictors.size(); ++i) {
            EXPECT_EQ(decoded->samples[i], static_cast<float>(c.decodedPredictors[i]) / 32767.0f)
                << "sample " << i;
        }
    }
}

// Scaling is by 32767 and the fraction is dropped: 0.5 gives 16383.5 and so 16383, and -0.5 gives
// -16383 where rounding down would give -16384. Only inputs below -1.0 reach -32768. NaN needs a
// fixed result because converting it to an integer is undefined in C++.
TEST(ImaAdpcmCodec, QuantisesByClampingAndTruncatingTowardZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {
        {0.0f, 0},
        {1.0f, 32767},
        {-1.0f, -32767},
        {1.5f, 32767},
        {-2.0f, -32768},
        {0.5f, 16383},
        {-0.5f, -16383},
        {inf, 32767},
        {-inf, -32768},
        {1e-6f, 0},
        {-1e-6f, 0},
        {0.01f, 327},
        {std::numeric_limits<float>::quiet_NaN(), 32767},
    };
    for (const auto& [x, q] : cases) EXPECT_EQ(Codec::quantise(x), q) << x;
}

TEST(ImaAdpcmCodec, EveryDecodedLevelQuantisesBackToItself) {
    // A decoded packet that is encoded again starts from the very same predictor.
    for (int p = -32768; p <= 32767; ++p) {
        // Division and multiplication both round, and a product just under p would be truncated to
        // the level next to it, so all 65536 levels are tried. Level -32768 decodes to slightly
        // less than -1.0, which the clamp has to let through.
        ASSERT_EQ(Codec::quantise(static_cast<float>(p) / 32767.0f), p);
    }
}

TEST(ImaAdpcmCodec, PacketSizeFollowsTheSampleCount) {
    struct Case {
        std::size_t samples, bytes, headerCount;
    };
    // The first sample is in the header, so n samples need n - 1 codes and n / 2 body bytes: 960
    // gives 12 + 480 = 492. The 16-bit count stops at 65535, while the body still grows with the
    // input, and the decoder stops at the count.
    const Case cases[] = {{0, 0, 0},
                          {1, 12, 1},
                          {2, 13, 2},
                          {3, 13, 3},
                          {960, 492, 960},
                          {961, 492, 961},
                          {962, 493, 962},
                          {65535, 12 + 32767, 65535},
                          {65536, 12 + 32768, 65535},
                          {70000, 12 + 35000, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const std::vector<float> samples = testVoice(440.0f, static_cast<int>(c.samples), 16000.0f);
        const Bytes packet = Codec::encodeFloat32Packet(samples, 16000);
        ASSERT_EQ(packet.size(), c.bytes);
        if (c.samples == 0) {
            EXPECT_FALSE(Codec::decodeToFloat32(packet));
            continue;
        }
        EXPECT_EQ(packet[4] | packet[5] << 8, static_cast<int>(c.headerCount));
        const auto decoded = Codec::decodeToFloat32(packet);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->samples.size(), c.headerCount);
    }
}

TEST(ImaAdpcmCodec, TruncatedBodiesDecodeToAPrefix) {
    const std::vector<float> voice = testVoice(420.0f, 100, 16000.0f);
    const Bytes packet = Codec::encodeFloat32Packet(voice, 16000);
    const auto full = Codec::decodeToFloat32(packet);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->samples.size(), 100u);
    // The full 62 bytes are left out because there the announced count is the limit: the formula
    // below would give 1 + 2 * 50 = 101 samples, not 100.
    for (std::size_t size = 0; size < packet.size(); ++size) {
        SCOPED_TRACE(size);
        const auto cut = Codec::decodeToFloat32(std::span(packet).first(size));
        if (size < 12) {
            EXPECT_FALSE(cut);
            continue;
        }
        ASSERT_TRUE(cut);
        const std::size_t expected = 1 + 2 * (size - 12);  // 10 body bytes -> 21 samples
        ASSERT_EQ(cut->samples.size(), expected);
        // A code is decoded from the state left by earlier codes only, so losing the tail cannot
        // change the samples before it.
        EXPECT_TRUE(std::equal(cut->samples.begin(), cut->samples.end(), full->samples.begin()));
    }
}

TEST(ImaAdpcmCodec, RejectsForeignOrEmptyHeaders) {
    const Bytes good = Codec::encodeFloat32Packet(testVoice(420.0f, 9, 16000.0f), 16000);
    ASSERT_TRUE(Codec::decodeToFloat32(good));
    EXPECT_FALSE(Codec::decodeToFloat32({}));
    EXPECT_FALSE(Codec::decodeToFloat32(std::span(good).first(11)));
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes bad = good;
        bad[i] ^= 0x20;
        EXPECT_FALSE(Codec::decodeToFloat32(bad)) << "magic byte " << i;
    }
    Bytes noSamples = good;
    // A count of 0 is refused even though the header still carries a predictor and codes follow
    // it.
    noSamples[4] = noSamples[5] = 0;
    EXPECT_FALSE(Codec::decodeToFloat32(noSamples));
}

TEST(ImaAdpcmCodec, AllocatesOncePerPacketAndOnlyWhatTheBytesCarry) {
    const std::vector<float> block = testVoice(420.0f, 960, 16000.0f);
    {
        const allocation_counter::Scope scope;
        const Bytes packet = Codec::encodeFloat32Packet(block, 16000);
        // A single allocation of exactly 12 + 480 bytes means the size is worked out before the
        // first byte is written.
        EXPECT_EQ(scope.calls(), 1u);
        EXPECT_EQ(scope.bytes(), 492u);
    }
    const Bytes packet = Codec::encodeFloat32Packet(block, 16000);
    {
        const allocation_counter::Scope scope;
        const auto voice = Codec::decodeToFloat32(packet);
        EXPECT_EQ(scope.calls(), 1u);
        EXPECT_EQ(scope.bytes(), 960 * sizeof(float));
    }
    // A bare header announcing 65535 samples carries one: it must not reserve 65535.
    const Bytes bare = {0x43, 0x56, 0x58, 0x51, 0xFF, 0xFF, 0x80, 0x3E, 0, 0, 0, 0};
    const allocation_counter::Scope scope;
    const auto voice = Codec::decodeToFloat32(bare);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->samples.size(), 1u);
    // One float needs 4 bytes. Reserving for the announced count would take 65535 * 4 = 262140, so
    // twelve received bytes could demand a quarter of a megabyte.
    EXPECT_LE(scope.bytes(), 16u);
}

// The step table ends at index 88, but the header byte can hold up to 255, so the decoder has to
// clamp it before the first lookup.
TEST(ImaAdpcmCodec, ReadsAStepIndexAbove88As88) {
    // Header for 3 samples from predictor 0, body codes 1 then 9.
    Bytes packet = {0x43, 0x56, 0x58, 0x51, 3, 0, 0x80, 0x3E, 0, 0, 200, 0, 0x91};
    const auto high = Codec::decodeToFloat32(packet);
    packet[10] = 88;
    const auto top = Codec::decodeToFloat32(packet);
    ASSERT_TRUE(high && top);
    EXPECT_EQ(*high, *top);
    // Step 32767: code 1 adds 4095 + 8191 and moves to index 87 (step 29794), where code 9
    // subtracts 3724 + 7448.
    EXPECT_EQ(high->samples[1], 12286.0f / 32767.0f);
    // 12286 - (3724 + 7448) = 1114.
    EXPECT_EQ(high->samples[2], 1114.0f / 32767.0f);
}

TEST(ImaAdpcmCodec, TheTestVoiceRoundTripsAtAboutNineteenDecibels) {
    const std::vector<float> voice = testVoice(420.0f, 960, 16000.0f);
    const Bytes packet = Codec::encodeFloat32Packet(voice, 16000);
    const auto decoded = Codec::decodeToFloat32(packet);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 16000.0);
    EXPECT_NEAR(Codec::measureSNRDB(voice, decoded->samples), 19.3, 0.1);
}

TEST(ImaAdpcmCodec, TracksASineSweepAcrossTheVoiceBand) {
    // 100 Hz to 4 kHz over a second at 16 kHz: the step size must follow both ends.
    std::vector<float> sweep(16000);
    double phase = 0;
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double f = 100.0 * std::pow(40.0, static_cast<double>(i) / 16000.0);
        // The phase is summed step by step because the frequency changes with each sample;
        // multiplying the current frequency by the elapsed time would sweep too fast.
        phase += 2 * M_PI * f / 16000.0;
        sweep[i] = static_cast<float>(0.8 * std::sin(phase));
    }
    const auto decoded = Codec::decodeToFloat32(Codec::encodeFloat32Packet(sweep, 16000));
    ASSERT_TRUE(decoded);
    const double snr = Codec::measureSNRDB(sweep, decoded->samples);
    // The lower bound fails if the step size lags behind the signal. The upper one fails if the
    // measurement falls back to the 99 it returns for identical signals.
    EXPECT_GT(snr, 12.0);
    EXPECT_LT(snr, 40.0);
}

TEST(ImaAdpcmCodec, MeasuresSignalToNoiseOverTheShorterLength) {
    const std::vector<float> a = {0.5f, -0.5f, 0.25f, 0.9f};
    EXPECT_EQ(Codec::measureSNRDB(a, a), 99.0);
    EXPECT_EQ(Codec::measureSNRDB({}, {}), 0.0);
    EXPECT_EQ(Codec::measureSNRDB(a, {}), 0.0);
    const std::vector<float> b = {0.4f, -0.5f, 0.25f, 0.9f};
    // The sum is 1.3725 and the noise about 0.01, which makes roughly 21.4 dB.
    const double signal = 0.25 + 0.25 + 0.0625 + 0.9 * 0.9;
    const double noise = std::pow(static_cast<double>(0.5f - 0.4f), 2);
    EXPECT_NEAR(Codec::measureSNRDB(a, b), 10 * std::log10(signal / noise), 1e-6);
    // Only the first two samples count: a differs from this longer array only past them.
    const std::vector<float> longer = {0.5f, -0.5f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(Codec::measureSNRDB(std::span(a).first(2), longer), 99.0);
    // The first argument is the reference: the signal here is 0.4 squared = 0.16, about 12 dB.
    // With the roles swapped it would be 0.25 and about 14 dB.
    EXPECT_NEAR(Codec::measureSNRDB(std::span(b).first(1), a), 10 * std::log10(0.16 / noise), 1e-5);
}

}  // namespace
