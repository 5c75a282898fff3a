// Decodes arbitrary bytes as a state packet; whatever decodes must re-encode consistently.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "coop/KytCoopPlayerStatePacketV1170.h"

namespace {

bool sameHeader(const KytCoopPlayerStatePacketV1170& a, const KytCoopPlayerStatePacketV1170& b) {
    return a.seq == b.seq && a.flags == b.flags &&
           std::bit_cast<std::uint32_t>(a.posX) == std::bit_cast<std::uint32_t>(b.posX) &&
           std::bit_cast<std::uint32_t>(a.posY) == std::bit_cast<std::uint32_t>(b.posY) &&
           std::bit_cast<std::uint32_t>(a.posZ) == std::bit_cast<std::uint32_t>(b.posZ) &&
           std::bit_cast<std::uint32_t>(a.yaw) == std::bit_cast<std::uint32_t>(b.yaw) &&
           std::bit_cast<std::uint32_t>(a.voiceRMS) == std::bit_cast<std::uint32_t>(b.voiceRMS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto packet = KytCoopPlayerStatePacketV1170::decodeBinary(input);
    if (!packet) {
        if (size >= 48 && std::memcmp(data, "PCXQ", 4) == 0) std::abort();
        return 0;
    }
    if (size < 48 || packet->flags > 0x1F || packet->callsign16.empty()) std::abort();

    const std::vector<std::uint8_t> wire = packet->encodeBinary();
    if (wire.size() != 48) std::abort();
    // Header words come back bit for bit, flags without their unused bits.
    if (std::memcmp(wire.data(), data, 28) != 0) std::abort();
    std::uint32_t flags;
    std::memcpy(&flags, data + 28, 4);
    if (wire[28] != (flags & 0x1F) || wire[29] || wire[30] || wire[31]) std::abort();

    const auto again = KytCoopPlayerStatePacketV1170::decodeBinary(wire);
    if (!again || !sameHeader(*packet, *again)) std::abort();
    // A decoded callsign that fits the field is sent exactly as it was decoded.
    if (packet->callsign16.size() <= 16 && again->callsign16 != packet->callsign16) std::abort();
    return 0;
}
