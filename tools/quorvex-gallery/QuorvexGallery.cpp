/*
 * Creates the lobby and haptics bridge, hands them to the QML window and runs the event loop. In
 * run() the application object comes before the gallery, so it also outlives it.
 */
#include "QuorvexGallery.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include "GalleryHaptics.h"
#include "replay/KytWeaponCoreHapticsV1250.h"
#include "voice/KytFriendslopLobbyControllerV1020.h"

// Statically linked QML plugins must be referenced like this to be linked in and registered.
Q_IMPORT_QML_PLUGIN(QuorvexCreatorStudioPlugin)
Q_IMPORT_QML_PLUGIN(QuorvexGalleryPlugin)

QuorvexGallery::QuorvexGallery()
    : lobby_(std::make_unique<KytFriendslopLobbyControllerV1020>("NYC", "You")),
      haptics_(std::make_unique<GalleryHaptics>(KytWeaponCoreHapticsV1250::shared())) {}

// Defined here because unique_ptr needs the complete types to delete them.
QuorvexGallery::~QuorvexGallery() = default;

QQuickWindow* QuorvexGallery::show() {
    // Has to precede load(), which creates the root object with these properties.
    engine_.setInitialProperties({
        {"lobby", QVariant::fromValue<QObject*>(lobby_.get())},
        {"haptics", QVariant::fromValue<QObject*>(haptics_.get())},
    });
    engine_.load(
        QUrl(QStringLiteral("qrc:/qt-project.org/imports/QuorvexGallery/GalleryWindow.qml")));
    if (engine_.rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine_.rootObjects().constFirst());
    if (window) window->show();
    return window;
}

int QuorvexGallery::run(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Quorvex Gallery");
    QuorvexGallery gallery;
    if (!gallery.show()) return 1;
    return QGuiApplication::exec();
}
