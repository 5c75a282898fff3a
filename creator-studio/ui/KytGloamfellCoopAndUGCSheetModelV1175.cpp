/*
 * Presents the co-op manager and the map store to QML as one object. Reads go to these two on each
 * call and are turned into strings, maps and lists; actions are passed straight on to them.
 * Changes come back only through their signals, which the constructor links to this object's own
 * notify signals, so QML then reads the properties again.
 */
#include "ui/KytGloamfellCoopAndUGCSheetModelV1175.h"

#include "coop/KytLiveMultipeerCoopManagerV1170.h"
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"
#include "ui/KytCoopAndMapsSheetTexts.h"

using Coop = KytLiveMultipeerCoopManagerV1170;
using Store = KytCloudKitUGCBrowserStoreV1175;
using Texts = KytCoopAndMapsSheetTexts;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Delegates to the constructor below, so the signal links are made in one place.
KytGloamfellCoopAndUGCSheetModelV1175::KytGloamfellCoopAndUGCSheetModelV1175(QObject* parent)
    : KytGloamfellCoopAndUGCSheetModelV1175(Coop::shared(), Store::shared(), parent) {}

// Both objects are held by reference and not owned, so they must outlive this model.
KytGloamfellCoopAndUGCSheetModelV1175::KytGloamfellCoopAndUGCSheetModelV1175(Coop& coop, Store& ugc,
                                                                             QObject* parent)
    : QObject(parent), coop_(coop), ugc_(ugc) {
    using Self = KytGloamfellCoopAndUGCSheetModelV1175;
    // Signals are connected directly to signals, with no slot between. Qt drops each link when
    // either end is destroyed.
    connect(&coop_, &Coop::isSessionActiveChanged, this, &Self::sessionChanged);
    connect(&coop_, &Coop::isVoiceMicEnabledChanged, this, &Self::micChanged);
    connect(&coop_, &Coop::statusTextChanged, this, &Self::statusTextChanged);
    // One signal serves both the squad header and the rows, since both are computed from the
    // remote avatars.
    connect(&coop_, &Coop::remoteAvatarsChanged, this, &Self::squadChanged);
    connect(&ugc_, &Store::statusMessageChanged, this, &Self::statusMessageChanged);
    connect(&ugc_, &Store::mapsChanged, this, &Self::mapCardsChanged);
    // A change of the deployed map alters isActive and deployTitle in the cards, and isMapDeployed
    // as well, so it shares the signal of the map list.
    connect(&ugc_, &Store::activeDeployedMapIDChanged, this, &Self::mapCardsChanged);
}

bool KytGloamfellCoopAndUGCSheetModelV1175::isSessionActive() const {
    return coop_.isSessionActive();
}

bool KytGloamfellCoopAndUGCSheetModelV1175::isVoiceMicEnabled() const {
    return coop_.isVoiceMicEnabled();
}

QString KytGloamfellCoopAndUGCSheetModelV1175::statusText() const { return coop_.statusText(); }

QString KytGloamfellCoopAndUGCSheetModelV1175::roomButtonTitle() const {
    return q(Texts::roomButtonTitle(coop_.isSessionActive()));
}

QString KytGloamfellCoopAndUGCSheetModelV1175::squadHeader() const {
    return q(Texts::squadHeader(static_cast<std::size_t>(coop_.remoteAvatars().size())));
}

QVariantList KytGloamfellCoopAndUGCSheetModelV1175::squadmates() const {
    QVariantList rows;
    // The keys set here are the names QML delegates read; renaming one breaks them without a
    // compile error.
    for (const KytRemoteCoopAvatarV1170& avatar : coop_.remoteAvatars()) {
        rows.append(QVariantMap{
            {"callsign", q(avatar.callsign)},
            {"symbol", q(Texts::avatarSymbol(avatar))},
            {"isCyan", Texts::avatarIsCyan(avatar)},
            {"badge", q(Texts::avatarBadge(avatar))},
        });
    }
    return rows;
}

QString KytGloamfellCoopAndUGCSheetModelV1175::statusMessage() const {
    return ugc_.statusMessage();
}

bool KytGloamfellCoopAndUGCSheetModelV1175::isMapDeployed() const {
    return ugc_.activeDeployedMapID().has_value();
}

QVariantList KytGloamfellCoopAndUGCSheetModelV1175::mapCards() const {
    QVariantList cards;
    const auto& active = ugc_.activeDeployedMapID();
    for (const KytUGCRaidMapRecordV1175& map : ugc_.maps()) {
        // False for every card while nothing is deployed; the optional is tested before it is
        // dereferenced.
        const bool isActive = active && *active == map.id;
        cards.append(QVariantMap{
            {"mapId", q(map.id)},
            {"title", q(map.title)},
            {"likes", static_cast<qlonglong>(map.likes)},
            {"detailLine", q(Texts::mapDetailLine(map))},
            {"summary", q(map.summary)},
            {"isActive", isActive},
            {"deployTitle", q(Texts::deployTitle(isActive))},
            {"syncedToCloudKit", map.syncedToCloudKit},
        });
    }
    return cards;
}

void KytGloamfellCoopAndUGCSheetModelV1175::pressRoomButton(const QString& roomInput) {
    // The state is read at the moment of the press, not taken from the button's title. When a
    // session is active, roomInput is ignored.
    if (coop_.isSessionActive()) {
        coop_.stopCoopLobby();
    } else {
        coop_.startCoopLobby(roomInput);
    }
}

void KytGloamfellCoopAndUGCSheetModelV1175::setVoiceMicEnabled(bool enabled) {
    // Nothing is stored here: QML sees the new value once the manager announces it through
    // micChanged.
    coop_.setVoiceMicEnabled(enabled);
}

void KytGloamfellCoopAndUGCSheetModelV1175::toggleSoloConvoyBotPreview() {
    coop_.toggleSoloConvoyBotPreview();
}

void KytGloamfellCoopAndUGCSheetModelV1175::deployMap(int index) {
    // With 3 maps only 0 to 2 pass. The index comes from QML, which may still hold a card of an
    // older list.
    if (index < 0 || static_cast<std::size_t>(index) >= ugc_.maps().size()) return;
    // A copy: deploying may make the store publish, and a reload would replace the list.
    const KytUGCRaidMapRecordV1175 map = ugc_.maps()[static_cast<std::size_t>(index)];
    // Also taken before deploying, for the same reason. The index is used on both lists, so they
    // must keep the same order.
    const QVariantMap listed = ugc_.mapsAsVariants().at(index).toMap();
    ugc_.deployMapLive(map);
    // Sent after the store has been called, so listeners that query the store find it past the
    // deployment; QML's signal goes before the C++ one.
    emit mapDeployed(listed);
    emit mapRecordDeployed(map);
}

// Sends no signal itself; the cards refresh when the store announces the change of its active map.
void KytGloamfellCoopAndUGCSheetModelV1175::clearDeployedMap() { ugc_.clearDeployedMap(); }
