/*
 * Turns co-op and map state into the sheet's labels and symbol names; each function depends only
 * on its arguments.
 */
#include "ui/KytCoopAndMapsSheetTexts.h"

std::string KytCoopAndMapsSheetTexts::roomButtonTitle(bool isSessionActive) {
    return isSessionActive ? "Stop Lobby" : "Host / Join Room";
}

std::string KytCoopAndMapsSheetTexts::squadHeader(std::size_t remoteAvatarCount) {
    // The local player is not among the remote avatars, hence the added one: 2 remote avatars give
    // "(3/4)".
    return "ACTIVE SQUADMATES (" + std::to_string(remoteAvatarCount + 1) + "/4)";
}

std::string KytCoopAndMapsSheetTexts::avatarBadge(const KytRemoteCoopAvatarV1170& avatar) {
    // Tested first, so an avatar that is indoors shows the lobby even if it also has a seat.
    if (avatar.isIndoorsMercy) return "MERCY LOBBY";
    // Only negative values mean unseated; seat 0 is a real seat and reads "WARTHOG SEAT 0".
    if (avatar.inWarthogSeat < 0) return "6TH AVE";
    return "WARTHOG SEAT " + std::to_string(avatar.inWarthogSeat);
}

std::string KytCoopAndMapsSheetTexts::avatarSymbol(const KytRemoteCoopAvatarV1170& avatar) {
    return avatar.carryingConEdCore ? "bolt.circle.fill" : "person.fill";
}

bool KytCoopAndMapsSheetTexts::avatarIsCyan(const KytRemoteCoopAvatarV1170& avatar) {
    return avatar.carryingConEdCore;
}

std::string KytCoopAndMapsSheetTexts::mapDetailLine(const KytUGCRaidMapRecordV1175& map) {
    return map.district + " · by " + map.authorCallsign + " · " +
           std::to_string(map.placements.size()) + " tactical props";
}

std::string KytCoopAndMapsSheetTexts::deployTitle(bool isActive) {
    return isActive ? "Active on 6th Ave ✓" : "Deploy Live on 6th Ave";
}
