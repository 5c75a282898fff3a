#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <vector>

#include "voice/KytFriendslopLobbySpeakerModelV1020.h"
#include "voice/KytProximityVoiceSpeakerV1020.h"

// A four-player drop-in voice lobby for a view to bind to: the room code, the voice switches, the
// participants with their live levels (the local player and three simulated squadmates) and a
// connection banner. The rules live in KytFriendslopLobbyRulesV1020; this object holds the state
// and says when it changes. Nothing is saved.
//
// Every property notifies, and only when its value really changes; participant changes arrive
// through the speakers model's row signals. Main thread only: there is no locking.
class KytFriendslopLobbyControllerV1020 : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString roomCode READ roomCode NOTIFY roomCodeChanged)
    Q_PROPERTY(bool isProximityVoiceEnabled READ isProximityVoiceEnabled WRITE
                   setProximityVoiceEnabled NOTIFY isProximityVoiceEnabledChanged)
    Q_PROPERTY(bool isMicLive READ isMicLive WRITE setMicLive NOTIFY isMicLiveChanged)
    // For the host view only; the lobby itself never acts on it.
    Q_PROPERTY(bool pushToTalkEnabled READ pushToTalkEnabled WRITE setPushToTalkEnabled NOTIFY
                   pushToTalkEnabledChanged)
    // Rows with the roles speakerId, displayName, isMuted, isLocalPlayer, voiceActivityLevel,
    // dotState, ... (see KytFriendslopLobbySpeakerModelV1020).
    Q_PROPERTY(QAbstractItemModel* speakers READ speakerModel CONSTANT)
    Q_PROPERTY(QString connectionBanner READ connectionBanner NOTIFY connectionBannerChanged)

  public:
    // The room code is prefix + "-" + a secure random 1000 ... 9999; the local player (id "p1")
    // carries localName.
    KytFriendslopLobbyControllerV1020(const QString& prefix, const QString& localName,
                                      QObject* parent = nullptr);

    // A new random code with this prefix, announced in the banner.
    Q_INVOKABLE void regenerateRoomCode(const QString& prefix);
    // Flips the mute of the first participant with this id; an unknown id changes nothing.
    Q_INVOKABLE void toggleMute(const QString& speakerID);
    // Recomputes every participant's level for this animation time (seconds); once per frame.
    Q_INVOKABLE void pulseSimulatedChatter(float time);

    QString roomCode() const { return roomCode_; }
    bool isProximityVoiceEnabled() const { return isProximityVoiceEnabled_; }
    bool isMicLive() const { return isMicLive_; }
    bool pushToTalkEnabled() const { return pushToTalkEnabled_; }
    const std::vector<KytProximityVoiceSpeakerV1020>& speakers() const {
        return speakerModel_->speakers();
    }
    KytFriendslopLobbySpeakerModelV1020* speakerModel() const { return speakerModel_; }
    QString connectionBanner() const { return connectionBanner_; }

    void setProximityVoiceEnabled(bool isEnabled);
    void setMicLive(bool isLive);
    void setPushToTalkEnabled(bool isEnabled);

  signals:
    void roomCodeChanged();
    void isProximityVoiceEnabledChanged();
    void isMicLiveChanged();
    void pushToTalkEnabledChanged();
    void connectionBannerChanged();

  private:
    void setRoomCode(const QString& roomCode);
    void setConnectionBanner(const QString& banner);

    QString roomCode_;
    bool isProximityVoiceEnabled_ = true;
    bool isMicLive_ = true;
    bool pushToTalkEnabled_ = false;
    KytFriendslopLobbySpeakerModelV1020* speakerModel_;  // a child of this object
    QString connectionBanner_ = QStringLiteral("4P Drop-In Ready · Spatial Voice ON");
};
