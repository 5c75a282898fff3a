/*
 * Runs a room's session on one ENet host, with a worker thread that services the socket and a
 * roster whose decisions apply() carries out. An outgoing connection sends its invite hello once
 * ENet connects and is established by the accept hello; an incoming one waits for the invite
 * hello, then for the owner's answer. Public calls and the worker share one mutex, since ENet may
 * be entered by one thread at a time. Callbacks run with that mutex held, so the owner must call
 * back into the session from another thread, not from inside a callback.
 */
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "coop/CoopNetwork.h"
#include "coop/CoopSessionProtocol.h"

// The session on ENet: one host per open room, which both invites (connects) and accepts. The
// hello that names a peer goes reliably on channel 0; the room's datagrams go unsequenced on
// channel 1, so the newest always wins and nothing is held back for ordering.
namespace quorvex::coop {
namespace {

constexpr enet_uint8 kControlChannel = 0;
constexpr enet_uint8 kDataChannel = 1;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kHostSlots = 16;  // room for pending connections beside the three peers
// Without these ENet notices a dead peer only after about 30 s.
constexpr enet_uint32 kTimeoutLimit = 32, kTimeoutMinMs = 5000, kTimeoutMaxMs = 10000;
constexpr std::chrono::milliseconds kServiceWait{5};

void initialiseEnetOnce() {
    // A function-local static is initialised once, even when two sessions are constructed at the
    // same time.
    static const bool ok = enet_initialize() == 0;
    (void)ok;
}

CoopConnectionKey keyOf(const ENetPeer* peer) {
    // The key is stored in the peer's data pointer itself, not in memory it points to. A null
    // pointer reads as key 0, which means that the session has no connection for this peer.
    return static_cast<CoopConnectionKey>(reinterpret_cast<std::uintptr_t>(peer->data));
}

void setKey(ENetPeer* peer, CoopConnectionKey key) {
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
}

class EnetCoopSession final : public CoopSessionTransport {
  public:
    EnetCoopSession() { initialiseEnetOnce(); }
    // Joins the worker before the members it uses are destroyed; destroying a thread that is still
    // joinable would end the program.
    ~EnetCoopSession() override { close(); }

    std::optional<std::uint16_t> open(const CoopPeerIdentity& self, std::size_t maxPeers,
                                      Events events) override {
        close();
        ENetAddress any{};
        any.host = ENET_HOST_ANY;
        any.port = 0;
        ENetHost* host = enet_host_create(&any, kHostSlots, kChannels, 0, 0);
        if (!host) return std::nullopt;
        ENetAddress bound{};
        // The host was bound to port 0, which lets the system choose, so the real port has to be
        // read back from the socket before it can be published.
        if (enet_socket_get_address(host->socket, &bound) != 0 || bound.port == 0) {
            enet_host_destroy(host);
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        host_ = host;
        self_ = self;
        events_ = std::move(events);
        roster_.emplace(self.uniqueId, maxPeers);
        peers_.clear();
        deadlines_.clear();
        running_ = true;
        // Started last and under the lock, so the worker's first pass waits until open() has
        // finished. running_ must already be true, or the loop would end at once.
        thread_ = std::thread([this] { serve(); });
        return bound.port;
    }

    void close() override {
        running_ = false;
        // Joined before taking the mutex, because the worker needs it to finish its pass; holding
        // it here could block both forever. For the same reason close() must not be called from a
        // callback on the worker, which would be joining itself.
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        if (!host_) return;
        for (auto& [key, peer] : peers_) {
            peer->data = nullptr;
            enet_peer_disconnect_now(peer, static_cast<enet_uint32>(CoopDisconnectReason::left));
        }
        enet_host_flush(host_);
        enet_host_destroy(host_);
        host_ = nullptr;
        peers_.clear();
        deadlines_.clear();
        invitedIds_.clear();
        roster_.reset();
        events_ = {};
    }

    void invite(const CoopFoundPeer& found, std::chrono::milliseconds timeout) override {
        std::lock_guard lock(mutex_);
        if (!host_ || !roster_->wantsConnectionTo(found.uniqueId)) return;
        ENetAddress address{};
        // Takes a numeric address only, so no name lookup can stall the session while the mutex is
        // held.
        if (enet_address_set_host_ip(&address, found.ipv4Address.c_str()) != 0) return;
        address.port = found.port;
        ENetPeer* peer = enet_host_connect(host_, &address, kChannels, 0);
        if (!peer) return;
        const CoopConnectionKey key = nextKey_++;
        setKey(peer, key);
        enet_peer_timeout(peer, kTimeoutLimit, kTimeoutMinMs, kTimeoutMaxMs);
        peers_[key] = peer;
        // One deadline covers the connect, the hello and the other owner's answer, because only
        // establishing the connection or ending it removes the entry.
        deadlines_[key] = Clock::now() + timeout;
        roster_->outgoingStarted(key, found.uniqueId);
        invitedIds_[key] = found.uniqueId;
        // Sends the connect request now instead of at the worker's next pass.
        enet_host_flush(host_);
    }

    void respondToInvitation(CoopConnectionKey pending, bool accept) override {
        std::lock_guard lock(mutex_);
        if (!host_) return;
        apply(pending, roster_->onAnswer(pending, accept));
        enet_host_flush(host_);
    }

    void sendUnreliableToAll(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        if (!host_ || bytes.empty() || bytes.size() > kCoopMaxDatagramBytes) return;
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
        if (!packet) return;
        for (const auto& [key, peer] : peers_)
            if (roster_->isEstablished(key)) enet_peer_send(peer, kDataChannel, packet);
        // ENet takes over the packet once a peer has queued it, and frees it after the last one is
        // done. A count of 0 means that no peer took it, so it is still ours to free.
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
        enet_host_flush(host_);
    }

  private:
    using Clock = std::chrono::steady_clock;

    void serve() {
        while (running_) {
            {
                std::lock_guard lock(mutex_);
                ENetEvent event;
                while (running_ && enet_host_service(host_, &event, 0) > 0) handle(event);
                expireInvitations();
            }
            // Waits without the mutex so that other threads can send or invite meanwhile. The wait
            // of at most 5 ms also bounds how long close() has to wait for the worker. Reading
            // host_ here needs no lock, since close() joins this thread before destroying the
            // host.
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            enet_socket_wait(host_->socket, &condition,
                             static_cast<enet_uint32>(kServiceWait.count()));
        }
    }

    void handle(ENetEvent& event) {
        ENetPeer* peer = event.peer;
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                enet_peer_timeout(peer, kTimeoutLimit, kTimeoutMinMs, kTimeoutMaxMs);
                const CoopConnectionKey key = keyOf(peer);
                // invite() set a key before connecting, so a peer with a key is our own
                // invitation, and a peer without one has connected to us.
                if (key != 0 && roster_->isOutgoing(key)) {
                    sendHello(peer, CoopSessionHello::Kind::invite);
                } else if (key == 0) {
                    const CoopConnectionKey incoming = nextKey_++;
                    setKey(peer, incoming);
                    peers_[incoming] = peer;
                    // These 10 s cover both the arrival of the hello and the owner's answer; the
                    // hello does not extend them.
                    deadlines_[incoming] = Clock::now() + std::chrono::milliseconds(kTimeoutMaxMs);
                    roster_->incomingConnected(incoming);
                }
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const CoopConnectionKey key = keyOf(peer);
                const std::span<const std::uint8_t> bytes(event.packet->data,
                                                          event.packet->dataLength);
                if (key != 0 && event.channelID == kControlChannel) {
                    if (const auto hello = CoopSessionHello::decode(bytes)) {
                        apply(key, roster_->onHello(key, *hello));
                    } else if (!roster_->isEstablished(key)) {
                        apply(key, {CoopConnectionRoster::Action::Kind::drop,
                                    CoopDisconnectReason::protocol, std::nullopt});
                    }
                } else if (key != 0 && event.channelID == kDataChannel &&
                           roster_->isEstablished(key) && !bytes.empty() &&
                           bytes.size() <= kCoopMaxDatagramBytes && events_.dataReceived) {
                    // The bytes are copied because the packet is destroyed below, while the owner
                    // may keep them for its own thread.
                    events_.dataReceived(key,
                                         std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                }
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const CoopConnectionKey key = keyOf(peer);
                // ENet reuses peer slots without clearing data. A key left behind would make the
                // next incoming connection in this slot look like one of our invitations.
                peer->data = nullptr;
                if (key == 0) break;
                // The number comes from the other side, so it is checked before the cast: 2
                // becomes full, while 9 is outside the enum and is reported as protocol.
                invitationEnded(
                    key, event.data <= static_cast<enet_uint32>(CoopDisconnectReason::timedOut)
                             ? static_cast<CoopDisconnectReason>(event.data)
                             : CoopDisconnectReason::protocol);
                forget(key);
                if (roster_->onClosed(key)) publishPeers();
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    void apply(CoopConnectionKey key, const CoopConnectionRoster::Action& action) {
        using Kind = CoopConnectionRoster::Action::Kind;
        // Done before the lookup and the switch, so the owner hears that its own invitation ended
        // as a duplicate before it is asked about the incoming one that replaces it.
        if (action.dropAlso) disconnect(*action.dropAlso, CoopDisconnectReason::duplicate);
        const auto it = peers_.find(key);
        if (it == peers_.end()) return;
        switch (action.kind) {
            case Kind::none:
                break;
            case Kind::ask:
                if (events_.invitationReceived) {
                    char from[64] = {};
                    if (enet_address_get_host_ip(&it->second->address, from, sizeof from) != 0)
                        from[0] = '\0';
                    events_.invitationReceived(
                        key, roster_->identityOf(key).value_or(CoopPeerIdentity{}), from);
                }
                break;
            case Kind::establish:
                // Without this the invitation's deadline would stay behind. Removing the invited
                // id as well means that a later disconnect is not reported as a failed invitation.
                deadlines_.erase(key);
                invitedIds_.erase(key);
                // Only the side that was invited answers with an accept; the inviting side gets
                // here because that accept has arrived.
                if (!roster_->isOutgoing(key))
                    sendHello(it->second, CoopSessionHello::Kind::accept);
                publishPeers();
                break;
            case Kind::drop:
                disconnect(key, action.reason);
                break;
        }
    }

    // Ends a connection now, telling the other side why; the roster has forgotten it already.
    void disconnect(CoopConnectionKey key, CoopDisconnectReason reason) {
        const auto it = peers_.find(key);
        if (it == peers_.end()) return;
        ENetPeer* peer = it->second;
        invitationEnded(key, reason);
        // A drop made in handle() for an unreadable hello did not pass through the roster, so its
        // entry is removed here.
        const bool wasEstablished = roster_->onClosed(key);
        forget(key);
        // ENet may still report the end of this connection later. With the key cleared, handle()
        // ignores that event instead of ending the connection twice.
        peer->data = nullptr;
        enet_peer_disconnect(peer, static_cast<enet_uint32>(reason));
        if (wasEstablished) publishPeers();
    }

    void forget(CoopConnectionKey key) {
        peers_.erase(key);
        deadlines_.erase(key);
    }

    void expireInvitations() {
        const auto now = Clock::now();
        // Keys are collected first because forget() erases from deadlines_, which would invalidate
        // the iterator of the loop over it.
        std::vector<CoopConnectionKey> expired;
        for (const auto& [key, deadline] : deadlines_)
            if (now >= deadline && !roster_->isEstablished(key)) expired.push_back(key);
        for (CoopConnectionKey key : expired) {
            const auto it = peers_.find(key);
            if (it == peers_.end()) continue;
            ENetPeer* peer = it->second;
            invitationEnded(key, CoopDisconnectReason::timedOut);
            roster_->onClosed(key);
            forget(key);
            peer->data = nullptr;
            // Resets the peer at once and raises no disconnect event, so all the bookkeeping is
            // done above.
            enet_peer_disconnect_now(peer,
                                     static_cast<enet_uint32>(CoopDisconnectReason::timedOut));
        }
    }

    // Tells the owner when an invitation of ours ends without a connection.
    void invitationEnded(CoopConnectionKey key, CoopDisconnectReason why) {
        const auto target = invitedIds_.find(key);
        if (target == invitedIds_.end()) return;
        const std::uint64_t id = target->second;
        // Erased before the callback, so an invitation is reported at most once whichever path
        // ends it.
        invitedIds_.erase(target);
        if (!roster_->isEstablished(key) && events_.invitationEnded)
            events_.invitationEnded(id, why);
    }

    void sendHello(ENetPeer* peer, CoopSessionHello::Kind kind) {
        const std::vector<std::uint8_t> bytes = CoopSessionHello{kind, self_}.encode();
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        // A failed send leaves the packet with the caller; after a successful one it belongs to
        // ENet and must not be freed here.
        if (packet && enet_peer_send(peer, kControlChannel, packet) != 0)
            enet_packet_destroy(packet);
    }

    void publishPeers() {
        if (events_.peersChanged) events_.peersChanged(roster_->established());
    }

    std::mutex mutex_;  // guards the host and everything below; ENet itself is not thread-safe
    ENetHost* host_ = nullptr;
    CoopPeerIdentity self_;
    Events events_;
    std::optional<CoopConnectionRoster> roster_;
    std::map<CoopConnectionKey, ENetPeer*> peers_;
    std::map<CoopConnectionKey, Clock::time_point> deadlines_;
    std::map<CoopConnectionKey, std::uint64_t> invitedIds_;  // our invitations, until they end
    // Starts at 1 because 0 means no key. It is not reset by open() or close(), so an answer meant
    // for an earlier room cannot match a connection of the next one.
    CoopConnectionKey nextKey_ = 1;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<CoopSessionTransport> makeDeviceCoopSession() {
    return std::make_unique<EnetCoopSession>();
}

}  // namespace quorvex::coop
