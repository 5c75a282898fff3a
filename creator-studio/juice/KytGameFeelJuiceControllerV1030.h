#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include "juice/KytJuiceFloatingPopupV1030.h"

// Impact feedback for a view layer to bind to: the kernel's trauma, hit stop and squash, plus the
// camera shake they drive and the floating popups. The rules live in KytJuicePhysicsKernelV1030;
// this object only holds the state and says when it changes.
//
// Every property notifies, and only when its value really changes. Main thread only: there is no
// locking, and the notifications reach the views directly.
class KytGameFeelJuiceControllerV1030 : public QObject {
    Q_OBJECT
    Q_PROPERTY(double trauma READ trauma WRITE setTrauma NOTIFY traumaChanged)
    Q_PROPERTY(QSizeF shakeOffset READ shakeOffset WRITE setShakeOffset NOTIFY shakeOffsetChanged)
    Q_PROPERTY(
        double shakeAngleDeg READ shakeAngleDeg WRITE setShakeAngleDeg NOTIFY shakeAngleDegChanged)
    Q_PROPERTY(double hitStopRemaining READ hitStopRemaining WRITE setHitStopRemaining NOTIFY
                   hitStopRemainingChanged)
    Q_PROPERTY(
        double squashScaleX READ squashScaleX WRITE setSquashScaleX NOTIFY squashScaleXChanged)
    Q_PROPERTY(
        double squashScaleY READ squashScaleY WRITE setSquashScaleY NOTIFY squashScaleYChanged)
    // Oldest first, each entry a KytJuiceFloatingPopupV1030 (modelData.text, modelData.opacity).
    Q_PROPERTY(QVariantList popups READ popupsAsVariants NOTIFY popupsChanged)
    Q_PROPERTY(qint64 totalImpactCount READ totalImpactCount WRITE setTotalImpactCount NOTIFY
                   totalImpactCountChanged)
    // A free status line for the client (say, how a clip export went); never written here.
    Q_PROPERTY(QString lastClipStatus READ lastClipStatus WRITE setLastClipStatus NOTIFY
                   lastClipStatusChanged)

  public:
    static constexpr int maxPopups = 12;
    static constexpr double popupLifetimeSec = 1.35;

    explicit KytGameFeelJuiceControllerV1030(QObject* parent = nullptr);

    // Raises trauma, sets the hit stop and the squash; no popup.
    Q_INVOKABLE void triggerImpact(double intensity, double hitStopSeconds);
    // The same, then appends a popup of that text (even an empty one) at normalizedPos that lives
    // 1.35 s; only the 12 newest popups are kept.
    Q_INVOKABLE void triggerImpact(double intensity, double hitStopSeconds,
                                   const QString& popupText, quint32 popupHex,
                                   QPointF normalizedPos);
    // Advances by dt clamped to [1/240, 0.05] s: shake from the trauma before this step's decay,
    // squash relaxation, popups age and drift up, expired ones go. True while the hit stop runs.
    Q_INVOKABLE bool step(double dt);

    double trauma() const { return trauma_; }
    QSizeF shakeOffset() const { return shakeOffset_; }
    double shakeAngleDeg() const { return shakeAngleDeg_; }
    double hitStopRemaining() const { return hitStopRemaining_; }
    double squashScaleX() const { return squashScaleX_; }
    double squashScaleY() const { return squashScaleY_; }
    const QList<KytJuiceFloatingPopupV1030>& popups() const { return popups_; }
    QVariantList popupsAsVariants() const;
    qint64 totalImpactCount() const { return totalImpactCount_; }
    QString lastClipStatus() const { return lastClipStatus_; }

    void setTrauma(double trauma);
    void setShakeOffset(QSizeF shakeOffset);
    void setShakeAngleDeg(double shakeAngleDeg);
    void setHitStopRemaining(double hitStopRemaining);
    void setSquashScaleX(double squashScaleX);
    void setSquashScaleY(double squashScaleY);
    void setPopups(QList<KytJuiceFloatingPopupV1030> popups);
    void setTotalImpactCount(qint64 totalImpactCount);
    void setLastClipStatus(const QString& lastClipStatus);

  signals:
    void traumaChanged();
    void shakeOffsetChanged();
    void shakeAngleDegChanged();
    void hitStopRemainingChanged();
    void squashScaleXChanged();
    void squashScaleYChanged();
    void popupsChanged();
    void totalImpactCountChanged();
    void lastClipStatusChanged();

  private:
    void applyImpact(double intensity, double hitStopSeconds);

    double trauma_ = 0;
    QSizeF shakeOffset_{0, 0};
    double shakeAngleDeg_ = 0;
    double hitStopRemaining_ = 0;
    double squashScaleX_ = 1;
    double squashScaleY_ = 1;
    QList<KytJuiceFloatingPopupV1030> popups_;
    qint64 totalImpactCount_ = 0;
    QString lastClipStatus_;
    double elapsed_ = 0;  // seconds of steps taken; drives the shake's phase, not observable
};
