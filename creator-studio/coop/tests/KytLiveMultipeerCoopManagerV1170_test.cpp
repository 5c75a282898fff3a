#include "coop/KytLiveMultipeerCoopManagerV1170.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <cmath>
#include <numbers>

#include "audio/OfflineAudioBackend.h"
#include "coop/KytCoopPlayerStatePacketV1170.h"
#include "coop/KytIMAADPCMVoiceCodecV1170.h"

using namespace quorvex::coop;
using Manager = KytLiveMultipeerCoopManagerV1170;
using Vec3 = std::array<float, 3>;

namespace {

// A session that records what the manager asks of it; the test plays the network's part by
// calling the events the manager handed over.
class RecordingSession final : public CoopSessionTransport {
  public:
    // Each open replaces the stored events, so a test that wants to fire the previous room's
    // callbacks has to copy them before reopening. The fixed 40000 is the port the manager is
    // expected to publish through discovery. With openFails set the result is nullopt, yet the
    // call is still counted and the events are still stored.
    std::optional<std::uint16_t> open(const CoopPeerIdentity&, std::size_t maxPeers,
                                      Events e) override {
        ++opens;
        this->maxPeers = maxPeers;
        events = std::move(e);
        return openFails ? std::nullopt : std::optional<std::uint16_t>(40000);
    }
    // Counts the call and leaves the events in place, so a test can still fire callbacks on a
    // closed session.
    void close() override { ++closes; }
    void invite(const CoopFoundPeer& peer, std::chrono::milliseconds timeout) override {
        invites.push_back(peer);
        lastTimeout = timeout;
    }
    // Answers are kept in the order they were given, which lets a test compare the whole list of
    // verdicts at once.
    void respondToInvitation(CoopConnectionKey pending, bool accept) override {
        answers.push_back({pending, accept});
    }
    // The bytes are copied because a span only views the caller's buffer, which may be gone by the
    // time the test looks.
    void sendUnreliableToAll(std::span<const std::uint8_t> bytes) override {
        sent.emplace_back(bytes.begin(), bytes.end());
    }

    Events events;
    bool openFails = false;
    int opens = 0, closes = 0;
    std::size_t maxPeers = 0;
    std::vector<CoopFoundPeer> invites;
    std::chrono::milliseconds lastTimeout{0};
    std::vector<std::pair<CoopConnectionKey, bool>> answers;
    std::vector<std::vector<std::uint8_t>> sent;
};

class RecordingDiscovery final : public CoopDiscovery {
  public:
    // The returned note is the remark the manager shows in brackets after its status, and nullopt
    // means there is nothing to report. A test has to set it before opening the lobby, since it is
    // handed back from this call.
    std::optional<std::string> start(const CoopPeerIdentity&, std::uint16_t port,
                                     const std::string& room, Events e) override {
        publishedPort = port;
        publishedRoom = room;
        events = std::move(e);
        return note;
    }
    void stop() override { ++stops; }

    Events events;
    std::optional<std::string> note;
    std::uint16_t publishedPort = 0;
    std::string publishedRoom;
    int stops = 0;
};

// The id is derived from the key, so key 1 carries id 1001. That keeps connected peers apart from
// the small ids the tests give to found peers.
CoopConnectedPeer peer(CoopConnectionKey key, std::string name) {
    return {key, {std::move(name), 1000 + key}};
}

// The address equals the default of the fixture's invitedBy, so an invitation from a found id
// matches on address too unless the test passes another one. A nullopt room is a different case
// from a room that does not match.
CoopFoundPeer found(std::uint64_t id, std::optional<std::string> room) {
    return {id, "host" + std::to_string(id), std::move(room), "10.0.0.1", 4000};
}

// Every packet carries sequence number 7, so a test that sends two from one peer also shows that a
// repeated number does not keep the avatar from updating.
std::vector<std::uint8_t> statePacket(Vec3 pos, bool inside = false, std::string callsign = "X") {
    return KytCoopPlayerStatePacketV1170(7, pos, 0.5f, 0, false, inside, -1, callsign)
        .encodeBinary();
}

class CoopManager : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication refers to argc and argv for as long as it lives, so they are static
        // like the application itself. Being function statics, they are created once and outlast
        // the suite's fixtures.
        static int argc = 1;
        static char name[] = "coop_manager_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override {
        auto s = std::make_unique<RecordingSession>();
        auto d = std::make_unique<RecordingDiscovery>();
        // The raw pointers are taken before ownership moves into the manager; afterwards the
        // unique_ptrs here are empty. They stay usable as long as the manager keeps its
        // transports.
        session = s.get();
        discovery = d.get();
        manager = std::make_unique<Manager>(std::move(d), std::move(s),
                                            std::make_unique<quorvex::audio::OfflineAudioBackend>(),
                                            CoopPeerIdentity{"Field-Laptop", 42});
        manager->setClock([this] { return now; });
    }

    // Runs the hops to the main thread.
    static void deliver() { QCoreApplication::sendPostedEvents(); }

    // The list is the complete set of connected peers, not an addition to it. Passing only peer 2
    // after peers 1 and 2 means that peer 1 has left, and an empty list empties the room.
    void connect(std::vector<CoopConnectedPeer> peers) {
        session->events.peersChanged(std::move(peers));
        deliver();
    }
    void receive(CoopConnectionKey from, std::vector<std::uint8_t> bytes) {
        session->events.dataReceived(from, std::move(bytes));
        deliver();
    }
    void find(CoopFoundPeer p) {
        discovery->events.peerFound(std::move(p));
        deliver();
    }
    // An invitation is judged by both the id in who and the address in from, so a test can vary
    // either one alone.
    void invitedBy(CoopConnectionKey key, CoopPeerIdentity who, std::string from = "10.0.0.1") {
        session->events.invitationReceived(key, std::move(who), std::move(from));
        deliver();
    }

    // In seconds: a step of 0.03 is 30 ms against the 50 ms sending limit.
    double now = 1000;
    RecordingSession* session = nullptr;
    RecordingDiscovery* discovery = nullptr;
    // Declared last and so destroyed first, while the time its clock callback reads still exists.
    std::unique_ptr<Manager> manager;
};

TEST_F(CoopManager, StartsOfflineWithItsDefaults) {
    EXPECT_STREQ(Manager::serviceType, "qx-gloamfell-v9");
    EXPECT_FALSE(manager->isSessionActive());
    EXPECT_FALSE(manager->isVoiceMicEnabled());
    EXPECT_EQ(manager->roomCode(), "NYC-6AVE");
    EXPECT_TRUE(manager->connectedPeerNames().isEmpty());
    EXPECT_TRUE(manager->remoteAvatars().isEmpty());
    EXPECT_FALSE(manager->gameCenterPlayerName());
    EXPECT_EQ(manager->statusText(),
              QString::fromUtf8("Offline · Ready for LAN / Wi-Fi 4P Convoy"));
    // The counter is raised before a packet is built, so 0 means nothing sent and the first packet
    // carries 1.
    EXPECT_EQ(manager->sendSeq(), 0u);
    EXPECT_EQ(manager->localPos(), (Vec3{0, 1.7f, -14}));
    EXPECT_EQ(manager->localRight(), (Vec3{1, 0, 0}));
}

TEST_F(CoopManager, OpeningUpperCasesTheCodeAndPublishesIt) {
    struct Case {
        QString given;
        QString expected;
    };
    // The cases build on each other because the manager is reused. The empty code in the second
    // case keeps the BRONX-2 left by the first, and the third shows that upper-casing reaches
    // beyond ASCII. Each round also opens a lobby while the previous one is still active.
    for (const Case& c : {Case{"bronx-2", "BRONX-2"}, Case{"", "BRONX-2"}, Case{"qé-1", "QÉ-1"}}) {
        manager->startCoopLobby(c.given);
        EXPECT_EQ(manager->roomCode(), c.expected) << c.given.toStdString();
        EXPECT_EQ(discovery->publishedRoom, c.expected.toStdString());
        EXPECT_EQ(discovery->publishedPort, 40000);
        // Three others besides the local player make up the four-player room.
        EXPECT_EQ(session->maxPeers, 3u);
        EXPECT_TRUE(manager->isSessionActive());
        EXPECT_EQ(manager->statusText(),
                  QString::fromUtf8("Broadcasting Room %1 · Searching Mac & iPad Squadmates…")
                      .arg(c.expected));
    }
    // Leaving the argument out acts like an empty code: the room from the last case stays.
    manager->startCoopLobby();
    EXPECT_EQ(manager->roomCode(), "QÉ-1");
}

TEST_F(CoopManager, StateGoesOutOnlyToAConnectedRoomAtMostEvery50ms) {
    // Without a lobby the call still updates the local position, facing and indoor flag, which
    // voice placement needs, but it sends nothing and uses up no sequence number.
    manager->broadcastLocalState({1, 2, 3}, std::numbers::pi_v<float> / 2, false, true, -1);
    EXPECT_EQ(manager->localPos(), (Vec3{1, 2, 3}));
    // The right vector follows from the yaw as (cos, 0, -sin). At a quarter turn that is (0, 0,
    // -1), with a tolerance because the cosine of a float pi/2 is not exactly zero.
    EXPECT_NEAR(manager->localRight()[0], 0, 1e-6);
    EXPECT_EQ(manager->localRight()[1], 0);
    EXPECT_NEAR(manager->localRight()[2], -1, 1e-6);
    EXPECT_TRUE(manager->localInsideMercy());
    EXPECT_EQ(manager->sendSeq(), 0u);

    manager->startCoopLobby("r");
    manager->broadcastLocalState({1, 2, 3}, 0, false, false, -1);  // open, but nobody there
    EXPECT_TRUE(session->sent.empty());

    connect({peer(1, "Studio-iPad")});
    // The first packet goes out at once. The call 30 ms later is dropped rather than queued, so
    // one packet is recorded and the sequence number stays at 1.
    manager->broadcastLocalState({1, 2, 3}, 0, true, false, 2);
    now += 0.03;
    manager->broadcastLocalState({4, 5, 6}, 0, false, false, -1);
    ASSERT_EQ(session->sent.size(), 1u);
    EXPECT_EQ(manager->sendSeq(), 1u);
    auto first = KytCoopPlayerStatePacketV1170::decodeBinary(session->sent[0]);
    ASSERT_TRUE(first);
    // With the microphone off the voice level is 0, and with no player name set the callsign falls
    // back to the display name of the local identity.
    EXPECT_EQ(*first,
              KytCoopPlayerStatePacketV1170(1, {1, 2, 3}, 0, 0, true, false, 2, "Field-Laptop"));

    // The interval is measured from the last packet sent, not from the last attempt: 21 ms have
    // passed since the dropped call, but 51 ms since the packet.
    now += 0.021;  // just over 50 ms after the first
    manager->setVoiceMicEnabled(true);
    manager->setGameCenterPlayerName(QString("Ash"));
    manager->broadcastLocalState({4, 5, 6}, 0, false, false, -1);
    ASSERT_EQ(session->sent.size(), 2u);
    auto second = KytCoopPlayerStatePacketV1170::decodeBinary(session->sent[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->seq, 2u);
    // A microphone that is switched on gives the packet a fixed level of 0.35, whatever is being
    // said.
    EXPECT_EQ(second->voiceRMS, 0.35f);
    // Once set, the player name replaces the machine's name as callsign.
    EXPECT_EQ(second->callsign16, "Ash");
}

TEST_F(CoopManager, SendSeqWrapsToZero) {
    manager->startCoopLobby();
    connect({peer(1, "A")});
    // Starts at the largest 32-bit value, so the next increment wraps. The packet still goes out,
    // carrying 0.
    manager->setSendSeqForTesting(0xFFFFFFFFu);
    manager->broadcastLocalState({0, 0, 0}, 0, false, false, -1);
    EXPECT_EQ(manager->sendSeq(), 0u);
    EXPECT_EQ(KytCoopPlayerStatePacketV1170::decodeBinary(session->sent.at(0))->seq, 0u);
}

TEST_F(CoopManager, InvitesFoundPeersOfTheSameRoomWhileThereIsSpace) {
    manager->startCoopLobby("NYC-6AVE");
    find(found(1, "nyc-6ave"));  // case matters
    find(found(2, "BRONX-2"));
    EXPECT_TRUE(session->invites.empty());

    find(found(3, "NYC-6AVE"));
    find(found(4, std::nullopt));  // no room entry counts as the local room
    ASSERT_EQ(session->invites.size(), 2u);
    EXPECT_EQ(session->invites[0].uniqueId, 3u);
    EXPECT_EQ(session->invites[1].uniqueId, 4u);
    EXPECT_EQ(session->lastTimeout, std::chrono::seconds(10));

    connect({peer(1, "A"), peer(2, "B")});
    // Two of the three places are taken, so peer 5 is still invited. The unanswered invitations to
    // peers 3 and 4 do not count against the space; connected peers do.
    find(found(5, "NYC-6AVE"));
    EXPECT_EQ(session->invites.size(), 3u);
    connect({peer(1, "A"), peer(2, "B"), peer(3, "C")});
    find(found(6, "NYC-6AVE"));
    EXPECT_EQ(session->invites.size(), 3u);
}

TEST_F(CoopManager, AcceptsOnlyPeersFoundInTheRoomAndNeverAFifthPlayer) {
    manager->startCoopLobby("NYC-6AVE");
    // Being found in this room is what later lets an inviter in, so ids 1 and 7 qualify here while
    // id 2 fails on the case of its room code.
    find(found(1, "NYC-6AVE"));
    find(found(2, "nyc-6ave"));
    find(found(7, "NYC-6AVE"));
    invitedBy(11, {"one", 1});
    invitedBy(12, {"two", 2});  // seen, but in another room
    invitedBy(13, {"stranger", 99});
    invitedBy(15, {"one", 1}, "10.0.0.66");  // a found id, claimed from elsewhere
    // Accepting key 11 does not fill a place by itself; the room is full once the session reports
    // three connected peers.
    connect({peer(1, "A"), peer(2, "B"), peer(3, "C")});
    invitedBy(14, {"seven", 7});  // found in the room, but the room is full
    // Compared in the order the invitations came in, so key 15 stands before key 14. Each one gets
    // exactly one answer, refusals included.
    EXPECT_EQ(session->answers,
              (std::vector<std::pair<CoopConnectionKey, bool>>{
                  {11, true}, {12, false}, {13, false}, {15, false}, {14, false}}));
}

TEST_F(CoopManager, AvatarsFollowTheSendersByNameAndOnlyConnectedPeersCount) {
    manager->startCoopLobby();
    connect({peer(1, "Field-Tablet"), peer(2, "Studio-iPad")});
    // Attached after the peers connect, so the count covers the packets alone.
    QSignalSpy avatarsChanged(manager.get(), &Manager::remoteAvatarsChanged);

    // Key 2 sends first, so its avatar comes first although its key is the higher one. The
    // avatar's id is the connected peer's name, while the callsign is taken from the packet.
    receive(2, statePacket({1, 0, 0}, false, "SAWBONES"));
    receive(1, statePacket({2, 0, 0}));
    receive(2, statePacket({9, 0, 1}, true, "SAWBONES"));
    ASSERT_EQ(manager->remoteAvatars().size(), 2);
    const KytRemoteCoopAvatarV1170& ipad = manager->remoteAvatars()[0];
    EXPECT_EQ(ipad.id, "Studio-iPad");  // updated in place, kept first
    EXPECT_EQ(ipad.callsign, "SAWBONES");
    EXPECT_EQ(ipad.worldPos, (Vec3{9, 0, 1}));
    EXPECT_TRUE(ipad.isIndoorsMercy);
    EXPECT_EQ(ipad.accentRGB, Manager::accentFor("Studio-iPad"));
    EXPECT_EQ(manager->remoteAvatars()[1].id, "Field-Tablet");
    // Three accepted packets give three signals: two new avatars and one update in place.
    EXPECT_EQ(avatarsChanged.count(), 3);

    // From a peer that is not connected, too long, or short: dropped before any decoder.
    receive(9, statePacket({5, 5, 5}));
    std::vector<std::uint8_t> oversized = statePacket({5, 5, 5});
    // The front of the buffer is still a valid state packet, so the length alone, one byte over
    // the limit, is the reason to drop it.
    oversized.resize(kCoopMaxDatagramBytes + 1);
    receive(2, oversized);
    receive(2, std::vector<std::uint8_t>(11, 0x50));
    EXPECT_EQ(avatarsChanged.count(), 3);
    EXPECT_EQ(manager->remoteAvatars()[0].worldPos, (Vec3{9, 0, 1}));

    // The variant form exposes the same avatar under string keys, with the position as a list of
    // three numbers.
    const QVariantMap shown = manager->remoteAvatarsAsVariants()[0].toMap();
    EXPECT_EQ(shown.value("callsign").toString(), "SAWBONES");
    EXPECT_EQ(shown.value("worldPos").toList().size(), 3);
}

TEST_F(CoopManager, PeerChangesDropGoneAvatarsButKeepTheBots) {
    manager->startCoopLobby("R");
    connect({peer(1, "A"), peer(2, "B")});
    receive(1, statePacket({1, 0, 0}));
    receive(2, statePacket({2, 0, 0}));
    // The bots are appended after the real avatars and leave the status line with the connected
    // names alone.
    manager->toggleSoloConvoyBotPreview();
    EXPECT_EQ(manager->statusText(), QString::fromUtf8("CONNECTED: A, B · 3D Proximity Active!"));

    connect({peer(2, "B")});
    QStringList ids;
    for (const auto& a : manager->remoteAvatars()) ids << QString::fromStdString(a.id);
    // Peer A's avatar goes with its connection while the rest keep their order. The bots match no
    // connected name, so clearing out gone peers has to leave them aside explicitly.
    EXPECT_EQ(ids, (QStringList{"B", "convoy_sim_gunner", "convoy_sim_hauler"}));
    EXPECT_EQ(manager->connectedPeerNames(), QStringList{"B"});

    connect({});
    // The two that remain are the bots. An emptied room reads as waiting, unlike a freshly opened
    // one, which reads as searching.
    EXPECT_EQ(manager->remoteAvatars().size(), 2);
    EXPECT_EQ(manager->statusText(),
              QString::fromUtf8("Broadcasting Room R · Waiting for Squadmates…"));
}

TEST_F(CoopManager, BotPreviewTogglesAndStopClearsEverything) {
    const auto bots = Manager::convoyBots();
    ASSERT_EQ(bots.size(), 2);
    // Compared field by field with exact equality, so the float literals here have to be the very
    // ones the manager uses.
    EXPECT_EQ(bots[0], (KytRemoteCoopAvatarV1170{"convoy_sim_gunner",
                                                 "IVREK-M134",
                                                 {3.4f, 0, -28},
                                                 0.25f,
                                                 false,
                                                 1,
                                                 false,
                                                 0,
                                                 {0.18f, 0.92f, 1.0f}}));
    EXPECT_EQ(bots[1], (KytRemoteCoopAvatarV1170{"convoy_sim_hauler",
                                                 "DASK-CORE",
                                                 {-3.8f, 0, -32},
                                                 -0.18f,
                                                 true,
                                                 -1,
                                                 false,
                                                 0,
                                                 {1.0f, 0.72f, 0.16f}}));

    manager->startCoopLobby();
    connect({peer(1, "A")});
    receive(1, statePacket({1, 0, 0}));
    // Remembered to show that switching the preview on and off leaves the status as it was.
    const QString status = manager->statusText();
    manager->toggleSoloConvoyBotPreview();
    EXPECT_EQ(manager->remoteAvatars().size(), 3);
    // The second toggle takes out the two bots by themselves, so the avatar of the connected peer
    // survives: 3 becomes 1.
    manager->toggleSoloConvoyBotPreview();
    ASSERT_EQ(manager->remoteAvatars().size(), 1);
    EXPECT_EQ(manager->remoteAvatars()[0].id, "A");
    EXPECT_EQ(manager->statusText(), status);

    // Stopping is tested with a peer, the bots and the microphone all present, so each of them has
    // to be cleared by the stop itself.
    manager->toggleSoloConvoyBotPreview();
    manager->setVoiceMicEnabled(true);
    manager->stopCoopLobby();
    EXPECT_TRUE(manager->remoteAvatars().isEmpty());
    EXPECT_TRUE(manager->connectedPeerNames().isEmpty());
    EXPECT_FALSE(manager->isSessionActive());
    EXPECT_FALSE(manager->isVoiceMicEnabled());
    EXPECT_FALSE(manager->voiceEngine().isRunning());
    EXPECT_EQ(manager->statusText(), Manager::offlineStatus);
    // Only a lower bound is checked, so further closes while opening or stopping do not break the
    // test.
    EXPECT_GE(session->closes, 1);
    EXPECT_GE(discovery->stops, 1);
}

TEST_F(CoopManager, MicrophoneOpensTheRoomAndSaysSo) {
    QSignalSpy active(manager.get(), &Manager::isSessionActiveChanged);
    // Switching off a microphone that is already off still rewrites the status, here to the plain
    // word since no room is open, and does not touch the session.
    manager->setVoiceMicEnabled(false);
    EXPECT_EQ(manager->statusText(), "Offline");
    EXPECT_EQ(active.count(), 0);

    // The microphone needs a room, so switching it on opens one under the current code. The
    // activity signal fires once for it.
    manager->setVoiceMicEnabled(true);
    EXPECT_TRUE(manager->isSessionActive());
    EXPECT_TRUE(manager->isVoiceMicEnabled());
    EXPECT_TRUE(manager->voiceEngine().isRunning());
    EXPECT_EQ(manager->roomCode(), "NYC-6AVE");
    EXPECT_EQ(manager->statusText(),
              QString::fromUtf8("3D Proximity Voice LIVE · Room NYC-6AVE (0 peers)"));
    EXPECT_EQ(active.count(), 1);

    // Muting stops the voice engine but leaves the room open, as the status shows.
    manager->setVoiceMicEnabled(false);
    EXPECT_FALSE(manager->voiceEngine().isRunning());
    EXPECT_EQ(manager->statusText(), QString::fromUtf8("Room NYC-6AVE Active · Mic Muted"));
}

TEST(CoopVoicePlacement, AtTheSpeakersAvatarOrBesideTheListener) {
    // The two avatars differ in their indoor flag, the seventh value, as well as in place.
    const QList<KytRemoteCoopAvatarV1170> avatars{
        {"Out", "", {10, 0, 5}, 0, false, -1, false, 0, {}},
        {"In", "", {-3, 1, 2}, 0, false, -1, true, 0, {}},
    };
    const Vec3 local{1, 1.7f, -14};
    struct Case {
        std::string speaker;
        bool listenerInside;
        // Holds the position followed by a second value, which is 0 when speaker and listener are
        // both inside or both outside and 2 when they are apart. A speaker without an avatar
        // counts as outside.
        Manager::VoicePlacement expected;
    };
    // The listener's position shifted by 2.5 along x and -2.5 along z: 1 + 2.5 = 3.5 and -14 - 2.5
    // = -16.5, with the height unchanged.
    const Vec3 beside{3.5f, 1.7f, -16.5f};
    for (const Case& c : {
             Case{"Nobody", false, {beside, 0}},
             Case{"Nobody", true, {beside, 2}},
             Case{"Out", false, {{10, 0, 5}, 0}},
             Case{"Out", true, {{10, 0, 5}, 2}},
             Case{"In", false, {{-3, 1, 2}, 2}},
             Case{"In", true, {{-3, 1, 2}, 0}},
         }) {
        EXPECT_EQ(Manager::placeRemoteVoice(avatars, c.speaker, local, c.listenerInside),
                  c.expected)
            << c.speaker << " " << c.listenerInside;
    }
}

TEST_F(CoopManager, VoiceFromAConnectedPeerIsHeardWhileTheMicIsOn) {
    // 342 samples at 16000 per second are a little over 21 ms of sound.
    const std::vector<float> wave(342, 0.3f);
    const auto voice = KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(wave, 16000);
    manager->startCoopLobby();
    connect({peer(1, "A")});
    receive(1, voice);  // the engine is stopped while the mic is off
    EXPECT_EQ(manager->voicePacketsHeard(), 0u);

    manager->setVoiceMicEnabled(true);
    receive(1, voice);
    // Cutting the packet leaves its opening bytes intact, so it has the length of a state packet
    // but still starts as voice.
    std::vector<std::uint8_t> voiceMagic48 = voice;
    voiceMagic48.resize(48);
    receive(1, voiceMagic48);  // 48 bytes with the voice magic are voice, not state
    receive(1, std::vector<std::uint8_t>(voice.begin(), voice.begin() + 11));
    receive(7, voice);
    // The full packet and the one cut to 48 bytes count. The 11-byte piece and the packet from
    // unconnected key 7 do not, and the one received before the microphone was on is not made up
    // for later.
    EXPECT_EQ(manager->voicePacketsHeard(), 2u);
    EXPECT_TRUE(manager->remoteAvatars().isEmpty());

    // An outgoing voice packet is passed to the session byte for byte, without being encoded
    // again.
    manager->sendVoicePacket(voice);
    ASSERT_EQ(session->sent.size(), 1u);
    EXPECT_EQ(session->sent[0], voice);
}

TEST_F(CoopManager, NothingFromAnOldRoomReachesTheNewOne) {
    manager->startCoopLobby("OLD");
    // Copies are needed because reopening overwrites the stored callbacks with those of the new
    // room.
    const auto oldSession = session->events;
    const auto oldDiscovery = discovery->events;
    connect({peer(1, "A")});
    find(found(5, "OLD"));
    // Events already on their way when the room is reopened.
    oldSession.dataReceived(1, statePacket({1, 1, 1}));
    oldSession.peersChanged({peer(2, "Ghost")});
    // This peer claims the room NEW, so comparing room codes would let it through; it has to be
    // turned away because its event belongs to the earlier opening.
    oldDiscovery.peerFound(found(6, "NEW"));
    manager->startCoopLobby("NEW");
    // The queue is flushed only now, so the old events arrive after the new room is open.
    deliver();
    EXPECT_TRUE(manager->connectedPeerNames().isEmpty());
    EXPECT_TRUE(manager->remoteAvatars().isEmpty());
    EXPECT_EQ(session->invites.size(), 1u);  // only peer 5, from the old room
    EXPECT_EQ(session->opens, 2);
    EXPECT_GE(session->closes, 1);

    invitedBy(21, {"five", 5});  // found in the old room only
    EXPECT_EQ(session->answers.back(), (std::pair<CoopConnectionKey, bool>{21, false}));
}

TEST_F(CoopManager, StatusSaysWhenNobodyCanBeFound) {
    // Set before the lobby opens, because discovery returns it from its start call.
    discovery->note = "avahi-daemon not running: nobody can be found";
    manager->startCoopLobby("R");
    EXPECT_EQ(manager->statusText(),
              QString::fromUtf8("Broadcasting Room R · Searching Mac & iPad Squadmates… "
                                "(avahi-daemon not running: nobody can be found)"));
    // A nullopt reports that the obstacle is gone, which removes the bracketed part and keeps the
    // rest of the status.
    discovery->events.availabilityChanged(std::nullopt);  // the daemon came up
    deliver();
    EXPECT_EQ(manager->statusText(),
              QString::fromUtf8("Broadcasting Room R · Searching Mac & iPad Squadmates…"));
    manager->stopCoopLobby();
    EXPECT_EQ(manager->statusText(), Manager::offlineStatus);

    session->openFails = true;
    manager->startCoopLobby("R");
    // Failing to get a socket does not close the room: it stays active and the status carries the
    // warning instead.
    EXPECT_TRUE(manager->isSessionActive());
    EXPECT_TRUE(manager->statusText().endsWith("(no session socket: nobody can join)"));
}

TEST(CoopAccent, StableAndFromThePalette) {
    for (const std::string name : {"Studio-iPad", "", "Field-Laptop"}) {
        const Vec3 accent = Manager::accentFor(name);
        // The colour depends on the name alone, not on the order of joining, so a peer that
        // reconnects under the same name looks the same. An empty name also yields a palette
        // colour.
        EXPECT_EQ(accent, Manager::accentFor(name));
        EXPECT_NE(std::find(Manager::accentPalette.begin(), Manager::accentPalette.end(), accent),
                  Manager::accentPalette.end());
    }
}

}  // namespace
