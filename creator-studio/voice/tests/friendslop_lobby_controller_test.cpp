/*
 * Checks the lobby through its public interface, with signal spies counting what views would be
 * told. Most tests build a lobby, flip switches or pulse a fixed time, then compare speakers, dots
 * and signal counts. Two tests also call the rules directly, for the random draw and for the dot
 * table. Room codes are truly random here, so those checks test form, range and spread instead of
 * exact values.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <set>

#include "voice/KytFriendslopLobbyControllerV1020.h"
#include "voice/KytFriendslopLobbyRulesV1020.h"

namespace {

using Lobby = KytFriendslopLobbyControllerV1020;
using Model = KytFriendslopLobbySpeakerModelV1020;
using Rules = KytFriendslopLobbyRulesV1020;

// Returns -1 when the code does not have the expected form, which then fails the callers' lower
// bound of 1000. The prefix goes into the pattern unescaped, so pass plain letters.
int numberOf(const QString& code, const QString& prefix) {
    const QRegularExpression form("^" + prefix + "-(\\d{4})$");
    const auto match = form.match(code);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Goes through data() as a view would, so it also covers the model's copy of the proximity flag.
QString dotState(const Lobby& lobby, int row) {
    return lobby.speakerModel()
        ->data(lobby.speakerModel()->index(row), Model::dotStateRole)
        .toString();
}

TEST(FriendslopLobby, StartsWithFourParticipantsAndARandomCode) {
    Lobby lobby("NYC", "Kestrel");
    const int number = numberOf(lobby.roomCode(), "NYC");
    EXPECT_GE(number, 1000) << lobby.roomCode().toStdString();
    EXPECT_LE(number, 9999);
    EXPECT_TRUE(lobby.isProximityVoiceEnabled());
    EXPECT_TRUE(lobby.isMicLive());
    EXPECT_FALSE(lobby.pushToTalkEnabled());
    EXPECT_EQ(lobby.connectionBanner(), "4P Drop-In Ready · Spatial Voice ON");

    using S = KytProximityVoiceSpeakerV1020;
    const std::vector<S> expected{
        S("p1", "Kestrel", {0, 1.4f, 0}, {}, 0, false, true, 0.18f),
        S("p2", "Oru (Co-Op)", {-2.4f, 1.4f, -1.2f}, {}, 0, false, false, 0.42f),
        S("p3", "Tesh (Co-Op)", {3.1f, 1.4f, -2.5f}, {}, 0, false, false, 0.12f),
        S("p4", "Ravo (Winch)", {0.5f, 4.2f, -5.0f}, {}, 1, false, false, 0.3f),
    };
    // The defaulted comparison covers every field, including the id and the velocities. Floats are
    // compared exactly, which works because both sides come from the same literals.
    EXPECT_EQ(lobby.speakers(), expected);

    // What a delegate reads by role name.
    const Model& model = *lobby.speakerModel();
    ASSERT_EQ(model.rowCount(), 4);
    const auto roles = model.roleNames();
    const QModelIndex p4 = model.index(3);
    EXPECT_EQ(model.data(p4, roles.key("speakerId")).toString(), "p4");
    EXPECT_EQ(model.data(p4, roles.key("displayName")).toString(), "Ravo (Winch)");
    EXPECT_EQ(model.data(p4, roles.key("occludingWalls")).toInt(), 1);
    EXPECT_FLOAT_EQ(model.data(p4, roles.key("voiceActivityLevel")).toFloat(), 0.3f);
    // Its starting level of 0.3 is above the 0.2 threshold, so the dot speaks before any pulse.
    EXPECT_EQ(model.data(p4, roles.key("dotState")).toString(), "speaking");
    EXPECT_EQ(model.data(model.index(0), roles.key("isLocalPlayer")).toBool(), true);
    // Row 4 is one past the end, so index() returns an invalid index and data() an empty QVariant.
    EXPECT_FALSE(model.data(model.index(4), roles.key("speakerId")).isValid());
}

TEST(FriendslopLobby, RegeneratedCodesKeepTheFormAndAnnounceTheRoom) {
    Lobby lobby("NYC", "Kestrel");
    QSignalSpy codes(&lobby, &Lobby::roomCodeChanged);
    QSignalSpy banners(&lobby, &Lobby::connectionBannerChanged);
    std::set<int> seen;
    for (int n = 0; n < 200; ++n) {
        lobby.regenerateRoomCode("BRX");
        const int number = numberOf(lobby.roomCode(), "BRX");
        ASSERT_GE(number, 1000) << lobby.roomCode().toStdString();
        ASSERT_LE(number, 9999);
        ASSERT_EQ(lobby.connectionBanner(), "New 4P Room " + lobby.roomCode() + " Open!");
        seen.insert(number);
    }
    // 200 draws from 9000 values: a repeat now and then, never a handful of values.
    EXPECT_GT(seen.size(), 150u);
    // A draw equal to the previous one emits nothing, so fewer than 200 signals are allowed. The
    // first call always emits, because the prefix changes from NYC to BRX.
    EXPECT_GE(codes.count(), 190);
    // The banner is derived from the code, so both setters skip or emit together.
    EXPECT_EQ(codes.count(), banners.count());
}

TEST(FriendslopLobby, SecureDrawsCoverTheWholeRangeAndNothingElse) {
    std::set<std::uint32_t> seen;
    for (int n = 0; n < 400; ++n) {
        const std::uint32_t draw = Rules::secureUniformBelow(5);
        ASSERT_LT(draw, 5u);
        seen.insert(draw);
    }
    // Missing one of five values in 400 fair draws has a chance below 1e-37, so a failure here
    // means a broken draw.
    EXPECT_EQ(seen.size(), 5u);
    // With bound 1 every remainder is 0.
    EXPECT_EQ(Rules::secureUniformBelow(1), 0u);
}

TEST(FriendslopLobby, MuteTogglesTheFirstMatchAndIgnoresUnknownIds) {
    Lobby lobby("NYC", "Kestrel");
    QSignalSpy rows(lobby.speakerModel(), &QAbstractItemModel::dataChanged);

    lobby.toggleMute("p3");
    EXPECT_TRUE(lobby.speakers()[2].isMuted);
    EXPECT_EQ(dotState(lobby, 2), "muted");
    ASSERT_EQ(rows.count(), 1);
    // The first signal argument is the top-left index, which names the changed row.
    EXPECT_EQ(rows[0][0].toModelIndex().row(), 2);

    lobby.toggleMute("p3");
    EXPECT_FALSE(lobby.speakers()[2].isMuted);
    EXPECT_EQ(rows.count(), 2);

    // This has to be a copy. speakers() returns a reference to the live list, and comparing that
    // with itself would always pass.
    const auto before = lobby.speakers();
    lobby.toggleMute("p9");
    lobby.toggleMute("");
    EXPECT_EQ(lobby.speakers(), before);
    EXPECT_EQ(rows.count(), 2);
}

TEST(FriendslopLobby, ChatterFollowsTimeAndSwitches) {
    // One time and switch setting, with the level expected for each of the four rows in list
    // order.
    struct Case {
        const char* what;
        float time;
        bool proximity, mic;
        const char* muted;  // id to mute first, or nullptr
        float p1, p2, p3, p4;
    };
    // Worked out in double precision (Python's math.sin); the float chain agrees to 1e-5.
    const Case cases[] = {
        {"t 0: p2 speaks", 0.0f, true, true, nullptr, 0.18f, 0.657740f, 0.04f, 0.04f},
        {"t 0.5: p4 speaks", 0.5f, true, true, nullptr, 0.429946f, 0.04f, 0.04f, 0.782469f},
        {"t 1.3: p3 speaks", 1.3f, true, true, nullptr, 0.374017f, 0.04f, 0.681831f, 0.04f},
        {"t 2.75: nobody else", 2.75f, true, true, nullptr, 0.375797f, 0.04f, 0.04f, 0.04f},
        {"mic off: only the local player", 0.5f, true, false, nullptr, 0, 0.04f, 0.04f, 0.782469f},
        {"proximity off: silence", 0.5f, false, true, nullptr, 0, 0, 0, 0},
        {"muted p4", 0.5f, true, true, "p4", 0.429946f, 0.04f, 0.04f, 0},
        {"muted local player", 0.0f, true, true, "p1", 0, 0.657740f, 0.04f, 0.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh lobby for each case keeps mutes and switches from carrying over.
        Lobby lobby("NYC", "Kestrel");
        lobby.setProximityVoiceEnabled(c.proximity);
        lobby.setMicLive(c.mic);
        if (c.muted) lobby.toggleMute(c.muted);
        // The pulse comes last because it is the step that turns the switches and mutes into
        // levels. For example, muting p4 at 0.5 s leaves its starting 0.3 in place until this call
        // makes it 0.
        lobby.pulseSimulatedChatter(c.time);
        const auto& s = lobby.speakers();
        EXPECT_NEAR(s[0].voiceActivityLevel, c.p1, 1e-5);
        EXPECT_NEAR(s[1].voiceActivityLevel, c.p2, 1e-5);
        EXPECT_NEAR(s[2].voiceActivityLevel, c.p3, 1e-5);
        EXPECT_NEAR(s[3].voiceActivityLevel, c.p4, 1e-5);
    }
}

TEST(FriendslopLobby, NotifiesOnlyRealChanges) {
    Lobby lobby("NYC", "Kestrel");
    // The spies are attached after construction, so the counts start from the finished default
    // state.
    QSignalSpy rows(lobby.speakerModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy proximity(&lobby, &Lobby::isProximityVoiceEnabledChanged);
    QSignalSpy mic(&lobby, &Lobby::isMicLiveChanged);
    QSignalSpy pushToTalk(&lobby, &Lobby::pushToTalkEnabledChanged);

    // These three values equal the defaults, so each setter should return before emitting.
    lobby.setProximityVoiceEnabled(true);
    lobby.setMicLive(true);
    lobby.setPushToTalkEnabled(false);
    EXPECT_EQ(proximity.count() + mic.count() + pushToTalk.count(), 0);

    // At t 0 p1 keeps 0.18; p2, p3, p4 change (0.42, 0.12, 0.3 before).
    lobby.pulseSimulatedChatter(0);
    EXPECT_EQ(rows.count(), 3);
    // The same time yields bit-identical floats, so the model's exact comparison suppresses all
    // four rows.
    lobby.pulseSimulatedChatter(0);
    EXPECT_EQ(rows.count(), 3);

    lobby.setPushToTalkEnabled(true);
    EXPECT_EQ(pushToTalk.count(), 1);
    EXPECT_TRUE(lobby.pushToTalkEnabled());

    // Switching proximity voice off re-reads every dot at once, before any pulse.
    rows.clear();
    lobby.setProximityVoiceEnabled(false);
    EXPECT_EQ(proximity.count(), 1);
    // A single signal covers rows 0 to 3, unlike a pulse, which emits one per changed row.
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(rows[0][1].toModelIndex().row(), 3);
    EXPECT_EQ(dotState(lobby, 1), "silent");  // level 0.66 but nobody hears it
}

TEST(FriendslopLobby, DotStatesFollowMuteLevelAndProximity) {
    struct Case {
        float level;
        bool muted, proximity;
        Rules::DotState state;
    };
    // The 0.2 row pins the strict comparison: a level exactly at the threshold is silent. The two
    // muted rows show that mute wins whether or not proximity voice is on.
    const Case cases[] = {
        {0.21f, false, true, Rules::DotState::speaking},
        {0.2f, false, true, Rules::DotState::silent},
        {0.04f, false, true, Rules::DotState::silent},
        {0.9f, true, true, Rules::DotState::muted},
        {0.9f, true, false, Rules::DotState::muted},
        {0.9f, false, false, Rules::DotState::silent},
    };
    for (const Case& c : cases) {
        const KytProximityVoiceSpeakerV1020 s("p2", "Oru", {}, {}, 0, c.muted, false, c.level);
        EXPECT_EQ(Rules::dotState(s, c.proximity), c.state)
            << c.level << " muted " << c.muted << " proximity " << c.proximity;
    }

    // A muted squadmate shows red even with a speaking level (p2 starts at 0.42).
    Lobby lobby("NYC", "Kestrel");
    EXPECT_EQ(dotState(lobby, 1), "speaking");
    lobby.toggleMute("p2");
    EXPECT_EQ(dotState(lobby, 1), "muted");
    // Muting changes the flag and the dot but keeps the level, which would drop to 0 at the next
    // pulse.
    EXPECT_FLOAT_EQ(lobby.speakers()[1].voiceActivityLevel, 0.42f);
}

}  // namespace
