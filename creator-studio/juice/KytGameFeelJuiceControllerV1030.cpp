/*
 * Keeps the impact state that views bind to and moves it on with the kernel's static rules. An
 * impact raises the values, and each later call of step lets them decay and derives the camera
 * shake and popup ages from them. Both paths write the scalar state through the setters, which
 * store first and signal after, so a directly connected slot reads the new value. Signals go out
 * one by one in the middle of an update, so such a slot may still see the old value of a property
 * that is set later.
 */
#include "juice/KytGameFeelJuiceControllerV1030.h"

#include <cmath>

#include "juice/KytJuicePhysicsKernelV1030.h"

using Kernel = KytJuicePhysicsKernelV1030;

namespace {

// Assigns and reports whether anything changed. NaN counts as equal to NaN, so a NaN a client
// wrote does not notify on every frame.
bool assign(double& field, double value) {
    if (field == value || (std::isnan(field) && std::isnan(value))) return false;
    field = value;
    return true;
}

bool assign(QSizeF& field, QSizeF value) {
    double width = field.width();
    double height = field.height();
    // Both sides are assigned, whichever changes.
    const bool widthChanged = assign(width, value.width());
    const bool heightChanged = assign(height, value.height());
    const bool changed = widthChanged || heightChanged;
    if (changed) field = QSizeF(width, height);
    return changed;
}

}  // namespace

KytGameFeelJuiceControllerV1030::KytGameFeelJuiceControllerV1030(QObject* parent)
    : QObject(parent) {}

void KytGameFeelJuiceControllerV1030::applyImpact(double intensity, double hitStopSeconds) {
    // Trauma and squash share this clamped amount, while hitStopSeconds goes to the kernel raw
    // because its rule does its own filtering.
    const double amount = Kernel::impactAmount(intensity);
    setTrauma(Kernel::traumaAfterImpact(trauma_, amount));
    setHitStopRemaining(Kernel::hitStopAfterImpact(hitStopRemaining_, hitStopSeconds));
    // Squash is computed from this hit alone and replaces a pulse still relaxing, whereas trauma
    // builds on its current value.
    setSquashScaleX(Kernel::squashXAfterImpact(amount));
    setSquashScaleY(Kernel::squashYAfterImpact(amount));
    setTotalImpactCount(Kernel::countAfterImpact(totalImpactCount_));
}

void KytGameFeelJuiceControllerV1030::triggerImpact(double intensity, double hitStopSeconds) {
    applyImpact(intensity, hitStopSeconds);
}

void KytGameFeelJuiceControllerV1030::triggerImpact(double intensity, double hitStopSeconds,
                                                    const QString& popupText, quint32 popupHex,
                                                    QPointF normalizedPos) {
    applyImpact(intensity, hitStopSeconds);
    popups_.append(KytJuiceFloatingPopupV1030(popupText, popupHex, normalizedPos.x(),
                                              normalizedPos.y(), popupLifetimeSec));
    // Entries are appended, so the oldest sit at the front and go first. A list of 20 stored
    // through setPopups becomes 21 here and loses 9.
    if (popups_.size() > maxPopups) popups_.remove(0, popups_.size() - maxPopups);
    emit popupsChanged();
}

bool KytGameFeelJuiceControllerV1030::step(double dt) {
    const double stepSec = Kernel::stepSeconds(dt);
    // Sums clamped steps, not wall time, and runs on through a hit stop, so the shake's phase
    // never jumps after a long frame.
    elapsed_ += stepSec;
    setHitStopRemaining(Kernel::hitStopAfterStep(hitStopRemaining_, stepSec));

    if (trauma_ > 0.001) {
        // Squared trauma: small hits barely move the camera, big ones throw it.
        const double t = trauma_;
        // At trauma 0.5 the factor is 0.25, which limits the shake to 4.5 across, 3.5 down and
        // 0.65 degrees. The three differing frequencies keep the axes and the tilt from moving in
        // lockstep.
        const double e = elapsed_;
        setShakeOffset(
            QSizeF(t * t * (std::sin(78.0 * e) * 18.0), t * t * (std::cos(93.0 * e) * 14.0)));
        setShakeAngleDeg(t * t * (std::sin(64.0 * e) * 2.6));
        setTrauma(Kernel::traumaAfterStep(trauma_, stepSec));
    } else {
        // A residue of at most 0.001 stays: it is below anything a player could see.
        setShakeOffset(QSizeF(0, 0));
        setShakeAngleDeg(0);
    }

    setSquashScaleX(Kernel::squashAfterStep(squashScaleX_, stepSec));
    setSquashScaleY(Kernel::squashAfterStep(squashScaleY_, stepSec));

    if (!popups_.isEmpty()) {
        for (auto& popup : popups_) {
            popup.age += stepSec;
            // The y axis points down, so subtracting lifts the popup, by about 0.115 of the view's
            // height over 1.35 s.
            popup.normalizedY -= 0.085 * stepSec;
        }
        popups_.removeIf(
            [](const KytJuiceFloatingPopupV1030& popup) { return popup.age >= popup.lifetime(); });
        // Sent even when nothing expired, since every age and position has moved, and only after
        // the removal, so views never see an expired popup.
        emit popupsChanged();
    }
    return Kernel::isHitStopRunning(hitStopRemaining_);
}

QVariantList KytGameFeelJuiceControllerV1030::popupsAsVariants() const {
    QVariantList list;
    list.reserve(popups_.size());
    // Each variant holds a copy, so a view must read the list again after popupsChanged to see new
    // ages.
    for (const auto& popup : popups_) list.append(QVariant::fromValue(popup));
    return list;
}

void KytGameFeelJuiceControllerV1030::setTrauma(double trauma) {
    if (assign(trauma_, trauma)) emit traumaChanged();
}

void KytGameFeelJuiceControllerV1030::setShakeOffset(QSizeF shakeOffset) {
    if (assign(shakeOffset_, shakeOffset)) emit shakeOffsetChanged();
}

void KytGameFeelJuiceControllerV1030::setShakeAngleDeg(double shakeAngleDeg) {
    if (assign(shakeAngleDeg_, shakeAngleDeg)) emit shakeAngleDegChanged();
}

void KytGameFeelJuiceControllerV1030::setHitStopRemaining(double hitStopRemaining) {
    if (assign(hitStopRemaining_, hitStopRemaining)) emit hitStopRemainingChanged();
}

void KytGameFeelJuiceControllerV1030::setSquashScaleX(double squashScaleX) {
    if (assign(squashScaleX_, squashScaleX)) emit squashScaleXChanged();
}

void KytGameFeelJuiceControllerV1030::setSquashScaleY(double squashScaleY) {
    if (assign(squashScaleY_, squashScaleY)) emit squashScaleYChanged();
}

void KytGameFeelJuiceControllerV1030::setPopups(QList<KytJuiceFloatingPopupV1030> popups) {
    // Equality includes id and age, so two popups with the same text still count as different. The
    // list is stored without applying maxPopups.
    if (popups == popups_) return;
    popups_ = std::move(popups);
    emit popupsChanged();
}

void KytGameFeelJuiceControllerV1030::setTotalImpactCount(qint64 totalImpactCount) {
    if (totalImpactCount == totalImpactCount_) return;
    totalImpactCount_ = totalImpactCount;
    emit totalImpactCountChanged();
}

void KytGameFeelJuiceControllerV1030::setLastClipStatus(const QString& lastClipStatus) {
    if (lastClipStatus == lastClipStatus_) return;
    lastClipStatus_ = lastClipStatus;
    emit lastClipStatusChanged();
}
