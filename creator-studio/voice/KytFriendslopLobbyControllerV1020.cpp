/*
 * Turns lobby requests into rule calls and stores the results, in its own fields for the code,
 * banner and switches, and in the child model for the speakers. Setters write their field before
 * emitting, so a slot that reads the property back sees the new value. Mute, microphone and
 * proximity changes leave the stored levels alone; the next pulseSimulatedChatter call recomputes
 * them from the current switches.
 */
#include "voice/KytFriendslopLobbyControllerV1020.h"

#include "voice/KytFriendslopLobbyRulesV1020.h"

using Rules = KytFriendslopLobbyRulesV1020;
using Speaker = KytProximityVoiceSpeakerV1020;

namespace {

std::vector<Speaker> initialSpeakers(const QString& localName) {
    return {
        Speaker("p1", localName.toStdString(), {0, 1.4f, 0}, {0, 0, 0}, 0, false, true, 0.18f),
        Speaker("p2", "Oru (Co-Op)", {-2.4f, 1.4f, -1.2f}, {0, 0, 0}, 0, false, false, 0.42f),
        Speaker("p3", "Tesh (Co-Op)", {3.1f, 1.4f, -2.5f}, {0, 0, 0}, 0, false, false, 0.12f),
        Speaker("p4", "Ravo (Winch)", {0.5f, 4.2f, -5.0f}, {0, 0, 0}, 1, false, false, 0.3f),
    };
}

}  // namespace

// The model's initializer reads isProximityVoiceEnabled_, which already holds its default because
// it is declared before speakerModel_. Keep that declaration order, or the model would start from
// an uninitialized flag.
KytFriendslopLobbyControllerV1020::KytFriendslopLobbyControllerV1020(const QString& prefix,
                                                                     const QString& localName,
                                                                     QObject* parent)
    : QObject(parent),
      roomCode_(QString::fromStdString(Rules::roomCode(prefix.toStdString()))),
      speakerModel_(new KytFriendslopLobbySpeakerModelV1020(initialSpeakers(localName),
                                                            isProximityVoiceEnabled_, this)) {}

void KytFriendslopLobbyControllerV1020::regenerateRoomCode(const QString& prefix) {
    // The code must be stored first, because the banner is built from roomCode_. If the random
    // draw throws, neither field has changed yet.
    setRoomCode(QString::fromStdString(Rules::roomCode(prefix.toStdString())));
    setConnectionBanner(QString::fromStdString(Rules::bannerForNewRoom(roomCode_.toStdString())));
}

void KytFriendslopLobbyControllerV1020::toggleMute(const QString& speakerID) {
    const std::string id = speakerID.toStdString();
    const auto& list = speakers();
    for (std::size_t row = 0; row < list.size(); ++row) {
        if (list[row].id() == id) {
            speakerModel_->setMuted(static_cast<int>(row), !list[row].isMuted);
            return;
        }
    }
}

void KytFriendslopLobbyControllerV1020::pulseSimulatedChatter(float time) {
    // This reference looks into the model's own vector. Writing levels inside the loop is fine
    // because the model changes elements in place and does not resize the vector.
    const auto& list = speakers();
    for (std::size_t row = 0; row < list.size(); ++row) {
        const float level = Rules::chatterLevel(list[row], static_cast<int>(row), time,
                                                isProximityVoiceEnabled_, isMicLive_);
        speakerModel_->setVoiceActivityLevel(static_cast<int>(row), level);
    }
}

void KytFriendslopLobbyControllerV1020::setProximityVoiceEnabled(bool isEnabled) {
    if (isProximityVoiceEnabled_ == isEnabled) return;
    isProximityVoiceEnabled_ = isEnabled;
    // Passed on because the model keeps its own copy of the flag for the dots. Doing it before the
    // signal lets a slot read dot states that match the new switch.
    speakerModel_->setProximityVoiceEnabled(isEnabled);
    emit isProximityVoiceEnabledChanged();
}

void KytFriendslopLobbyControllerV1020::setMicLive(bool isLive) {
    if (isMicLive_ == isLive) return;
    isMicLive_ = isLive;
    emit isMicLiveChanged();
}

void KytFriendslopLobbyControllerV1020::setPushToTalkEnabled(bool isEnabled) {
    if (pushToTalkEnabled_ == isEnabled) return;
    pushToTalkEnabled_ = isEnabled;
    emit pushToTalkEnabledChanged();
}

void KytFriendslopLobbyControllerV1020::setRoomCode(const QString& roomCode) {
    if (roomCode_ == roomCode) return;
    roomCode_ = roomCode;
    emit roomCodeChanged();
}

void KytFriendslopLobbyControllerV1020::setConnectionBanner(const QString& banner) {
    if (connectionBanner_ == banner) return;
    connectionBanner_ = banner;
    emit connectionBannerChanged();
}
