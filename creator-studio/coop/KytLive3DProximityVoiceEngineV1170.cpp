/*
 * Microphone blocks leave as ADPCM packets, and received packets enter as stereo buffers queued on
 * one player node. Starting installs a tap that hands each input block to Capture::step on the
 * audio thread, where it is thinned, gated, encoded and passed to the callback. Ingest decodes,
 * places and converts on the caller's thread, and needs a successful start first. Capture's
 * buffers are sized before the tap goes in and then belong to the audio thread; its callback slot
 * can be swapped while running.
 */
#include "coop/KytLive3DProximityVoiceEngineV1170.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/StreamResampler.h"
#include "coop/KytCoopPlayerStatePacketV1170.h"
#include "coop/KytIMAADPCMVoiceCodecV1170.h"
#include "voice/KytSpatialProximityVoiceDSPV1020.h"

using quorvex::audio::AudioBlockView;
using quorvex::audio::AudioFormat;
using quorvex::audio::AudioGraph;
using quorvex::audio::AudioPCMBuffer;
using quorvex::audio::AudioPlayerNode;
using quorvex::audio::AudioThreadSlot;

namespace {

constexpr float kSilenceRMS = 0.012f;
constexpr float kEchoWetness = 0.24f;
constexpr float kHearingRadius = 32.0f;
constexpr double kMinPacketRateHz = 4000;

// Halves away from zero, as the self-test's figures are rounded.
double roundTo(double value, double scale) { return std::round(value * scale) / scale; }

}  // namespace

// Everything the capture thread touches, allocated before the tap is installed.
struct KytLive3DProximityVoiceEngineV1170::Capture {
    int decimation = 1;
    std::vector<float> kept;
    std::vector<std::uint8_t> packet;
    AudioThreadSlot<EncodedVoicePacketCallback> onEncodedVoicePacket;

    // At 48000 Hz the factor is 48000 / 16000 = 3. An input below 8000 Hz would round to 0, and
    // step would then read sample 0 over and over, so the factor never drops below 1.
    void prepare(double inputRateHz, std::uint32_t blockFrames) {
        decimation = std::max(1L, std::lround(inputRateHz / kVoiceSampleRateHz));
        // Sized for a factor of 1, where every frame of a block is kept; step stops at this size
        // and never grows the buffer.
        kept.assign(blockFrames, 0.0f);
        // The codec needs 12 + n / 2 bytes, at most 524 for 1024 frames, so encoding does not
        // allocate on the audio thread.
        packet.reserve(KytIMAADPCMVoiceCodecV1170::headerSize + blockFrames / 2 + 1);
    }

    // One tap block: keep every k-th sample of the first channel, gate on its level, encode.
    void step(const AudioBlockView& block) {
        if (block.frameLength == 0 || block.format.channelCount < 1) return;
        const float* first = block.channels[0];
        std::size_t count = 0;
        double squares = 0;
        // A 1024-frame block at factor 3 keeps samples 0, 3 and so on up to 1023: 342 samples,
        // which make a 183-byte packet.
        for (std::uint32_t i = 0; i < block.frameLength && count < kept.size();
             i += static_cast<std::uint32_t>(decimation)) {
            kept[count++] = first[i];
            squares += static_cast<double>(first[i]) * first[i];
        }
        const auto rms = static_cast<float>(std::sqrt(squares / static_cast<double>(count)));
        // The negated test also drops a NaN level, which a single NaN sample is enough to cause.
        if (!(rms > kSilenceRMS)) return;
        KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(
            std::span<const float>(kept.data(), count),
            static_cast<std::uint16_t>(kVoiceSampleRateHz), packet);
        // An RMS of 0.1 is reported as 0.6, and anything from about 0.167 up as 1.
        const float level = std::min(rms * 6.0f, 1.0f);
        onEncodedVoicePacket.visit([&](EncodedVoicePacketCallback& callback) {
            if (callback) callback(packet, level);
        });
    }
};

KytLive3DProximityVoiceEngineV1170::KytLive3DProximityVoiceEngineV1170()
    : KytLive3DProximityVoiceEngineV1170(quorvex::audio::makeDeviceAudioBackend()) {}

KytLive3DProximityVoiceEngineV1170::KytLive3DProximityVoiceEngineV1170(
    std::unique_ptr<quorvex::audio::AudioBackend> backend)
    : audioEngine_(std::make_unique<AudioGraph>(std::move(backend))),
      playerNode_(std::make_shared<AudioPlayerNode>()),
      capture_(std::make_unique<Capture>()) {}

// Members are destroyed in reverse order, capture_ before audioEngine_, so a tap left for the
// graph's own destructor would outlive the state it uses.
KytLive3DProximityVoiceEngineV1170::~KytLive3DProximityVoiceEngineV1170() {
    // The tap goes before the capture state it points at.
    audioEngine_->removeTap(0);
    audioEngine_->stop();
}

void KytLive3DProximityVoiceEngineV1170::setOnEncodedVoicePacket(
    EncodedVoicePacketCallback callback) {
    auto next =
        callback ? std::make_unique<EncodedVoicePacketCallback>(std::move(callback)) : nullptr;
    // The old callback is destroyed here, on the caller's thread, once no capture uses it.
    capture_->onEncodedVoicePacket.exchange(std::move(next));
}

void KytLive3DProximityVoiceEngineV1170::startLiveCaptureAndPlayback() {
    if (isRunning()) return;
    // A failed start leaves node and tap in place; a later start reuses them.
    if (!audioEngine_->isAttached(*playerNode_)) {
        audioEngine_->attach(playerNode_);
        audioEngine_->connectToMainMixer(*playerNode_, stereoFormat_);
    }
    const AudioFormat input = audioEngine_->inputFormat(0);
    // Without an input device the engine only plays. The hasTap test also keeps prepare from
    // resizing buffers an installed tap may be using. Because stop removes the tap, the next start
    // prepares for the current input format.
    if (input.isValid() && !audioEngine_->hasTap(0)) {
        capture_->prepare(input.sampleRateHz, kCaptureBlockFrames);
        Capture* capture = capture_.get();
        audioEngine_->installTap(0, kCaptureBlockFrames, input,
                                 [capture](const AudioBlockView& block) { capture->step(block); });
    }
    if (!audioEngine_->start()) return;
    playerNode_->play();
    // Set last, so ingest is refused until the graph has started.
    isRunning_.store(true, std::memory_order_release);
}

void KytLive3DProximityVoiceEngineV1170::stop() {
    if (!isRunning()) return;
    // Capture ends before the graph goes down. The player stays attached, which is why a start
    // checks before attaching.
    audioEngine_->removeTap(0);
    playerNode_->stop();
    audioEngine_->stop();
    isRunning_.store(false, std::memory_order_release);
}

void KytLive3DProximityVoiceEngineV1170::ingestRemoteVoicePacket(
    std::span<const std::uint8_t> packet, std::array<float, 3> listenerPos,
    std::array<float, 3> listenerRight, std::array<float, 3> speakerPos, int occludingWalls) {
    if (!isRunning()) return;
    const auto voice = KytIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
    // No voice is sampled below 4 kHz; such a rate (0 Hz above all) is as malformed as a bad
    // magic, and converting it to the player's rate would blow one packet up to minutes.
    if (!voice || voice->sampleRate < kMinPacketRateHz) return;
    const auto sampleRate = static_cast<float>(voice->sampleRate);
    const auto mix = KytSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
        voice->samples, sampleRate, listenerPos, listenerRight, speakerPos, {0, 0, 0},
        occludingWalls, kEchoWetness, kHearingRadius);

    const std::size_t frames = voice->samples.size();
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = mix.stereoInterleavedPCM[2 * i];
        right[i] = mix.stereoInterleavedPCM[2 * i + 1];
    }
    // A packet at another rate is converted to the player's, so it keeps its own pitch and
    // length instead of playing too fast or too slow.
    const auto rate = static_cast<std::uint32_t>(voice->sampleRate);
    const auto playerRate = stereoFormat_.sampleRateInt();
    // Packets from this engine's own capture carry 16000 and skip this. At 8000 Hz, 480 samples
    // become about 960. Both planes get the same conversion, so they stay equal in length, as the
    // copies below require.
    if (rate != playerRate) {
        left = quorvex::audio::convertSampleRate(left, rate, playerRate);
        right = quorvex::audio::convertSampleRate(right, rate, playerRate);
        for (auto* plane : {&left, &right})
            for (float& v : *plane) v = std::clamp(v, -1.0f, 1.0f);
    }

    auto buffer = AudioPCMBuffer::create(stereoFormat_, static_cast<std::uint32_t>(left.size()));
    if (!buffer) return;
    buffer->setFrameLength(static_cast<std::uint32_t>(left.size()));
    std::copy(left.begin(), left.end(), buffer->channel(0).begin());
    std::copy(right.begin(), right.end(), buffer->channel(1).begin());
    playerNode_->scheduleBuffer(std::move(buffer));
}

KytLiveVoiceLoopbackAuditV1170
KytLive3DProximityVoiceEngineV1170::runSelfTestLoopbackVerification() {
    const std::vector<float> voice =
        KytSpatialProximityVoiceDSPV1020::generateTestVoiceWave(420, 0.06f, 16000);
    const std::vector<std::uint8_t> packet =
        KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(voice, 16000);
    const auto decodedVoice = KytIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
    const std::vector<float> decoded = decodedVoice ? decodedVoice->samples : std::vector<float>{};
    // A failed decode leaves decoded empty, which measures as 0 dB and fails the verdict.
    const double snr = KytIMAADPCMVoiceCodecV1170::measureSNRDB(voice, decoded);

    // The speaker is at x = 5.2 and the listener's right is +x, so the right channel has to come
    // out louder, by more than a factor of two for the verdict.
    const auto mix = KytSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
        decoded, 16000, {0, 0, 0}, {1, 0, 0}, {5.2f, 0, -1}, {0, 0, 0}, 0, kEchoWetness,
        kHearingRadius);
    const auto twoWalls = KytSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
        {}, 16000, {0, 0, 0}, {1, 0, 0}, {5.2f, 0, -1}, {0, 0, 0}, 2, kEchoWetness, kHearingRadius);

    const KytCoopPlayerStatePacketV1170 state(42, {-17.5f, 5.5f, -71.2f}, 1.42f, 0.64f, true, true,
                                              1, "TALVEK-M6");
    const std::vector<std::uint8_t> stateBytes = state.encodeBinary();
    const auto stateBack = KytCoopPlayerStatePacketV1170::decodeBinary(stateBytes);

    KytLiveVoiceLoopbackAuditV1170 audit;
    audit.rawPCMBytes = static_cast<int>(voice.size() * 2);
    audit.adpcmPacketBytes = static_cast<int>(packet.size());
    // For 960 samples this is 1920 / 492, reported as 3.9. The floor of 1 covers an empty packet.
    const double ratio =
        static_cast<double>(audit.rawPCMBytes) / std::max(audit.adpcmPacketBytes, 1);
    audit.compressionRatio = roundTo(ratio, 100);
    audit.decodedSNRDB = roundTo(snr, 10);
    audit.spatialLeftRMS = mix.leftRMS;
    audit.spatialRightRMS = mix.rightRMS;
    audit.wallOccludedCutoffHz = twoWalls.wallCutoffHz;
    audit.packetRoundTripOK =
        stateBack.has_value() && *stateBack == state && stateBytes.size() == 48;
    // Judged on the unrounded figures: an SNR of 17.96 is reported as 18 but still fails. The wall
    // cutoff is reported without being judged.
    audit.passed = ratio >= 3.4 && snr >= 18 && audit.spatialRightRMS > 2 * audit.spatialLeftRMS &&
                   audit.packetRoundTripOK;
    return audit;
}
