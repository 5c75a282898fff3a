#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

// A one-colour symbol of the library's views, by the symbol names the views use ("flame.fill",
// "mic.slash.fill", ...): the desktop icon theme's symbolic icon where one means the same,
// otherwise a drawn stand-in of the same shape. Unknown names draw nothing.
class KytSymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // True when the icon theme supplies the symbol, false for a drawn stand-in.
    Q_PROPERTY(bool fromTheme READ fromTheme NOTIFY nameChanged)

  public:
    explicit KytSymbolIcon(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    QColor color() const { return color_; }
    bool fromTheme() const;
    void setName(const QString& name);
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

    // The freedesktop icon name standing in for a symbol; empty where a stand-in is drawn.
    static QString themeIconName(const QString& symbol);
    static bool isKnown(const QString& symbol);

  signals:
    void nameChanged();
    void colorChanged();

  private:
    QString name_;
    QColor color_{Qt::white};
};
