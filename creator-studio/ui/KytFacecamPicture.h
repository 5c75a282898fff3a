#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QQuickPaintedItem>

// The facecam's picture, stretched over the item (the camera's 4:3 already matches the bubble)
// and clipped to the bubble's outline: an ellipse for "Circle", else a rounded rectangle. With
// `castsShadow`, a soft shadow of the picture's own alpha (the cut-out person) is drawn under it.
class KytFacecamPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QString shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(
        double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(bool castsShadow READ castsShadow WRITE setCastsShadow NOTIFY castsShadowChanged)

  public:
    explicit KytFacecamPicture(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    QString shape() const { return shape_; }
    void setShape(const QString& shape);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool castsShadow() const { return castsShadow_; }
    void setCastsShadow(bool casts);

  signals:
    void imageChanged();
    void shapeChanged();
    void cornerRadiusChanged();
    void castsShadowChanged();

  private:
    QImage image_;
    QString shape_ = QStringLiteral("Cutout");
    double cornerRadius_ = 16;
    bool castsShadow_ = false;
};
