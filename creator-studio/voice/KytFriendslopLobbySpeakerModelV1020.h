#pragma once

#include <QAbstractListModel>
#include <vector>

#include "voice/KytProximityVoiceSpeakerV1020.h"

// The lobby's participants as a list model for a view's Repeater: one row per participant, in
// list order. Level and mute changes update rows in place (dataChanged), so delegates survive the
// per-frame chatter. Main thread only; written by the lobby controller.
class KytFriendslopLobbySpeakerModelV1020 : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        speakerIdRole = Qt::UserRole + 1,
        displayNameRole,
        worldPositionRole,  // [x, y, z]
        occludingWallsRole,
        isMutedRole,
        isLocalPlayerRole,
        voiceActivityLevelRole,  // double, from the stored float
        dotStateRole,            // "speaking", "muted" or "silent"
    };

    KytFriendslopLobbySpeakerModelV1020(std::vector<KytProximityVoiceSpeakerV1020> speakers,
                                        bool isProximityVoiceEnabled, QObject* parent = nullptr);

    const std::vector<KytProximityVoiceSpeakerV1020>& speakers() const { return speakers_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each emits dataChanged for the affected rows and roles, and only when something changed.
    void setVoiceActivityLevel(int row, float level);
    void setMuted(int row, bool isMuted);
    void setProximityVoiceEnabled(bool isEnabled);

  private:
    void emitRowChanged(int row, QList<int> roles);

    std::vector<KytProximityVoiceSpeakerV1020> speakers_;
    bool isProximityVoiceEnabled_;
};
