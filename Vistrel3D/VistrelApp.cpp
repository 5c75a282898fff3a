/*
 * Starts the program: creates the engine, sets the OpenGL surface defaults, then builds the
 * application, the view model and the QML window, and runs the event loop. A missing engine or
 * window ends it with exit code 1. The locals of run() are destroyed in reverse, so the QML goes
 * before the view model it is bound to, and the view model before its engine.
 */
#include "VistrelApp.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <memory>

#include "SymbolImageProvider.h"
#include "VistrelViewModel.h"
#include "engine/VistrelMetalEngine.h"

Q_IMPORT_QML_PLUGIN(Vistrel3DPlugin)

void VistrelApp::configureGraphics() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);
}

QQuickWindow* VistrelApp::showMainWindow(QQmlApplicationEngine& qml, VistrelViewModel& vm) {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        QIcon::setThemeName("Adwaita");
    }
    // The QML engine takes ownership of the provider, which must be registered before the window
    // loads and asks for images.
    qml.addImageProvider("symbol", new SymbolImageProvider);
    qml.setInitialProperties({{"vm", QVariant::fromValue(&vm)}});
    qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Vistrel3D/VistrelWindow.qml")));
    // load() returns nothing; a failure shows as an empty list of root objects.
    if (qml.rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().constFirst());
    if (!window) return nullptr;
    window->show();
    window->raise();
    window->requestActivate();
    return window;
}

int VistrelApp::run(int argc, char** argv) {
    // The engine comes first: without a GPU engine there is nothing to show.
    std::unique_ptr<VistrelMetalEngine> engine = VistrelMetalEngine::create();
    if (!engine) {
        std::fprintf(stderr, "%s\n", kFatalMessage);
        return 1;
    }

    configureGraphics();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vistrel 3D");
    QApplication::setDesktopFileName("vistrel3d");

    VistrelViewModel vm(*engine);
    QQmlApplicationEngine qml;
    if (!showMainWindow(qml, vm)) return 1;
    return QApplication::exec();
}
