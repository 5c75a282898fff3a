#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The two network services a co-op room needs, behind small interfaces so that the room rules can
// be tested without a network: finding nearby rooms (DNS-SD) and the session that carries the
// room's datagrams. Neither knows Qt; their events come from their own threads and the owner hops
// to its own.
namespace quorvex::coop {

// Who a player is on the session: a display name for people, and an id that tells two players
// with the same name apart (random per process, 16 lower-case hex digits on the wire).
struct CoopPeerIdentity {
    std::string displayName;
    std::uint64_t uniqueId = 0;
    bool operator==(const CoopPeerIdentity&) const = default;
};

// A room found nearby, resolved to the address of its session socket.
struct CoopFoundPeer {
    std::uint64_t uniqueId = 0;
    std::string displayName;
    std::optional<std::string> room;  // the "room" entry of its discovery info, when it has one
    std::string ipv4Address;          // dotted quad
    std::uint16_t port = 0;
    bool operator==(const CoopFoundPeer&) const = default;
};

// One connection of the session, keyed by a number the session gives it.
using CoopConnectionKey = std::uint64_t;

struct CoopConnectedPeer {
    CoopConnectionKey key = 0;
    CoopPeerIdentity identity;
    bool operator==(const CoopConnectedPeer&) const = default;
};

// Datagram sizes the room speaks: a 48-byte state packet, or a voice packet of one capture block
// (12-byte header plus 4-bit codes of at most 1024 samples after the first).
inline constexpr std::size_t kCoopMaxDatagramBytes = 12 + 512;

// Publishes the local room and browses for others of the same service type.
class CoopDiscovery {
  public:
    struct Events {
        // A room was found and resolved (never the local one). Any thread.
        std::function<void(CoopFoundPeer)> peerFound;
        // A found room went away. Any thread.
        std::function<void(std::uint64_t uniqueId)> peerLost;
        // Discovery became usable (nothing) or unusable (a short note saying why). Any thread.
        std::function<void(std::optional<std::string> unavailableNote)> availabilityChanged;
    };

    virtual ~CoopDiscovery() = default;
    // Publishes `self` with its session port and room, and starts browsing. Returns a short
    // note when discovery cannot work now (no daemon); it may still come up later and then says
    // so through availabilityChanged.
    virtual std::optional<std::string> start(const CoopPeerIdentity& self, std::uint16_t port,
                                             const std::string& room, Events events) = 0;
    // Unpublishes and stops browsing. After return no event runs or will start.
    virtual void stop() = 0;
};

// Why a connection ended, as the other side is told.
enum class CoopDisconnectReason : std::uint32_t {
    left = 0,       // closed the room or went away
    declined = 1,   // not found in the same room
    full = 2,       // the room already holds four players
    duplicate = 3,  // the pair already has a connection (crossing invitations)
    protocol = 4,   // spoke something this session does not understand
    timedOut = 5,   // the invitation was not answered in time (local only)
};

// One session: a socket that invites, accepts and carries datagrams to connected peers.
class CoopSessionTransport {
  public:
    struct Events {
        // The connected peers changed; the full list in connection order. Any thread.
        std::function<void(std::vector<CoopConnectedPeer>)> peersChanged;
        // A whole datagram from a connected peer, at most kCoopMaxDatagramBytes. Any thread.
        std::function<void(CoopConnectionKey from, std::vector<std::uint8_t> bytes)> dataReceived;
        // A peer asks to join from the IPv4 address it connected from; answer with
        // respondToInvitation. Any thread.
        std::function<void(CoopConnectionKey pending, CoopPeerIdentity who, std::string fromIpv4)>
            invitationReceived;
        // An invitation of ours ended without a connection, and why (declined, full, ...).
        // Optional. Any thread.
        std::function<void(std::uint64_t uniqueId, CoopDisconnectReason why)> invitationEnded;
    };

    virtual ~CoopSessionTransport() = default;
    // Opens the session socket on any free port and starts serving it. The port, or nothing when
    // no socket can be opened.
    virtual std::optional<std::uint16_t> open(const CoopPeerIdentity& self, std::size_t maxPeers,
                                              Events events) = 0;
    // Disconnects every peer and closes the socket. After return no event runs or will start.
    virtual void close() = 0;
    // Asks a found peer to join; gives up after `timeout`. Does nothing for a peer already
    // connected or being connected.
    virtual void invite(const CoopFoundPeer& peer, std::chrono::milliseconds timeout) = 0;
    virtual void respondToInvitation(CoopConnectionKey pending, bool accept) = 0;
    // Sends to every connected peer without delivery guarantee or ordering. Errors are ignored.
    virtual void sendUnreliableToAll(std::span<const std::uint8_t> bytes) = 0;
};

// The platform's services: Avahi for discovery, ENet for the session (chosen at build time).
std::unique_ptr<CoopDiscovery> makeDeviceCoopDiscovery();
std::unique_ptr<CoopSessionTransport> makeDeviceCoopSession();

}  // namespace quorvex::coop
