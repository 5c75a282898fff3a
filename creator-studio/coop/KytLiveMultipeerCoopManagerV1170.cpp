/*
 * Runs one co-op lobby: it opens a peer session, announces the room through discovery, and turns
 * what arrives into avatars, placed voice and a status line. Network and audio callbacks do no
 * work where they fire; they are queued to this object with the room generation they belong to,
 * and dropped once that generation has passed. Player state leaves through broadcastLocalState and
 * voice through the engine's packet callback, both ending in sendToConnected. Incoming datagrams
 * are matched to a connected peer before they are decoded. Observable properties change only
 * through setters that signal on a real difference.
 */
#include "coop/KytLiveMultipeerCoopManagerV1170.h"

#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
#include <cmath>
#include <utility>

#include "coop/CoopPeerName.h"
#include "coop/KytCoopPlayerStatePacketV1170.h"

using quorvex::coop::CoopConnectedPeer;
using quorvex::coop::CoopConnectionKey;
using quorvex::coop::CoopFoundPeer;
using quorvex::coop::CoopPeerIdentity;
using quorvex::coop::kCoopMaxDatagramBytes;

namespace {

// Marks an avatar as a local bot. The ids in convoyBots must start with it, otherwise the preview
// toggle could not remove them and onPeersChanged would drop them as departed peers.
constexpr const char* kBotPrefix = "convoy_sim_";

// A function-local static, so it is built on first use and does not depend on the initialisation
// order of other globals. It stays empty until setPlayerNameProvider is called.
KytLiveMultipeerCoopManagerV1170::PlayerNameProvider& playerNameProvider() {
    static KytLiveMultipeerCoopManagerV1170::PlayerNameProvider provider;
    return provider;
}

double wallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QVariantList vectorVariant(const std::array<float, 3>& v) {
    return {double(v[0]), double(v[1]), double(v[2])};
}

bool isBot(const KytRemoteCoopAvatarV1170& avatar) { return avatar.id.starts_with(kBotPrefix); }

}  // namespace

// accentFor takes a name's hash modulo this size, so adding or removing a colour changes which one
// a peer gets. The two bots use entries 0 and 1 directly.
const std::array<KytLiveMultipeerCoopManagerV1170::Vec3, 3>
    KytLiveMultipeerCoopManagerV1170::accentPalette{
        {{0.18f, 0.92f, 1.0f}, {1.0f, 0.72f, 0.16f}, {0.32f, 1.0f, 0.56f}}};

const QString KytLiveMultipeerCoopManagerV1170::offlineStatus =
    QString::fromUtf8("Offline \u00b7 Ready for LAN / Wi-Fi 4P Convoy");

KytLiveMultipeerCoopManagerV1170& KytLiveMultipeerCoopManagerV1170::shared() {
    // Lives until the process ends, like every shared service.
    static auto* instance = new KytLiveMultipeerCoopManagerV1170();
    return *instance;
}

// The provider is read once, in the constructor, so it has to be set before the first call to
// shared(); an instance that already exists keeps the name it has.
void KytLiveMultipeerCoopManagerV1170::setPlayerNameProvider(PlayerNameProvider provider) {
    playerNameProvider() = std::move(provider);
}

// The null audio backend makes the delegated constructor build the voice engine on the platform's
// own devices.
KytLiveMultipeerCoopManagerV1170::KytLiveMultipeerCoopManagerV1170(QObject* parent)
    : KytLiveMultipeerCoopManagerV1170(quorvex::coop::makeDeviceCoopDiscovery(),
                                       quorvex::coop::makeDeviceCoopSession(), nullptr,
                                       quorvex::coop::localCoopPeerIdentity(), parent) {}

KytLiveMultipeerCoopManagerV1170::KytLiveMultipeerCoopManagerV1170(
    std::unique_ptr<quorvex::coop::CoopDiscovery> discovery,
    std::unique_ptr<quorvex::coop::CoopSessionTransport> session,
    std::unique_ptr<quorvex::audio::AudioBackend> audio, CoopPeerIdentity localPeer,
    QObject* parent)
    : QObject(parent),
      peerID_(std::move(localPeer)),
      discovery_(std::move(discovery)),
      session_(std::move(session)),
      voiceEngine_(audio ? std::make_unique<KytLive3DProximityVoiceEngineV1170>(std::move(audio))
                         : std::make_unique<KytLive3DProximityVoiceEngineV1170>()),
      clock_(wallClockSeconds) {
    if (playerNameProvider()) gameCenterPlayerName_ = playerNameProvider()();
}

// Does not go through stopCoopLobby, so no change signals are emitted during destruction. Clearing
// the packet callback first waits for a call in progress, so nothing captured afterwards reaches
// this object.
KytLiveMultipeerCoopManagerV1170::~KytLiveMultipeerCoopManagerV1170() {
    // Stops every thread that could still call back into this object.
    voiceEngine_->setOnEncodedVoicePacket({});
    voiceEngine_->stop();
    if (discovery_) discovery_->stop();
    if (session_) session_->close();
}

// ---- operations -------------------------------------------------------------------------------

void KytLiveMultipeerCoopManagerV1170::startCoopLobby(const QString& roomCode) {
    // An empty argument keeps the current room code. Codes are upper-cased because onPeerFound
    // compares them exactly.
    if (!roomCode.isEmpty()) setRoomCode(roomCode.toUpper());
    // A full stop, even when no lobby is open: it also turns the microphone off and removes all
    // avatars, bots included.
    stopCoopLobby();

    // The second increment of a restart: from generation 4, stopCoopLobby moves to 5 and this to
    // 6. The callbacks below capture 6, so anything still queued for 4 fails the comparison.
    const std::uint64_t room = ++roomGeneration_;
    foundInRoom_.clear();
    discoveryNote_.reset();

    // The handlers only move their arguments into a queued call, because they may fire on a thread
    // that must not touch the members.
    quorvex::coop::CoopSessionTransport::Events sessionEvents;
    sessionEvents.peersChanged = [this, room](std::vector<CoopConnectedPeer> peers) {
        postForRoom(
            room, [this, peers = std::move(peers)]() mutable { onPeersChanged(std::move(peers)); });
    };
    sessionEvents.dataReceived = [this, room](CoopConnectionKey from,
                                              std::vector<std::uint8_t> bytes) {
        postForRoom(room, [this, from, bytes = std::move(bytes)]() mutable {
            onDataReceived(from, std::move(bytes));
        });
    };
    sessionEvents.invitationReceived = [this, room](CoopConnectionKey pending, CoopPeerIdentity who,
                                                    std::string from) {
        postForRoom(room, [this, pending, who = std::move(who), from = std::move(from)] {
            onInvitation(pending, who, from);
        });
    };
    // The session opens before discovery starts because discovery has to announce the port
    // returned here. No port means no session, and then discovery is not started at all.
    const std::optional<std::uint16_t> port =
        session_ ? session_->open(peerID_, maxRemotePeers, std::move(sessionEvents)) : std::nullopt;
    hasSession_ = port.has_value();

    if (hasSession_ && discovery_) {
        quorvex::coop::CoopDiscovery::Events discoveryEvents;
        discoveryEvents.peerFound = [this, room](CoopFoundPeer peer) {
            postForRoom(room, [this, peer = std::move(peer)] { onPeerFound(peer); });
        };
        discoveryEvents.peerLost = [](std::uint64_t) {};  // a lost room changes nothing here
        discoveryEvents.availabilityChanged = [this, room](std::optional<std::string> note) {
            postForRoom(room, [this, note = std::move(note)] { onDiscoveryAvailability(note); });
        };
        // The returned note, if there is one, is appended to every status text while the lobby is
        // active.
        discoveryNote_ =
            discovery_->start(peerID_, *port, roomCode_.toStdString(), std::move(discoveryEvents));
    } else if (!hasSession_) {
        discoveryNote_ = "no session socket: nobody can join";
    } else {
        discoveryNote_ = "no discovery: nobody can be found";
    }

    // Set even when no socket could be opened: the lobby counts as active and the note tells why
    // nobody can join. Network paths therefore test hasSession_ separately. It must precede
    // showStatus, which leaves the note out while inactive.
    setIsSessionActive(true);
    showStatus(Situation::lobbyOpened);

    QPointer<KytLiveMultipeerCoopManagerV1170> self(this);
    // Runs on the audio capture thread, where the packet's bytes are valid only during the call.
    // They are copied into a vector and sent from this object's thread, after checking that the
    // room is still the same.
    voiceEngine_->setOnEncodedVoicePacket(
        [self, room](std::span<const std::uint8_t> packet, float) {
            std::vector<std::uint8_t> bytes(packet.begin(), packet.end());
            QMetaObject::invokeMethod(
                self.data(),
                [self, room, bytes = std::move(bytes)] {
                    if (self && self->roomGeneration_ == room) self->sendToConnected(bytes);
                },
                Qt::QueuedConnection);
        });
}

// Also safe to call with no lobby open, as startCoopLobby does each time. The room code is kept,
// so a later start without an argument reopens the same room.
void KytLiveMultipeerCoopManagerV1170::stopCoopLobby() {
    ++roomGeneration_;  // drops whatever the old room still has in flight
    if (discovery_) discovery_->stop();
    if (session_ && hasSession_) session_->close();
    hasSession_ = false;
    connectedPeers_.clear();
    foundInRoom_.clear();
    discoveryNote_.reset();
    voiceEngine_->stop();
    setIsVoiceMicEnabled(false);
    setIsSessionActive(false);
    setConnectedPeerNames({});
    setRemoteAvatars({});
    showStatus(Situation::offline);
}

void KytLiveMultipeerCoopManagerV1170::setVoiceMicEnabled(bool enabled) {
    if (enabled) {
        // Must come before the mic flag and the engine start: startCoopLobby first runs
        // stopCoopLobby, which clears the flag and stops the engine.
        if (!isSessionActive_) startCoopLobby();
        setIsVoiceMicEnabled(true);
        voiceEngine_->startLiveCaptureAndPlayback();
        showStatus(Situation::micOn);
    } else {
        setIsVoiceMicEnabled(false);
        // Stops playback along with capture, so squadmates are not heard either while the mic is
        // off.
        voiceEngine_->stop();
        showStatus(isSessionActive_ ? Situation::micOffLobby : Situation::micOffNoLobby);
    }
}

void KytLiveMultipeerCoopManagerV1170::broadcastLocalState(std::array<float, 3> pos, float yaw,
                                                           bool carryingCore, bool insideMercy,
                                                           int warthogSeat) {
    // Stored before any early return, because onDataReceived uses position, right vector and
    // indoor state to place incoming voices even when nothing is sent.
    localPos_ = pos;
    // The listener's right-hand direction in the ground plane: yaw 0 gives (1, 0, 0), and yaw of
    // pi/2 gives (0, 0, -1).
    localRight_ = {std::cos(yaw), 0.0f, -std::sin(yaw)};
    localInsideMercy_ = insideMercy;
    if (!isSessionActive_ || !hasSession_ || connectedPeers_.empty()) return;

    const double now = clock_();
    // Callers may call every frame; calls within stateIntervalSec of the last send end here and
    // use up no sequence number.
    if (now - lastStateBroadcastTime_ < stateIntervalSec) return;
    lastStateBroadcastTime_ = now;
    ++sendSeq_;  // unsigned: wraps from 2^32 - 1 to 0

    const std::string callsign =
        gameCenterPlayerName_ ? gameCenterPlayerName_->toStdString() : peerID_.displayName;
    // The voice level sent is the fixed micOnVoiceRMS while the mic is on, not a measured one.
    const KytCoopPlayerStatePacketV1170 packet(sendSeq_, pos, yaw,
                                               isVoiceMicEnabled_ ? micOnVoiceRMS : 0.0f,
                                               carryingCore, insideMercy, warthogSeat, callsign);
    sendToConnected(packet.encodeBinary());
}

// One bot present is enough to remove all of them; with none present both are added. Real peers'
// avatars stay untouched either way.
void KytLiveMultipeerCoopManagerV1170::toggleSoloConvoyBotPreview() {
    QList<KytRemoteCoopAvatarV1170> avatars = remoteAvatars_;
    if (std::any_of(avatars.begin(), avatars.end(), isBot)) {
        avatars.removeIf(isBot);
    } else {
        avatars.append(convoyBots());
    }
    setRemoteAvatars(std::move(avatars));
}

void KytLiveMultipeerCoopManagerV1170::sendVoicePacket(std::span<const std::uint8_t> packet) {
    sendToConnected(packet);
}

void KytLiveMultipeerCoopManagerV1170::sendToConnected(std::span<const std::uint8_t> bytes) {
    if (!hasSession_ || connectedPeers_.empty() || !session_) return;
    session_->sendUnreliableToAll(bytes);
}

// ---- events from the network, already on the main thread ------------------------------------

template <class Fn>
void KytLiveMultipeerCoopManagerV1170::postForRoom(std::uint64_t room, Fn fn) {
    // The call is queued even when made from this object's own thread, so a handler never runs
    // inside a session or discovery call. The generation is compared when the call is delivered,
    // not when it is posted, which catches a room closed in between.
    QPointer<KytLiveMultipeerCoopManagerV1170> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, room, fn = std::move(fn)]() mutable {
            if (self && self->roomGeneration_ == room) fn();
        },
        Qt::QueuedConnection);
}

// Receives the complete list of connected peers, not a change to it, so it replaces the old one.
void KytLiveMultipeerCoopManagerV1170::onPeersChanged(std::vector<CoopConnectedPeer> peers) {
    connectedPeers_ = std::move(peers);
    QStringList names;
    for (const CoopConnectedPeer& peer : connectedPeers_)
        names.append(QString::fromStdString(peer.identity.displayName));
    setConnectedPeerNames(names);

    // Edits a copy, since setRemoteAvatars compares it with the current list to decide whether to
    // signal. Bots have no connection behind them and are kept explicitly.
    QList<KytRemoteCoopAvatarV1170> avatars = remoteAvatars_;
    avatars.removeIf([&names](const KytRemoteCoopAvatarV1170& avatar) {
        return !isBot(avatar) && !names.contains(QString::fromStdString(avatar.id));
    });
    setRemoteAvatars(std::move(avatars));
    showStatus(connectedPeers_.empty() ? Situation::peersWaiting : Situation::peersConnected);
}

void KytLiveMultipeerCoopManagerV1170::onDataReceived(CoopConnectionKey from,
                                                      std::vector<std::uint8_t> bytes) {
    // Only whole datagrams of a size the room speaks, from a peer of this session.
    if (bytes.size() > kCoopMaxDatagramBytes) return;
    const auto sender = std::find_if(connectedPeers_.begin(), connectedPeers_.end(),
                                     [from](const CoopConnectedPeer& p) { return p.key == from; });
    if (sender == connectedPeers_.end()) return;
    const std::string& name = sender->identity.displayName;

    // State and voice packets share the channel and differ by their magic, so whatever fails to
    // decode as state is tried as voice below.
    if (const auto packet = KytCoopPlayerStatePacketV1170::decodeBinary(bytes)) {
        // The avatar's id is the session's name for the sender, not the callsign in the packet;
        // onPeersChanged and placeRemoteVoice look avatars up by that name.
        KytRemoteCoopAvatarV1170 avatar =
            KytRemoteCoopAvatarV1170::fromPacket(*packet, name, accentFor(name));
        QList<KytRemoteCoopAvatarV1170> avatars = remoteAvatars_;
        const auto existing =
            std::find_if(avatars.begin(), avatars.end(),
                         [&name](const KytRemoteCoopAvatarV1170& a) { return a.id == name; });
        if (existing != avatars.end()) {
            *existing = std::move(avatar);
        } else {
            avatars.append(std::move(avatar));
        }
        setRemoteAvatars(std::move(avatars));
        return;
    }
    // Shorter than the voice packet header, so it cannot be voice.
    if (bytes.size() < 12) return;
    const VoicePlacement placement =
        placeRemoteVoice(remoteAvatars_, name, localPos_, localInsideMercy_);
    if (voiceEngine_->isRunning()) ++voicePacketsHeard_;
    voiceEngine_->ingestRemoteVoicePacket(bytes, localPos_, localRight_, placement.speakerPos,
                                          placement.occludingWalls);
}

void KytLiveMultipeerCoopManagerV1170::onInvitation(CoopConnectionKey pending,
                                                    const CoopPeerIdentity& who,
                                                    const std::string& fromIpv4) {
    if (!hasSession_) return;
    // The peer must be the one found in this room: its id, connecting from an address that room
    // was resolved at (anyone can claim an id). A room holds four players at most, however the
    // invitations cross.
    const auto found = foundInRoom_.find(who.uniqueId);
    // All three conditions must hold, and a refusal is sent as an answer too. Lost peers are not
    // removed from foundInRoom_, so a peer found once stays eligible until the room changes.
    const bool accept = found != foundInRoom_.end() && found->second.contains(fromIpv4) &&
                        connectedPeers_.size() < maxRemotePeers;
    session_->respondToInvitation(pending, accept);
}

void KytLiveMultipeerCoopManagerV1170::onPeerFound(const CoopFoundPeer& peer) {
    if (!hasSession_) return;
    // Only a peer announcing a different room is skipped; one that announces none passes.
    if (peer.room && QString::fromStdString(*peer.room) != roomCode_) return;
    // Recorded before inviting, so that an invitation coming the other way can be matched in
    // onInvitation. A peer found at several addresses collects them all.
    foundInRoom_[peer.uniqueId].insert(peer.ipv4Address);
    // With two peers connected there is still a place for a third; with three the room is full.
    if (connectedPeers_.size() <= 2) session_->invite(peer, inviteTimeout);
}

void KytLiveMultipeerCoopManagerV1170::onDiscoveryAvailability(std::optional<std::string> note) {
    // An empty note removes the suffix. The last situation is rendered again so the rest of the
    // text stays as it was.
    discoveryNote_ = std::move(note);
    showStatus(lastSituation_);
}

// ---- rules as plain functions ----------------------------------------------------------------

KytLiveMultipeerCoopManagerV1170::VoicePlacement KytLiveMultipeerCoopManagerV1170::placeRemoteVoice(
    const QList<KytRemoteCoopAvatarV1170>& avatars, const std::string& speakerName, Vec3 localPos,
    bool listenerInsideMercy) {
    // Used until the speaker's first state packet arrives: a listener at (10, 0, 5) hears the
    // voice from (12.5, 0, 2.5). Such a speaker counts as outside.
    Vec3 speakerPos{localPos[0] + 2.5f, localPos[1], localPos[2] - 2.5f};
    bool speakerInside = false;
    for (const KytRemoteCoopAvatarV1170& avatar : avatars) {
        if (avatar.id == speakerName) {
            speakerPos = avatar.worldPos;
            speakerInside = avatar.isIndoorsMercy;
            break;
        }
    }
    // Two walls when exactly one of the pair is inside, none when both are inside or both outside.
    return {speakerPos, speakerInside != listenerInsideMercy ? 2 : 0};
}

KytLiveMultipeerCoopManagerV1170::Vec3 KytLiveMultipeerCoopManagerV1170::accentFor(
    const std::string& peerName) {
    // std::hash is stable for the life of the process, which is all the colour needs.
    return accentPalette[std::hash<std::string>{}(peerName) % accentPalette.size()];
}

QList<KytRemoteCoopAvatarV1170> KytLiveMultipeerCoopManagerV1170::convoyBots() {
    return {
        {"convoy_sim_gunner",
         "IVREK-M134",
         {3.4f, 0, -28},
         0.25f,
         false,
         1,
         false,
         0,
         accentPalette[0]},
        {"convoy_sim_hauler",
         "DASK-CORE",
         {-3.8f, 0, -32},
         -0.18f,
         true,
         -1,
         false,
         0,
         accentPalette[1]},
    };
}

// ---- status ----------------------------------------------------------------------------------

QString KytLiveMultipeerCoopManagerV1170::statusFor(Situation situation) const {
    // Taken from connectedPeerNames_, so callers update the names before asking for a status.
    const QString joined = connectedPeerNames_.join(QStringLiteral(", "));
    switch (situation) {
        case Situation::offline:
            return offlineStatus;
        case Situation::lobbyOpened:
            return QString::fromUtf8(
                       "Broadcasting Room %1 \u00b7 Searching Mac & iPad Squadmates\u2026")
                .arg(roomCode_);
        case Situation::peersConnected:
            return QString::fromUtf8("CONNECTED: %1 \u00b7 3D Proximity Active!").arg(joined);
        case Situation::peersWaiting:
            return QString::fromUtf8("Broadcasting Room %1 \u00b7 Waiting for Squadmates\u2026")
                .arg(roomCode_);
        case Situation::micOn:
            return QString::fromUtf8("3D Proximity Voice LIVE \u00b7 Room %1 (%2 peers)")
                .arg(roomCode_)
                .arg(connectedPeerNames_.size());
        case Situation::micOffLobby:
            return QString::fromUtf8("Room %1 Active \u00b7 Mic Muted").arg(roomCode_);
        case Situation::micOffNoLobby:
            return QStringLiteral("Offline");
    }
    return offlineStatus;
}

void KytLiveMultipeerCoopManagerV1170::showStatus(Situation situation) {
    QString text = statusFor(situation);
    // Remembers the situation rather than the text, so a later discovery note can rebuild the line
    // without stacking suffixes.
    lastSituation_ = situation;
    if (isSessionActive_ && discoveryNote_)
        text += QString::fromUtf8(" (%1)").arg(QString::fromStdString(*discoveryNote_));
    setStatusText(text);
}

// ---- setters ---------------------------------------------------------------------------------

void KytLiveMultipeerCoopManagerV1170::setIsSessionActive(bool value) {
    if (isSessionActive_ == value) return;
    isSessionActive_ = value;
    emit isSessionActiveChanged();
}

void KytLiveMultipeerCoopManagerV1170::setIsVoiceMicEnabled(bool value) {
    if (isVoiceMicEnabled_ == value) return;
    isVoiceMicEnabled_ = value;
    emit isVoiceMicEnabledChanged();
}

void KytLiveMultipeerCoopManagerV1170::setRoomCode(const QString& value) {
    if (roomCode_ == value) return;
    roomCode_ = value;
    emit roomCodeChanged();
}

void KytLiveMultipeerCoopManagerV1170::setConnectedPeerNames(const QStringList& value) {
    if (connectedPeerNames_ == value) return;
    connectedPeerNames_ = value;
    emit connectedPeerNamesChanged();
}

// The new value is stored before the signal, so a slot reading the list sees the new avatars. An
// identical state packet causes no signal.
void KytLiveMultipeerCoopManagerV1170::setRemoteAvatars(QList<KytRemoteCoopAvatarV1170> value) {
    if (remoteAvatars_ == value) return;
    remoteAvatars_ = std::move(value);
    emit remoteAvatarsChanged();
}

void KytLiveMultipeerCoopManagerV1170::setGameCenterPlayerName(std::optional<QString> name) {
    if (gameCenterPlayerName_ == name) return;
    gameCenterPlayerName_ = std::move(name);
    emit gameCenterPlayerNameChanged();
}

void KytLiveMultipeerCoopManagerV1170::setStatusText(const QString& value) {
    if (statusText_ == value) return;
    statusText_ = value;
    emit statusTextChanged();
}

// The keys are what readers look fields up by, so renaming one breaks them without a compile
// error. Vectors become lists of three doubles.
QVariantList KytLiveMultipeerCoopManagerV1170::remoteAvatarsAsVariants() const {
    QVariantList list;
    for (const KytRemoteCoopAvatarV1170& a : remoteAvatars_) {
        QVariantMap m;
        m.insert(QStringLiteral("id"), QString::fromStdString(a.id));
        m.insert(QStringLiteral("callsign"), QString::fromStdString(a.callsign));
        m.insert(QStringLiteral("worldPos"), vectorVariant(a.worldPos));
        m.insert(QStringLiteral("yaw"), double(a.yaw));
        m.insert(QStringLiteral("carryingConEdCore"), a.carryingConEdCore);
        m.insert(QStringLiteral("inWarthogSeat"), a.inWarthogSeat);
        m.insert(QStringLiteral("isIndoorsMercy"), a.isIndoorsMercy);
        m.insert(QStringLiteral("voiceRMS"), double(a.voiceRMS));
        m.insert(QStringLiteral("accentRGB"), vectorVariant(a.accentRGB));
        list.append(m);
    }
    return list;
}
