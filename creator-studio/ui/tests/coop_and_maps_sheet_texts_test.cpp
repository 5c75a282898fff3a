/*
 * Checks the wording of the sheet without a window: avatar and map records are filled in by hand
 * and passed to static functions, whose strings and flags are compared with the expected ones.
 */
#include <gtest/gtest.h>

#include "ui/KytCoopAndMapsSheetTexts.h"

namespace {

using Texts = KytCoopAndMapsSheetTexts;

TEST(CoopAndMapsSheetTexts, AvatarBadgesAndSymbols) {
    struct Case {
        bool indoors;
        int seat;
        bool core;
        const char* badge;
        const char* symbol;
    };
    // Place and seat choose the badge; the core flag alone chooses the symbol and the cyan tint.
    // The negative seats, -1 and -7, read as unseated, while 0 is a real seat.
    const Case cases[] = {
        {false, -1, false, "6TH AVE", "person.fill"},
        {false, 1, false, "WARTHOG SEAT 1", "person.fill"},
        {false, 0, true, "WARTHOG SEAT 0", "bolt.circle.fill"},
        {true, 2, false, "MERCY LOBBY", "person.fill"},  // indoors wins over a seat
        {true, -1, true, "MERCY LOBBY", "bolt.circle.fill"},
        {false, -7, false, "6TH AVE", "person.fill"},
    };
    for (const Case& c : cases) {
        KytRemoteCoopAvatarV1170 avatar;
        avatar.isIndoorsMercy = c.indoors;
        avatar.inWarthogSeat = c.seat;
        avatar.carryingConEdCore = c.core;
        EXPECT_EQ(Texts::avatarBadge(avatar), c.badge) << c.seat;
        EXPECT_EQ(Texts::avatarSymbol(avatar), c.symbol);
        EXPECT_EQ(Texts::avatarIsCyan(avatar), c.core);
    }
}

TEST(CoopAndMapsSheetTexts, HeadersButtonsAndMapLines) {
    // The header counts the local player too, so 2 remote avatars read as 3 of 4.
    EXPECT_EQ(Texts::squadHeader(0), "ACTIVE SQUADMATES (1/4)");
    EXPECT_EQ(Texts::squadHeader(2), "ACTIVE SQUADMATES (3/4)");
    EXPECT_EQ(Texts::roomButtonTitle(false), "Host / Join Room");
    EXPECT_EQ(Texts::roomButtonTitle(true), "Stop Lobby");
    EXPECT_EQ(Texts::deployTitle(false), "Deploy Live on 6th Ave");
    EXPECT_EQ(Texts::deployTitle(true), "Active on 6th Ave ✓");

    KytUGCRaidMapRecordV1175 map;
    map.district = "Hell's Kitchen";
    map.authorCallsign = "VANTA";
    EXPECT_EQ(Texts::mapDetailLine(map), "Hell's Kitchen · by VANTA · 0 tactical props");
    map.placements.resize(4);
    EXPECT_EQ(Texts::mapDetailLine(map), "Hell's Kitchen · by VANTA · 4 tactical props");
}

}  // namespace
