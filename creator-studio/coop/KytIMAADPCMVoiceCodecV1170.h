#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// 4-bit IMA ADPCM voice packets. Every packet carries its own starting predictor and starts at
// step index 0, so packets decode independently: a lost or reordered one never desynchronises
// the stream. All functions are pure and safe to call from any thread; encoding and decoding
// allocate once per packet, never per sample.
struct KytIMAADPCMVoiceCodecV1170 {
    static constexpr std::uint32_t packetMagic = 0x51585643;  // "QXVC"
    static constexpr std::size_t headerSize = 12;
    static constexpr std::size_t maxHeaderSampleCount = 65535;

    struct DecodedVoice {
        std::vector<float> samples;
        double sampleRate = 0;
        bool operator==(const DecodedVoice&) const = default;
    };

    // Empty for no samples, else a 12-byte header plus one 4-bit code for each sample after the
    // first. Out-of-range samples clamp; NaN counts as full scale. The header's count saturates
    // at 65535 but the body still codes every sample.
    static std::vector<std::uint8_t> encodeFloat32Packet(std::span<const float> samples,
                                                         std::uint16_t sampleRate);
    // The same packet written into `out`, replacing its contents but keeping its storage: with
    // capacity for 12 + n / 2 bytes it allocates nothing, which the audio capture path relies on.
    static void encodeFloat32Packet(std::span<const float> samples, std::uint16_t sampleRate,
                                    std::vector<std::uint8_t>& out);

    // Nothing for fewer than 12 bytes, the wrong magic or a count of 0. A body shorter than the
    // count announces yields the samples it holds. Never throws, never reads past the buffer,
    // never reserves more samples than the bytes can carry.
    static std::optional<DecodedVoice> decodeToFloat32(
        std::span<const std::uint8_t> packet) noexcept;

    // Signal-to-noise ratio in dB over the shorter length: 0 when that is empty, 99 when the
    // noise is negligible (below 1e-12).
    static double measureSNRDB(std::span<const float> original, std::span<const float> decoded);

    // The sample quantiser of the codec: x * 32767 clamped to the Int16 range, NaN as 32767,
    // truncated toward zero.
    static std::int16_t quantise(float x);
};
