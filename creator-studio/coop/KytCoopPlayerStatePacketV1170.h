#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One player's state as sent to every co-op peer: a fixed 48-byte little-endian packet.
// Plain value type; all members are safe to call from any thread.
//
//   offset  size  field
//        0     4  magic "QXCP" (0x51584350)
//        4     4  seq, uint32
//        8    12  posX, posY, posZ, IEEE 754 binary32 each
//       20     4  yaw, binary32
//       24     4  voiceRMS, binary32
//       28     4  flags, uint32: bit 0 carryingCore, bit 1 insideMercy, bits 2-4 warthogSeat + 1
//       32    16  callsign16, UTF-8, zero-padded

struct KytCoopPlayerStatePacketV1170 {
    static constexpr std::uint32_t magic = 0x51584350;  // "QXCP"
    static constexpr std::size_t wireSize = 48;
    static constexpr std::size_t callsignBytes = 16;
    static constexpr std::size_t callsignCharacters = 16;

    std::uint32_t seq = 0;
    float posX = 0;
    float posY = 0;
    float posZ = 0;
    float yaw = 0;
    float voiceRMS = 0;
    std::uint32_t flags = 0;
    // At most 16 user-perceived characters (grapheme clusters), always valid UTF-8.
    std::string callsign16;

    KytCoopPlayerStatePacketV1170() = default;

    // Packs the flags (seat clamped to -1...6) and keeps the first 16 grapheme clusters of
    // callsign; invalid UTF-8 in callsign is replaced by U+FFFD first.
    KytCoopPlayerStatePacketV1170(std::uint32_t seq, std::array<float, 3> pos, float yaw,
                                  float voiceRMS, bool carryingCore, bool insideMercy,
                                  int warthogSeat, std::string_view callsign);

    bool carryingCore() const { return (flags & 1u) != 0; }
    bool insideMercy() const { return (flags & 2u) != 0; }
    // -1 when not in the vehicle, else seat 0...6.
    int warthogSeat() const { return static_cast<int>((flags >> 2) & 7u) - 1; }
    std::array<float, 3> worldPos() const { return {posX, posY, posZ}; }

    // Always exactly 48 bytes. Floats go out bit for bit (NaN and infinities included).
    std::vector<std::uint8_t> encodeBinary() const;

    // Nothing for a buffer shorter than 48 bytes or with the wrong magic; bytes past 48 are
    // ignored. Never throws, never reads past the buffer.
    static std::optional<KytCoopPlayerStatePacketV1170> decodeBinary(
        std::span<const std::uint8_t> bytes) noexcept;

    // Field by field, floats compared as numbers (a NaN field makes two packets unequal).
    bool operator==(const KytCoopPlayerStatePacketV1170&) const = default;
};
