/*
 * Runs the proximity voice engine on offline audio devices and compares what it plays and sends
 * with independently computed results. On the receive side a packet is decoded, placed in space
 * and queued on a player, and the rendered output is held against a reference chain written out
 * here. On the send side device input is pushed in and the packets given to the callback are
 * collected. The engine must be started before it accepts packets or captures. Further tests cover
 * failed, repeated and concurrent use, and one runs on the SDL dummy driver.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/OfflineAudioBackend.h"
#include "audio/StreamResampler.h"
#include "coop/KytIMAADPCMVoiceCodecV1170.h"
#include "coop/KytLive3DProximityVoiceEngineV1170.h"

using quorvex::audio::AudioBackend;
using quorvex::audio::AudioFormat;
using quorvex::audio::OfflineAudioBackend;
using Engine = KytLive3DProximityVoiceEngineV1170;
using Codec = KytIMAADPCMVoiceCodecV1170;
using Vec3 = std::array<float, 3>;

namespace {

// One sample per frame in each vector, so both have the same length.
struct Stereo {
    std::vector<float> left, right;
};

// The receive chain written out on its own from the rules (gate, fade, equal-power pan, one-pole
// low-pass per wall, 58 ms echo), to check the engine's renders against.
Stereo referenceSpatialise(const std::vector<float>& x, float sr, Vec3 listener, Vec3 right,
                           Vec3 speaker, int walls) {
    const float dx = speaker[0] - listener[0], dy = speaker[1] - listener[1],
                dz = speaker[2] - listener[2];
    // The floor of 0.35 keeps the division below defined when speaker and listener share a
    // position: the direction is then 0, which pans to the centre.
    const float d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz), 0.35f);
    // The right vector may have any length but zero, since its length is divided out of the pan.
    const float rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    const float p = (dx / d * right[0] + dy / d * right[1] + dz / d * right[2]) / rl;
    // Full level up to 27.5 units, then a straight fade to 0 at 32: at 30 units the factor is 2 /
    // 4.5 = 0.44.
    const float g = std::clamp((32.0f - d) / 4.5f, 0.0f, 1.0f);
    const float a = g / (1 + 0.14f * d * d);
    // Pan -1 to 1 maps to an angle of 0 to pi/2, with the cosine for the left and the sine for the
    // right. Their squares add up to 1, so the power stays the same across the pan, and the centre
    // gives 0.707 on both sides.
    const float theta = p < 1 ? (std::max(p, -1.0f) + 1) * std::numbers::pi_v<float> / 4
                              : std::numbers::pi_v<float> / 2;
    const float gl = a * std::cos(theta), gr = a * std::sin(theta);
    // Each wall multiplies the 11 kHz cutoff by 0.32: one gives 3520 Hz, two give 1126.4 Hz, and
    // three would give 360 Hz but stop at the 480 Hz floor. Negative counts act as 0.
    const float f =
        std::max(std::pow(0.32f, static_cast<float>(std::max(walls, 0))) * 11000, 480.0f);
    const float alpha = (1 / sr) / (1 / (2 * std::numbers::pi_v<float> * f) + 1 / sr);
    // At 16 kHz the echo comes after 928 samples, so in a block of 960 only the last 32 carry any.
    // The minimum of 1 keeps the ring buffer usable at very low rates.
    const int n = std::max(static_cast<int>(sr * 0.058f), 1);
    std::vector<float> delay(n, 0.0f);
    Stereo out;
    float y = 0;
    int pos = 0;
    for (float s : x) {
        y += alpha * (s - y);
        // The slot still holds the value from n samples ago, so it must be read before the next
        // line overwrites it. What is stored includes 0.35 of the echo, so each further repeat is
        // weaker by 0.35 * 0.24 = 0.084.
        const float t = 0.24f * delay[pos];
        delay[pos] = y + 0.35f * t;
        const float m = y + t;
        out.left.push_back(std::clamp(gl * m, -1.0f, 1.0f));
        out.right.push_back(std::clamp(gr * m, -1.0f, 1.0f));
        pos = (pos + 1) % n;
    }
    return out;
}

std::vector<float> tone(double hz, int count, double rate, double amplitude = 0.5) {
    std::vector<float> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return out;
}

float rms(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return v.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / v.size()));
}

// An engine on offline devices: output at the player's own 16 kHz stereo, so a rendered block is
// the scheduled buffer itself.
struct OfflineVoice {
    // An output of std::nullopt stands for a machine without an output device.
    explicit OfflineVoice(AudioFormat input = {48000, 1},
                          std::optional<AudioFormat> output = AudioFormat{16000, 2}) {
        auto backend = std::make_unique<OfflineAudioBackend>(output, input);
        // The backend is about to be moved into the engine, so this raw pointer is the test's only
        // way to feed and render the device. It does not own it and must not be used after the
        // engine is gone.
        device = backend.get();
        engine = std::make_unique<Engine>(std::move(backend));
    }
    Stereo render(std::uint32_t frames) {
        // The device returns interleaved stereo, left first; the loop pulls the channels apart.
        const auto out = device->render(frames);
        Stereo s;
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            s.left.push_back(out[i]);
            s.right.push_back(out[i + 1]);
        }
        return s;
    }
    OfflineAudioBackend* device;
    std::unique_ptr<Engine> engine;
};

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected,
                const char* what) {
    // A failed assertion leaves only this helper, not the calling test. It has to come first
    // because the loop indexes both vectors by the length of actual.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-6f) << what << " frame " << i;
}

TEST(LiveVoiceSelfTest, ReportsTheFiguresOfTheWholeChain) {
    const auto audit = Engine::runSelfTestLoopbackVerification();
    EXPECT_EQ(audit.rawPCMBytes, 1920);
    EXPECT_EQ(audit.adpcmPacketBytes, 492);
    // 960 samples of two bytes against 492 packet bytes is 1920 / 492 = 3.902, reported with one
    // decimal.
    EXPECT_EQ(audit.compressionRatio, 3.9);
    EXPECT_NEAR(audit.decodedSNRDB, 19.3, 0.051);
    EXPECT_FLOAT_EQ(audit.wallOccludedCutoffHz, 1126.4f);
    EXPECT_TRUE(audit.packetRoundTripOK);
    EXPECT_TRUE(audit.passed);

    // The spatial figures against the chain written out above, on the same decoded voice.
    std::vector<float> voice(960);
    for (int i = 0; i < 960; ++i) {
        const float t = static_cast<float>(i) / 16000.0f;
        voice[i] = 0.55f * std::sin((420.0f * 6.283185f) * t) +
                   0.22f * std::sin((420.0f * 2.15f * 6.283185f) * t);
    }
    const auto decoded = Codec::decodeToFloat32(Codec::encodeFloat32Packet(voice, 16000));
    ASSERT_TRUE(decoded);
    // The speaker is 5.3 units away and almost fully to the right: the pan is 5.2 / 5.295 = 0.982,
    // an angle of about 89.2 degrees. The left gain is then about 0.014 of the right one, which
    // matches the 0.0012 and 0.083 below.
    const auto mix =
        referenceSpatialise(decoded->samples, 16000, {0, 0, 0}, {1, 0, 0}, {5.2f, 0, -1}, 0);
    EXPECT_NEAR(audit.spatialLeftRMS, rms(mix.left), 1e-6);
    EXPECT_NEAR(audit.spatialRightRMS, rms(mix.right), 1e-6);
    // Fixed figures as well, so that the engine and the reference cannot drift together unnoticed.
    EXPECT_NEAR(audit.spatialLeftRMS, 0.0012, 0.0001);
    EXPECT_NEAR(audit.spatialRightRMS, 0.083, 0.001);
}

TEST(LiveVoiceSelfTest, EncodesByFieldNameInOrderAndReadsBack) {
    const auto audit = Engine::runSelfTestLoopbackVerification();
    const nlohmann::ordered_json json = audit;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"rawPCMBytes", "adpcmPacketBytes", "compressionRatio",
                                        "decodedSNRDB", "spatialLeftRMS", "spatialRightRMS",
                                        "wallOccludedCutoffHz", "packetRoundTripOK", "passed"}));
    // 1126.4f widened to double would print as 1126.4000244140625, so this shows that floats are
    // written in their short form.
    EXPECT_EQ(json.dump().find("\"wallOccludedCutoffHz\":1126.4,") != std::string::npos, true)
        << json.dump();
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<KytLiveVoiceLoopbackAuditV1170>(), audit);
    EXPECT_THROW(
        nlohmann::json::parse(R"({"rawPCMBytes":1})").get<KytLiveVoiceLoopbackAuditV1170>(),
        nlohmann::json::exception);
}

struct PlacementCase {
    const char* name;
    Vec3 listener;
    Vec3 right;
    Vec3 speaker;
    int walls;
    // What a listener should notice, checked in addition to the sample-by-sample comparison, so
    // that a mistake shared with the reference still shows up.
    enum { leftSilent, rightSilent, bothEqual, allSilent, both } expect;
};

class RemotePacketPlacement : public testing::TestWithParam<PlacementCase> {};

// The engine's render of a received packet equals the reference chain on the decoded voice.
TEST_P(RemotePacketPlacement, RendersAsTheReferenceChain) {
    const PlacementCase c = GetParam();
    OfflineVoice v;
    // The engine drops packets while it is stopped, so the start has to come before the packet.
    v.engine->startLiveCaptureAndPlayback();
    ASSERT_TRUE(v.engine->isRunning());
    const auto packet = Codec::encodeFloat32Packet(tone(420, 960, 16000), 16000);
    v.engine->ingestRemoteVoicePacket(packet, c.listener, c.right, c.speaker, c.walls);
    const auto decoded = Codec::decodeToFloat32(packet)->samples;
    const auto expected =
        referenceSpatialise(decoded, 16000, c.listener, c.right, c.speaker, c.walls);
    // The 100 extra frames show what follows the packet.
    const auto heard = v.render(960 + 100);
    const Stereo head{{heard.left.begin(), heard.left.begin() + 960},
                      {heard.right.begin(), heard.right.begin() + 960}};
    expectNear(head.left, expected.left, "left");
    expectNear(head.right, expected.right, "right");
    // Exact zeros: the echo is cut off with the block and does not ring on after it.
    for (std::size_t i = 960; i < heard.left.size(); ++i) ASSERT_EQ(heard.left[i], 0.0f);

    switch (c.expect) {
        // cos(pi/2) is not exactly 0 in single precision: "silent" is 120 dB down.
        case PlacementCase::leftSilent:
            EXPECT_GT(rms(head.right), 0.01f);
            EXPECT_LT(rms(head.left), 1e-6f * rms(head.right));
            break;
        case PlacementCase::rightSilent:
            EXPECT_GT(rms(head.left), 0.01f);
            EXPECT_LT(rms(head.right), 1e-6f * rms(head.left));
            break;
        case PlacementCase::bothEqual:
            // Compared exactly, not within a tolerance: at the centre both gains must be the same
            // float.
            EXPECT_EQ(head.left, head.right);
            EXPECT_GT(rms(head.left), 0.01f);
            break;
        case PlacementCase::allSilent:
            // An RMS is never negative, so the sum is 0 only if both channels are silent.
            EXPECT_EQ(rms(head.left) + rms(head.right), 0.0f);
            break;
        case PlacementCase::both:
            EXPECT_GT(rms(head.left), 0.001f);
            EXPECT_GT(rms(head.right), 0.001f);
            break;
    }
}

// The turned listener looks at a speaker 4 units along -z with a right vector of (0, 0, -2), so
// the pan is 8 / (4 * 2) = 1, hard right. At the edge the distance is exactly 32 and the fade
// reaches 0. The last two sit at 45 degrees, pan 0.707, where both ears hear something.
INSTANTIATE_TEST_SUITE_P(
    Placements, RemotePacketPlacement,
    testing::Values(
        PlacementCase{"right", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0, PlacementCase::leftSilent},
        PlacementCase{"left", {0, 0, 0}, {1, 0, 0}, {-3, 0, 0}, 0, PlacementCase::rightSilent},
        PlacementCase{"rightOfATurnedListener",
                      {10, 0, 5},
                      {0, 0, -2},
                      {10, 0, 1},
                      1,
                      PlacementCase::leftSilent},
        PlacementCase{
            "onTheListener", {1, 2, 3}, {1, 0, 0}, {1, 2, 3}, 0, PlacementCase::bothEqual},
        PlacementCase{"ahead", {0, 0, 0}, {1, 0, 0}, {0, 0, -6}, 0, PlacementCase::bothEqual},
        PlacementCase{"fortyAway", {0, 0, 0}, {1, 0, 0}, {40, 0, 0}, 0, PlacementCase::allSilent},
        PlacementCase{"atTheEdge", {0, 0, 0}, {1, 0, 0}, {0, 0, 32}, 0, PlacementCase::allSilent},
        PlacementCase{"behindTwoWalls", {0, 0, 0}, {1, 0, 0}, {2, 0, 2}, 2, PlacementCase::both},
        PlacementCase{"negativeWalls", {0, 0, 0}, {1, 0, 0}, {2, 0, 2}, -3, PlacementCase::both}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(LiveVoiceRemote, WallsDarkenTheVoice) {
    // A 3 kHz voice from the same spot through 0 to 4 walls: each wall takes more of it, down to
    // the 480 Hz floor from three walls on.
    std::vector<float> levels;
    // A new engine for each wall count, so that no earlier packet or state can affect the level.
    for (int walls = 0; walls <= 4; ++walls) {
        OfflineVoice v;
        v.engine->startLiveCaptureAndPlayback();
        v.engine->ingestRemoteVoicePacket(Codec::encodeFloat32Packet(tone(3000, 960, 16000), 16000),
                                          {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, walls);
        // The speaker is hard right, so the left channel would hold only rounding noise.
        levels.push_back(rms(v.render(960).right));
    }
    // Stops at 2 because it compares each count with the next: the cutoffs fall from 11000 to
    // 3520, 1126.4 and 480 Hz.
    for (int walls = 0; walls < 3; ++walls) EXPECT_LT(levels[walls + 1], levels[walls]) << walls;
    EXPECT_LT(levels[2], 0.5f * levels[0]);
    EXPECT_EQ(levels[3], levels[4]);  // both at the floor
}

TEST(LiveVoiceRemote, PlaysPacketsInArrivalOrderAndIgnoresWhatItCannot) {
    OfflineVoice v;
    const auto first = Codec::encodeFloat32Packet(tone(420, 320, 16000), 16000);
    const auto second = Codec::encodeFloat32Packet(tone(700, 200, 16000, 0.3), 16000);
    v.engine->ingestRemoteVoicePacket(first, {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);  // stopped
    EXPECT_EQ(v.engine->playerNode().pendingBufferCount(), 0u);

    v.engine->startLiveCaptureAndPlayback();
    std::vector<std::uint8_t> foreign = first;
    foreign[0] ^= 0xFF;
    v.engine->ingestRemoteVoicePacket(foreign, {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
    v.engine->ingestRemoteVoicePacket({}, {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
    // The rate is in bytes 6 and 7. The header is otherwise valid, so this packet has to be
    // dropped for its rate alone.
    auto zeroRate = first;
    zeroRate[6] = zeroRate[7] = 0;
    v.engine->ingestRemoteVoicePacket(zeroRate, {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
    // None of the three bad packets may leave a buffer behind, or it would shift the comparison
    // below.
    EXPECT_EQ(v.engine->playerNode().pendingBufferCount(), 0u);

    v.engine->ingestRemoteVoicePacket(first, {0, 0, 0}, {1, 0, 0}, {0, 0, -2}, 0);
    v.engine->ingestRemoteVoicePacket(second, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0);
    // Each reference call starts with an empty filter and delay line, so the test also demands
    // that the engine carries no such state from one packet to the next.
    const auto a = referenceSpatialise(Codec::decodeToFloat32(first)->samples, 16000, {0, 0, 0},
                                       {1, 0, 0}, {0, 0, -2}, 0);
    const auto b = referenceSpatialise(Codec::decodeToFloat32(second)->samples, 16000, {0, 0, 0},
                                       {1, 0, 0}, {1, 0, 0}, 0);
    const auto heard = v.render(520);
    // The expected sound of the two packets is joined end to end, 320 + 200 = 520 frames, so a gap
    // or an overlap in the engine would show up at once.
    std::vector<float> expectedRight = a.right;
    expectedRight.insert(expectedRight.end(), b.right.begin(), b.right.end());
    expectNear(heard.right, expectedRight, "right");
}

TEST(LiveVoiceRemote, APacketAtAnotherRateKeepsItsPitchAndLength) {
    OfflineVoice v;
    v.engine->startLiveCaptureAndPlayback();
    const auto packet = Codec::encodeFloat32Packet(tone(300, 400, 8000), 8000);  // 50 ms
    v.engine->ingestRemoteVoicePacket(packet, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 0);
    // The chain runs at 8 kHz (464-sample echo, its own filter), then plays for 50 ms at 16 kHz.
    const auto at8k = referenceSpatialise(Codec::decodeToFloat32(packet)->samples, 8000, {0, 0, 0},
                                          {1, 0, 0}, {0, 0, -1}, 0);
    // The conversion comes after the spatial chain: 400 samples at 8 kHz become 800 at 16 kHz.
    // Doing it first would change the filter and give different samples. The speaker is straight
    // ahead, so checking one channel is enough.
    const auto expected = quorvex::audio::convertSampleRate(at8k.left, 8000, 16000);
    const auto heard = v.render(900);
    ASSERT_EQ(expected.size(), 800u);
    for (std::size_t i = 0; i < 800; ++i) ASSERT_NEAR(heard.left[i], expected[i], 1e-6f) << i;
    for (std::size_t i = 800; i < 900; ++i) ASSERT_EQ(heard.left[i], 0.0f) << i;
}

// Captured blocks: the packets sent and their levels.
struct Sent {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<float> levels;
};

// The callback refers to sent, which must outlive its last call. The bytes are copied because the
// span shows storage that the capture side uses again for later packets.
void collect(Engine& engine, Sent& sent) {
    engine.setOnEncodedVoicePacket([&sent](std::span<const std::uint8_t> packet, float level) {
        sent.packets.emplace_back(packet.begin(), packet.end());
        sent.levels.push_back(level);
    });
}

TEST(LiveVoiceCapture, GatesSilenceAndSendsLevelsOfLouderBlocks) {
    OfflineVoice v;
    Sent sent;
    collect(*v.engine, sent);
    v.engine->startLiveCaptureAndPlayback();
    ASSERT_TRUE(v.engine->audioEngine().isCapturing());
    struct Block {
        float value;
        bool sends;
        float level;
    };
    // The RMS of a constant block is the size of its value. It must be above 0.012 to be sent, and
    // the level is six times the RMS, at most 1: 0.0125 gives 0.075, while 0.2 would give 1.2 and
    // is capped.
    const Block blocks[] = {{0.0f, false, 0},        {0.012f, false, 0}, {-0.012f, false, 0},
                            {0.0125f, true, 0.075f}, {0.1f, true, 0.6f}, {-0.2f, true, 1.0f},
                            {0.9f, true, 1.0f}};
    for (const Block& block : blocks) {
        const std::size_t before = sent.packets.size();
        ASSERT_TRUE(v.device->pushInput(std::vector<float>(1024, block.value)));
        // The packet is expected as soon as pushInput returns, so the callback runs inside that
        // call and no waiting is needed.
        ASSERT_EQ(sent.packets.size(), before + (block.sends ? 1 : 0)) << block.value;
        if (!block.sends) continue;
        EXPECT_NEAR(sent.levels.back(), block.level, 1e-6f) << block.value;
        const auto decoded = Codec::decodeToFloat32(sent.packets.back());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->sampleRate, 16000.0);
        EXPECT_EQ(decoded->samples.size(), 342u);  // every third of 1024 at 48 kHz
    }
}

TEST(LiveVoiceCapture, KeepsEveryKthSampleOfTheFirstChannel) {
    struct RateCase {
        double rate;
        int channels;
        std::size_t kept;
        int step;
    };
    // The step is the device rate over 16000, rounded: 44100 gives 2.76 and so 3, 24000 gives 1.5
    // and so 2, 22050 gives 1.38 and so 1. Sample 0 is kept, so the number kept is rounded up:
    // 1024 / 6 gives 171.
    for (const RateCase c :
         {RateCase{48000, 1, 342, 3}, RateCase{44100, 2, 342, 3}, RateCase{24000, 1, 512, 2},
          RateCase{16000, 1, 1024, 1}, RateCase{22050, 2, 1024, 1}, RateCase{96000, 1, 171, 6}}) {
        OfflineVoice v({c.rate, c.channels});
        Sent sent;
        collect(*v.engine, sent);
        v.engine->startLiveCaptureAndPlayback();
        // A tone on the first channel, silence on the second: only the first one counts.
        const auto first = tone(440, 1024, c.rate, 0.4);
        std::vector<float> interleaved;
        for (float s : first)
            for (int ch = 0; ch < c.channels; ++ch) interleaved.push_back(ch == 0 ? s : 0.0f);
        // Split into uneven device chunks; the tap still sees one block of 1024.
        ASSERT_TRUE(
            v.device->pushInput({interleaved.data(), 700 * static_cast<std::size_t>(c.channels)}));
        ASSERT_TRUE(v.device->pushInput(
            {interleaved.data() + 700 * c.channels, 324 * static_cast<std::size_t>(c.channels)}));
        ASSERT_EQ(sent.packets.size(), 1u) << c.rate;
        std::vector<float> kept;
        // Samples are picked as they are, without averaging or filtering their neighbours.
        for (std::size_t i = 0; i < first.size(); i += c.step) kept.push_back(first[i]);
        ASSERT_EQ(kept.size(), c.kept);
        EXPECT_EQ(sent.packets[0], Codec::encodeFloat32Packet(kept, 16000)) << c.rate;
        // The level is measured on the kept samples, not on the whole block.
        EXPECT_NEAR(sent.levels[0], std::min(rms(kept) * 6, 1.0f), 1e-6f);
    }
}

// The capture thread encodes into storage it reserved once: the bytes are those of a fresh
// packet, earlier contents are replaced, and the storage never moves.
TEST(LiveVoiceCapture, EncodesIntoReusedStorage) {
    std::vector<std::uint8_t> packet;
    // Room for the largest case with one byte to spare: 1024 samples need the header and 512 code
    // bytes.
    packet.reserve(Codec::headerSize + 512 + 1);
    const std::uint8_t* storage = packet.data();
    // The long packet comes first so that its bytes would show if a shorter one failed to replace
    // them. A count of 0 must leave the packet empty.
    for (int count : {1024, 3, 0, 342}) {
        const auto voice = tone(420, count, 16000);
        Codec::encodeFloat32Packet(voice, 16000, packet);
        EXPECT_EQ(packet, Codec::encodeFloat32Packet(voice, 16000)) << count;
        EXPECT_EQ(packet.data(), storage) << count;
    }
}

// A backend whose output device fails the first `failures` times it is opened.
class FlakyBackend final : public AudioBackend {
  public:
    FlakyBackend(int failures, OfflineAudioBackend*& device)
        : failures_(failures), inner_(AudioFormat{16000, 2}, AudioFormat{48000, 1}) {
        // The pointer goes to a member, so it is valid only while this backend exists. The test
        // needs it because the engine takes over the backend itself.
        device = &inner_;
    }
    AudioFormat inputFormat() override { return inner_.inputFormat(); }
    std::optional<AudioFormat> open(bool withInput) override {
        // The count is lowered on each attempt, so exactly the first failures calls report no
        // device, and they do not touch the inner backend.
        if (failures_-- > 0) return std::nullopt;
        return inner_.open(withInput);
    }
    bool isInputOpen() const override { return inner_.isInputOpen(); }
    void resume(quorvex::audio::AudioRenderSink& sink) override { inner_.resume(sink); }
    void close() override { inner_.close(); }

  private:
    int failures_;
    OfflineAudioBackend inner_;
};

TEST(LiveVoiceLifecycle, StartStopStartNeverDuplicatesTheNodeOrTheTap) {
    OfflineAudioBackend* device = nullptr;
    Engine engine(std::make_unique<FlakyBackend>(1, device));
    Sent sent;
    collect(engine, sent);
    const std::vector<float> loud(1024, 0.3f);

    engine.startLiveCaptureAndPlayback();  // the device fails: stopped, graph half built
    EXPECT_FALSE(engine.isRunning());
    // The node and the tap survive the failed start, so the next start has to find and reuse them,
    // not add a second set.
    EXPECT_EQ(engine.audioEngine().attachedNodeCount(), 1u);
    EXPECT_TRUE(engine.audioEngine().hasTap(0));

    for (int run = 0; run < 3; ++run) {
        engine.startLiveCaptureAndPlayback();
        engine.startLiveCaptureAndPlayback();  // already running
        ASSERT_TRUE(engine.isRunning()) << run;
        EXPECT_EQ(engine.audioEngine().attachedNodeCount(), 1u);
        EXPECT_TRUE(engine.audioEngine().hasTap(0));
        const std::size_t before = sent.packets.size();
        ASSERT_TRUE(device->pushInput(loud));
        // A second tap would send the same block twice, so counting packets reveals it even where
        // hasTap cannot.
        EXPECT_EQ(sent.packets.size(), before + 1) << "one packet per block, run " << run;
        engine.ingestRemoteVoicePacket(Codec::encodeFloat32Packet(tone(420, 160, 16000), 16000),
                                       {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0);
        EXPECT_GT(rms(std::vector<float>(device->render(160))), 0.0f);

        engine.stop();
        // The second stop must change nothing, just as the second start above.
        engine.stop();
        EXPECT_FALSE(engine.isRunning());
        EXPECT_FALSE(engine.audioEngine().hasTap(0));
        // The device refuses input once the engine has closed it.
        EXPECT_FALSE(device->pushInput(loud));
    }
}

TEST(LiveVoiceLifecycle, WithoutAnInputDeviceRunsReceiveOnly) {
    // An empty input format stands for a missing microphone. Playback must still start, without a
    // tap.
    OfflineVoice v(AudioFormat{});
    v.engine->startLiveCaptureAndPlayback();
    EXPECT_TRUE(v.engine->isRunning());
    EXPECT_FALSE(v.engine->audioEngine().hasTap(0));
    v.engine->ingestRemoteVoicePacket(Codec::encodeFloat32Packet(tone(420, 160, 16000), 16000),
                                      {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0);
    EXPECT_GT(rms(v.render(160).right), 0.0f);

    // The reverse does not hold: without an output device the engine does not run, even with a
    // microphone present.
    OfflineVoice noOutput({48000, 1}, std::nullopt);
    noOutput.engine->startLiveCaptureAndPlayback();
    EXPECT_FALSE(noOutput.engine->isRunning());
}

// Capture on its own thread while the main thread swaps the callback, ingests and stops: the
// thread sanitizer checks the hand-over, the counts check that no block was sent twice.
TEST(LiveVoiceLifecycle, CallbackSwapsWhileCapturing) {
    OfflineVoice v;
    std::atomic<int> calls{0};
    v.engine->setOnEncodedVoicePacket([&](std::span<const std::uint8_t>, float) { ++calls; });
    v.engine->startLiveCaptureAndPlayback();
    std::atomic<bool> done{false};
    std::atomic<int> pushed{0};
    std::thread capture([&] {
        const std::vector<float> loud(1024, 0.25f);
        while (!done.load()) {
            v.device->pushInput(loud);
            // Rendering as well keeps the player's queue moving while the main thread adds packets
            // to it.
            v.device->render(320);
            ++pushed;
        }
    });
    for (int i = 0; i < 200; ++i) {
        v.engine->setOnEncodedVoicePacket([&](std::span<const std::uint8_t> p, float level) {
            // A block of 1024 at 48 kHz keeps 342 samples, so its packet has 12 + 171 = 183 bytes,
            // and 0.25 * 6 is capped at a level of 1. A damaged hand-over would not be counted and
            // would break the equality below.
            if (p.size() == 183 && level == 1.0f) ++calls;
        });
        v.engine->ingestRemoteVoicePacket(Codec::encodeFloat32Packet(tone(420, 320, 16000), 16000),
                                          {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0);
    }
    while (pushed.load() < 50) std::this_thread::yield();
    done = true;
    // Joining before the comparison makes both counters final; otherwise a block could be sent but
    // not yet counted as pushed.
    capture.join();
    // Each callback raises the same counter, so equality means that a swap neither loses a block
    // nor sends it twice.
    EXPECT_EQ(calls.load(), pushed.load());
    v.engine->stop();
}

TEST(LiveVoiceLifecycle, RunsOnTheDummyDriver) {
    Engine engine;  // SDL_AUDIODRIVER=dummy from the test environment
    Sent sent;
    collect(engine, sent);
    engine.startLiveCaptureAndPlayback();
    ASSERT_TRUE(engine.isRunning());
    engine.ingestRemoteVoicePacket(Codec::encodeFloat32Packet(tone(420, 320, 16000), 16000),
                                   {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0);
    // The dummy driver takes the audio on its own schedule, so the test polls. The packet lasts 20
    // ms, and the loop gives up after 2000 * 5 ms = 10 seconds at the earliest.
    for (int i = 0; i < 2000 && engine.playerNode().pendingBufferCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(engine.playerNode().pendingBufferCount(), 0u);
    engine.stop();
    EXPECT_TRUE(sent.packets.empty());  // the dummy microphone hears silence
    engine.startLiveCaptureAndPlayback();
    EXPECT_TRUE(engine.isRunning());
}

}  // namespace
