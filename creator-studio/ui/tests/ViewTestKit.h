#pragma once
// Shared by the view tests: one QGuiApplication, a QQuickView on a QML snippet that imports the
// module, item lookup by objectName through the visual tree, clicks, and pixel probes on a grab.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuorvexCreatorStudioPlugin)

namespace viewtest {

inline QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "quorvex_view_test";
    static char* argv[] = {name, nullptr};
    // The co-op manager's voice engine opens an audio device: never a real one in tests.
    qputenv("SDL_AUDIODRIVER", "dummy");
    static auto* instance = new QGuiApplication(argc, argv);
    return *instance;
}

// Walks the visual tree: items made by repeaters and layouts are not QObject children.
inline QQuickItem* findItem(QQuickItem* under, const QString& objectName) {
    if (!under) return nullptr;
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == objectName) return child;
        if (QQuickItem* found = findItem(child, objectName)) return found;
    }
    return nullptr;
}

class View {
  public:
    // Shows `qml` (imports are added here) at this size with these initial properties.
    View(const QByteArray& qml, QSize size, const QVariantMap& initial = {}) {
        app();
        view_ = std::make_unique<QQuickView>();
        view_->setColor(QColor("#101418"));
        QQmlComponent component(view_->engine());
        component.setData(
            "import QtQuick\nimport QtQuick.Controls.Basic\n"
            "import QuorvexCreatorStudio\n" +
                qml,
            QUrl("qrc:/view_test.qml"));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        QObject* created = component.createWithInitialProperties(initial);
        if (!created) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        root_ = qobject_cast<QQuickItem*>(created);
        root_->setParentItem(view_->contentItem());
        root_->setSize(size);
        view_->resize(size);
        view_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        settle();
    }
    ~View() {
        delete root_;
        view_.reset();
    }

    QQuickItem* root() const { return root_; }
    QQuickView* window() const { return view_.get(); }

    QQuickItem* item(const QString& objectName, QQuickItem* under = nullptr) const {
        QQuickItem* found = findItem(under ? under : root_, objectName);
        EXPECT_NE(found, nullptr) << "no item " << objectName.toStdString();
        return found;
    }
    QString text(const QString& objectName, QQuickItem* under = nullptr) const {
        QQuickItem* it = item(objectName, under);
        return it ? it->property("text").toString() : QString();
    }

    QPointF centreOf(QQuickItem* it) const {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    }
    void click(QQuickItem* it) {
        ASSERT_NE(it, nullptr);
        QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, centreOf(it).toPoint());
        settle();
    }
    void click(const QString& objectName, QQuickItem* under = nullptr) {
        click(item(objectName, under));
    }

    // Types into the item that has the keyboard focus, one key at a time.
    void type(const QString& text) {
        for (QChar ch : text) QTest::keyClick(view_.get(), ch.toLatin1());
        settle();
    }

    // Lets bindings, layouts and one rendered frame catch up.
    void settle() {
        QCoreApplication::processEvents();
        QSignalSpy swapped(view_.get(), &QQuickWindow::frameSwapped);
        view_->update();
        swapped.wait(2000);
        QCoreApplication::processEvents();
    }

    QImage grab() {
        settle();
        return view_->grabWindow().convertToFormat(QImage::Format_RGB32);
    }
    QColor pixelAt(const QImage& image, QPointF scenePoint) const {
        const double dpr = view_->effectiveDevicePixelRatio();
        return image.pixelColor((scenePoint * dpr).toPoint());
    }
    QColor pixelAtCentre(const QImage& image, QQuickItem* it) const {
        return pixelAt(image, centreOf(it));
    }
    // Pixels of the item's on-screen box for which `matches` holds.
    int countPixels(const QImage& image, QQuickItem* it,
                    const std::function<bool(const QColor&)>& matches) const {
        const QRectF box = it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
        const double dpr = view_->effectiveDevicePixelRatio();
        const QRect pixels = QRectF(box.topLeft() * dpr, box.size() * dpr).toRect() & image.rect();
        int count = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                if (matches(image.pixelColor(x, y))) ++count;
            }
        }
        return count;
    }

    void save(const QImage& image, const QString& name) const {
        const QString dir = QStringLiteral(VISTREL_TEST_OUTPUT_DIR) + "/ui";
        QDir().mkpath(dir);
        image.save(dir + "/" + name);
    }

  private:
    std::unique_ptr<QQuickView> view_;
    QQuickItem* root_ = nullptr;
};

// Colour tests by hue, since translucent fills and outlines blend with what lies beneath.
inline bool hasHue(const QColor& c, int from, int to) {
    const int hue = c.hsvHue();
    const bool inRange = from <= to ? hue >= from && hue <= to : hue >= from || hue <= to;
    return hue >= 0 && inRange && c.hsvSaturation() > 90 && c.value() > 60;
}
inline bool isGreen(const QColor& c) { return hasHue(c, 110, 160); }
inline bool isRed(const QColor& c) { return hasHue(c, 345, 15); }
inline bool isOrange(const QColor& c) { return hasHue(c, 25, 50); }
inline bool isCyan(const QColor& c) { return hasHue(c, 185, 215); }
inline bool isGrey(const QColor& c, int minimum, int maximum) {
    const int spread =
        std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
    return spread < 24 && c.value() >= minimum && c.value() <= maximum;
}

}  // namespace viewtest
