#pragma once

#include <QQuickImageProvider>

// Serves "image://symbol/<name>?<colour>": the desktop icon theme's symbolic icon for one of the
// studio's symbols, tinted with the colour, or a drawn stand-in where the theme lacks it.
class SymbolImageProvider : public QQuickImageProvider {
  public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
