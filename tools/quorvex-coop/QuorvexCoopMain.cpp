// quorvex-coop: opens a co-op room on the local network, sends a state that moves on a circle at
// 20 Hz (and, with --mic-test, the library's generated test voice), and prints one JSON line on
// standard output whenever the status text, the connected peers or the avatars change.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "audio/AudioBackend.h"
#include "coop/CoopPeerName.h"
#include "coop/KytIMAADPCMVoiceCodecV1170.h"
#include "coop/KytLiveMultipeerCoopManagerV1170.h"
#include "quorvex-coop/QuorvexCoopOptions.h"
#include "voice/KytSpatialProximityVoiceDSPV1020.h"

namespace {

using quorvex::audio::AudioBackend;
using quorvex::audio::AudioFormat;
using Manager = KytLiveMultipeerCoopManagerV1170;

// The platform's output device with no microphone: voice comes from the test voice instead.
class PlaybackOnlyAudioBackend final : public AudioBackend {
  public:
    explicit PlaybackOnlyAudioBackend(std::unique_ptr<AudioBackend> device)
        : device_(std::move(device)) {}
    AudioFormat inputFormat() override { return {}; }
    std::optional<AudioFormat> open(bool) override { return device_->open(false); }
    bool isInputOpen() const override { return false; }
    void resume(quorvex::audio::AudioRenderSink& sink) override { device_->resume(sink); }
    void close() override { device_->close(); }

  private:
    std::unique_ptr<AudioBackend> device_;
};

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

constexpr int kStateIntervalMs = 50;
constexpr double kVoiceBlockSamples = 342;  // what a 1024-frame 48 kHz capture block keeps
constexpr double kVoiceSampleRate = 16000;

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto parsed = quorvex::coopcli::parseCommandLine(arguments);
    if (!parsed.options) {
        std::cerr << "quorvex-coop: " << parsed.error << "\n" << quorvex::coopcli::kUsage << "\n";
        return 2;
    }
    const quorvex::coopcli::Options& options = *parsed.options;
    if (options.help) {
        std::cout << quorvex::coopcli::kUsage << "\n";
        return 0;
    }

    QCoreApplication app(argc, argv);

    quorvex::coop::CoopPeerIdentity identity = quorvex::coop::localCoopPeerIdentity();
    if (options.name) identity.displayName = quorvex::coop::firstDisplayCharacters(*options.name);
    Manager manager(
        quorvex::coop::makeDeviceCoopDiscovery(), quorvex::coop::makeDeviceCoopSession(),
        std::make_unique<PlaybackOnlyAudioBackend>(quorvex::audio::makeDeviceAudioBackend()),
        identity);

    manager.startCoopLobby(QString::fromStdString(options.room));
    if (const auto& note = manager.discoveryUnavailableNote()) {
        std::cerr << "quorvex-coop: discovery unavailable: " << *note << "\n";
        manager.stopCoopLobby();
        return 1;
    }

    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quorvex-coop: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    QSocketNotifier stopRequested(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequested, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    if (options.seconds)
        QTimer::singleShot(static_cast<int>(std::lround(*options.seconds * 1000)), Qt::PreciseTimer,
                           &app, &QCoreApplication::quit);

    QElapsedTimer clock;
    clock.start();

    // One line per turn of the event loop, however many properties changed in it.
    bool linePending = false;
    auto printLine = [&] {
        linePending = false;
        nlohmann::ordered_json line;
        line["t"] = std::round(clock.nsecsElapsed() / 1e6) / 1e3;
        line["status"] = manager.statusText().toStdString();
        line["peers"] = nlohmann::ordered_json::array();
        for (const QString& name : manager.connectedPeerNames())
            line["peers"].push_back(name.toStdString());
        line["avatars"] = nlohmann::ordered_json::array();
        for (const KytRemoteCoopAvatarV1170& avatar : manager.remoteAvatars())
            line["avatars"].push_back(avatar);
        line["voicePacketsHeard"] = manager.voicePacketsHeard();
        // Names come from other machines: a stray byte is shown as U+FFFD, never a failure.
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << std::endl;
    };
    auto changed = [&] {
        if (linePending) return;
        linePending = true;
        QTimer::singleShot(0, &app, printLine);
    };
    QObject::connect(&manager, &Manager::statusTextChanged, &app, changed);
    QObject::connect(&manager, &Manager::connectedPeerNamesChanged, &app, changed);
    QObject::connect(&manager, &Manager::remoteAvatarsChanged, &app, changed);
    printLine();

    if (options.bots) manager.toggleSoloConvoyBotPreview();

    // A circle of 4 m around the convoy's start, a lap every 12 s, each player at its own phase.
    const double phase = static_cast<double>(identity.uniqueId % 360) * std::numbers::pi / 180;
    // The timer aims at the moment the manager's 50 ms limit opens again, so state goes out at
    // 20 Hz (a tick that comes a hair early waits the rest, never a whole period).
    QTimer stateTimer;
    stateTimer.setTimerType(Qt::PreciseTimer);
    stateTimer.setSingleShot(true);
    QObject::connect(&stateTimer, &QTimer::timeout, &app, [&] {
        const double a = phase + clock.nsecsElapsed() / 1e9 * 2 * std::numbers::pi / 12;
        const std::array<float, 3> pos{static_cast<float>(4 * std::cos(a)), 0.0f,
                                       static_cast<float>(-20 + 4 * std::sin(a))};
        // Heading along the circle: yaw 0 faces -z, right-hand vector (cos yaw, 0, -sin yaw).
        const float yaw = static_cast<float>(std::atan2(-std::sin(a), -std::cos(a)));
        const std::uint32_t before = manager.sendSeq();
        manager.broadcastLocalState(pos, yaw, false, false, -1);
        int waitMs = kStateIntervalMs;
        if (manager.sendSeq() == before && !manager.connectedPeerNames().isEmpty()) {
            const double now =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            const double open = manager.lastStateBroadcastTime() + Manager::stateIntervalSec;
            waitMs =
                std::clamp(static_cast<int>(std::ceil((open - now) * 1000)), 1, kStateIntervalMs);
        }
        stateTimer.start(waitMs);
    });
    stateTimer.start(0);

    // --mic-test: the generated test voice, one capture block's worth at a time.
    QTimer voiceTimer;
    std::vector<float> voice;
    std::size_t voiceAt = 0;
    if (options.micTest) {
        manager.setVoiceMicEnabled(true);
        voice =
            KytSpatialProximityVoiceDSPV1020::generateTestVoiceWave(420, 1.0f, kVoiceSampleRate);
        voiceTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&voiceTimer, &QTimer::timeout, &app, [&] {
            const std::size_t n = static_cast<std::size_t>(kVoiceBlockSamples);
            if (voiceAt + n > voice.size()) voiceAt = 0;
            const auto packet = KytIMAADPCMVoiceCodecV1170::encodeFloat32Packet(
                std::span<const float>(voice).subspan(voiceAt, n),
                static_cast<std::uint16_t>(kVoiceSampleRate));
            voiceAt += n;
            manager.sendVoicePacket(packet);
        });
        voiceTimer.start(
            static_cast<int>(std::lround(kVoiceBlockSamples / kVoiceSampleRate * 1000)));
    }

    app.exec();
    stateTimer.stop();
    voiceTimer.stop();
    manager.stopCoopLobby();  // tells every peer it left
    printLine();
    return 0;
}
