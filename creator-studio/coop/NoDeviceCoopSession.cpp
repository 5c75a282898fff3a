/*
 * Implements the session transport with calls that do nothing: open hands back an empty optional
 * instead of a port, which is how a caller learns that no session exists, and its event callbacks
 * are dropped unused.
 */
#include "coop/CoopNetwork.h"

// A build without ENet: no session socket can be opened.
namespace quorvex::coop {
namespace {

class NoDeviceCoopSession final : public CoopSessionTransport {
  public:
    std::optional<std::uint16_t> open(const CoopPeerIdentity&, std::size_t, Events) override {
        return std::nullopt;
    }
    void close() override {}
    void invite(const CoopFoundPeer&, std::chrono::milliseconds) override {}
    void respondToInvitation(CoopConnectionKey, bool) override {}
    void sendUnreliableToAll(std::span<const std::uint8_t>) override {}
};

}  // namespace

std::unique_ptr<CoopSessionTransport> makeDeviceCoopSession() {
    return std::make_unique<NoDeviceCoopSession>();
}

}  // namespace quorvex::coop
