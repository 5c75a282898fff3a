/*
 * Lists haptic signatures as strings for QML, turns a chosen string back into a signature, and
 * forwards to a player held by reference, which must outlive this object.
 */
#include "GalleryHaptics.h"

#include "replay/KytWeaponCoreHapticsV1250.h"

GalleryHaptics::GalleryHaptics(KytWeaponCoreHapticsV1250& haptics, QObject* parent)
    : QObject(parent), haptics_(haptics) {}

QStringList GalleryHaptics::signatures() const {
    QStringList raw;
    for (auto signature : KytWeaponHapticSignatures::allCases) {
        const std::string_view name = KytWeaponHapticSignatures::rawValue(signature);
        // A string_view need not end in a null character, so its length is passed.
        raw.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    return raw;
}

bool GalleryHaptics::hasEngine() const { return haptics_.hasEngine(); }

qint64 GalleryHaptics::triggeredCount() const { return haptics_.triggeredCount(); }

void GalleryHaptics::play(const QString& rawValue) {
    const auto signature = KytWeaponHapticSignatures::fromRawValue(rawValue.toStdString());
    if (!signature) return;
    haptics_.play(*signature);
    emit triggeredCountChanged();
}
