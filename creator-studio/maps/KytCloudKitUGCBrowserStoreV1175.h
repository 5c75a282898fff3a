#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/KytUGCRaidMapRecordV1175.h"

// The store behind the community maps screen: the maps a player can browse (the local vault, then
// the flagship maps it does not replace), the map deployed live into the raid with its props, and
// publishing (save to the vault, then upload to the community database when the player has an
// account). Every action ends in a one-line statusMessage.
//
// Main thread only, no locks; every property notifies, and only when its value really changes. A
// publish uploads on the community worker thread and comes back through the application's event
// loop (a QCoreApplication must exist and run); a store destroyed meanwhile ignores the result.
class KytCloudKitUGCBrowserStoreV1175 : public QObject {
    Q_OBJECT
    // Newest local map first, then the remaining flagships in their order; each entry a map with
    // the record's field names (modelData.title, modelData.placements[0].x, ...).
    Q_PROPERTY(QVariantList maps READ mapsAsVariants NOTIFY mapsChanged)
    // The deployed map's id, or null.
    Q_PROPERTY(QVariant activeDeployedMapID READ activeDeployedMapIDAsVariant NOTIFY
                   activeDeployedMapIDChanged)
    Q_PROPERTY(QVariantList activePlacements READ activePlacementsAsVariants NOTIFY
                   activePlacementsChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

  public:
    using Record = KytUGCRaidMapRecordV1175;
    using Prop = KytUGCPropPlacementV1175;

    // The application's store, created on first use (which must be on the main thread); it lives
    // until the process ends.
    static KytCloudKitUGCBrowserStoreV1175& shared();

    // A store of its own (tests, tools); starts with the initial message and a reloaded list.
    explicit KytCloudKitUGCBrowserStoreV1175(QObject* parent = nullptr);

    // maps = the default vault, newest first, then every flagship whose id it does not hold.
    Q_INVOKABLE void reloadAll();
    // Makes map the live one (it need not be in maps).
    void deployMapLive(const Record& map);
    Q_INVOKABLE void clearDeployedMap();
    // Saves map into the default vault and, with an account, uploads it as it is now; once the
    // upload succeeds the vault copy is marked syncedToCloudKit. Returns before the upload ends.
    void publishRaidMap(const Record& map);

    const std::vector<Record>& maps() const { return maps_; }
    const std::optional<std::string>& activeDeployedMapID() const { return activeDeployedMapID_; }
    const std::vector<Prop>& activePlacements() const { return activePlacements_; }
    QString statusMessage() const { return statusMessage_; }

    QVariantList mapsAsVariants() const;
    QVariant activeDeployedMapIDAsVariant() const;
    QVariantList activePlacementsAsVariants() const;

    // The status texts, T being a map's title.
    static QString readyMessage();  // at creation
    static QString deployedMessage(std::string_view title, std::size_t propCount);
    static QString clearedMessage();
    static QString saveErrorMessage(std::string_view error);  // the vault save failed
    static QString syncingMessage(std::string_view title);    // saved, upload started
    static QString localOnlyMessage(std::string_view title);  // saved, no account
    static QString uploadFailedMessage(std::string_view title);
    static QString syncedMessage(std::string_view title);

  signals:
    void mapsChanged();
    void activeDeployedMapIDChanged();
    void activePlacementsChanged();
    void statusMessageChanged();

  private:
    void setMaps(std::vector<Record> maps);
    void setActiveDeployedMapID(std::optional<std::string> id);
    void setActivePlacements(std::vector<Prop> placements);
    void setStatusMessage(const QString& message);
    void finishPublish(Record map, bool uploaded);

    std::vector<Record> maps_;
    std::optional<std::string> activeDeployedMapID_;
    std::vector<Prop> activePlacements_;
    QString statusMessage_;
};
