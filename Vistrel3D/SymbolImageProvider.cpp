/*
 * Turns an image id, made of a symbol name and a colour, into a small tinted picture. requestImage
 * splits the id and looks the symbol up in the icon theme, then either recolours the icon's shape
 * or has drawStandIn paint one from vector paths. Nothing is kept between requests.
 */
#include "SymbolImageProvider.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace {

// The studio's symbols and the freedesktop icon names that mean the same.
QString themeName(const QString& symbol) {
    if (symbol == "play") return "media-playback-start-symbolic";
    if (symbol == "pause") return "media-playback-pause-symbolic";
    if (symbol == "photo") return "image-x-generic-symbolic";
    if (symbol == "film") return "video-x-generic-symbolic";
    if (symbol == "sparkles") return "starred-symbolic";
    // An unknown symbol gets an empty name, which finds no icon, so the framed rectangle is drawn
    // for it.
    return {};
}

void drawStandIn(QPainter& p, const QString& symbol, const QRectF& r, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath path;
    if (symbol == "play") {
        path.moveTo(r.left() + r.width() * 0.2, r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.left() + r.width() * 0.2, r.bottom());
        path.closeSubpath();
    } else if (symbol == "pause") {
        path.addRect(r.left() + r.width() * 0.15, r.top(), r.width() * 0.25, r.height());
        path.addRect(r.left() + r.width() * 0.6, r.top(), r.width() * 0.25, r.height());
    } else if (symbol == "sparkles") {
        const QPointF c = r.center();
        // The star's tips lie a from the centre and the curves are pulled in to b. In a 14 pixel
        // square that is 7 and 1.75, which makes the sides hollow.
        const double a = r.width() / 2, b = r.width() / 8;
        path.moveTo(c.x(), c.y() - a);
        path.quadTo(c.x() + b, c.y() - b, c.x() + a, c.y());
        path.quadTo(c.x() + b, c.y() + b, c.x(), c.y() + a);
        path.quadTo(c.x() - b, c.y() + b, c.x() - a, c.y());
        path.quadTo(c.x() - b, c.y() - b, c.x(), c.y() - a);
    } else {  // photo, film: a framed rectangle
        path.addRoundedRect(r.adjusted(0, r.height() * 0.15, 0, -r.height() * 0.15), 2, 2);
        path.addRect(
            r.adjusted(r.width() * 0.15, r.height() * 0.3, -r.width() * 0.15, -r.height() * 0.3));
        // With the odd-even rule the inner rectangle becomes a hole; the two would otherwise fill
        // as one block.
        path.setFillRule(Qt::OddEvenFill);
    }
    p.drawPath(path);
}

}  // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    // "play?#ff0000" gives the symbol "play" and the colour "#ff0000". Without a question mark the
    // colour is invalid and white is used.
    const QString symbol = id.section('?', 0, 0);
    const QColor colour(id.section('?', 1));
    const QSize extent = requestedSize.isValid() ? requestedSize : QSize(16, 16);
    QImage image(extent, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show through around the shape.
    image.fill(Qt::transparent);

    const QIcon icon = QIcon::fromTheme(themeName(symbol));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull()) {
        // Symbolic icons are one colour: keep their shape, paint ours.
        p.drawPixmap(0, 0, icon.pixmap(extent));
        // SourceIn multiplies the fill by the alpha already in the image, so a half-covered edge
        // pixel gets half the colour and empty pixels stay empty.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour.isValid() ? colour : QColor(Qt::white));
    } else {
        // The one pixel margin leaves room for the smoothed edges.
        drawStandIn(p, symbol, QRectF(image.rect()).adjusted(1, 1, -1, -1),
                    colour.isValid() ? colour : QColor(Qt::white));
    }
    p.end();
    if (size) *size = extent;
    return image;
}
