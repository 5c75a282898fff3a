/*
 * Paints the facecam image into a Quick item, clipped to an outline, with an optional blurred
 * shadow beneath. The setters store a value, announce it and request a repaint; paint then builds
 * everything afresh from the stored values.
 */
#include "KytFacecamPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A shadow of the picture's alpha: black at 0.45, softened by shrinking to an eighth and growing
// back with smooth filtering, close to a blur of radius 10 at a fraction of its cost.
QImage softShadow(const QImage& picture, QSize size) {
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is scaled.
        QPainter p(&shape);
        p.drawImage(QRect(QPoint(0, 0), size), picture);
        // SourceIn keeps the picture's alpha and replaces its colour: an opaque pixel becomes
        // black at 0.45, a half-transparent one about 0.225.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shape.rect(), QColor::fromRgbF(0, 0, 0, 0.45f));
    }
    // A 320x240 picture shrinks to 40x30. The lower bound of 1 keeps a side under 8 from becoming
    // 0, which would give a null image and no shadow.
    const QSize small(std::max(1, size.width() / 8), std::max(1, size.height() / 8));
    return shape.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

KytFacecamPicture::KytFacecamPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void KytFacecamPicture::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF area = boundingRect();
    const QSize size = area.size().toSize();
    if (size.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn before the clip is set, or the part shifted 4 units below the item's outline would be
    // cut off.
    if (castsShadow_) painter->drawImage(area.translated(0, 4), softShadow(image_, size));
    QPainterPath outline;
    if (shape_ == QLatin1String("Circle")) {
        outline.addEllipse(area);
    } else {
        outline.addRoundedRect(area, cornerRadius_, cornerRadius_);
    }
    painter->setClipPath(outline);
    painter->drawImage(area, image_);
}

// Unlike the other setters it does not compare first, so every new frame is announced and
// repainted.
void KytFacecamPicture::setImage(const QImage& image) {
    image_ = image;
    emit imageChanged();
    update();
}

void KytFacecamPicture::setShape(const QString& shape) {
    if (shape_ == shape) return;
    shape_ = shape;
    emit shapeChanged();
    update();
}

void KytFacecamPicture::setCornerRadius(double radius) {
    if (cornerRadius_ == radius) return;
    cornerRadius_ = radius;
    emit cornerRadiusChanged();
    update();
}

void KytFacecamPicture::setCastsShadow(bool casts) {
    if (castsShadow_ == casts) return;
    castsShadow_ = casts;
    emit castsShadowChanged();
    update();
}
