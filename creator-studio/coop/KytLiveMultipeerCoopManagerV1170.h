#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "coop/CoopNetwork.h"
#include "coop/KytLive3DProximityVoiceEngineV1170.h"
#include "coop/KytRemoteCoopAvatarV1170.h"

// A local-network co-op room of up to four players: finds nearby players with the same room code,
// connects them, streams the local player's state (at most 20 packets a second) and live voice,
// and turns what squadmates send into avatars placed in the world.
//
// Every property notifies, and only when its value really changes. Main thread only: network
// events hop here first, and events of a room that has since been closed or reopened are dropped.
class KytLiveMultipeerCoopManagerV1170 : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSessionActive READ isSessionActive NOTIFY isSessionActiveChanged)
    Q_PROPERTY(bool isVoiceMicEnabled READ isVoiceMicEnabled NOTIFY isVoiceMicEnabledChanged)
    Q_PROPERTY(QString roomCode READ roomCode NOTIFY roomCodeChanged)
    Q_PROPERTY(
        QStringList connectedPeerNames READ connectedPeerNames NOTIFY connectedPeerNamesChanged)
    // Each entry a map keyed by the avatar's field names (modelData.callsign, modelData.worldPos).
    Q_PROPERTY(QVariantList remoteAvatars READ remoteAvatarsAsVariants NOTIFY remoteAvatarsChanged)
    // Empty while there is no community account name.
    Q_PROPERTY(QString gameCenterPlayerName READ gameCenterPlayerNameOrEmpty NOTIFY
                   gameCenterPlayerNameChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

  public:
    using Vec3 = std::array<float, 3>;
    // The local player's account name, when one is signed in already; asked once at creation.
    using PlayerNameProvider = std::function<std::optional<QString>()>;

    static constexpr const char* serviceType = "qx-gloamfell-v9";
    static constexpr std::size_t maxRemotePeers = 3;
    static constexpr double stateIntervalSec = 0.05;
    static constexpr float micOnVoiceRMS = 0.35f;
    static constexpr std::chrono::milliseconds inviteTimeout{10000};
    static const std::array<Vec3, 3> accentPalette;
    static const QString offlineStatus;

    // The application's one instance, on the platform's network and audio devices.
    static KytLiveMultipeerCoopManagerV1170& shared();
    // Where shared() and the default constructor get the account name. Set it before first use.
    static void setPlayerNameProvider(PlayerNameProvider provider);

    // On the platform's devices, with the machine's name.
    explicit KytLiveMultipeerCoopManagerV1170(QObject* parent = nullptr);
    // On the given services (doubles in tests); `localPeer` is this player's session identity.
    KytLiveMultipeerCoopManagerV1170(std::unique_ptr<quorvex::coop::CoopDiscovery> discovery,
                                     std::unique_ptr<quorvex::coop::CoopSessionTransport> session,
                                     std::unique_ptr<quorvex::audio::AudioBackend> audio,
                                     quorvex::coop::CoopPeerIdentity localPeer,
                                     QObject* parent = nullptr);
    ~KytLiveMultipeerCoopManagerV1170() override;

    // Opens (or reopens) the room; a non-empty code becomes the room code, upper-cased.
    Q_INVOKABLE void startCoopLobby(const QString& roomCode = QString());
    Q_INVOKABLE void stopCoopLobby();
    Q_INVOKABLE void setVoiceMicEnabled(bool enabled);
    // Records the local player's state and sends it to the room, at most once every 50 ms.
    Q_INVOKABLE void broadcastLocalState(std::array<float, 3> pos, float yaw, bool carryingCore,
                                         bool insideMercy, int warthogSeat);
    Q_INVOKABLE void toggleSoloConvoyBotPreview();
    // Sends an encoded voice packet to the room as captured voice goes out (for tools that
    // generate voice instead of capturing it). Nothing without a connected peer.
    void sendVoicePacket(std::span<const std::uint8_t> packet);

    bool isSessionActive() const { return isSessionActive_; }
    bool isVoiceMicEnabled() const { return isVoiceMicEnabled_; }
    QString roomCode() const { return roomCode_; }
    QStringList connectedPeerNames() const { return connectedPeerNames_; }
    const QList<KytRemoteCoopAvatarV1170>& remoteAvatars() const { return remoteAvatars_; }
    QVariantList remoteAvatarsAsVariants() const;
    const std::optional<QString>& gameCenterPlayerName() const { return gameCenterPlayerName_; }
    QString gameCenterPlayerNameOrEmpty() const {
        return gameCenterPlayerName_.value_or(QString());
    }
    QString statusText() const { return statusText_; }

    // The account name arrived or went; the next state packet carries it as callsign.
    void setGameCenterPlayerName(std::optional<QString> name);

    const quorvex::coop::CoopPeerIdentity& peerID() const { return peerID_; }
    KytLive3DProximityVoiceEngineV1170& voiceEngine() { return *voiceEngine_; }
    std::uint32_t sendSeq() const { return sendSeq_; }
    double lastStateBroadcastTime() const { return lastStateBroadcastTime_; }
    Vec3 localPos() const { return localPos_; }
    Vec3 localRight() const { return localRight_; }
    bool localInsideMercy() const { return localInsideMercy_; }
    // Why nobody can be found, while the room is open and discovery is down; else nothing.
    const std::optional<std::string>& discoveryUnavailableNote() const { return discoveryNote_; }
    // Voice packets from squadmates handed to the running voice engine since creation.
    std::uint64_t voicePacketsHeard() const { return voicePacketsHeard_; }

    // The clock of the rate limit, seconds of the wall clock (replaceable for tests).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    // Only for tests that start from a given counter.
    void setSendSeqForTesting(std::uint32_t seq) { sendSeq_ = seq; }

    // The rules, as plain functions.
    struct VoicePlacement {
        Vec3 speakerPos;
        int occludingWalls;
        bool operator==(const VoicePlacement&) const = default;
    };
    static VoicePlacement placeRemoteVoice(const QList<KytRemoteCoopAvatarV1170>& avatars,
                                           const std::string& speakerName, Vec3 localPos,
                                           bool listenerInsideMercy);
    static Vec3 accentFor(const std::string& peerName);
    static QList<KytRemoteCoopAvatarV1170> convoyBots();

  signals:
    void isSessionActiveChanged();
    void isVoiceMicEnabledChanged();
    void roomCodeChanged();
    void connectedPeerNamesChanged();
    void remoteAvatarsChanged();
    void gameCenterPlayerNameChanged();
    void statusTextChanged();

  private:
    enum class Situation {
        offline,
        lobbyOpened,
        peersConnected,
        peersWaiting,
        micOn,
        micOffLobby,
        micOffNoLobby,
    };

    void setIsSessionActive(bool value);
    void setIsVoiceMicEnabled(bool value);
    void setRoomCode(const QString& value);
    void setConnectedPeerNames(const QStringList& value);
    void setRemoteAvatars(QList<KytRemoteCoopAvatarV1170> value);
    void setStatusText(const QString& value);
    // Sets the text for a situation, with the discovery note while the room is open.
    void showStatus(Situation situation);
    QString statusFor(Situation situation) const;

    // Runs `fn` on the main thread if the room it belongs to is still the current one.
    template <class Fn>
    void postForRoom(std::uint64_t room, Fn fn);
    void onPeersChanged(std::vector<quorvex::coop::CoopConnectedPeer> peers);
    void onDataReceived(quorvex::coop::CoopConnectionKey from, std::vector<std::uint8_t> bytes);
    void onInvitation(quorvex::coop::CoopConnectionKey pending,
                      const quorvex::coop::CoopPeerIdentity& who, const std::string& fromIpv4);
    void onPeerFound(const quorvex::coop::CoopFoundPeer& peer);
    void onDiscoveryAvailability(std::optional<std::string> note);
    void sendToConnected(std::span<const std::uint8_t> bytes);

    bool isSessionActive_ = false;
    bool isVoiceMicEnabled_ = false;
    QString roomCode_ = QStringLiteral("NYC-6AVE");
    QStringList connectedPeerNames_;
    QList<KytRemoteCoopAvatarV1170> remoteAvatars_;
    std::optional<QString> gameCenterPlayerName_;
    QString statusText_ = offlineStatus;

    quorvex::coop::CoopPeerIdentity peerID_;
    std::unique_ptr<quorvex::coop::CoopDiscovery> discovery_;
    std::unique_ptr<quorvex::coop::CoopSessionTransport> session_;
    bool hasSession_ = false;  // the session is open (the spec's optional session object)
    std::unique_ptr<KytLive3DProximityVoiceEngineV1170> voiceEngine_;
    std::uint32_t sendSeq_ = 0;
    double lastStateBroadcastTime_ = 0;
    Vec3 localPos_{0, 1.7f, -14};
    Vec3 localRight_{1, 0, 0};
    bool localInsideMercy_ = false;

    std::uint64_t roomGeneration_ = 0;  // bumped on every open and close
    std::vector<quorvex::coop::CoopConnectedPeer> connectedPeers_;
    // Peers found in this room: unique id -> the addresses it was resolved at.
    std::map<std::uint64_t, std::set<std::string>> foundInRoom_;
    std::optional<std::string> discoveryNote_;
    Situation lastSituation_ = Situation::offline;
    std::uint64_t voicePacketsHeard_ = 0;
    std::function<double()> clock_;
};
