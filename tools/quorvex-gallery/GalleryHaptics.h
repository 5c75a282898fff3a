#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>

class KytWeaponCoreHapticsV1250;

// The gallery's buttons on a haptics player (the shared one unless given): the signatures by raw
// value, play by raw value, and the count to show. Main thread only.
class GalleryHaptics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the gallery")
    Q_PROPERTY(QStringList signatures READ signatures CONSTANT)
    Q_PROPERTY(bool hasEngine READ hasEngine CONSTANT)
    Q_PROPERTY(qint64 triggeredCount READ triggeredCount NOTIFY triggeredCountChanged)

  public:
    explicit GalleryHaptics(KytWeaponCoreHapticsV1250& haptics, QObject* parent = nullptr);

    QStringList signatures() const;
    bool hasEngine() const;
    qint64 triggeredCount() const;
    // Unknown raw values play nothing and are not counted.
    Q_INVOKABLE void play(const QString& rawValue);

  signals:
    void triggeredCountChanged();

  private:
    KytWeaponCoreHapticsV1250& haptics_;
};
