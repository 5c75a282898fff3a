#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "maps/KytUGCRaidMapRecordV1175.h"

class KytLiveMultipeerCoopManagerV1170;
class KytCloudKitUGCBrowserStoreV1175;

// The co-op and maps sheet's C++ side: reads the co-op manager and the map store, turns their
// state into what the sheet shows (KytCoopAndMapsSheetTexts) and forwards the sheet's actions.
// Every change either publishes is re-announced here, on the signal of the properties it
// affects (a status line does not rebuild the map cards), so the sheet redraws what changed.
// Keeps no state of its own. Main thread only.
class KytGloamfellCoopAndUGCSheetModelV1175 : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSessionActive READ isSessionActive NOTIFY sessionChanged)
    Q_PROPERTY(bool isVoiceMicEnabled READ isVoiceMicEnabled NOTIFY micChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString roomButtonTitle READ roomButtonTitle NOTIFY sessionChanged)
    Q_PROPERTY(QString squadHeader READ squadHeader NOTIFY squadChanged)
    // One entry per remote avatar, in order: callsign, symbol, isCyan, badge.
    Q_PROPERTY(QVariantList squadmates READ squadmates NOTIFY squadChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool isMapDeployed READ isMapDeployed NOTIFY mapCardsChanged)
    // One entry per map, in order: mapId, title, likes, detailLine, summary, isActive,
    // deployTitle, syncedToCloudKit.
    Q_PROPERTY(QVariantList mapCards READ mapCards NOTIFY mapCardsChanged)

  public:
    // On the shared co-op manager and map store, as the sheet always is.
    explicit KytGloamfellCoopAndUGCSheetModelV1175(QObject* parent = nullptr);
    KytGloamfellCoopAndUGCSheetModelV1175(KytLiveMultipeerCoopManagerV1170& coop,
                                          KytCloudKitUGCBrowserStoreV1175& ugc,
                                          QObject* parent = nullptr);

    bool isSessionActive() const;
    bool isVoiceMicEnabled() const;
    QString statusText() const;
    QString roomButtonTitle() const;
    QString squadHeader() const;
    QVariantList squadmates() const;
    QString statusMessage() const;
    bool isMapDeployed() const;
    QVariantList mapCards() const;

    // Stops the open room, or opens roomInput (the manager upper-cases it).
    Q_INVOKABLE void pressRoomButton(const QString& roomInput);
    Q_INVOKABLE void setVoiceMicEnabled(bool enabled);
    Q_INVOKABLE void toggleSoloConvoyBotPreview();
    // Deploys the map at this index of mapCards, then announces it (mapDeployed); an index out of
    // range does nothing.
    Q_INVOKABLE void deployMap(int index);
    Q_INVOKABLE void clearDeployedMap();

  signals:
    void sessionChanged();
    void micChanged();
    void statusTextChanged();
    void squadChanged();
    void statusMessageChanged();
    void mapCardsChanged();
    // After a deployment, with the deployed map as the store lists it (field names as keys).
    void mapDeployed(const QVariantMap& map);
    // The same, for C++ hosts.
    void mapRecordDeployed(const KytUGCRaidMapRecordV1175& map);

  private:
    KytLiveMultipeerCoopManagerV1170& coop_;
    KytCloudKitUGCBrowserStoreV1175& ugc_;
};
