/*
 * Draws a small one-colour icon for a symbol name, from the desktop icon theme when it has a match
 * and otherwise from shapes built here. The paint step renders into its own transparent image at
 * device resolution, then places that image centred in the item. The separate image matters
 * because both routes use composition modes that would otherwise alter what is already on the
 * target. Name and colour are the only inputs, and changing either requests a repaint.
 */
#include "KytSymbolIcon.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <cmath>

namespace {

// The static initialiser runs once per process, however many icons are created; its return value
// exists only to initialise the variable.
void ensureIconTheme() {
    // Without a desktop session Qt knows only "hicolor", which has no symbolic icons.
    static const bool once = [] {
        // A theme already chosen by the desktop is left as it is.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
            QIcon::setThemeName("Adwaita");
        }
        return true;
    }();
    (void)once;
}

// Points are fractions of the rectangle, so the shape scales with it. The outline starts at the
// tip, runs down the right side to the bottom centre and returns up the left.
QPainterPath flame(const QRectF& r) {
    const double w = r.width(), h = r.height(), x = r.left(), y = r.top();
    QPainterPath p;
    p.moveTo(x + 0.52 * w, y);
    p.cubicTo(x + 0.62 * w, y + 0.22 * h, x + 0.92 * w, y + 0.38 * h, x + 0.9 * w, y + 0.66 * h);
    p.cubicTo(x + 0.88 * w, y + 0.88 * h, x + 0.7 * w, y + h, x + 0.5 * w, y + h);
    p.cubicTo(x + 0.28 * w, y + h, x + 0.1 * w, y + 0.86 * h, x + 0.1 * w, y + 0.64 * h);
    p.cubicTo(x + 0.1 * w, y + 0.46 * h, x + 0.22 * w, y + 0.36 * h, x + 0.3 * w, y + 0.28 * h);
    // Dips inwards from the left shoulder at (0.3, 0.28) to (0.42, 0.5), which leaves a notch
    // before the last curve climbs back to the tip.
    p.cubicTo(x + 0.32 * w, y + 0.4 * h, x + 0.36 * w, y + 0.46 * h, x + 0.42 * w, y + 0.5 * h);
    p.cubicTo(x + 0.42 * w, y + 0.3 * h, x + 0.46 * w, y + 0.14 * h, x + 0.52 * w, y);
    p.closeSubpath();
    return p;
}

// A six-cornered zigzag: in a 100x100 rectangle it goes (58,0), (20,56), (46,56), (38,100),
// (80,42), (54,42).
QPainterPath bolt(const QRectF& r) {
    const double w = r.width(), h = r.height(), x = r.left(), y = r.top();
    QPainterPath p;
    p.moveTo(x + 0.58 * w, y);
    p.lineTo(x + 0.2 * w, y + 0.56 * h);
    p.lineTo(x + 0.46 * w, y + 0.56 * h);
    p.lineTo(x + 0.38 * w, y + h);
    p.lineTo(x + 0.8 * w, y + 0.42 * h);
    p.lineTo(x + 0.54 * w, y + 0.42 * h);
    p.closeSubpath();
    return p;
}

QPainterPath person(const QRectF& r) {
    QPainterPath p;
    const double w = r.width(), h = r.height();
    // The head spans 0.05 to 0.49 of the height and the body begins at 0.56, so a gap separates
    // them.
    p.addEllipse(QPointF(r.left() + 0.5 * w, r.top() + 0.27 * h), 0.22 * w, 0.22 * h);
    QPainterPath body;
    // The vertical radius of 0.3h is more than half the body's 0.44h; Qt limits it to half, so the
    // ends are fully rounded.
    body.addRoundedRect(QRectF(r.left() + 0.12 * w, r.top() + 0.56 * h, 0.76 * w, 0.44 * h),
                        0.3 * w, 0.3 * h);
    return p.united(body);
}

// Shapes are drawn in `colour`; cut-outs (the waveform in its disc, the bolt in its disc) are
// cleared, so they show what lies beneath, as a filled symbol does.
void drawStandIn(QPainter& p, const QString& symbol, const QRectF& r, const QColor& colour) {
    // Without this the filled shapes would also get an outline and grow beyond their rectangle.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF c = r.center();
    // Lengths below scale with the width alone; paint passes a square, so this holds for the
    // height too.
    const double s = r.width();
    if (symbol == "flame.fill") {
        p.drawPath(flame(r.adjusted(s * 0.08, 0, -s * 0.08, 0)));
    } else if (symbol == "scope") {
        // Keeps the line at least one pixel wide: a side of 13 gives 1.3, a side of 8 would give
        // 0.8 and is raised to 1.
        QPen pen(colour, std::max(1.0, s * 0.1));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The ring lies 0.14 of the side in from the edge. Each hair is 0.32 long, so it crosses
        // the ring and stops 0.18 short of the centre.
        p.drawEllipse(c, s * 0.36, s * 0.36);
        p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.top() + s * 0.32));
        p.drawLine(QPointF(c.x(), r.bottom() - s * 0.32), QPointF(c.x(), r.bottom()));
        p.drawLine(QPointF(r.left(), c.y()), QPointF(r.left() + s * 0.32, c.y()));
        p.drawLine(QPointF(r.right() - s * 0.32, c.y()), QPointF(r.right(), c.y()));
    } else if (symbol == "waveform.circle.fill" || symbol == "bolt.circle.fill") {
        p.drawEllipse(r);
        // Clear erases the pixels to transparent whatever the brush colour, which cuts the next
        // shapes out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        if (symbol == "bolt.circle.fill") {
            p.drawPath(bolt(r.adjusted(s * 0.26, s * 0.18, -s * 0.26, -s * 0.18)));
        } else {
            const double bar = s * 0.08;
            const double heights[] = {0.2, 0.44, 0.3, 0.5, 0.24};
            for (int i = 0; i < 5; ++i) {
                // Bars are spaced 1.9 bar widths apart around the middle one, i = 2. For a side of
                // 100 the bar is 8 wide and the left edges are 15.6, 30.8, 46, 61.2 and 76.4.
                const double x = c.x() + (i - 2) * bar * 1.9 - bar / 2;
                const double h = heights[i] * s;
                p.drawRoundedRect(QRectF(x, c.y() - h / 2, bar, h), bar / 2, bar / 2);
            }
        }
        // Restored so that later drawing with this painter adds colour again instead of erasing.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (symbol == "person.fill.checkmark") {
        // The figure takes the left 0.68 of the width, leaving the right side to the tick, which
        // starts at 0.64 and overlaps it slightly.
        p.drawPath(person(QRectF(r.left(), r.top() + s * 0.1, s * 0.68, s * 0.8)));
        QPen pen(colour, std::max(1.2, s * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(r.left() + s * 0.64, r.top() + s * 0.62);
        check.lineTo(r.left() + s * 0.76, r.top() + s * 0.76);
        check.lineTo(r.right(), r.top() + s * 0.46);
        p.drawPath(check);
    } else if (symbol == "person.fill") {
        p.drawPath(person(r.adjusted(s * 0.12, 0, -s * 0.12, 0)));
    } else if (symbol == "icloud.fill") {
        QPainterPath cloud;
        // The two outer ellipses and the rectangle all end at 0.82 of the side, which gives the
        // cloud its flat base.
        cloud.addEllipse(QRectF(r.left(), r.top() + s * 0.42, s * 0.42, s * 0.4));
        cloud.addEllipse(QRectF(r.left() + s * 0.2, r.top() + s * 0.18, s * 0.5, s * 0.5));
        cloud.addEllipse(QRectF(r.left() + s * 0.52, r.top() + s * 0.34, s * 0.48, s * 0.48));
        cloud.addRect(QRectF(r.left() + s * 0.2, r.top() + s * 0.6, s * 0.56, s * 0.22));
        // With the default odd-even rule the overlaps of these parts would be holes; winding fills
        // them, and simplified then merges the parts into one outline.
        cloud.setFillRule(Qt::WindingFill);
        p.drawPath(cloud.simplified());
    }
}

}  // namespace

KytSymbolIcon::KytSymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Done before any lookup, so the first paint already sees the chosen theme.
    ensureIconTheme();
    setAntialiasing(true);
    setImplicitSize(13, 13);
}

// An empty result means the symbol has no theme icon; fromTheme and isKnown both rely on that.
QString KytSymbolIcon::themeIconName(const QString& symbol) {
    if (symbol == "speaker.slash.fill") return "audio-volume-muted-symbolic";
    if (symbol == "mic.fill") return "audio-input-microphone-symbolic";
    if (symbol == "mic.slash.fill") return "microphone-disabled-symbolic";
    return {};
}

bool KytSymbolIcon::isKnown(const QString& symbol) {
    // Must list the same names as the branches of drawStandIn; a shape added there stays unknown
    // until it is added here.
    static const QStringList drawn{"flame.fill",       "scope",       "waveform.circle.fill",
                                   "bolt.circle.fill", "person.fill", "person.fill.checkmark",
                                   "icloud.fill"};
    return !themeIconName(symbol).isEmpty() || drawn.contains(symbol);
}

bool KytSymbolIcon::fromTheme() const {
    const QString themed = themeIconName(name_);
    return !themed.isEmpty() && QIcon::hasThemeIcon(themed);
}

void KytSymbolIcon::setName(const QString& name) {
    if (name_ == name) return;
    name_ = name;
    emit nameChanged();
    update();
}

void KytSymbolIcon::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit colorChanged();
    update();
}

void KytSymbolIcon::paint(QPainter* painter) {
    // The icon is a square with a whole-number side: an item of 15.6 by 13 gives 13.
    const double side = std::floor(std::min(width(), height()));
    if (side < 1 || name_.isEmpty()) return;
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so the image is never smaller than the area it covers: 13 at a ratio of 1.25 is
    // 16.25, so 17 pixels.
    const int pixels = static_cast<int>(std::ceil(side * dpr));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (fromTheme()) {
            // Symbolic icons are one colour: keep their shape, paint ours.
            p.drawPixmap(0, 0, QIcon::fromTheme(themeIconName(name_)).pixmap(pixels, pixels));
            // Keeps the alpha of the theme icon and replaces its colour with color_.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color_);
        } else {
            drawStandIn(p, name_, QRectF(0, 0, pixels, pixels), color_);
        }
    }
    // Set only after painting, so the drawing above works in plain pixels; from here on the image
    // counts as pixels divided by the ratio.
    image.setDevicePixelRatio(dpr);
    // Centres the square: an item of 20 by 13 puts it at (3.5, 0).
    const QPointF at((width() - side) / 2, (height() - side) / 2);
    painter->drawImage(at, image);
}
