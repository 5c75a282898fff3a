#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <memory>

class KytFriendslopLobbyControllerV1020;
class GalleryHaptics;

// The gallery's window: every view of QuorvexCreatorStudio, live. The lobby and the haptics
// bridge belong to this object; the sheet drives the shared co-op manager and map store.
class QuorvexGallery {
  public:
    QuorvexGallery();
    ~QuorvexGallery();

    // Loads and shows the window; null when the QML fails to load (the engine prints why).
    QQuickWindow* show();

    KytFriendslopLobbyControllerV1020& lobby() { return *lobby_; }
    GalleryHaptics& haptics() { return *haptics_; }
    QQmlApplicationEngine& engine() { return engine_; }

    // Sets up graphics and runs the gallery until its window closes.
    static int run(int argc, char** argv);

  private:
    std::unique_ptr<KytFriendslopLobbyControllerV1020> lobby_;
    std::unique_ptr<GalleryHaptics> haptics_;
    QQmlApplicationEngine engine_;  // last: it goes first, while what it shows still exists
};
