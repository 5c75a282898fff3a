#include "VistrelApp.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "SymbolImageProvider.h"
#include "VistrelViewModel.h"
#include "engine/VistrelMetalEngine.h"

Q_IMPORT_QML_PLUGIN(Vistrel3DPlugin)

namespace {

// While the application object connects to the display, Qt's own messages are held back and a
// fatal one (it cannot reach the display, so it would abort) becomes the studio's one line.
void connectingMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", qPrintable(VistrelApp::noDisplayMessage()));
    std::fflush(stderr);
    std::_Exit(1);
}

bool namesADisplay() {
    // A platform chosen explicitly (offscreen, vnc, ...) brings its own idea of a display.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

QString VistrelApp::noDisplayMessage() {
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString where = display.isEmpty() ? QString() : QStringLiteral(" at ") + display;
    return QStringLiteral("No display") + where +
           QStringLiteral(
               ": the studio needs a desktop session (vistrel-kit renders launch kits "
               "without one).");
}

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
    qml.addImageProvider("symbol", new SymbolImageProvider);
    qml.setInitialProperties({{"vm", QVariant::fromValue(&vm)}});
    qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Vistrel3D/VistrelWindow.qml")));
    if (qml.rootObjects().isEmpty()) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().constFirst());
    if (!window) return nullptr;
    const QIcon icon(QStringLiteral(":/qt/qml/Vistrel3D/desktop/vistrel3d.svg"));
    QGuiApplication::setWindowIcon(icon);
    window->setIcon(icon);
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

    if (!namesADisplay()) {
        std::fprintf(stderr, "%s\n", qPrintable(noDisplayMessage()));
        return 1;
    }

    configureGraphics();
    const QtMessageHandler previous = qInstallMessageHandler(connectingMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName("Vistrel 3D");
    QApplication::setDesktopFileName("vistrel3d");

    VistrelViewModel vm(*engine);
    QQmlApplicationEngine qml;
    // Ctrl+Q and the window's quit ask the QML engine, which hands it on.
    QObject::connect(&qml, &QQmlApplicationEngine::quit, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    if (!showMainWindow(qml, vm)) return 1;
    return QApplication::exec();
}
