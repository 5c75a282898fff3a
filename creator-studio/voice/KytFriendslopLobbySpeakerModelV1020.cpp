/*
 * Holds the speakers and serves them to views by role, translating stored fields into QVariant
 * values. The dot state is not stored: data() derives it from the speaker and this model's copy of
 * the proximity flag. Each setter therefore has to name dotStateRole itself when its change can
 * alter the dot, or views would keep showing the old one.
 */
#include "voice/KytFriendslopLobbySpeakerModelV1020.h"

#include <QVariantList>
#include <utility>

#include "voice/KytFriendslopLobbyRulesV1020.h"

using Rules = KytFriendslopLobbyRulesV1020;

KytFriendslopLobbySpeakerModelV1020::KytFriendslopLobbySpeakerModelV1020(
    std::vector<KytProximityVoiceSpeakerV1020> speakers, bool isProximityVoiceEnabled,
    QObject* parent)
    : QAbstractListModel(parent),
      speakers_(std::move(speakers)),
      isProximityVoiceEnabled_(isProximityVoiceEnabled) {}

// The list is flat, so a valid parent, meaning one of the rows, has no children.
int KytFriendslopLobbySpeakerModelV1020::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(speakers_.size());
}

QVariant KytFriendslopLobbySpeakerModelV1020::data(const QModelIndex& index, int role) const {
    // Rejects invalid, foreign and out-of-range indexes before the unchecked subscript below; the
    // caller gets an invalid QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const KytProximityVoiceSpeakerV1020& s = speakers_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case speakerIdRole:
            return QString::fromStdString(s.id());
        case Qt::DisplayRole:
        case displayNameRole:
            return QString::fromStdString(s.displayName);
        case worldPositionRole:
            return QVariantList{s.worldPosition[0], s.worldPosition[1], s.worldPosition[2]};
        case occludingWallsRole:
            return s.occludingWalls;
        case isMutedRole:
            return s.isMuted;
        case isLocalPlayerRole:
            return s.isLocalPlayer;
        case voiceActivityLevelRole:
            return static_cast<double>(s.voiceActivityLevel);
        case dotStateRole:
            switch (Rules::dotState(s, isProximityVoiceEnabled_)) {
                case Rules::DotState::speaking:
                    return QStringLiteral("speaking");
                case Rules::DotState::muted:
                    return QStringLiteral("muted");
                case Rules::DotState::silent:
                    return QStringLiteral("silent");
            }
    }
    return {};
}

// Delegates bind to these strings, so renaming one breaks the views that use it. The map replaces
// Qt's default names, so the display role has no name here although data() answers it.
QHash<int, QByteArray> KytFriendslopLobbySpeakerModelV1020::roleNames() const {
    return {
        {speakerIdRole, "speakerId"},
        {displayNameRole, "displayName"},
        {worldPositionRole, "worldPosition"},
        {occludingWallsRole, "occludingWalls"},
        {isMutedRole, "isMuted"},
        {isLocalPlayerRole, "isLocalPlayer"},
        {voiceActivityLevelRole, "voiceActivityLevel"},
        {dotStateRole, "dotState"},
    };
}

void KytFriendslopLobbySpeakerModelV1020::emitRowChanged(int row, QList<int> roles) {
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}

// A row outside the list, including a negative one that wraps to a huge index, makes at() throw
// std::out_of_range.
void KytFriendslopLobbySpeakerModelV1020::setVoiceActivityLevel(int row, float level) {
    auto& s = speakers_.at(static_cast<std::size_t>(row));
    if (s.voiceActivityLevel == level) return;
    // Taken before the write so the two dots can be compared. Going from 0.42 to 0.66 stays
    // speaking and reports the level alone; going from 0.42 to 0.04 turns silent and reports both
    // roles.
    const auto before = Rules::dotState(s, isProximityVoiceEnabled_);
    s.voiceActivityLevel = level;
    QList<int> roles{voiceActivityLevelRole};
    if (Rules::dotState(s, isProximityVoiceEnabled_) != before) roles.append(dotStateRole);
    emitRowChanged(row, roles);
}

void KytFriendslopLobbySpeakerModelV1020::setMuted(int row, bool isMuted) {
    auto& s = speakers_.at(static_cast<std::size_t>(row));
    if (s.isMuted == isMuted) return;
    s.isMuted = isMuted;
    // The dot always changes with the flag, since muted outranks the other states. The level is
    // untouched.
    emitRowChanged(row, {isMutedRole, dotStateRole});
}

void KytFriendslopLobbySpeakerModelV1020::setProximityVoiceEnabled(bool isEnabled) {
    if (isProximityVoiceEnabled_ == isEnabled) return;
    isProximityVoiceEnabled_ = isEnabled;
    // One signal spans all rows, even those whose dot stays the same, such as muted ones. The
    // empty check avoids announcing a range of invalid indexes.
    if (!speakers_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {dotStateRole});
}
