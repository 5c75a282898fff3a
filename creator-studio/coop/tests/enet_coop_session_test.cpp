/*
 * Runs two real sessions in one process and follows an invitation to its acceptance, refusal,
 * expiry or crossing with another. Session callbacks append to an Inbox under a shared mutex,
 * while the test thread waits on a condition for the entry it needs. Both sessions are opened
 * before anyone invites, because an invitation needs the port the other side got. Inboxes are
 * declared ahead of the sessions that write to them, so they are destroyed after them.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "coop/CoopNetwork.h"

// The ENet session between two sockets on loopback: invitation, answer, datagrams, leaving.
using namespace quorvex::coop;
using namespace std::chrono_literals;

namespace {

// Every session's events arrive on its own thread; one lock and signal serve all inboxes.
std::mutex mutex;
// Sharing one condition lets a test wait for news from either of two sessions at once, as the
// crossing test has to.
std::condition_variable changed;

// Collects one session's events.
struct Inbox {
    // Each entry is a complete list of connected peers, so the last one is the current state, and
    // an empty last entry means that everybody has left.
    std::vector<std::vector<CoopConnectedPeer>> peerLists;
    std::vector<std::pair<CoopConnectionKey, CoopPeerIdentity>> invitations;
    // Filled together with invitations under one lock, so the same index belongs to the same
    // invitation.
    std::vector<std::string> invitedFrom;
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<std::pair<std::uint64_t, CoopDisconnectReason>> ended;

    // The callbacks capture this, so the Inbox must stay where it is and outlive the session that
    // holds them.
    CoopSessionTransport::Events events() {
        CoopSessionTransport::Events e;
        e.peersChanged = [this](std::vector<CoopConnectedPeer> peers) {
            push([&] { peerLists.push_back(std::move(peers)); });
        };
        e.dataReceived = [this](CoopConnectionKey, std::vector<std::uint8_t> bytes) {
            push([&] { data.push_back(std::move(bytes)); });
        };
        e.invitationReceived = [this](CoopConnectionKey key, CoopPeerIdentity who,
                                      std::string from) {
            push([&] {
                invitations.push_back({key, std::move(who)});
                invitedFrom.push_back(std::move(from));
            });
        };
        e.invitationEnded = [this](std::uint64_t id, CoopDisconnectReason why) {
            push([&] { ended.push_back({id, why}); });
        };
        return e;
    }
    template <class Fn>
    void push(Fn fn) {
        // The change is made and signalled under the lock, so a waiter cannot check its condition,
        // miss the change and then sleep through the signal.
        std::lock_guard lock(mutex);
        fn();
        changed.notify_all();
    }
    template <class Pred>
    bool waitFor(Pred pred) {
        std::unique_lock lock(mutex);
        // The predicate runs with the lock held and so must not lock the mutex itself. After five
        // seconds its last value is returned, which turns a missing event into a failed check
        // instead of a hang.
        return changed.wait_for(lock, 5s, pred);
    }
    // Invitations not handed out yet.
    std::vector<CoopConnectionKey> takeInvitations() {
        // Takes no lock, so the caller must hold the mutex. Each key is handed out once, because
        // the position moves past it.
        std::vector<CoopConnectionKey> keys;
        for (; taken < invitations.size(); ++taken) keys.push_back(invitations[taken].first);
        return keys;
    }
    // Index of the first invitation not handed out yet; it equals the list's size when nothing is
    // waiting.
    std::size_t taken = 0;
};

// Name and room are left blank: the id, the loopback address and the port are what these
// invitations rely on.
CoopFoundPeer at(std::uint16_t port, std::uint64_t id) {
    return {id, "", std::nullopt, "127.0.0.1", port};
}

TEST(EnetCoopSession, InvitationAcceptedCarriesDatagramsBothWaysUntilOneLeaves) {
    Inbox inboxA, inboxB;
    auto a = makeDeviceCoopSession();
    auto b = makeDeviceCoopSession();
    const auto portA = a->open({"Alpha", 10}, 3, inboxA.events());
    const auto portB = b->open({"Bravo", 20}, 3, inboxB.events());
    ASSERT_TRUE(portA && portB);

    a->invite(at(*portB, 20), 10s);
    ASSERT_TRUE(inboxB.waitFor([&] { return !inboxB.invitations.empty(); }));
    EXPECT_EQ(inboxB.invitations[0].second, (CoopPeerIdentity{"Alpha", 10}));
    EXPECT_EQ(inboxB.invitedFrom[0], "127.0.0.1");
    EXPECT_TRUE(inboxA.peerLists.empty());  // connected, but not accepted yet
    b->respondToInvitation(inboxB.invitations[0].first, true);
    // Both sides are waited for, since each learns of the connection on its own thread and at its
    // own time.
    ASSERT_TRUE(inboxA.waitFor([&] { return !inboxA.peerLists.empty(); }));
    ASSERT_TRUE(inboxB.waitFor([&] { return !inboxB.peerLists.empty(); }));
    ASSERT_EQ(inboxA.peerLists.back().size(), 1u);
    EXPECT_EQ(inboxA.peerLists.back()[0].identity, (CoopPeerIdentity{"Bravo", 20}));
    a->invite(at(*portB, 20), 10s);  // already connected: nothing new
    EXPECT_EQ(inboxB.invitations.size(), 1u);

    // One payload is within the limit and the other exceeds it by one byte.
    const std::vector<std::uint8_t> state(48, 7), tooBig(kCoopMaxDatagramBytes + 1, 1);
    // Sent ahead of the valid one, so the later check that the first datagram B received equals
    // state also shows that this one was not delivered before it.
    a->sendUnreliableToAll(tooBig);
    a->sendUnreliableToAll(state);
    b->sendUnreliableToAll(std::vector<std::uint8_t>(12, 9));
    ASSERT_TRUE(inboxB.waitFor([&] { return !inboxB.data.empty(); }));
    ASSERT_TRUE(inboxA.waitFor([&] { return !inboxA.data.empty(); }));
    EXPECT_EQ(inboxB.data[0], state);
    EXPECT_EQ(inboxA.data[0], std::vector<std::uint8_t>(12, 9));

    b->close();
    // B's leaving reaches A as a new, empty peer list. Reading the last entry is possible here
    // because A's list was seen to be filled earlier.
    ASSERT_TRUE(inboxA.waitFor([&] { return inboxA.peerLists.back().empty(); }));
    a->close();
}

TEST(EnetCoopSession, DeclinedInvitationNeverConnects) {
    Inbox inboxA, inboxB;
    auto a = makeDeviceCoopSession();
    auto b = makeDeviceCoopSession();
    const auto portA = a->open({"Alpha", 10}, 3, inboxA.events());
    const auto portB = b->open({"Bravo", 20}, 3, inboxB.events());
    ASSERT_TRUE(portA && portB);
    a->invite(at(*portB, 20), 10s);
    ASSERT_TRUE(inboxB.waitFor([&] { return !inboxB.invitations.empty(); }));
    b->respondToInvitation(inboxB.invitations[0].first, false);
    // The inviter is told why, and may then invite again.
    ASSERT_TRUE(inboxA.waitFor([&] { return !inboxA.ended.empty(); }));
    // The ending is reported under the invited peer's id, 20, not under a connection key, since
    // the inviter was never given one.
    EXPECT_EQ(inboxA.ended[0],
              (std::pair<std::uint64_t, CoopDisconnectReason>{20, CoopDisconnectReason::declined}));
    a->invite(at(*portB, 20), 10s);
    // Waits for a second entry because the first is still in the list; the check after it confirms
    // that one repeated invite produces one more invitation.
    ASSERT_TRUE(inboxB.waitFor([&] { return inboxB.invitations.size() >= 2; }));
    EXPECT_EQ(inboxB.invitations.size(), 2u);
    EXPECT_TRUE(inboxA.peerLists.empty());
    EXPECT_TRUE(inboxB.peerLists.empty());
    a->close();
    b->close();
}

TEST(EnetCoopSession, UnansweredInvitationTimesOut) {
    Inbox inboxA, inboxB;
    auto a = makeDeviceCoopSession();
    auto b = makeDeviceCoopSession();
    ASSERT_TRUE(a->open({"Alpha", 10}, 3, inboxA.events()));
    const auto portB = b->open({"Bravo", 20}, 3, inboxB.events());
    ASSERT_TRUE(portB);
    // The 200 ms limit lies far below the five-second wait, so the expiry can be seen before the
    // wait gives up.
    a->invite(at(*portB, 20), 200ms);
    ASSERT_TRUE(inboxB.waitFor([&] { return !inboxB.invitations.empty(); }));  // never answered
    ASSERT_TRUE(inboxA.waitFor([&] { return !inboxA.ended.empty(); }));
    EXPECT_EQ(inboxA.ended[0],
              (std::pair<std::uint64_t, CoopDisconnectReason>{20, CoopDisconnectReason::timedOut}));
    EXPECT_TRUE(inboxA.peerLists.empty());
    b->respondToInvitation(inboxB.invitations[0].first, true);  // too late: nothing connects
    a->close();
    b->close();
    // Checked again after both sessions are closed, so a connection made by the late answer would
    // show up here.
    EXPECT_TRUE(inboxA.peerLists.empty());
}

TEST(EnetCoopSession, CrossingInvitationsLeaveOneConnection) {
    Inbox inboxA, inboxB;
    auto a = makeDeviceCoopSession();
    auto b = makeDeviceCoopSession();
    const auto portA = a->open({"Alpha", 10}, 3, inboxA.events());
    const auto portB = b->open({"Bravo", 20}, 3, inboxB.events());
    ASSERT_TRUE(portA && portB);
    a->invite(at(*portB, 20), 10s);
    b->invite(at(*portA, 10), 10s);
    // Accept whatever is asked, on both sides, until both see one peer.
    auto settled = [&] { return !inboxA.peerLists.empty() && !inboxB.peerLists.empty(); };
    // A single fixed end time for all rounds: each new invitation wakes the loop, and a fresh five
    // seconds per round would let the total grow.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Each round waits for news, collects the new invitations under the lock and answers them
    // after releasing it. Either side may be asked, so both are served.
    for (;;) {
        std::vector<CoopConnectionKey> askA, askB;
        {
            std::unique_lock lock(mutex);
            changed.wait_until(lock, deadline, [&] {
                return settled() || inboxA.taken < inboxA.invitations.size() ||
                       inboxB.taken < inboxB.invitations.size();
            });
            // The wait also returns when time runs out, so the deadline is tested separately.
            // Leaving here without being settled makes the assertion after the loop fail.
            if (settled() || std::chrono::steady_clock::now() >= deadline) break;
            askA = inboxA.takeInvitations();
            askB = inboxB.takeInvitations();
        }
        // Answered without the lock, because the callbacks that an answer sets off need the same
        // mutex to record their events.
        for (CoopConnectionKey key : askA) a->respondToInvitation(key, true);
        for (CoopConnectionKey key : askB) b->respondToInvitation(key, true);
    }
    ASSERT_TRUE(settled());
    // Two invitations were sent, yet the latest list on each side must name one peer, not the same
    // peer twice.
    EXPECT_EQ(inboxA.peerLists.back().size(), 1u);
    EXPECT_EQ(inboxB.peerLists.back().size(), 1u);
    a->close();
    b->close();
}

}  // namespace
