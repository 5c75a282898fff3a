/*
 * Checks the session rules that need no socket: the bytes of a hello, the roster that decides
 * which connections stay, and the machine's name and id text. The roster tests feed it the steps a
 * transport would report: a connection starts or arrives, a hello comes in, and an answer is given
 * if the roster wants one. Each hello or answer returns an action to ask, establish or drop, so
 * the rules for declined, duplicate, crossing and surplus connections can be read from the
 * returned values.
 */
#include <gtest/gtest.h>

#include "coop/CoopPeerName.h"
#include "coop/CoopSessionProtocol.h"

using namespace quorvex::coop;
using Hello = CoopSessionHello;
using Kind = CoopConnectionRoster::Action::Kind;
using Reason = CoopDisconnectReason;

namespace {

// Puts a single p in front of the digits, so id 60 gives p60 and a name can be traced back to its
// id.
std::string nameFor(std::uint64_t id) { return std::to_string(id).insert(0, 1, 'p'); }
Hello invite(std::uint64_t id) { return {Hello::Kind::invite, {nameFor(id), id}}; }
Hello accept(std::uint64_t id) { return {Hello::Kind::accept, {nameFor(id), id}}; }

TEST(CoopSessionHello, RoundTripsAndRejectsEverythingElse) {
    const Hello hello{Hello::Kind::accept, {"Studio-iPad", 0x0123456789abcdefULL}};
    const std::vector<std::uint8_t> bytes = hello.encode();
    // The fixed part is 14 bytes, with the kind at byte 4, the id in bytes 5 to 12 and the name's
    // length at byte 13. The 11 bytes of the name follow.
    EXPECT_EQ(bytes.size(), 14u + 11u);
    EXPECT_EQ(Hello::decode(bytes), hello);

    // A long name is cut at a character boundary, never inside one.
    std::string longName(79, 'a');
    longName += "é";  // bytes 79 and 80
    const auto cut = Hello::decode(Hello{Hello::Kind::invite, {longName, 5}}.encode());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->identity.displayName, std::string(79, 'a'));

    // Each case changes a fresh copy of the valid bytes, so a rejection comes from that one change
    // and not from an earlier one.
    auto mutate = [&](auto change) {
        std::vector<std::uint8_t> b = bytes;
        change(b);
        return b;
    };
    // The second entry is one byte short of the fixed part. A stated length of 12 claims one byte
    // more than the name has, and a trailing 0xE2 opens a three-byte UTF-8 sequence that never
    // finishes.
    for (const auto& bad : {
             std::vector<std::uint8_t>{},
             std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 13),
             mutate([](auto& b) { b[0] ^= 1; }),       // magic
             mutate([](auto& b) { b[4] = 3; }),        // kind
             mutate([](auto& b) { b[13] = 12; }),      // name longer than the datagram
             mutate([](auto& b) { b.push_back(0); }),  // trailing byte
             mutate([](auto& b) { std::fill(b.begin() + 5, b.begin() + 13, 0); }),  // id 0
             mutate([](auto& b) { b[14] = 0xC3; }),     // a name that is not UTF-8
             mutate([](auto& b) { b.back() = 0xE2; }),  // ... or breaks off
         }) {
        EXPECT_FALSE(Hello::decode(bad)) << bad.size();
    }
}

TEST(CoopConnectionRoster, AnInvitationIsAskedThenEstablishedOrDeclined) {
    // The arguments are our own id, 50, and the limit of three peers.
    CoopConnectionRoster roster(50, 3);
    roster.incomingConnected(1);
    EXPECT_FALSE(roster.isEstablished(1));  // connected, but not named yet
    EXPECT_EQ(roster.onHello(1, invite(60)).kind, Kind::ask);
    EXPECT_EQ(roster.identityOf(1)->displayName, "p60");
    EXPECT_EQ(roster.onAnswer(1, true).kind, Kind::establish);
    ASSERT_EQ(roster.established().size(), 1u);
    EXPECT_EQ(roster.established()[0].identity.uniqueId, 60u);
    // An established peer needs no second connection, so there is no reason to invite it.
    EXPECT_FALSE(roster.wantsConnectionTo(60));

    roster.incomingConnected(2);
    EXPECT_EQ(roster.onHello(2, invite(61)).kind, Kind::ask);
    EXPECT_EQ(roster.onAnswer(2, false),
              (CoopConnectionRoster::Action{Kind::drop, Reason::declined, {}}));
    // A refusal leaves nothing behind that would block a later attempt with the same peer.
    EXPECT_TRUE(roster.wantsConnectionTo(61));

    // Saying the wrong thing, or inviting twice, ends the connection.
    roster.incomingConnected(3);
    // The side that receives a connection expects an invitation first, so an accept there breaks
    // the protocol.
    EXPECT_EQ(roster.onHello(3, accept(62)).reason, Reason::protocol);
    roster.incomingConnected(4);
    // Id 60 is already established through key 1, so a second connection under that id is dropped
    // even though its key is new.
    EXPECT_EQ(roster.onHello(4, invite(60)).reason, Reason::duplicate);
    roster.incomingConnected(5);
    EXPECT_EQ(roster.onHello(5, invite(50)).reason, Reason::duplicate);  // ourselves
    EXPECT_TRUE(roster.onClosed(1));
    EXPECT_TRUE(roster.established().empty());
}

TEST(CoopConnectionRoster, CrossingInvitationsKeepTheSmallerIdsConnection) {
    // Both sides run the same rules: A (id 10) and B (id 20) invite each other at once.
    CoopConnectionRoster a(10, 3), b(20, 3);
    a.outgoingStarted(1, 20);  // A's key 1 is B's key 101
    b.outgoingStarted(2, 10);  // B's key 2 is A's key 102
    b.incomingConnected(101);
    a.incomingConnected(102);

    // A has the smaller id, so its own invitation on key 1 is the one to keep, and B's incoming
    // one is dropped.
    const auto atA = a.onHello(102, invite(20));
    EXPECT_EQ(atA, (CoopConnectionRoster::Action{Kind::drop, Reason::duplicate, {}}));
    const auto atB = b.onHello(101, invite(10));
    // B reaches the same result from the other side: it asks about key 101 and names its own
    // outgoing key 2 as the connection to give up.
    EXPECT_EQ(atB, (CoopConnectionRoster::Action{Kind::ask, Reason::left, CoopConnectionKey{2}}));
    EXPECT_EQ(b.onAnswer(101, true).kind, Kind::establish);
    EXPECT_EQ(a.onHello(1, accept(20)).kind, Kind::establish);
    EXPECT_EQ(a.established().size(), 1u);
    EXPECT_EQ(b.established().size(), 1u);
    // An accept from someone else than the invited peer is refused.
    a.outgoingStarted(3, 30);
    // Key 3 was opened towards id 30, so an accept that names id 31 does not count.
    EXPECT_EQ(a.onHello(3, accept(31)).reason, Reason::protocol);
}

TEST(CoopConnectionRoster, NeverMoreThanThreePeersWhicheverWayTheyCame) {
    CoopConnectionRoster roster(1, 3);
    for (CoopConnectionKey k = 1; k <= 2; ++k) {
        roster.incomingConnected(k);
        roster.onHello(k, invite(100 + k));
        roster.onAnswer(k, true);
    }
    // Two invitations of ours go out while two peers are connected; both are accepted.
    roster.outgoingStarted(10, 200);
    roster.outgoingStarted(11, 201);
    // The first accept takes the third and last place. The second finds the roster full although
    // its invitation went out while there was still room.
    EXPECT_EQ(roster.onHello(10, accept(200)).kind, Kind::establish);
    EXPECT_EQ(roster.onHello(11, accept(201)).reason, Reason::full);
    // An invitation asked before the room filled up is declined when answered.
    CoopConnectionRoster other(1, 3);
    other.incomingConnected(1);
    other.onHello(1, invite(300));
    // Ids 402 to 404 fill all three places while the invitation on key 1 still waits for its
    // answer.
    for (CoopConnectionKey k = 2; k <= 4; ++k) {
        other.outgoingStarted(k, 400 + k);
        other.onHello(k, accept(400 + k));
    }
    EXPECT_EQ(other.onAnswer(1, true).reason, Reason::full);
    other.incomingConnected(9);
    // Once the roster is full, a new invitation is dropped straight away instead of being asked
    // about.
    EXPECT_EQ(other.onHello(9, invite(500)).reason, Reason::full);
    EXPECT_EQ(roster.established().size(), 3u);
    EXPECT_EQ(other.established().size(), 3u);
}

TEST(CoopPeerName, DisplayNameFromTheMachine) {
    struct Case {
        std::string machineInfo;
        std::string hostName;
        std::string expected;
    };
    // Either kind of quote is stripped, and a missing or empty pretty name gives way to the host
    // name, then to a fixed name. The last case is cut to 20 characters as a reader counts them:
    // each flag is one, though it consists of two code points.
    for (const Case& c : {
             Case{"PRETTY_HOSTNAME=\"Lab Bench 3\"\nCHASSIS=desktop\n", "lab3", "Lab Bench 3"},
             Case{"PRETTY_HOSTNAME='Quoted \"x\"'\n", "h", "Quoted \"x\""},
             Case{"CHASSIS=laptop\n", "field-laptop", "field-laptop"},
             Case{"PRETTY_HOSTNAME=\n", "", "Quorvex-Mac"},
             Case{"PRETTY_HOSTNAME=\"Marie’s 🇫🇷🇫🇷 Workstation of the Lab\"\n", "x",
                  "Marie’s 🇫🇷🇫🇷 Workstati"},
         }) {
        EXPECT_EQ(coopDisplayNameFor(prettyHostNameFrom(c.machineInfo), c.hostName), c.expected)
            << c.machineInfo;
    }
    // The text form is exactly 16 lower-case digits, padded with zeros. Parsing refuses upper case
    // and shorter text, so an id has one spelling.
    EXPECT_EQ(coopPeerIdHex(0xabcULL), "0000000000000abc");
    EXPECT_EQ(parseCoopPeerIdHex("0000000000000abc"), 0xabcULL);
    EXPECT_FALSE(parseCoopPeerIdHex("0000000000000ABC"));
    EXPECT_FALSE(parseCoopPeerIdHex("abc"));
}

}  // namespace
