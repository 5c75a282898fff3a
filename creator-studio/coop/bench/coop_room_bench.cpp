// Rooms over loopback: real ENet sessions between managers in one process, found through an
// in-process stand-in for DNS-SD (no daemon needed).
//
// BM_FourPlayerRoomWithVoice: messages a room of four handles per second, each player sending a
// state and a voice packet to the three others as fast as they are taken in (decoded, avatar
// updated, voice placed and mixed).
// BM_StateToAvatarLatency: from broadcastLocalState on one manager to the avatar update on
// another; the median over the run is reported as median_us.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <mutex>

#include "audio/OfflineAudioBackend.h"
#include "coop/CoopNetwork.h"
#include "coop/KytIMAADPCMVoiceCodecV1170.h"
#include "coop/KytLiveMultipeerCoopManagerV1170.h"

using namespace quorvex::coop;
using Manager = KytLiveMultipeerCoopManagerV1170;

namespace {

// QCoreApplication keeps references to argc and argv for its whole life, so they are static like
// the instance. The first call creates it, and later rooms share it.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "coop_room_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Every instance finds every other one, at 127.0.0.1 and its session port.
class LoopbackDiscovery final : public CoopDiscovery {
  public:
    // Leaves the registry before the object dies, so a later start does not call peerFound on a
    // destroyed instance.
    ~LoopbackDiscovery() override { stop(); }
    // Introduces the newcomer and each registered instance to each other, so the fourth player's
    // start makes three pairs. The room code is passed on but not compared. The callbacks run with
    // the registry lock held, so they must not call start or stop directly: the mutex is not
    // recursive.
    std::optional<std::string> start(const CoopPeerIdentity& self, std::uint16_t port,
                                     const std::string& room, Events events) override {
        std::lock_guard lock(registryMutex());
        me_ = {self.uniqueId, self.displayName, room, "127.0.0.1", port};
        events_ = std::move(events);
        for (LoopbackDiscovery* other : registry()) {
            other->events_.peerFound(me_);
            events_.peerFound(other->me_);
        }
        // Registered after the loop, otherwise the instance would find itself.
        registry().push_back(this);
        return std::nullopt;
    }
    void stop() override {
        std::lock_guard lock(registryMutex());
        // Erasing an absent pointer does nothing, so stopping twice or before start is harmless.
        std::erase(registry(), this);
    }

  private:
    static std::vector<LoopbackDiscovery*>& registry() {
        static std::vector<LoopbackDiscovery*> all;
        return all;
    }
    static std::mutex& registryMutex() {
        static std::mutex m;
        return m;
    }
    CoopFoundPeer me_;
    Events events_;
};

std::string playerName(int i) {
    std::string name = "P";
    name += std::to_string(i);
    return name;
}

// Builds n managers in one process and pumps the event loop until they are connected. The clock
// callbacks capture this, so a Room must stay where it was constructed.
struct Room {
    std::vector<std::unique_ptr<Manager>> players;
    // Shared by the room's managers; each reading moves it on by a whole second, well past the
    // 0.05 s send interval.
    double clock = 1000;

    explicit Room(int n, bool voice) {
        app();
        for (int i = 0; i < n; ++i) {
            players.push_back(std::make_unique<Manager>(
                std::make_unique<LoopbackDiscovery>(), makeDeviceCoopSession(),
                std::make_unique<quorvex::audio::OfflineAudioBackend>(),
                CoopPeerIdentity{playerName(i), std::uint64_t(i) + 1}));
            // Every call passes the 50 ms limit: the bench measures what the room can take.
            players.back()->setClock([this] { return clock += 1; });
            players.back()->startCoopLobby("BENCH");
            if (voice) players.back()->setVoiceMicEnabled(true);
        }
        // Network events reach the managers through this thread's event loop, so it has to be
        // pumped here. After five seconds the constructor gives up silently, and callers must
        // check formed themselves.
        QElapsedTimer waited;
        waited.start();
        while (!formed(n) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    bool formed(int n) const {
        return std::all_of(players.begin(), players.end(),
                           [n](const auto& p) { return p->connectedPeerNames().size() == n - 1; });
    }
};

// Runs in lockstep: each iteration sends one round, then pumps events until the round has arrived
// or 200 ms have passed.
void BM_FourPlayerRoomWithVoice(benchmark::State& state) {
    Room room(4, true);
    if (!room.formed(4)) {
        state.SkipWithError("the room did not form");
        return;
    }
    std::uint64_t avatarUpdates = 0;
    for (auto& p : room.players)
        QObject::connect(p.get(), &Manager::remoteAvatarsChanged, [&] { ++avatarUpdates; });
    // 342 samples at 16 kHz are about 21 ms of sound. The packet is encoded once, outside the
    // timed loop, so encoding is not measured.
    const std::vector<float> wave(342, 0.3f);
    const auto voice = KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(wave, 16000);
    auto heard = [&] {
        std::uint64_t n = 0;
        for (auto& p : room.players) n += p->voicePacketsHeard();
        return n;
    };
    std::uint64_t expected = 0, lost = 0;
    float x = 0;
    for (auto _ : state) {
        // The avatar signal fires only on a real change, so the position must differ in each round
        // for an update to be counted.
        x += 0.01f;
        for (auto& p : room.players) {
            p->broadcastLocalState({x, 0, -20}, 0, false, false, -1);
            p->sendVoicePacket(voice);
        }
        // Four senders, three receivers each, one state and one voice packet: 24 messages a round.
        expected += 4 * 3 * 2;
        QElapsedTimer waited;
        waited.start();
        // Messages already given up count as settled, so one loss does not make each later round
        // wait the full 200 ms. With 23 of 24 arrived, lost is 1 and the next round waits for 47
        // of 48.
        while (avatarUpdates + heard() + lost < expected && waited.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Recomputed from the running totals, so a late arrival lowers it again. The min keeps the
        // unsigned subtraction from wrapping.
        lost = expected - std::min(expected, avatarUpdates + heard());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(avatarUpdates + heard()));
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_FourPlayerRoomWithVoice)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_StateToAvatarLatency(benchmark::State& state) {
    Room room(2, false);
    if (!room.formed(2)) {
        state.SkipWithError("the room did not form");
        return;
    }
    Manager& sender = *room.players[0];
    Manager& receiver = *room.players[1];
    std::vector<double> samples;
    float x = 0;
    for (auto _ : state) {
        // A new x marks this iteration's packet. Floats travel bit for bit, so the exact
        // comparison below recognises it.
        x += 0.01f;
        QElapsedTimer timer;
        timer.start();
        sender.broadcastLocalState({x, 0, -20}, 0, false, false, -1);
        // Polls without a time slice to keep the wait short. A lost packet ends the wait after one
        // second and still adds a sample, which the median largely absorbs.
        while (timer.elapsed() < 1000 &&
               (receiver.remoteAvatars().isEmpty() || receiver.remoteAvatars()[0].worldPos[0] != x))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
    }
    std::sort(samples.begin(), samples.end());
    // For an even count this takes the upper of the two middle samples.
    if (!samples.empty()) state.counters["median_us"] = samples[samples.size() / 2];
}
BENCHMARK(BM_StateToAvatarLatency)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
