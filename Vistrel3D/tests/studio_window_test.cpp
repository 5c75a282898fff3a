// Drives the real studio window on a virtual X server: clicks, drags, drops and an export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "InteractiveLaunchMTKView.h"
#include "VistrelApp.h"
#include "VistrelViewModel.h"
#include "engine/VistrelMetalEngine.h"

namespace fs = std::filesystem;

namespace {

// The application is made once for the suite, while the engine, view model, QML engine and window
// are new for each test. Tests therefore start from the defaults and may leave any state behind.
class StudioWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "studio_window_test";
        static char* argv[] = {name, nullptr};
        // This comes before the default format is read back below, so whatever it puts there is
        // kept and just the swap interval changes. Both have to be done before the application and
        // its windows are created.
        VistrelApp::configureGraphics();
        // No vsync, as on a virtual X server or with software GL: the viewport paces itself.
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
        app_ = new QApplication(argc, argv);
    }

    void SetUp() override {
        engine_ = VistrelMetalEngine::create();
        ASSERT_TRUE(engine_) << "no OpenGL 4.5 engine on this machine";
        // The two callbacks take the place of the file panel and the file manager. The first
        // records the request and returns nextPanelAnswer_ at once, so a click that opens a panel
        // doesn't block; the second keeps the files it was asked to show.
        vm_ = std::make_unique<VistrelViewModel>(
            *engine_,
            [this](const VistrelViewModel::PanelRequest& request) {
                lastPanel_ = request;
                return nextPanelAnswer_;
            },
            [this](const std::vector<fs::path>& files) { revealed_ = files; });
        qml_ = std::make_unique<QQmlApplicationEngine>();
        window_ = VistrelApp::showMainWindow(*qml_, *vm_);
        ASSERT_NE(window_, nullptr);
        // Before any event is processed no frame-rate report can have reached the window.
        initialFpsText_ = text("fpsText");
        window_->resize(1180, 740);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        // Clicks aim at item positions: let the resize and the first layout settle first, which
        // takes a while on a busy machine with a software renderer.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window_->size() == QSize(1180, 740); }, 30000));
        // The spy is made after the window has its final size, so the frame it waits for is
        // swapped after the resize.
        QSignalSpy swapped(window_, &QQuickWindow::frameSwapped);
        ASSERT_TRUE(swapped.wait(30000));
        // The process id keeps runs that go on side by side apart. Tests of one run reuse the
        // path, which TearDown empties.
        tmp_ = fs::temp_directory_path() / ("vistrel-studio-" + std::to_string(::getpid()));
        fs::create_directories(tmp_);
    }

    void TearDown() override {
        // Taken down in the reverse of the order of creation: the window uses the view model, and
        // the view model holds a reference to the engine.
        qml_.reset();
        vm_.reset();
        engine_.reset();
        fs::remove_all(tmp_);
    }

    // Walks the visual tree: items made by repeaters are not QObject children of their parents.
    static QQuickItem* findItem(QQuickItem* under, const QString& objectName) {
        // The search goes depth first and returns the first match, so a name that occurs more than
        // once has to be looked up below its own control. Hidden items are found too.
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == objectName) return child;
            if (QQuickItem* found = findItem(child, objectName)) return found;
        }
        return nullptr;
    }

    QQuickItem* item(const QString& objectName) const {
        // A function that returns a value can't use ASSERT, so a missing item is recorded as a
        // failure and null is returned. Callers that go on to use the item would crash on it
        // unless they check.
        QQuickItem* found = findItem(window_->contentItem(), objectName);
        EXPECT_NE(found, nullptr) << objectName.toStdString();
        return found;
    }

    QString childText(const QString& control, const QString& child) const {
        QQuickItem* it = item(control);
        // Looking below the control matters because names such as "valueText" and "slider" occur
        // in the gloss and the brightness control alike.
        QQuickItem* found = it ? findItem(it, child) : nullptr;
        return found ? found->property("text").toString() : QString();
    }

    QPoint centreOf(QQuickItem* it) const {
        // Scene coordinates are the window's own, which is what the QTest mouse calls expect.
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }

    void click(const QString& objectName) {
        QQuickItem* it = item(objectName);
        ASSERT_NE(it, nullptr);
        // The ASSERT above leaves just this helper when the item is missing; the calling test
        // carries on with its next line.
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centreOf(it));
        // Handles what the click queued, so that a test can check the result on its next line.
        QCoreApplication::processEvents();
    }

    QString text(const QString& objectName) const {
        QQuickItem* it = item(objectName);
        return it ? it->property("text").toString() : QString();
    }

    // Sends a drag-and-drop of `urls` onto the viewport, as the window system would.
    void dropOnViewport(const QList<QUrl>& urls) {
        QQuickItem* viewport = item("viewport");
        const QPointF at = centreOf(viewport);
        // The drag events keep a pointer to this object and don't copy it, so it has to live until
        // the drop has been delivered.
        QMimeData data;
        data.setUrls(urls);
        // A drop reaches an item that has taken the drag first, so enter and move go ahead of it
        // at the same point. Since sendEvent delivers at once, the order is certain.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_, &drop);
        QCoreApplication::processEvents();
    }

    void saveScreenshot(const std::string& name) {
        // QImage::save doesn't create folders, so the output folder is made first.
        QDir().mkpath(VISTREL_TEST_OUTPUT_DIR);
        window_->grabWindow().save(
            QString::fromStdString(std::string(VISTREL_TEST_OUTPUT_DIR) + "/" + name));
    }

    static inline QApplication* app_ = nullptr;
    std::unique_ptr<VistrelMetalEngine> engine_;
    std::unique_ptr<VistrelViewModel> vm_;
    std::unique_ptr<QQmlApplicationEngine> qml_;
    QQuickWindow* window_ = nullptr;
    // Stays in force for later panels until a test changes it. Empty, as at the start of a test,
    // it means the panel is cancelled.
    std::optional<fs::path> nextPanelAnswer_;
    // Tests reset this before a click to tell a new request from an earlier one, or to prove that
    // no panel was asked for.
    std::optional<VistrelViewModel::PanelRequest> lastPanel_;
    std::vector<fs::path> revealed_;
    fs::path tmp_;
    QString initialFpsText_;
};

// A small PNG written by hand-made bytes is awkward; the engine decodes any format, so a BMP does.
void writeBmp(const fs::path& path, int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes. A width of 90 gives 270 bytes, 2 over a
    // multiple, so 2 are added to make 272. A width of 80 gives 240, where the outer remainder
    // turns a padding of 4 into 0.
    const int rowBytes = width * 3 + ((4 - width * 3 % 4) % 4);
    const int dataBytes = rowBytes * height;
    std::ofstream out(path, std::ios::binary);
    // The bytes go out in memory order. BMP is little-endian, so this relies on a little-endian
    // machine.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("BM", 2);
    // The pixels start after 54 bytes of headers, 14 for the file and 40 for the image. At 80 by
    // 50 there are 240 * 50 = 12000 bytes of pixels, and the file size is 12054.
    u32(54 + dataBytes);
    u32(0);
    u32(54);
    u32(40);
    u32(width);
    u32(height);
    u16(1);
    u16(24);
    u32(0);
    u32(dataBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    std::string row(rowBytes, '\0');
    // Pixels are stored as blue, green, red, so the third byte of each is the red one. The padding
    // at the end of the row stays zero.
    for (int x = 0; x < width; ++x) row[x * 3 + 2] = static_cast<char>(255);  // red
    // The rows are identical, so it makes no difference that BMP stores them from the bottom up.
    for (int y = 0; y < height; ++y) out.write(row.data(), rowBytes);
}

}  // namespace

TEST_F(StudioWindowTest, StartsWithTheDefaultsHighlightedAndReachesTheEngine) {
    EXPECT_EQ(window_->title(), "Vistrel 3D");
    EXPECT_EQ(window_->minimumSize(), QSize(1180, 740));
    EXPECT_FALSE(window_->icon().pixmap(64, 64).isNull()) << "the application icon is missing";
    EXPECT_TRUE(item("move:Keynote Swoop")->property("current").toBool());
    EXPECT_FALSE(item("move:360° Orbit")->property("current").toBool());
    EXPECT_TRUE(item("rig:dual-ecosystem")->property("selected").toBool());
    EXPECT_FALSE(item("rig:retail-box")->property("selected").toBool());
    EXPECT_TRUE(item("backdrop:0")->property("current").toBool());
    // The text kept by SetUp is checked instead of the current one, because the live loop may have
    // replaced it by now.
    EXPECT_EQ(initialFpsText_, "120 FPS");
    EXPECT_EQ(childText("glossControl", "valueText"), "0.75");
    EXPECT_EQ(childText("brightnessControl", "valueText"), "1.12");
    EXPECT_EQ(text("activeArtwork"), "Active: Built-In Showcase");
    EXPECT_EQ(text("infoRig"), "MacBook + iPhone Hero");
    EXPECT_EQ(text("infoMove"), "Keynote Swoop");
    // The banner can be looked up while hidden, since the search doesn't depend on visibility.
    EXPECT_FALSE(item("statusBanner")->isVisible());
    EXPECT_EQ(item("exportButton")->property("label"), "Export Complete Launch Kit...");
    EXPECT_TRUE(item("exportButton")->isEnabled());
    saveScreenshot("studio-start.png");

    // The live loop runs: frame-rate reports replace the initial 120.
    QSignalSpy fps(vm_.get(), &VistrelViewModel::liveFPSChanged);
    EXPECT_TRUE(fps.wait(30000));
    EXPECT_GT(vm_->liveFPS(), 0.0);
    // No events are handled between reading the rate and reading the label, so both belong to the
    // same report.
    EXPECT_EQ(text("fpsText"), VistrelViewModel::fpsText(vm_->liveFPS()));
}

TEST_F(StudioWindowTest, PlayingDrawsContinuouslyAtNoMoreThan120FramesASecond) {
    QSignalSpy swapped(window_, &QQuickWindow::frameSwapped);
    QTest::qWait(1000);
    // One second at the cap makes about 120 frames; the limit of 130 leaves room for a wait that
    // runs long.
    EXPECT_LE(swapped.count(), 130);
    // The lower bound is small on purpose, so that a slow software renderer still passes while a
    // viewport that has stopped does not.
    EXPECT_GE(swapped.count(), 2) << "the viewport stopped drawing";
}

TEST_F(StudioWindowTest, PausedViewportDrawsOnlyWhenSomethingChanges) {
    click("playPause");
    ASSERT_FALSE(vm_->isPlaying());
    // Let the last frames and the last frame-rate report settle.
    QTest::qWait(1500);
    // Made after the wait, so frames still on their way when playback stopped are not counted.
    QSignalSpy swapped(window_, &QQuickWindow::frameSwapped);
    const float time = engine_->animTime();
    QTest::qWait(1000);
    EXPECT_EQ(swapped.count(), 0);
    // Exact equality is right here: while paused, nothing may be added to the animation time.
    EXPECT_EQ(engine_->animTime(), time);

    // A change draws again, once.
    const double drawnBefore = engine_->lastFrameTime();
    vm_->orbitBy(40, 0);
    EXPECT_TRUE(swapped.wait(5000));
    EXPECT_GT(engine_->lastFrameTime(), drawnBefore);
    QTest::qWait(500);
    // A few extra repaints are allowed, but a loop that had started again would soon go past 3 in
    // the half second.
    EXPECT_LE(swapped.count(), 3);
}

TEST_F(StudioWindowTest, ShortcutsLoadExportPlayFullScreenAndQuit) {
    // Key events go to the active window, so the shortcuts need the window to be active first.
    window_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    nextPanelAnswer_.reset();  // every panel is cancelled

    QTest::keyClick(window_, Qt::Key_O, Qt::ControlModifier);
    // The panel callback answers within the key press, so the request is already recorded when
    // keyClick returns.
    ASSERT_TRUE(lastPanel_.has_value());
    EXPECT_EQ(lastPanel_->title, "Select App Screenshot or Product Artwork");
    QTest::keyClick(window_, Qt::Key_E, Qt::ControlModifier);
    // The request left by Ctrl+O was for a picture, not a folder, so a true value here must come
    // from the export shortcut.
    EXPECT_TRUE(lastPanel_->chooseFolder);

    QTest::keyClick(window_, Qt::Key_Space);
    EXPECT_FALSE(vm_->isPlaying());
    QTest::keyClick(window_, Qt::Key_Space);
    EXPECT_TRUE(vm_->isPlaying());

    QTest::keyClick(window_, Qt::Key_F11);
    // Full screen is granted by the window system some time later, so the state is waited for
    // rather than read straight away.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window_->visibility() == QWindow::FullScreen; }));
    QTest::keyClick(window_, Qt::Key_F11);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window_->visibility() != QWindow::FullScreen; }));

    QSignalSpy quit(qml_.get(), &QQmlEngine::quit);
    QTest::keyClick(window_, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
}

// Rig cards, camera moves, backdrops and buttons answer the pointer and show the keyboard focus.
TEST_F(StudioWindowTest, ControlsShowHoverPressAndFocus) {
    window_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    // Gives the opacity of the overlay that a control lays over itself. A control without one
    // gives -1, which fails the check for 0 below instead of looking like a control at rest.
    const auto wash = [this](const QString& control) {
        QQuickItem* feedback = findItem(item(control), "feedback");
        return feedback ? feedback->property("color").value<QColor>().alphaF() : -1.0;
    };
    // One or more of each kind of control, with no rig, move or backdrop that is selected at the
    // start, so a stray click would change something the end of the test can notice.
    for (const char* control :
         {"rig:retail-box", "move:Studio Hover", "backdrop:2", "loadArtwork", "exportButton"}) {
        SCOPED_TRACE(control);
        QQuickItem* it = item(control);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(wash(control), 0.0);
        const auto ring = [&] {
            // A dotted name such as "border.width" is resolved by QQmlProperty; QObject::property
            // would not find it.
            return QQmlProperty::read(findItem(it, "feedback"), "border.width").toInt();
        };
        EXPECT_EQ(ring(), 0);
        // The Tab reason marks the focus as coming from the keyboard, which is the case the ring
        // is there for.
        it->forceActiveFocus(Qt::TabFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ring() == 2; }, 2000)) << "no focus ring";
        QTest::mouseMove(window_, centreOf(it));
        EXPECT_TRUE(QTest::qWaitFor([&] { return wash(control) > 0.04; }, 2000)) << "no hover";
        // Pressing has to show on top of hovering. If the hover wash is 0.05, the press must take
        // it above 0.08.
        const double hovered = wash(control);
        QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centreOf(it));
        EXPECT_TRUE(QTest::qWaitFor([&] { return wash(control) > hovered + 0.03; }, 2000))
            << "no press";
        // Released outside, so nothing is clicked.
        QTest::mouseMove(window_, QPoint(1, 1));
        QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        // The wash has to fade out completely before the next control, whose checks begin with a
        // wash of exactly 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return wash(control) == 0.0; }, 2000));
    }
    // The rig is still the default and no panel was requested, so none of the presses on the rig
    // card or the two buttons became a click.
    EXPECT_EQ(vm_->selectedRig(), "dual-ecosystem");
    EXPECT_FALSE(lastPanel_.has_value());
}

// The corner toggle outlines the trailer's and the reel's frames; the live view stands back far
// enough for both to fit in it, and comes back when they go.
TEST_F(StudioWindowTest, GuidesOutlineTheTrailerAndTheReelInsideTheView) {
    QQuickItem* guides = item("guides");
    EXPECT_FALSE(guides->isVisible());
    EXPECT_EQ(vm_->liveDistanceScale(), 1.0);
    click("guidesToggle");
    ASSERT_TRUE(guides->isVisible());
    const double factor = vm_->reelDistanceFactor();
    EXPECT_GT(factor, 1.55) << "the default rig needs more room than 1.55 gives";
    // The live camera stands a tenth further back than the reel's. With a factor of 1.6 the scale
    // is 1.76.
    EXPECT_NEAR(vm_->liveDistanceScale(), factor * 1.1, 1e-6);
    QQuickItem* trailer = item("trailerGuide");
    QQuickItem* reel = item("reelGuide");
    // Each frame is its camera's distance over the live one of the view's height.
    EXPECT_NEAR(trailer->height(), guides->height() / vm_->liveDistanceScale(), 0.5);
    // The factor cancels out: factor / (factor * 1.1) is 1 / 1.1. In a view 660 high the reel
    // frame is 600 high, and with a factor of 1.6 the trailer frame is 660 / 1.76 = 375 high.
    EXPECT_NEAR(reel->height(), guides->height() / 1.1, 0.5);
    // A 16:9 trailer times 9/16 gives 1, and so does a 9:16 reel times 16/9, so the two sides must
    // agree whatever the size of the view.
    EXPECT_NEAR(trailer->width() / trailer->height() * 9 / 16,
                reel->width() / reel->height() * 16 / 9, 1e-6);
    for (QQuickItem* frame : {trailer, reel}) {
        // The frames are mapped into the coordinates of the guides item, so the bounds below hold
        // however deep the frames are nested.
        const QRectF r =
            frame->mapRectToItem(guides, QRectF(0, 0, frame->width(), frame->height()));
        EXPECT_GE(r.top(), 0);
        EXPECT_LE(r.bottom(), guides->height());
        EXPECT_GE(r.left(), 0) << frame->objectName().toStdString();
        EXPECT_LE(r.right(), guides->width()) << frame->objectName().toStdString();
    }
    saveScreenshot("studio-guides.png");

    // Another rig changes the reel's outline with its framing.
    click("rig:iphone-pro");
    // The framing depends on the rig, and the live distance has to follow while the guides stay
    // on.
    EXPECT_NE(vm_->reelDistanceFactor(), factor);
    EXPECT_NEAR(vm_->liveDistanceScale(), vm_->reelDistanceFactor() * 1.1, 1e-6);
    click("guidesToggle");
    EXPECT_FALSE(guides->isVisible());
    EXPECT_EQ(vm_->liveDistanceScale(), 1.0);
}

TEST_F(StudioWindowTest, HeaderAndInspectorControlsDriveTheEngine) {
    click("move:360° Orbit");
    EXPECT_EQ(vm_->choreography(), "360° Orbit");
    // Checked at three levels: the view model's name, the engine's setting and the highlight in
    // the window. A control that changed just its own look would fail here.
    EXPECT_EQ(engine_->settings().choreography, CameraChoreography::smoothOrbit);
    EXPECT_TRUE(item("move:360° Orbit")->property("current").toBool());
    EXPECT_FALSE(item("move:Keynote Swoop")->property("current").toBool());
    EXPECT_EQ(text("infoMove"), "360° Orbit");

    click("playPause");
    EXPECT_FALSE(vm_->isPlaying());
    EXPECT_FALSE(engine_->settings().isPlaying);
    click("playPause");
    EXPECT_TRUE(engine_->settings().isPlaying);

    // The number in the name counts from 0, and backdrop 0 is the one highlighted at the start.
    click("backdrop:3");
    EXPECT_EQ(engine_->settings().backdrop, LaunchBackdropTheme::emeraldPro);
    EXPECT_TRUE(item("backdrop:3")->property("current").toBool());
    EXPECT_FALSE(item("backdrop:0")->property("current").toBool());

    click("rig:retail-box");
    EXPECT_EQ(vm_->selectedRig(), "retail-box");
    EXPECT_TRUE(item("rig:retail-box")->property("selected").toBool());
    EXPECT_TRUE(item("statusBanner")->isVisible());
    EXPECT_EQ(text("statusBanner"), "Loaded Luxury Product Box");
    EXPECT_EQ(text("infoRig"), "Luxury Product Box");

    // Pressing the far left of a slider's track moves it to its minimum.
    QQuickItem* gloss = findItem(item("glossControl"), "slider");
    ASSERT_NE(gloss, nullptr);
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                      gloss->mapToScene(QPointF(2, gloss->height() / 2)).toPoint());
    // The click lands 2 pixels inside the edge, so the value is close to the minimum but need not
    // be equal to it.
    EXPECT_LT(vm_->gloss(), 0.1f);
    // Compared exactly, since the engine must hold the very value that the view model reports.
    EXPECT_EQ(engine_->settings().glossIntensity, vm_->gloss());
    QQuickItem* brightness = findItem(item("brightnessControl"), "slider");
    ASSERT_NE(brightness, nullptr);
    QTest::mouseClick(
        window_, Qt::LeftButton, Qt::NoModifier,
        brightness->mapToScene(QPointF(brightness->width() - 2, brightness->height() / 2))
            .toPoint());
    EXPECT_GT(vm_->screenBrightness(), 1.5f);
    EXPECT_EQ(engine_->settings().screenBrightness, vm_->screenBrightness());
    saveScreenshot("studio-controls.png");
}

TEST_F(StudioWindowTest, DraggingTheViewportOrbitsWithinThePitchLimits) {
    QQuickItem* viewport = item("viewport");
    const QPoint start = centreOf(viewport);
    QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, start);
    // 10 right and 10 down on screen: down is negative y in the view's upward coordinates.
    QTest::mouseMove(window_, start + QPoint(10, 10));
    // Ten pixels turn the view by 0.09 and tilt it by 0.07, which is 0.009 and 0.007 for each
    // pixel.
    EXPECT_NEAR(engine_->settings().orbitYawOffset, -0.09f, 1e-5);
    EXPECT_NEAR(engine_->settings().orbitPitchOffset, -0.07f, 1e-5);
    // From 10 below the start to 300 above it is 310 pixels, or 2.17 of pitch. That would give
    // 2.1, so the value stops at the upper limit.
    QTest::mouseMove(window_, start + QPoint(10, -300));  // far up
    EXPECT_FLOAT_EQ(engine_->settings().orbitPitchOffset, 0.8f);
    // Another 600 pixels down is worth 4.2 and would end at -3.4, so the lower limit holds. The x
    // position is the same in these moves, which is why the yaw is still -0.09 at the end.
    QTest::mouseMove(window_, start + QPoint(10, 300));  // far down
    EXPECT_FLOAT_EQ(engine_->settings().orbitPitchOffset, -0.4f);
    QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, start + QPoint(10, 300));
    // The last point is forgotten on release, so the next drag measures from its own press and the
    // view doesn't jump.
    EXPECT_FALSE(static_cast<InteractiveLaunchMTKView*>(viewport)->lastPt().has_value());
    EXPECT_NEAR(engine_->settings().orbitYawOffset, -0.09f,
                1e-5);  // offsets persist after the drag
}

TEST_F(StudioWindowTest, DroppedPicturesBecomeTheArtworkAndOtherFilesChangeNothing) {
    const fs::path notes = tmp_ / "notes.txt";
    std::ofstream(notes) << "not a picture";
    dropOnViewport({QUrl::fromLocalFile(QString::fromStdString(notes.string()))});
    EXPECT_EQ(vm_->screenName(), "Built-In Showcase");
    EXPECT_FALSE(vm_->hasStatusBanner());

    const fs::path first = tmp_ / "first.bmp", second = tmp_ / "second.bmp";
    writeBmp(first, 80, 50);
    writeBmp(second, 90, 60);
    // Of several pictures the first becomes the artwork, and the second is ignored without an
    // error.
    dropOnViewport({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                    QUrl::fromLocalFile(QString::fromStdString(second.string()))});
    EXPECT_EQ(vm_->screenName(), "first.bmp");
    EXPECT_EQ(text("statusBanner"), "Mapped first.bmp onto 3D Retina glass");
    EXPECT_EQ(text("activeArtwork"), "Active: first.bmp");
    EXPECT_EQ(engine_->screenSourceName(), "first.bmp");

    // Something that is not a local file is refused.
    dropOnViewport({QUrl("https://example.invalid/picture.png")});
    EXPECT_EQ(vm_->screenName(), "first.bmp");
}

TEST_F(StudioWindowTest, ArtworkPanelAsksForPicturesAndInstallsTheChoice) {
    // No answer has been set yet, so the callback returns nothing, just as a cancelled panel does.
    click("loadArtwork");  // cancelled
    ASSERT_TRUE(lastPanel_.has_value());
    EXPECT_EQ(lastPanel_->title, "Select App Screenshot or Product Artwork");
    EXPECT_FALSE(lastPanel_->chooseFolder);
    EXPECT_TRUE(lastPanel_->nameFilters.join(" ").contains("*.heic"));
    EXPECT_EQ(vm_->screenName(), "Built-In Showcase");

    // The space in the name has to come through to the label and the banner unchanged.
    const fs::path picture = tmp_ / "hero shot.bmp";
    writeBmp(picture, 64, 64);
    nextPanelAnswer_ = picture;
    click("loadArtwork");
    EXPECT_EQ(vm_->screenName(), "hero shot.bmp");
    EXPECT_EQ(text("statusBanner"), "Mapped hero shot.bmp onto 3D Retina glass");
}

// At the smallest window a banner longer than the viewport ends in an ellipsis inside it.
TEST_F(StudioWindowTest, LongBannerElidesInsideTheViewport) {
    // With its extension the name has 184 characters, which fits the usual limit of 255 bytes for
    // a file name and is far too wide for the viewport.
    const fs::path picture = tmp_ / (std::string(180, 'w') + ".bmp");
    writeBmp(picture, 64, 64);
    nextPanelAnswer_ = picture;
    click("loadArtwork");
    // The view model keeps the full message; shortening it is left to the item that shows it.
    ASSERT_TRUE(vm_->statusBanner().startsWith("Mapped www"));
    QTest::qWait(100);  // layout
    QQuickItem* capsule = item("statusBannerCapsule");
    QQuickItem* viewport = item("viewport");
    EXPECT_TRUE(item("statusBanner")->property("truncated").toBool());
    const QPointF right = capsule->mapToItem(viewport, QPointF(capsule->width(), 0));
    EXPECT_LE(right.x(), viewport->width());
    EXPECT_GT(capsule->width(), viewport->width() / 2) << "the banner should use the room it has";
}

TEST_F(StudioWindowTest, ExportRunsInTheBackgroundWhileTheViewportKeepsDrawing) {
    // A folder under a regular file cannot be made: the export fails, and the banner says so in
    // place of the previous message, with no way to show a kit that was not made.
    click("rig:ipad-pro");
    const fs::path blocker = tmp_ / "blocker";
    std::ofstream(blocker) << "x";
    nextPanelAnswer_ = blocker / "kit";
    // Made before the click, because a failure can be signalled while the click is still being
    // handled.
    QSignalSpy finished(vm_.get(), &VistrelViewModel::exportFinished);
    click("exportButton");
    ASSERT_TRUE(lastPanel_.has_value()) << "the export button did not take the click";
    // The failure can be handled while the click's events are processed: wait on the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000));
    // Taking the entry out sets the count back to 0, so the wait for the second export can again
    // look for a count of 1.
    EXPECT_FALSE(finished.takeFirst().at(0).toBool());
    EXPECT_FALSE(vm_->isExporting());
    EXPECT_EQ(text("statusBanner").toStdString(),
              "Export failed: not a directory in " + (blocker / "kit").string());
    EXPECT_TRUE(vm_->statusBannerIsFailure());
    EXPECT_FALSE(item("showInFolder")->isVisible());
    saveScreenshot("studio-export-failed.png");
    EXPECT_FALSE(item("statusBanner")->property("truncated").toBool()) << "it fits: no ellipsis";

    const fs::path kit = tmp_ / "kit";
    nextPanelAnswer_ = kit;
    // Cleared so that the check after the click can't be met by the request of the failed export.
    lastPanel_.reset();
    QSignalSpy fps(vm_.get(), &VistrelViewModel::liveFPSChanged);
    click("exportButton");
    ASSERT_TRUE(lastPanel_.has_value());
    EXPECT_EQ(lastPanel_->title, "Choose Folder for Complete Launch Kit (16:9 + 9:16 + Promo PNG)");
    EXPECT_TRUE(lastPanel_->chooseFolder);
    // The click returns while the export still runs in the background, so the busy state can be
    // checked straight after it.
    EXPECT_TRUE(vm_->isExporting());
    EXPECT_EQ(item("exportButton")->property("label"), "Rendering Launch Kit...");
    EXPECT_FALSE(item("exportButton")->isEnabled());
    EXPECT_TRUE(item("exportProgress")->isVisible());
    // The button counts the kit's frames as they are done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->exportFramesDone() >= 10; }, 600000));
    EXPECT_EQ(text("exportProgress"), QString::number(vm_->exportFramesDone()) + "/" +
                                          QString::number(VistrelViewModel::kKitFrames));
    saveScreenshot("studio-exporting.png");

    // The disabled button starts no second export.
    lastPanel_.reset();
    click("exportButton");
    // With the request cleared just before, an empty value shows that the click did not get as far
    // as asking for a folder.
    EXPECT_FALSE(lastPanel_.has_value());

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 900000));
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());
    EXPECT_FALSE(vm_->isExporting());
    EXPECT_TRUE(item("exportButton")->isEnabled());
    EXPECT_EQ(item("exportButton")->property("label"), "Export Complete Launch Kit...");
    // The time taken differs from run to run, so the pattern fixes the rest of the text and asks
    // for one decimal: "12.3s" matches and "12s" does not.
    EXPECT_TRUE(QRegularExpression("^Exported 16:9 \\+ 9:16 MP4s \\+ 2880×1800 PNG in \\d+\\.\\ds$")
                    .match(text("statusBanner"))
                    .hasMatch())
        << text("statusBanner").toStdString();
    for (const char* name : {"LaunchTrailer_16x9_1080p.mp4", "ViralReel_9x16_1080x1920.mp4",
                             "AppStore_Mac_2880x1800_Hero.png"}) {
        // The size check catches a file that was created but holds little or no content.
        EXPECT_GT(fs::file_size(kit / name), 1000u) << name;
    }
    EXPECT_GE(fps.count(), 1) << "the live viewport stopped reporting during the export";
    EXPECT_FALSE(item("exportProgress")->isVisible());
    saveScreenshot("studio-exported.png");

    // The banner offers the kit in the file manager.
    ASSERT_TRUE(item("showInFolder")->isVisible());
    click("showInFolder");
    // The files come in the order trailer, reel, still, which the checks of the first and last
    // entries rely on.
    ASSERT_EQ(revealed_.size(), 3u);
    EXPECT_EQ(revealed_[0], kit / "LaunchTrailer_16x9_1080p.mp4");
    EXPECT_EQ(revealed_[2], kit / "AppStore_Mac_2880x1800_Hero.png");
    // Loading a rig puts up a new message, and the link to the kit must go with the old one.
    click("rig:retail-box");
    EXPECT_FALSE(item("showInFolder")->isVisible());
}

TEST(StudioViewModelText, FormatsRatesAndTimesAsTheWindowShowsThem) {
    // Rates are rounded to the nearest whole number, so 59.5 becomes 60 and 59.49 becomes 59.
    const std::pair<double, const char*> rates[] = {
        {120.0, "120 FPS"}, {60.2, "60 FPS"}, {59.5, "60 FPS"}, {59.49, "59 FPS"}, {0.0, "0 FPS"}};
    for (const auto& [fps, shown] : rates) EXPECT_EQ(VistrelViewModel::fpsText(fps), shown) << fps;
    EXPECT_EQ(VistrelViewModel::exportBanner(12.34),
              "Exported 16:9 + 9:16 MP4s + 2880×1800 PNG in 12.3s");
    // Rounding to one decimal may carry over: 9.96 is shown as 10.0, not 9.10 or 9.9.
    EXPECT_EQ(VistrelViewModel::exportBanner(9.96),
              "Exported 16:9 + 9:16 MP4s + 2880×1800 PNG in 10.0s");
}

TEST(StudioDrop, AcceptsOnlyLocalFilesAndUsesTheFirst) {
    const QUrl a = QUrl::fromLocalFile("/tmp/a.png"), b = QUrl::fromLocalFile("/tmp/b.png");
    EXPECT_EQ(InteractiveLaunchMTKView::droppedFile({a, b}), a);
    EXPECT_FALSE(InteractiveLaunchMTKView::droppedFile({}).has_value());
    // One address that is not a local file refuses the whole drop, even when the first entry would
    // have been usable.
    EXPECT_FALSE(InteractiveLaunchMTKView::droppedFile({a, QUrl("https://x.invalid/b.png")}));
}

namespace {

// The menu beside the export button changes what the one click writes, and nothing else.
TEST_F(StudioWindowTest, ExportFormatsMenuBesideTheButtonChoosesTheKit) {
    // A menu's entries live in its popup, which is not among the window's items until it opens.
    const auto entry = [&](const char* name) {
        // This walks the tree of QObject children, not the visual tree that item() uses, so it
        // finds entries whose popup is still closed.
        auto* found = window_->findChild<QQuickItem*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    const auto clickEntry = [&](const char* name) {
        QQuickItem* it = entry(name);
        ASSERT_NE(it, nullptr);
        // An entry has no usable position until the popup has been laid out; at a height of 0 the
        // click could land on a neighbour.
        ASSERT_TRUE(QTest::qWaitFor([&] { return it->isVisible() && it->height() > 0; }, 5000));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centreOf(it));
        QCoreApplication::processEvents();
    };
    EXPECT_TRUE(item("exportFormatsButton")->isVisible());
    click("exportFormatsButton");
    QQuickItem* square = entry("exportFormat:square");
    ASSERT_NE(square, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return square->isVisible() && square->height() > 0; }, 5000));
    EXPECT_FALSE(square->property("checked").toBool());
    EXPECT_TRUE(entry("exportFormat:trailer")->property("checked").toBool());
    EXPECT_TRUE(entry("exportCycles:1")->property("checked").toBool());
    saveScreenshot("studio-export-formats.png");
    clickEntry("exportFormat:square");
    // The new format takes its place between the reel and the still instead of going to the end,
    // so the list follows a fixed order and not the order of the clicks.
    EXPECT_EQ(vm_->exportFormats(), (QStringList{"trailer", "reel", "square", "still"}));
    EXPECT_TRUE(square->property("checked").toBool());
    // Choosing an entry may or may not close the menu. The button is pressed again just when the
    // entry is hidden, so the test works in both cases.
    if (!entry("exportCycles:2")->isVisible()) click("exportFormatsButton");
    clickEntry("exportCycles:2");
    EXPECT_EQ(vm_->exportCycles(), 2);
    // The transparent formats join the kit from the same menu.
    if (!entry("exportFormat:prores-alpha")->isVisible()) click("exportFormatsButton");
    EXPECT_EQ(entry("exportFormat:prores-alpha")->property("text"),
              "Trailer + Reel, ProRes 4444 alpha (MOV)");
    clickEntry("exportFormat:prores-alpha");
    // The earlier choice of the square format is still there: entries add to the kit and don't
    // replace one another.
    EXPECT_EQ(vm_->exportFormats(),
              (QStringList{"trailer", "reel", "square", "still", "prores-alpha"}));
    EXPECT_FALSE(lastPanel_.has_value()) << "choosing formats starts no export";
}

}  // namespace
