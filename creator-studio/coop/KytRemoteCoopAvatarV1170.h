#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "coop/KytCoopPlayerStatePacketV1170.h"

// A remote squadmate as the receiver sees it, built from that peer's latest state packet.
// Encodes to JSON with its keys in declaration order and each 3-vector as an array.
struct KytRemoteCoopAvatarV1170 {
    std::string id;  // the sender's session-level peer name, not the callsign
    std::string callsign;
    std::array<float, 3> worldPos{};
    float yaw = 0;
    bool carryingConEdCore = false;
    int inWarthogSeat = -1;  // -1 = not seated
    bool isIndoorsMercy = false;
    float voiceRMS = 0;
    std::array<float, 3> accentRGB{};

    // The avatar for a packet received from peer `id`, with the receiver's chosen accent.
    static KytRemoteCoopAvatarV1170 fromPacket(const KytCoopPlayerStatePacketV1170& packet,
                                               std::string id, std::array<float, 3> accentRGB);

    bool operator==(const KytRemoteCoopAvatarV1170&) const = default;
};

// Numbers are written in the shortest decimal form that reads back as the same float; a
// non-finite number has no JSON form and is written as null (which does not decode).
void to_json(nlohmann::ordered_json& j, const KytRemoteCoopAvatarV1170& avatar);
// Throws nlohmann::json exceptions for missing keys or wrong types, std::invalid_argument for
// a 3-vector that is not an array of exactly three numbers.
void from_json(const nlohmann::ordered_json& j, KytRemoteCoopAvatarV1170& avatar);
void from_json(const nlohmann::json& j, KytRemoteCoopAvatarV1170& avatar);
