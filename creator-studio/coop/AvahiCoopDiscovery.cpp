/*
 * Announces a player's room on the local network and reports the rooms of others through the
 * caller's events. start() creates a poll object and a client; once the daemon is running,
 * clientState() publishes the service and opens a browser, each new name gets a resolver, and
 * onResolve() turns its answer into a CoopFoundPeer. If the daemon goes away, a timer replaces the
 * client, and the new one passes through the same states. The class has no lock: start() fills the
 * fields before the poll thread runs, the callbacks then use them on that thread, and stop() ends
 * the thread before freeing anything.
 */
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <cstring>
#include <mutex>
#include <string>

#include "coop/CoopNetwork.h"
#include "coop/CoopPeerName.h"

// Discovery through the Avahi daemon: every open room publishes one DNS-SD service whose TXT
// record carries room=<code> on the port of its session socket, and browses for the same type.
// Avahi's threaded poll runs every callback on its own thread.
namespace quorvex::coop {
namespace {

// Used for both publishing and browsing, so programs with different values here do not find each
// other.
constexpr const char* kServiceType = "_qx-gloamfell-v9._udp";
constexpr std::size_t kMaxInstanceNameBytes = 63;  // one DNS label

// "<display name> [<id>]", the name cut at a character boundary to fit one DNS label; the id
// lets the browser tell players with the same name apart and skip its own service.
std::string instanceNameFor(const CoopPeerIdentity& self) {
    // parseInstanceName() expects 16 hex digits, which makes the suffix 2 + 16 + 1 = 19 bytes and
    // leaves 63 - 19 = 44 for the name.
    const std::string suffix = " [" + coopPeerIdHex(self.uniqueId) + "]";
    std::string name = self.displayName;
    std::size_t room = kMaxInstanceNameBytes - suffix.size();
    // name[room] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut
    // would split a character, so it moves back to where that character begins. With a two-byte
    // character at bytes 43 and 44, room goes from 44 to 43 and the whole character is left out.
    if (name.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) --room;
        name.resize(room);
    }
    return name + suffix;
}

// The id and display name of an instance name (an alternative name " #2" may follow the id).
std::optional<std::pair<std::uint64_t, std::string>> parseInstanceName(const std::string& name) {
    // Searches from the end because a display name may itself contain " [".
    const std::size_t open = name.rfind(" [");
    // In "Ann [0123456789abcdef]" open is 3, the digits fill 5 to 20 and the bracket is at 21, so
    // 3 + 19 = 22 bytes are needed. The length is tested before the bracket is read.
    if (open == std::string::npos || open + 19 > name.size() || name[open + 18] != ']')
        return std::nullopt;
    const auto id = parseCoopPeerIdHex(std::string_view(name).substr(open + 2, 16));
    if (!id) return std::nullopt;
    return std::pair{*id, name.substr(0, open)};
}

class AvahiCoopDiscovery final : public CoopDiscovery {
  public:
    ~AvahiCoopDiscovery() override { stop(); }

    // Returns nothing when all is well, otherwise a note. The note that the daemon is not running
    // does not end the discovery: the poll thread keeps going, and availabilityChanged tells when
    // the daemon appears.
    std::optional<std::string> start(const CoopPeerIdentity& self, std::uint16_t port,
                                     const std::string& room, Events events) override {
        // Ends an earlier run first, so the fields below are not changed while its callbacks could
        // still read them.
        stop();
        self_ = self;
        port_ = port;
        room_ = room;
        events_ = std::move(events);
        instanceName_ = instanceNameFor(self);
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return "discovery could not start: nobody can be found";
        // Created before the poll thread runs, so the first state arrives on this thread.
        const std::optional<std::string> note = createClient();
        if (avahi_threaded_poll_start(poll_) < 0) {
            // Leaves poll_ null, so a later stop() has nothing to do.
            freeAll();
            return "discovery could not start: nobody can be found";
        }
        return note;
    }

    void stop() override {
        if (!poll_) return;
        // Waits for the poll thread to end, so stop() must not be called from one of the events
        // that thread delivers. After it no callback can meet a freed object.
        avahi_threaded_poll_stop(poll_);
        freeAll();
    }

  private:
    // Runs only while no poll thread does. The timer and the client both belong to the poll
    // object, so that goes last. The pointers are cleared because clientState(), publish() and
    // scheduleRebuild() take a non-null one for an object still in use.
    void freeAll() {
        if (rebuild_) {
            avahi_threaded_poll_get(poll_)->timeout_free(rebuild_);
            rebuild_ = nullptr;
        }
        if (client_) avahi_client_free(client_);  // frees the group, browser and resolvers too
        client_ = nullptr;
        group_ = nullptr;
        browser_ = nullptr;
        if (poll_) avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        unavailable_ = false;
    }

    // A client that waits for the daemon when it is not there yet. The note, when it is not.
    std::optional<std::string> createClient() {
        int error = 0;
        // With AVAHI_CLIENT_NO_FAIL a missing daemon gives a client in the connecting state
        // instead of an error.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                   &AvahiCoopDiscovery::onClientState, this, &error);
        if (!client_) {
            unavailable_ = true;
            return std::string("no D-Bus system bus for avahi-daemon: nobody can be found");
        }
        // onClientState has already run inside avahi_client_new, but with client_ still null it
        // reported nothing. Setting unavailable_ here makes the daemon's later arrival count as a
        // change.
        if (avahi_client_get_state(client_) == AVAHI_CLIENT_CONNECTING) {
            unavailable_ = true;
            return std::string(unavailableNote());
        }
        return std::nullopt;
    }

    static const char* unavailableNote() { return "avahi-daemon not running: nobody can be found"; }

    void reportAvailability(bool available) {
        // Only changes are passed on. After a start with the daemon running, unavailable_ is false
        // and a report of true ends here; after a start without it, the same report goes out with
        // an empty note.
        if (available == !unavailable_) return;
        unavailable_ = !available;
        if (events_.availabilityChanged)
            events_.availabilityChanged(available ? std::nullopt
                                                  : std::optional<std::string>(unavailableNote()));
    }

    static void onClientState(AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<AvahiCoopDiscovery*>(self)->clientState(client, state);
    }

    // The first call comes from inside avahi_client_new, before client_ is assigned, so the client
    // is taken from the parameter.
    void clientState(AvahiClient* client, AvahiClientState state) {
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                // This state can come more than once for one client, for example after a host name
                // collision. publish() does nothing if the group is still filled, and the browser
                // is created once per client.
                publish(client);
                if (!browser_) {
                    browser_ = avahi_service_browser_new(
                        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kServiceType, nullptr,
                        static_cast<AvahiLookupFlags>(0), &AvahiCoopDiscovery::onBrowse, this);
                }
                reportAvailability(true);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host name is not settled, so the entries are withdrawn. The reset leaves the
                // group empty, which lets publish() fill it again in the next running state.
                if (group_) avahi_entry_group_reset(group_);
                break;
            case AVAHI_CLIENT_CONNECTING:
            // Connecting with neither group nor browser means the client is still waiting for the
            // daemon by itself and needs no replacement.
            case AVAHI_CLIENT_FAILURE:
                // The daemon went away (or never came): start over with a fresh client that waits
                // for it, outside this callback.
                if (client_ && (group_ || browser_ || state == AVAHI_CLIENT_FAILURE))
                    scheduleRebuild();
                if (client_) reportAvailability(false);
                break;
        }
    }

    void scheduleRebuild() {
        // Several failures in a row share one pending timer.
        if (rebuild_) return;
        struct timeval now;
        // Despite its name, now holds the moment 200 ms ahead.
        avahi_elapse_time(&now, 200, 0);
        rebuild_ = avahi_threaded_poll_get(poll_)->timeout_new(
            avahi_threaded_poll_get(poll_), &now,
            [](AvahiTimeout*, void* self) { static_cast<AvahiCoopDiscovery*>(self)->rebuild(); },
            this);
    }

    void rebuild() {
        avahi_threaded_poll_get(poll_)->timeout_free(rebuild_);
        // Cleared first, so that a failure during the rebuild can set a new timer.
        rebuild_ = nullptr;
        avahi_client_free(client_);
        client_ = nullptr;
        // The group and browser went with the old client. They must be null before
        // avahi_client_new, which may call clientState() at once and would otherwise skip creating
        // new ones.
        group_ = nullptr;
        browser_ = nullptr;
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                   &AvahiCoopDiscovery::onClientState, this, &error);
        if (!client_) {
            reportAvailability(false);
            scheduleRebuild();
        }
    }

    void publish(AvahiClient* client) {
        if (!group_) {
            group_ = avahi_entry_group_new(client, &AvahiCoopDiscovery::onGroupState, this);
            if (!group_) return;
        }
        // A filled group is already published; adding the service to it again would collide with
        // itself.
        if (!avahi_entry_group_is_empty(group_)) return;
        const std::string txt = "room=" + room_;
        // This collision is with a service known to the local daemon and shows up at once. One
        // with another host is found only after the commit and arrives in onGroupState().
        for (;;) {
            const int ret = avahi_entry_group_add_service(
                group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                instanceName_.c_str(), kServiceType, nullptr, nullptr, port_, txt.c_str(), nullptr);
            if (ret != AVAHI_ERR_COLLISION) break;
            renameAfterCollision();
        }
        avahi_entry_group_commit(group_);
    }

    // "Ann [0123456789abcdef]" becomes "Ann [0123456789abcdef] #2", which parseInstanceName()
    // still reads. The new name is kept, so a rebuilt client starts with it.
    void renameAfterCollision() {
        char* alternative = avahi_alternative_service_name(instanceName_.c_str());
        instanceName_ = alternative;
        avahi_free(alternative);
    }

    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        auto* me = static_cast<AvahiCoopDiscovery*>(self);
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            me->renameAfterCollision();
            // Without the reset the group would not be empty and publish() would return without
            // adding the new name.
            avahi_entry_group_reset(group);
            me->publish(avahi_entry_group_get_client(group));
        }
    }

    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                         AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                         const char* type, const char* domain, AvahiLookupResultFlags flags,
                         void* self) {
        auto* me = static_cast<AvahiCoopDiscovery*>(self);
        // Events that concern the browser as a whole, such as the end of the first batch, carry no
        // name.
        if (!name || (flags & AVAHI_LOOKUP_RESULT_OUR_OWN)) return;
        // The id is in the name itself, so a removal needs no resolver.
        const auto parsed = parseInstanceName(name);
        if (!parsed || parsed->first == me->self_.uniqueId) return;
        // Browsing covers all interfaces and reports each one separately, so peerFound and
        // peerLost can come more than once for the same peer.
        if (event == AVAHI_BROWSER_NEW) {
            // Freed in its callback; freeing the client frees any still running.
            avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface,
                                       protocol, name, type, domain, AVAHI_PROTO_INET,
                                       static_cast<AvahiLookupFlags>(0),
                                       &AvahiCoopDiscovery::onResolve, me);
        } else if (event == AVAHI_BROWSER_REMOVE && me->events_.peerLost) {
            me->events_.peerLost(parsed->first);
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                          AvahiResolverEvent event, const char* name, const char*, const char*,
                          const char*, const AvahiAddress* address, uint16_t port,
                          AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
        auto* me = static_cast<AvahiCoopDiscovery*>(self);
        if (event == AVAHI_RESOLVER_FOUND && name && address &&
            address->proto == AVAHI_PROTO_INET) {
            if (const auto parsed = parseInstanceName(name)) {
                CoopFoundPeer peer;
                peer.uniqueId = parsed->first;
                peer.displayName = parsed->second;
                peer.port = port;
                char text[AVAHI_ADDRESS_STR_MAX] = {};
                avahi_address_snprint(text, sizeof text, address);
                peer.ipv4Address = text;
                if (AvahiStringList* entry = avahi_string_list_find(txt, "room")) {
                    char* key = nullptr;
                    char* value = nullptr;
                    size_t size = 0;
                    // "room=AB12" gives the value "AB12" with size 4; a bare "room" gives a null
                    // value and so an empty room. Key and value are allocated by Avahi and freed
                    // here.
                    if (avahi_string_list_get_pair(entry, &key, &value, &size) == 0) {
                        peer.room = value ? std::string(value, size) : std::string();
                        avahi_free(key);
                        avahi_free(value);
                    }
                }
                if (me->events_.peerFound) me->events_.peerFound(std::move(peer));
            }
        }
        // Reached after a failure too. A resolver goes on reporting changes until it is freed, and
        // one answer is enough.
        avahi_service_resolver_free(resolver);
    }

    CoopPeerIdentity self_;
    std::uint16_t port_ = 0;
    std::string room_;
    // Differs from instanceNameFor(self_) after a collision.
    std::string instanceName_;
    Events events_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    // Owned by client_, like browser_: freeing the client frees both.
    AvahiEntryGroup* group_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    AvahiTimeout* rebuild_ = nullptr;
    // What the caller was last told, by start()'s note or by availabilityChanged.
    bool unavailable_ = false;
};

}  // namespace

std::unique_ptr<CoopDiscovery> makeDeviceCoopDiscovery() {
    return std::make_unique<AvahiCoopDiscovery>();
}

}  // namespace quorvex::coop
