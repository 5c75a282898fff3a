#pragma once

#include <cstddef>
#include <string>

#include "coop/KytRemoteCoopAvatarV1170.h"
#include "maps/KytUGCRaidMapRecordV1175.h"

// What the co-op and maps sheet writes, as plain functions of the state it shows. No Qt.
struct KytCoopAndMapsSheetTexts {
    KytCoopAndMapsSheetTexts() = delete;

    static std::string roomButtonTitle(bool isSessionActive);
    // "ACTIVE SQUADMATES (n/4)", the local player counted.
    static std::string squadHeader(std::size_t remoteAvatarCount);
    // "MERCY LOBBY" indoors, else "6TH AVE" unseated, else "WARTHOG SEAT " + the seat.
    static std::string avatarBadge(const KytRemoteCoopAvatarV1170& avatar);
    // A core carrier reads as a charged bolt in cyan, everyone else as a person in orange.
    static std::string avatarSymbol(const KytRemoteCoopAvatarV1170& avatar);
    static bool avatarIsCyan(const KytRemoteCoopAvatarV1170& avatar);
    // district · by author · N tactical props
    static std::string mapDetailLine(const KytUGCRaidMapRecordV1175& map);
    static std::string deployTitle(bool isActive);
};
