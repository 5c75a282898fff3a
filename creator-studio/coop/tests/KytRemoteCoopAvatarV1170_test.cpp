/*
 * Checks how a remote player's avatar is turned into JSON, read back and filled from a state
 * packet. The sample avatar is the common starting point: one test fixes its exact text, others
 * change its fields or that text and decode the result.
 */
#include "coop/KytRemoteCoopAvatarV1170.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

KytRemoteCoopAvatarV1170 sample() {
    return {"studio-mac", "Ryn", {1.5f, 0.0f, -3.25f}, 0.35f, true, 2,
            false,        0.1f,  {0.2f, 0.8f, 1.0f}};
}

TEST(CoopAvatar, EncodesKeysInDeclarationOrderWithVectorsAsArrays) {
    const nlohmann::ordered_json j = sample();
    // The numbers are the shortest text for a float: 0.35f widened to double would print as
    // 0.3499999940395355.
    EXPECT_EQ(j.dump(),
              R"({"id":"studio-mac","callsign":"Ryn","worldPos":[1.5,0.0,-3.25],"yaw":0.35,)"
              R"("carryingConEdCore":true,"inWarthogSeat":2,"isIndoorsMercy":false,)"
              R"("voiceRMS":0.1,"accentRGB":[0.2,0.8,1.0]})");
}

TEST(CoopAvatar, DecodesWhatItEncodesWithTheSameFloatBits) {
    KytRemoteCoopAvatarV1170 a = sample();
    a.yaw = 3.14159274f;
    a.voiceRMS = std::numeric_limits<float>::denorm_min();
    // 1e-38f is below the smallest normal float, and 0.1f has no exact binary form.
    a.worldPos = {1e-38f, -7.0e37f, 0.1f};
    const std::string text = nlohmann::ordered_json(a).dump();
    EXPECT_EQ(nlohmann::ordered_json::parse(text).get<KytRemoteCoopAvatarV1170>(), a);
    // Plain (unordered) documents decode too.
    EXPECT_EQ(nlohmann::json::parse(text).get<KytRemoteCoopAvatarV1170>(), a);
}

TEST(CoopAvatar, RejectsDocumentsOfTheWrongShape) {
    const std::string good = nlohmann::ordered_json(sample()).dump();
    // In turn: a vector too short, one too long, a string for an array, a string for a number, and
    // a missing key.
    const std::pair<std::string, std::string> edits[] = {
        {R"("worldPos":[1.5,0.0,-3.25])", R"("worldPos":[1.5,0.0])"},
        {R"("worldPos":[1.5,0.0,-3.25])", R"("worldPos":[1.5,0.0,-3.25,4])"},
        {R"("accentRGB":[0.2,0.8,1.0])", R"("accentRGB":"blue")"},
        {R"("inWarthogSeat":2)", R"("inWarthogSeat":"2")"},
        {R"("id":"studio-mac",)", ""},
    };
    for (const auto& [from, to] : edits) {
        std::string text = good;
        const auto at = text.find(from);
        // Without this check an edit that matched nothing would leave a good document, and the
        // test would blame the decoder.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        const auto doc = nlohmann::json::parse(text);
        EXPECT_ANY_THROW(doc.get<KytRemoteCoopAvatarV1170>()) << text;
    }
}

// The packet carries neither an id nor a colour, so the caller supplies both.
TEST(CoopAvatar, IsFilledFromAReceivedPacket) {
    const KytCoopPlayerStatePacketV1170 p(9, {4, 5, 6}, 1.25f, 0.35f, false, true, 4, "Hawk");
    const auto a = KytRemoteCoopAvatarV1170::fromPacket(p, "peer-7", {1, 0.5f, 0});
    const KytRemoteCoopAvatarV1170 expected{"peer-7", "Hawk", {4, 5, 6}, 1.25f,       false,
                                            4,        true,   0.35f,     {1, 0.5f, 0}};
    EXPECT_EQ(a, expected);
}

}  // namespace
