/*
 * Packs mono float audio into four bits per sample and unpacks it again. The header carries the
 * first sample in full, and each later sample is coded as its difference from a running predictor,
 * in steps whose size adapts to the signal. Encoder and decoder both advance through applyCode, so
 * they hold the same predictor and step index as long as codes are processed in order from the
 * start of the packet. No state passes from one packet to the next, so a lost packet does not
 * disturb the following one.
 */
#include "coop/KytIMAADPCMVoiceCodecV1170.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<std::int32_t, 89> stepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole code. Both halves are alike because the sign bit does not affect the step:
// small differences lower the index by one, large ones raise it by up to 8.
constexpr std::array<int, 16> indexTable = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr std::int32_t clampSample(std::int32_t v) { return std::clamp(v, -32768, 32767); }

// One decoder step, shared by the encoder so both sides track the same predictor.
inline void applyCode(unsigned code, std::int32_t& predictor, int& index) {
    // Read before the index moves, because the code was chosen against this step.
    const std::int32_t step = stepTable[static_cast<std::size_t>(index)];
    // The eighth is added whatever the code, so the result lies near the middle of the range the
    // code covers. With step 16, code 0 still moves the predictor by 2.
    std::int32_t delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;
    if (code & 8) delta = -delta;
    predictor = clampSample(predictor + delta);
    // Keeps the index inside the 89 entries of stepTable for the next call.
    index = std::clamp(index + indexTable[code], 0, 88);
}

}  // namespace

std::int16_t KytIMAADPCMVoiceCodecV1170::quantise(float x) {
    const float v = x * 32767.0f;
    // Has to come before the cast, because clamp lets NaN through and converting NaN to an integer
    // is undefined.
    if (std::isnan(v)) return 32767;
    // Clamping first keeps loud or infinite input within what the cast can represent. The fraction
    // is dropped, so 0.5 becomes 16383.
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

std::vector<std::uint8_t> KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(
    std::span<const float> samples, std::uint16_t sampleRate) {
    std::vector<std::uint8_t> out;
    encodeFloat32Packet(samples, sampleRate, out);
    return out;
}

void KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(std::span<const float> samples,
                                                     std::uint16_t sampleRate,
                                                     std::vector<std::uint8_t>& out) {
    // An empty input leaves out empty, without even a header. Otherwise old contents are replaced
    // and the buffer's capacity is reused.
    out.clear();
    const std::size_t n = samples.size();
    if (n == 0) return;
    out.reserve(headerSize + n / 2);  // = 12 + ceil((n - 1) / 2)

    std::int32_t predictor = quantise(samples[0]);
    int index = 0;
    // Capped before the narrowing cast, which would otherwise wrap a large count to a small one.
    const auto count = static_cast<std::uint16_t>(std::min(n, maxHeaderSampleCount));
    const auto predictorBits = static_cast<std::uint16_t>(predictor);
    const std::uint32_t magic = packetMagic;
    out.insert(out.end(),
               {static_cast<std::uint8_t>(magic), static_cast<std::uint8_t>(magic >> 8),
                static_cast<std::uint8_t>(magic >> 16), static_cast<std::uint8_t>(magic >> 24),
                static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                static_cast<std::uint8_t>(sampleRate), static_cast<std::uint8_t>(sampleRate >> 8),
                static_cast<std::uint8_t>(predictorBits),
                static_cast<std::uint8_t>(predictorBits >> 8), 0, 0});

    std::uint8_t pending = 0;
    bool havePending = false;
    for (std::size_t i = 1; i < n; ++i) {
        // Compares with the predictor, not with the previous input sample, so the coding error of
        // one step is corrected in the next and does not add up.
        std::int32_t diff = std::int32_t{quantise(samples[i])} - predictor;
        unsigned code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        const std::int32_t step = stepTable[static_cast<std::size_t>(index)];
        // Takes off the step, its half and its quarter in turn, the same parts applyCode adds
        // back. With predictor 0, step 7 and sample 10, the step leaves 3, the half (3) leaves 0,
        // and the code is 6, which decodes to 7 + 3 = 10.
        if (diff >= step) {
            code |= 4;
            diff -= step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
        }
        if (diff >= step >> 2) code |= 1;
        applyCode(code, predictor, index);

        // Earlier sample in the low nibble, later in the high one.
        if (havePending) {
            out.push_back(static_cast<std::uint8_t>(pending | (code << 4)));
            havePending = false;
        } else {
            pending = static_cast<std::uint8_t>(code);
            havePending = true;
        }
    }
    // An odd last code goes out with a zero high nibble; the header's count keeps the decoder from
    // playing it.
    if (havePending) out.push_back(pending);
}

std::optional<KytIMAADPCMVoiceCodecV1170::DecodedVoice> KytIMAADPCMVoiceCodecV1170::decodeToFloat32(
    std::span<const std::uint8_t> packet) noexcept {
    if (packet.size() < headerSize) return std::nullopt;
    const std::uint8_t* p = packet.data();
    const std::uint32_t magic = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    if (magic != packetMagic) return std::nullopt;
    const std::size_t count = std::size_t{p[4]} | std::size_t{p[5]} << 8;
    if (count == 0) return std::nullopt;

    DecodedVoice voice;
    voice.sampleRate = static_cast<double>(std::uint16_t(p[6] | p[7] << 8));
    // Going through int16 restores the sign, so the bytes FF FF become -1 and not 65535.
    std::int32_t predictor = static_cast<std::int16_t>(std::uint16_t(p[8] | p[9] << 8));
    // The byte can be as high as 255, which would read past the end of stepTable.
    int index = std::min<int>(p[10], 88);

    const std::span<const std::uint8_t> body = packet.subspan(headerSize);
    // A short body cannot carry the announced count: reserve only what it holds.
    const std::size_t available = std::min(count, 1 + 2 * body.size());
    voice.samples.reserve(available);
    voice.samples.push_back(static_cast<float>(predictor) / 32767.0f);
    for (std::uint8_t byte : body) {
        for (unsigned code : {unsigned(byte & 0x0F), unsigned(byte >> 4)}) {
            // Checked for each nibble, since the end may fall inside a byte: a count of 4 needs
            // three codes, and the fourth nibble of two bytes is padding.
            if (voice.samples.size() == available) return voice;
            applyCode(code, predictor, index);
            voice.samples.push_back(static_cast<float>(predictor) / 32767.0f);
        }
    }
    return voice;
}

double KytIMAADPCMVoiceCodecV1170::measureSNRDB(std::span<const float> original,
                                                std::span<const float> decoded) {
    // Only the common length is compared, so a shortened decode is not counted as noise.
    const std::size_t n = std::min(original.size(), decoded.size());
    if (n == 0) return 0;
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = original[i];
        const double d = original[i] - decoded[i];  // the difference in single precision
        signal += s * s;
        noise += d * d;
    }
    // A near-zero noise would divide by zero or give a huge figure, so 99 stands for a match. A
    // signal of 1 with noise 0.01 gives 20 dB.
    return noise > 1e-12 ? 10.0 * std::log10(signal / noise) : 99.0;
}
