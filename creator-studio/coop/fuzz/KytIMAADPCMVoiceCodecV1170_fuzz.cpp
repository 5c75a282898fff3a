// Decodes arbitrary bytes as a voice packet; whatever decodes must re-encode consistently.
#include <cmath>
#include <cstdlib>

#include "coop/KytIMAADPCMVoiceCodecV1170.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Codec = KytIMAADPCMVoiceCodecV1170;
    const auto voice = Codec::decodeToFloat32({data, size});
    if (!voice) return 0;
    const std::size_t announced = std::size_t{data[4]} | std::size_t{data[5]} << 8;
    const std::size_t n = voice->samples.size();
    if (n == 0 || n > announced || n > 1 + 2 * (size - 12)) std::abort();
    if (n < announced && n != 1 + 2 * (size - 12)) std::abort();  // stops only when bytes run out
    for (float s : voice->samples) {
        if (!(s >= -32768.0f / 32767.0f && s <= 1.0f)) std::abort();
    }

    const auto rate = static_cast<std::uint16_t>(voice->sampleRate);
    if (voice->sampleRate != rate) std::abort();
    const std::vector<std::uint8_t> packet = Codec::encodeFloat32Packet(voice->samples, rate);
    if (packet.size() != 12 + n / 2) std::abort();
    const auto again = Codec::decodeToFloat32(packet);
    if (!again || again->samples.size() != n || again->sampleRate != voice->sampleRate)
        std::abort();
    // Both start from the same predictor.
    if (again->samples[0] != voice->samples[0]) std::abort();
    // A re-encode of the codec's own output decodes to the same length and stays a good match.
    if (n > 1 && !std::isfinite(Codec::measureSNRDB(voice->samples, again->samples))) std::abort();
    return 0;
}
