#pragma once

class QQmlApplicationEngine;
class QString;
class QQuickWindow;
class VistrelViewModel;

// The studio's entry: the render engine first (no engine, no window), then the application, the
// view model and the main window.
class VistrelApp {
  public:
    static constexpr const char* kFatalMessage = "OpenGL 4.5 GPU required.";

    // The one line printed, before exiting with 1, when there is no display to show the window on
    // (none named, or the one named cannot be reached).
    static QString noDisplayMessage();

    // Runs the studio until the user quits; returns the process exit code.
    static int run(int argc, char** argv);

    // Process-wide settings that must precede the application object: OpenGL 4.5 core surfaces
    // for the Qt Quick scene graph the viewport renders into.
    static void configureGraphics();

    // Loads the main window for `vm` into `qml` and brings it to the front; null on failure.
    static QQuickWindow* showMainWindow(QQmlApplicationEngine& qml, VistrelViewModel& vm);
};
