#include "coop/CoopNetwork.h"

// A build without Avahi: the room opens, but nobody can be found.
namespace quorvex::coop {
namespace {

class NoDeviceCoopDiscovery final : public CoopDiscovery {
  public:
    std::optional<std::string> start(const CoopPeerIdentity&, std::uint16_t, const std::string&,
                                     Events) override {
        return "built without Avahi: nobody can be found";
    }
    void stop() override {}
};

}  // namespace

std::unique_ptr<CoopDiscovery> makeDeviceCoopDiscovery() {
    return std::make_unique<NoDeviceCoopDiscovery>();
}

}  // namespace quorvex::coop
