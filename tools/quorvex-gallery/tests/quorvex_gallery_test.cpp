// Drives the gallery window on a virtual X server: every view is there and live.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "GalleryHaptics.h"
#include "QuorvexGallery.h"
#include "coop/KytLiveMultipeerCoopManagerV1170.h"
#include "maps/KytCloudKitUGCBrowserStoreV1175.h"
#include "voice/KytFriendslopLobbyControllerV1020.h"

namespace {

namespace fs = std::filesystem;

// Searches the visual children depth first and returns the first match, or null. The starting item
// itself is not tested. Names can repeat, as in the toasts, so callers narrow the search by
// passing a subtree.
QQuickItem* findItem(QQuickItem* under, const QString& objectName) {
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == objectName) return child;
        if (QQuickItem* found = findItem(child, objectName)) return found;
    }
    return nullptr;
}

// The application object is made once for the suite, while each test gets a new gallery and
// window. The co-op manager and map store are shared by the whole process, so TearDown has to
// reset them.
class GalleryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps the data directories of parallel runs apart. The environment is set
        // before the application and the first gallery exist, so what they create already sees it.
        vault_ = fs::temp_directory_path() / ("quorvex-gallery-" + std::to_string(::getpid()));
        fs::create_directories(vault_);
        ::setenv("XDG_DATA_HOME", vault_.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
        // QGuiApplication keeps references to argc and argv, so they must live as long as it does;
        // locals would be gone when this function returns.
        static int argc = 1;
        static char name[] = "quorvex_gallery_test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() { fs::remove_all(vault_); }

    void SetUp() override {
        gallery_ = std::make_unique<QuorvexGallery>();
        window_ = gallery_->show();
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        // Waits for a frame to be shown after the window is exposed, so the scene has been laid
        // out before a test looks up positions to click.
        QSignalSpy swapped(window_, &QQuickWindow::frameSwapped);
        ASSERT_TRUE(swapped.wait(10000));
    }
    void TearDown() override {
        // The gallery goes first, so none of its views are left to react while the shared objects
        // are reset.
        gallery_.reset();
        KytLiveMultipeerCoopManagerV1170::shared().stopCoopLobby();
        KytCloudKitUGCBrowserStoreV1175::shared().clearDeployedMap();
    }

    QQuickItem* item(const QString& objectName, QQuickItem* under = nullptr) const {
        // A missing item is reported by name but does not end the test, so callers that use the
        // pointer check it themselves.
        QQuickItem* found = findItem(under ? under : window_->contentItem(), objectName);
        EXPECT_NE(found, nullptr) << objectName.toStdString();
        return found;
    }
    void click(const QString& objectName, QQuickItem* under = nullptr) {
        QQuickItem* it = item(objectName, under);
        ASSERT_NE(it, nullptr);
        // The click lands on the item's middle in window coordinates: a 40 by 20 item is hit at
        // its own (20, 10), mapped to the scene. The item must be in view and uncovered there for
        // the press to reach it.
        const QPointF centre = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }

    static inline QGuiApplication* app_ = nullptr;
    static inline fs::path vault_;
    std::unique_ptr<QuorvexGallery> gallery_;
    QQuickWindow* window_ = nullptr;
};

TEST_F(GalleryTest, ShowsEveryViewLive) {
    EXPECT_EQ(window_->title(), "Quorvex Gallery");
    ASSERT_NE(item("galleryVoiceBar"), nullptr);
    EXPECT_EQ(findItem(item("galleryVoiceBar"), "roomCode")->property("text"),
              gallery_->lobby().roomCode());

    // The toast's three states side by side.
    EXPECT_FALSE(item("toastCapsule", item("toastEmpty"))->isVisible());
    EXPECT_EQ(item("toastSymbol", item("toastCyan"))->property("name"), "scope");
    EXPECT_FALSE(item("clipReadyBadge", item("toastCyan"))->isVisible());
    EXPECT_EQ(item("toastSymbol", item("toastOrange"))->property("name"), "flame.fill");
    EXPECT_TRUE(item("clipReadyBadge", item("toastOrange"))->isVisible());

    // The lobby pulses on its own: the local player's level moves within a few frames.
    const float before = gallery_->lobby().speakers()[0].voiceActivityLevel;
    // qWaitFor keeps the event loop running between checks, which the lobby's updates need, and
    // gives up after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return gallery_->lobby().speakers()[0].voiceActivityLevel != before; }, 5000));

    QTest::qWait(300);  // let the toasts finish appearing
    QDir().mkpath(VISTREL_TEST_OUTPUT_DIR);
    window_->grabWindow().save(QStringLiteral(VISTREL_TEST_OUTPUT_DIR) + "/gallery.png");
}

TEST_F(GalleryTest, HapticButtonsPlayEachSignature) {
    GalleryHaptics& haptics = gallery_->haptics();
    ASSERT_EQ(haptics.signatures().size(), 6);
    // The player is shared by the process, so its count may already be above zero; only the
    // increase is checked.
    const qint64 before = haptics.triggeredCount();
    for (const QString& raw : haptics.signatures()) click("haptic:" + raw);
    EXPECT_EQ(haptics.triggeredCount(), before + 6);
    // Shows that the window follows the count: starting from 0, six clicks must make the text end
    // in "played 6".
    EXPECT_TRUE(item("hapticsStatus")
                    ->property("text")
                    .toString()
                    .endsWith("played " + QString::number(before + 6)));
}

TEST_F(GalleryTest, SheetDeploysAndClosesAndReopens) {
    click("modeTab1");
    const auto& first = KytCloudKitUGCBrowserStoreV1175::shared().maps().at(0);
    QQuickItem* card = item(QString::fromStdString("mapCard:" + first.id));
    ASSERT_NE(card, nullptr);
    // Searched for inside the card, so the button pressed belongs to the map whose title is
    // checked next.
    click("deployButton", card);
    EXPECT_EQ(item("deployedText")->property("text"),
              "Deployed: " + QString::fromStdString(first.title));

    click("doneButton");
    EXPECT_FALSE(item("gallerySheet")->isVisible());
    // Reopens the sheet in the same window, so state lost on closing would show up here.
    click("openSheetButton");
    EXPECT_TRUE(item("gallerySheet")->isVisible());
    // Closing kept the deployment and the tab's content.
    EXPECT_TRUE(KytCloudKitUGCBrowserStoreV1175::shared().activeDeployedMapID().has_value());
}

}  // namespace
