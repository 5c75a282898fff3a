// Every symbol the views use draws a visible shape in its colour, from the icon theme and as a
// stand-in; unknown names draw nothing.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>

#include "ui/KytSymbolIcon.h"

namespace {

int inked(const QString& symbol, bool useTheme, QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        KytSymbolIcon::paintSymbol(p, symbol, QRectF(0, 0, 16, 16), colour, useTheme);
    }
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.red() > 200 && c.green() < 60 && c.blue() < 60) ++count;
        }
    }
    return count;
}

TEST(SymbolIcon, EverySymbolDrawsInItsColourWithAndWithoutTheTheme) {
    static int argc = 1;
    static char name[] = "symbol_icon_test";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    for (const QString& symbol : KytSymbolIcon::knownSymbols()) {
        SCOPED_TRACE(symbol.toStdString());
        // A 16-point symbol covers more than a few pixels; an empty or wrongly tinted one not.
        EXPECT_GT(inked(symbol, false, Qt::red), 12);
        EXPECT_GT(inked(symbol, true, Qt::red), 12);
        const QString themed = KytSymbolIcon::themeIconName(symbol);
        if (!themed.isEmpty()) {
            EXPECT_TRUE(QIcon::hasThemeIcon(themed)) << themed.toStdString();
        }
    }
    EXPECT_EQ(inked("no.such.symbol", true, Qt::red), 0);
    EXPECT_EQ(inked("", true, Qt::red), 0);
}

}  // namespace
