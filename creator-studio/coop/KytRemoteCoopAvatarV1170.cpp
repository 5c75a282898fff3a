/*
 * Builds a squadmate's avatar from a state packet and converts avatars to and from JSON. Writing
 * and reading each have one helper for 3-vectors, so positions and colours follow the same rules,
 * and both JSON types are read by the same template.
 */
#include "coop/KytRemoteCoopAvatarV1170.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

// The double whose shortest decimal form is the float's own shortest form, so 0.35f is written
// as 0.35 rather than 0.3499999940395355; reading it back as float gives the same bits.
double shortestDecimal(float v) {
    // Infinities become NaN here too; the JSON library writes either as null.
    if (!std::isfinite(v)) return std::numeric_limits<double>::quiet_NaN();
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, v);
    if (ec != std::errc{}) return static_cast<double>(v);
    *end = '\0';
    return std::strtod(text, nullptr);
}

nlohmann::ordered_json vectorJSON(const std::array<float, 3>& v) {
    return nlohmann::ordered_json::array(
        {shortestDecimal(v[0]), shortestDecimal(v[1]), shortestDecimal(v[2])});
}

template <typename Json>
std::array<float, 3> vectorFrom(const Json& j, const char* key) {
    const Json& value = j.at(key);
    // Checked before any element is read, so a longer array is rejected rather than cut to three.
    if (!value.is_array() || value.size() != 3) {
        throw std::invalid_argument(std::string(key) + ": expected an array of three numbers");
    }
    return {value.at(0).template get<float>(), value.at(1).template get<float>(),
            value.at(2).template get<float>()};
}

// Fields are assigned in turn, so a throw at worldPos leaves a with the new id and callsign but
// its old position.
template <typename Json>
void avatarFrom(const Json& j, KytRemoteCoopAvatarV1170& a) {
    a.id = j.at("id").template get<std::string>();
    a.callsign = j.at("callsign").template get<std::string>();
    a.worldPos = vectorFrom(j, "worldPos");
    a.yaw = j.at("yaw").template get<float>();
    a.carryingConEdCore = j.at("carryingConEdCore").template get<bool>();
    a.inWarthogSeat = j.at("inWarthogSeat").template get<int>();
    a.isIndoorsMercy = j.at("isIndoorsMercy").template get<bool>();
    a.voiceRMS = j.at("voiceRMS").template get<float>();
    a.accentRGB = vectorFrom(j, "accentRGB");
}

}  // namespace

KytRemoteCoopAvatarV1170 KytRemoteCoopAvatarV1170::fromPacket(
    const KytCoopPlayerStatePacketV1170& packet, std::string id, std::array<float, 3> accentRGB) {
    // The values are matched to the struct's fields by position, so a field added or moved there
    // needs the same change here. Position, core, seat and indoor state come through the packet's
    // accessors, the rest straight from its fields. The packet's seq is not carried over, so an
    // avatar alone cannot show which of two packets is newer.
    return {std::move(id),        packet.callsign16,     packet.worldPos(),
            packet.yaw,           packet.carryingCore(), packet.warthogSeat(),
            packet.insideMercy(), packet.voiceRMS,       accentRGB};
}

void to_json(nlohmann::ordered_json& j, const KytRemoteCoopAvatarV1170& a) {
    j = nlohmann::ordered_json::object();
    j["id"] = a.id;
    j["callsign"] = a.callsign;
    j["worldPos"] = vectorJSON(a.worldPos);
    j["yaw"] = shortestDecimal(a.yaw);
    j["carryingConEdCore"] = a.carryingConEdCore;
    j["inWarthogSeat"] = a.inWarthogSeat;
    j["isIndoorsMercy"] = a.isIndoorsMercy;
    j["voiceRMS"] = shortestDecimal(a.voiceRMS);
    j["accentRGB"] = vectorJSON(a.accentRGB);
}

void from_json(const nlohmann::ordered_json& j, KytRemoteCoopAvatarV1170& a) { avatarFrom(j, a); }
void from_json(const nlohmann::json& j, KytRemoteCoopAvatarV1170& a) { avatarFrom(j, a); }
