#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "coop/CoopNetwork.h"

// What a co-op session says about itself, apart from the room's datagrams: the hello that names
// a peer when it invites or accepts, and the bookkeeping that decides which connections live.
namespace quorvex::coop {

// The hello on the session's reliable channel: little-endian, magic "QXSH", then the kind, the
// sender's id and its display name (at most 80 UTF-8 bytes, cut at a character boundary).
struct CoopSessionHello {
    static constexpr std::uint32_t magic = 0x51585348;
    static constexpr std::size_t maxNameBytes = 80;
    enum class Kind : std::uint8_t { invite = 1, accept = 2 };

    Kind kind = Kind::invite;
    CoopPeerIdentity identity;

    std::vector<std::uint8_t> encode() const;
    // Nothing for anything that is not exactly one hello (a name that is not UTF-8 included).
    // Never reads past the buffer.
    static std::optional<CoopSessionHello> decode(std::span<const std::uint8_t> bytes) noexcept;
    bool operator==(const CoopSessionHello&) const = default;
};

// Which connections of one session live. Both sides browse and invite, so two players may
// invite each other at once; the pair keeps the connection opened by the smaller id. No more than
// maxPeers connections are ever established, whichever way they were opened.
class CoopConnectionRoster {
  public:
    struct Action {
        enum class Kind { none, ask, establish, drop };
        Kind kind = Kind::none;
        CoopDisconnectReason reason = CoopDisconnectReason::left;  // for drop
        std::optional<CoopConnectionKey> dropAlso;  // a crossing connection that loses
        bool operator==(const Action&) const = default;
    };

    CoopConnectionRoster(std::uint64_t localId, std::size_t maxPeers)
        : localId_(localId), maxPeers_(maxPeers) {}

    // Whether inviting this id would start a new connection (none to or from it exists).
    bool wantsConnectionTo(std::uint64_t remoteId) const;
    void outgoingStarted(CoopConnectionKey key, std::uint64_t remoteId);
    void incomingConnected(CoopConnectionKey key);

    // A hello arrived on a connection. Drops (and forgets) what must not live.
    Action onHello(CoopConnectionKey key, const CoopSessionHello& hello);
    // The owner answered an invitation that was asked.
    Action onAnswer(CoopConnectionKey key, bool accept);
    // The connection is gone; true when it was an established one.
    bool onClosed(CoopConnectionKey key);

    bool isEstablished(CoopConnectionKey key) const;
    bool isOutgoing(CoopConnectionKey key) const;
    // Who the connection is with, once its hello has named them.
    std::optional<CoopPeerIdentity> identityOf(CoopConnectionKey key) const;
    // Established peers, in the order they were established.
    std::vector<CoopConnectedPeer> established() const;

  private:
    enum class State { awaitingHello, asking, awaitingAccept, established };
    struct Entry {
        bool outgoing = false;
        State state = State::awaitingHello;
        CoopPeerIdentity identity;  // the id is known up front for outgoing connections
        std::uint64_t order = 0;
    };

    Action drop(CoopConnectionKey key, CoopDisconnectReason reason);
    Action establish(CoopConnectionKey key, const CoopPeerIdentity& identity);
    std::size_t establishedCount() const;
    const std::pair<const CoopConnectionKey, Entry>* findById(std::uint64_t id,
                                                              CoopConnectionKey except) const;

    std::uint64_t localId_;
    std::size_t maxPeers_;
    std::uint64_t nextOrder_ = 0;
    std::map<CoopConnectionKey, Entry> entries_;
};

}  // namespace quorvex::coop
