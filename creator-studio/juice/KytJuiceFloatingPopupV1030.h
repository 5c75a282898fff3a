#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// One floating text that rises and fades. A value type; a QML view reads it through its
// properties (modelData.text, modelData.opacity, ...).
class KytJuiceFloatingPopupV1030 {
    Q_GADGET
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(quint32 colorHex READ colorHex CONSTANT)
    Q_PROPERTY(double normalizedX MEMBER normalizedX)
    Q_PROPERTY(double normalizedY MEMBER normalizedY)
    Q_PROPERTY(double age MEMBER age)
    Q_PROPERTY(double lifetime READ lifetime CONSTANT)
    Q_PROPERTY(double opacity READ opacity)

  public:
    KytJuiceFloatingPopupV1030() = default;
    // Draws a new random identifier; age starts at 0.
    KytJuiceFloatingPopupV1030(QString text, quint32 colorHex, double normalizedX,
                               double normalizedY, double lifetime);

    // The popup's identity in lists; fixed, like text, colour and lifetime.
    const QUuid& id() const { return id_; }
    const QString& text() const { return text_; }
    // Stored for the view, never interpreted here.
    quint32 colorHex() const { return colorHex_; }
    double lifetime() const { return lifetime_; }

    // Fades linearly from 1 at age 0 to 0 at the lifetime (a lifetime below 0.01 counts as 0.01).
    // A NaN age or lifetime gives 0.
    double opacity() const;

    double normalizedX = 0;  // 0 ... 1 of the view's width
    double normalizedY = 0;  // 0 ... 1 of the view's height, 0 at the top
    double age = 0;          // seconds since creation

    bool operator==(const KytJuiceFloatingPopupV1030&) const = default;

  private:
    QUuid id_;
    QString text_;
    quint32 colorHex_ = 0;
    double lifetime_ = 0;
};

Q_DECLARE_METATYPE(KytJuiceFloatingPopupV1030)
