/*
 * Keeps the list of browsable raid maps, the map deployed live and a status line for a Qt
 * interface, and publishes maps. Actions change this state through the private setters, which
 * compare, store and then emit. Publishing saves to the vault on the calling thread, hands copies
 * to a background task when the player is signed in, and ends in finishPublish once the event loop
 * delivers the queued result. The list is rebuilt from the vault folder after a save, so a saved
 * map reaches the interface by way of the disk.
 */
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>
#include <exception>
#include <unordered_set>

#include "community/CommunityAccount.h"
#include "community/CommunityClient.h"
#include "maps/KytUGCVaultStorageV1175.h"

using Store = KytCloudKitUGCBrowserStoreV1175;
using Vault = KytUGCVaultStorageV1175;

namespace {

// The size is passed along because a string_view need not end in NUL. Bytes that are not valid
// UTF-8 come out as replacement characters instead of failing.
QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QVariantMap propVariant(const KytUGCPropPlacementV1175& prop) {
    return {
        {"id", text(prop.id)},
        {"label", text(prop.label)},
        {"meshKind", text(prop.meshKind)},
        {"x", prop.x},
        {"y", prop.y},
        {"z", prop.z},
        {"yawRad", prop.yawRad},
        {"scale", prop.scale},
    };
}

QVariantList propsVariant(const std::vector<KytUGCPropPlacementV1175>& props) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(props.size()));
    for (const auto& prop : props) list.append(propVariant(prop));
    return list;
}

// The keys are what the interface looks up by name, so renaming one breaks its readers without a
// compile error. likes names qint64 explicitly because std::int64_t is long on some platforms, and
// QVariant has no constructor for that.
QVariantMap mapVariant(const KytUGCRaidMapRecordV1175& map) {
    return {
        {"id", text(map.id)},
        {"title", text(map.title)},
        {"authorCallsign", text(map.authorCallsign)},
        {"district", text(map.district)},
        {"summary", text(map.summary)},
        {"placements", propsVariant(map.placements)},
        {"likes", QVariant::fromValue<qint64>(map.likes)},
        {"syncedToCloudKit", map.syncedToCloudKit},
        {"createdISO", text(map.createdISO)},
    };
}

}  // namespace

// A QObject belongs to the thread that creates it, which is why the first call decides where this
// store lives.
Store& Store::shared() {
    static Store* const store = new Store;  // never destroyed: it lives as long as the process
    return *store;
}

// maps_ starts empty, and the reload fills it before anything can connect to the signals, so an
// owner reads the first list directly.
Store::KytCloudKitUGCBrowserStoreV1175(QObject* parent)
    : QObject(parent), statusMessage_(readyMessage()) {
    reloadAll();
}

QString Store::readyMessage() { return QStringLiteral("Flagship + Local Vault Ready"); }

QString Store::deployedMessage(std::string_view title, std::size_t propCount) {
    return "Deployed '" + text(title) + "' (" + QString::number(propCount) +
           " live props on 6th Ave)";
}

QString Store::clearedMessage() { return QStringLiteral("Cleared custom UGC props"); }

QString Store::saveErrorMessage(std::string_view error) { return "Save error: " + text(error); }

QString Store::syncingMessage(std::string_view title) {
    return "Saved '" + text(title) + QString::fromUtf8("' to Vault \u00b7 Syncing CloudKit\u2026");
}

QString Store::localOnlyMessage(std::string_view title) {
    return "Published '" + text(title) + "' to Local Kyt Vault (Ready for Gloamfell)";
}

QString Store::uploadFailedMessage(std::string_view title) {
    return "Saved '" + text(title) + "' locally (CloudKit container pending)";
}

QString Store::syncedMessage(std::string_view title) {
    return "Synced '" + text(title) + "' live to CloudKit Public Vault!";
}

void Store::reloadAll() {
    auto maps = Vault::loadLocalVault();
    std::unordered_set<std::string> ids;
    // Holds the vault's ids alone: a saved map hides the built-in one with the same id, and the
    // built-in maps are not compared with each other.
    for (const auto& map : maps) ids.insert(map.id);
    for (auto& flagship : Vault::flagshipRaidPacks()) {
        if (!ids.contains(flagship.id)) maps.push_back(std::move(flagship));
    }
    setMaps(std::move(maps));
}

// The id is announced before the placements change, so a slot on activeDeployedMapIDChanged still
// reads the previous props.
void Store::deployMapLive(const Record& map) {
    setActiveDeployedMapID(map.id);
    setActivePlacements(map.placements);
    setStatusMessage(deployedMessage(map.title, map.placements.size()));
}

void Store::clearDeployedMap() {
    setActiveDeployedMapID(std::nullopt);
    setActivePlacements({});
    setStatusMessage(clearedMessage());
}

void Store::publishRaidMap(const Record& map) {
    try {
        Vault::saveLocally(map);
    } catch (const std::exception& error) {
        setStatusMessage(saveErrorMessage(error.what()));
        return;
    }
    reloadAll();
    // A signed-out player's status passes through this text too, with a notification for each,
    // before the local-only one replaces it.
    setStatusMessage(syncingMessage(map.title));
    if (!quorvex::community::isSignedIn()) {
        setStatusMessage(localOnlyMessage(map.title));
        return;
    }

    // The payload is the map as the caller handed it, before the upload marks it synced.
    quorvex::community::BlueprintRecord row{map.id, map.title, map.authorCallsign, map.district,
                                            std::nullopt};
    try {
        row.payloadJSON = map.encodedJSON(false);
    } catch (const std::exception&) {
        // Left out, as for any map that cannot be encoded; the row's other fields still go.
    }
    QPointer<Store> self(this);
    // The task owns its row and map, since the caller's reference may be gone by the time it runs.
    // Any outcome other than done counts as a failed upload.
    quorvex::community::runInBackground([row = std::move(row), map, self]() mutable {
        const bool uploaded =
            quorvex::community::publishBlueprint(row).outcome == quorvex::community::Outcome::done;
        // Back on the main thread; whether the store still exists is only asked there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, map = std::move(map), uploaded]() mutable {
                if (self) self->finishPublish(std::move(map), uploaded);
            },
            Qt::QueuedConnection);
    });
}

// Runs on the main thread with the copy taken at publish time. A failed upload leaves the vault
// file as the first save wrote it.
void Store::finishPublish(Record map, bool uploaded) {
    if (!uploaded) {
        setStatusMessage(uploadFailedMessage(map.title));
        return;
    }
    map.syncedToCloudKit = true;
    try {
        // The file name comes from the id, so this replaces the file of the first save instead of
        // adding a second one.
        Vault::saveLocally(map);
    } catch (const std::exception&) {
        // The upload stands; the vault copy just keeps its earlier flag.
    }
    reloadAll();
    setStatusMessage(syncedMessage(map.title));
}

QVariantList Store::mapsAsVariants() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(maps_.size()));
    for (const auto& map : maps_) list.append(mapVariant(map));
    return list;
}

QVariant Store::activeDeployedMapIDAsVariant() const {
    // An empty QVariant means nothing is deployed, which stays distinct from a deployed map whose
    // id is an empty string.
    return activeDeployedMapID_ ? QVariant(text(*activeDeployedMapID_)) : QVariant();
}

QVariantList Store::activePlacementsAsVariants() const { return propsVariant(activePlacements_); }

void Store::setMaps(std::vector<Record> maps) {
    // The comparison covers every field, including the creation time that built-in maps get anew
    // on each call, so a reload in a later second can notify with the same maps.
    if (maps == maps_) return;
    maps_ = std::move(maps);
    emit mapsChanged();
}

void Store::setActiveDeployedMapID(std::optional<std::string> id) {
    if (id == activeDeployedMapID_) return;
    activeDeployedMapID_ = std::move(id);
    emit activeDeployedMapIDChanged();
}

void Store::setActivePlacements(std::vector<Prop> placements) {
    if (placements == activePlacements_) return;
    // Stored before the signal, because directly connected slots read the new value through the
    // getter.
    activePlacements_ = std::move(placements);
    emit activePlacementsChanged();
}

void Store::setStatusMessage(const QString& message) {
    if (message == statusMessage_) return;
    statusMessage_ = message;
    emit statusMessageChanged();
}
