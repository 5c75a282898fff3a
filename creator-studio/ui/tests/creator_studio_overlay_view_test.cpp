// The overlay in a real window on the X server xvfb-run starts for it: what shows, where the bubble
// goes, the gestures through synthesized mouse and touch events, pixels where colour is the point,
// the clip export and a recording started from the REC pill.

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "creator/FrameSource.h"
#include "recorder/X11ScreenRecorder.h"
#include "studio/KytCreatorStudioControllerV1045.h"
#include "testing/FfprobeSummary.h"

// Pulls in the registration of the statically linked QML module, without which the engine could
// not find its types.
Q_IMPORT_QML_PLUGIN(QuorvexCreatorStudioPlugin)

namespace fs = std::filesystem;
using Controller = KytCreatorStudioControllerV1045;
using namespace quorvex::creator;

namespace {

// Set in main() before the tests run, and read whenever open() sets up a recorder.
std::string display;  // the X server xvfb-run started for this test
// A temporary HOME made in main(); clips and recordings are looked for in its Videos/QuorvexClips.
fs::path home;

const QColor cyan("#64d2ff");
const QColor red("#ff453a");
// The window's own colour: a pixel close to it means the overlay left that spot transparent.
const QColor background(20, 24, 30);

// Keeps the event loop running until done() holds or the time is up. It asks done() once more at
// the end, so the predicate runs at least twice and any state it keeps has to allow for that.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return done();
}

// Compares channel by channel and ignores alpha. With the default tolerance, cyan's red of 100
// accepts 60 to 140.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string text(QColor c) { return c.name().toStdString(); }

// Each test starts with a new window and controller, on a synthetic camera that opens or fails as
// asked and a recorder for the real X display. The view owns the controller as its QObject parent,
// so studio and root are valid only as long as that view is.
class OverlayTest : public ::testing::Test {
  protected:
    // Starts without a camera; a test that needs frames, another size or another page calls open()
    // again.
    void SetUp() override { open(FrameSourceOpenResult::noDevice); }

    void open(FrameSourceOpenResult camera, QSize size = {800, 600},
              const char* file = "KytCreatorStudioOverlayModifierV1045.qml") {
        // Dropping the old window first also deletes its child controller, so two controllers
        // never exist side by side.
        view.reset();
        X11ScreenRecorderSettings recorder;
        recorder.display = display;
        recorder.x264Preset = "ultrafast";
        // A test tone in place of a real microphone keeps the audio input the same on each
        // machine.
        recorder.makeMicrophone = [] { return makeTestToneMicrophone(); };
        auto feed = std::make_unique<KytCreatorCameraFeedV1045>(
            makeSyntheticFrameSource(
                [](std::int64_t) -> std::optional<BgraFrame> {
                    BgraFrame frame(64, 48);
                    for (int y = 0; y < 48; ++y) {
                        for (int x = 0; x < 64; ++x) {
                            std::uint8_t* p = frame.pixel(x, y);
                            // The bytes run blue, green, red, alpha, so this is RGB (60, 200, 40),
                            // the colour CameraFramesReplaceThePlaceholder looks for.
                            p[0] = 40, p[1] = 200, p[2] = 60, p[3] = 255;  // opaque green
                        }
                    }
                    return frame;
                },
                30, camera),
            nullptr);
        // The raw pointer is for the tests' use; from setParent() below, the view is what deletes
        // the controller.
        studio = new Controller(std::move(feed),
                                std::make_unique<X11ScreenRecorder>(std::move(recorder)));
        studio->setFileRevealer([](const QString&) {});
        view = std::make_unique<QQuickView>();
        studio->setParent(view.get());
        view->setColor(background);
        // Lets open() choose the overlay's size by resizing the window, as the root follows it.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        QVariantMap initial{{"studio", QVariant::fromValue<QObject*>(studio)}};
        // The preview page brings its own texts, so only the overlay page is given these.
        if (std::string(file) == "KytCreatorStudioOverlayModifierV1045.qml") {
            initial.insert({{"gameTitle", "Neon Raid"},
                            {"highlightHeadline", "TRIPLE TAKEDOWN"},
                            {"statBadge", "x3 COMBO"}});
        }
        // Has to come before setSource(), which creates the root object with these values.
        view->setInitialProperties(initial);
        view->setSource(QUrl(QString("qrc:/qt-project.org/imports/QuorvexCreatorStudio/") + file));
        ASSERT_EQ(view->status(), QQuickView::Ready)
            << (view->errors().isEmpty() ? "" : view->errors()[0].toString().toStdString());
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        root = view->rootObject();
    }

    // Searches the QObject tree below root. A miss is recorded as a failure but still returns
    // null, and the test goes on.
    QQuickItem* item(const char* name) {
        auto* found = root->findChild<QQuickItem*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPointF centreOf(QQuickItem* it) {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    }
    // Waits for the toolbar's spring to come to rest: the capsule clips, and a press outside it
    // reaches nothing.
    void settleToolbar() {
        QQuickItem* capsule = item("toolbarCapsule");
        QQuickItem* row = item("toolbarRow");
        QTest::qWait(40);  // the row lays out its new children on the next frame
        // No item is -1 wide, so the first look can never count as still.
        double last = -1;
        ASSERT_TRUE(spinUntil(
            [&] {
                // At rest means that two looks about 20 ms apart agree and that the capsule is 20
                // wider than its row. Agreement alone would also hold before the spring has
                // started to move.
                const bool still = capsule->width() == last;
                last = capsule->width();
                QTest::qWait(20);
                return still && std::abs(capsule->width() - (row->implicitWidth() + 20)) < 0.01;
            },
            3000));
    }
    // Waits for the toolbar even when the target is a button on the bubble, then clicks the centre
    // of the item as it lies in the window at that moment.
    void click(const char* name) {
        settleToolbar();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(item(name)).toPoint());
        QCoreApplication::processEvents();
    }
    QImage frame() {
        QTest::qWait(50);  // let a change reach the screen
        return view->grabWindow();
    }
    // Keeps a picture under the build folder for a person to look at.
    void keep(const QImage& picture, const char* name) {
        const fs::path folder = fs::path(VISTREL_TEST_OUTPUT_DIR) / "ui";
        fs::create_directories(folder);
        picture.save(QString::fromStdString((folder / name).string()));
    }
    // Uses the same measure as studio->offset(): (0, 0) is a bubble in the middle, x grows to the
    // right and y downwards.
    QPointF bubbleCentreFromMiddle() {
        QQuickItem* bubble = item("facecamBubble");
        return QPointF(bubble->x() + bubble->width() / 2 - root->width() / 2,
                       bubble->y() + bubble->height() / 2 - root->height() / 2);
    }
    // This toggles, so the camera must be off before. It works with noDevice too: the bubble then
    // appears with its placeholder.
    void turnCameraOn() {
        studio->toggleCamera();
        ASSERT_TRUE(spinUntil([&] { return item("facecamBubble")->isVisible(); }));
    }

    std::unique_ptr<QQuickView> view;
    Controller* studio = nullptr;
    QQuickItem* root = nullptr;
};

}  // namespace

TEST_F(OverlayTest, CollapsedToolbarShowsOnlyTheCyanExpanderAndRedWhileRecording) {
    const char* tools[] = {"cameraButton", "cutoutButton", "micButton", "recordPill", "clipButton"};
    for (const char* name : tools) EXPECT_FALSE(item(name)->isVisible()) << name;
    EXPECT_FALSE(item("facecamBubble")->isVisible());
    EXPECT_FALSE(item("clipToast")->isVisible());
    QQuickItem* expander = item("expanderButton");
    EXPECT_TRUE(expander->isVisible());
    EXPECT_EQ(item("expanderSymbol")->property("name").toString(), "record.circle");
    // The symbol's centre dot, drawn in cyan on the dark capsule.
    const QPointF dot = centreOf(expander);
    EXPECT_TRUE(near(frame().pixelColor(dot.toPoint()), cyan))
        << text(frame().pixelColor(dot.toPoint()));

    // A recording expands the tools whatever the flag says, and turns the expander red.
    studio->setIsRecording(true);
    settleToolbar();
    EXPECT_FALSE(studio->isToolbarExpanded());
    for (const char* name : {"cameraButton", "micButton", "recordPill", "clipButton"}) {
        EXPECT_TRUE(item(name)->isVisible()) << name;
    }
    EXPECT_FALSE(item("cutoutButton")->isVisible());  // only while the camera is on
    const QImage recording = frame();
    keep(recording, "toolbar-recording.png");
    const QColor expanderNow = recording.pixelColor(centreOf(expander).toPoint());
    EXPECT_TRUE(near(expanderNow, red)) << text(expanderNow);
    // Recording is off again and the expanded flag is still false, so it is the click below that
    // opens the toolbar.
    studio->setIsRecording(false);

    // The expander itself opens the toolbar and shows the chevron.
    click("expanderButton");
    EXPECT_TRUE(studio->isToolbarExpanded());
    EXPECT_EQ(item("expanderSymbol")->property("name").toString(), "chevron.right.circle.fill");
    EXPECT_TRUE(item("cameraButton")->isVisible());
}

TEST_F(OverlayTest, ToolbarButtonsActOnTheStudio) {
    studio->setIsToolbarExpanded(true);
    // Text, symbol and tint belong to the button's contentItem, so they are read there and not
    // from the button itself.
    auto label = [&](const char* button) {
        return item(button)->property("contentItem").value<QQuickItem*>();
    };
    EXPECT_EQ(label("cameraButton")->property("text").toString(), "Facecam");
    EXPECT_EQ(label("cameraButton")->property("symbolName").toString(), "video");
    click("cameraButton");
    EXPECT_TRUE(studio->isCameraEnabled());
    EXPECT_EQ(label("cameraButton")->property("text").toString(), "Cam ON");
    EXPECT_EQ(label("cameraButton")->property("symbolName").toString(), "video.fill");
    EXPECT_EQ(label("cameraButton")->property("tint").value<QColor>(), cyan);
    ASSERT_TRUE(item("cutoutButton")->isVisible());

    // Successive clicks step from the starting mode to Full Cam and then to BG Occlusion. The
    // tints are written as #aarrggbb: bf is an alpha of 191, about 75 % white.
    const std::pair<const char*, const char*> cutouts[] = {{"Full Cam", "#bfffffff"},
                                                           {"BG Occlusion", "#ff63e6e2"}};
    for (const auto& [mode, tint] : cutouts) {
        click("cutoutButton");
        EXPECT_EQ(studio->backgroundModeRawValue(), mode);
        EXPECT_EQ(label("cutoutButton")->property("tint").value<QColor>().name(QColor::HexArgb),
                  tint);
    }

    click("micButton");
    EXPECT_FALSE(studio->isMicIncluded());
    // The content of this button is the symbol itself, hence name and color where the camera
    // button has symbolName and tint.
    EXPECT_EQ(label("micButton")->property("name").toString(), "mic.slash.fill");
    EXPECT_EQ(label("micButton")->property("color").value<QColor>(), red);
    click("micButton");
    EXPECT_TRUE(studio->isMicIncluded());
    EXPECT_EQ(label("micButton")->property("name").toString(), "mic.fill");

    click("cameraButton");
    EXPECT_FALSE(studio->isCameraEnabled());
    EXPECT_FALSE(item("facecamBubble")->isVisible());
    EXPECT_FALSE(item("cutoutButton")->isVisible());
}

TEST_F(OverlayTest, BubbleSizesFollowShapeAndScale) {
    turnCameraOn();
    QQuickItem* bubble = item("facecamBubble");
    struct Case {
        const char* shape;
        double scale;
        double width, height;
    };
    // At scale 1 the circle is 148 across and the other shapes are 176 by 132. Scales are held
    // between 0.55 and 2.2: 5 gives 176 * 2.2 = 387.2, and 0.1 gives 148 * 0.55 = 81.4.
    const Case cases[] = {{"Circle", 2, 296, 296},
                          {"Cutout", 0.55, 96.8, 72.6},
                          {"Rounded", 1, 176, 132},
                          {"Cutout", 5, 387.2, 290.4},
                          {"Circle", 0.1, 81.4, 81.4}};
    for (const auto& c : cases) {
        studio->setFrameShapeRawValue(c.shape);
        studio->setScale(c.scale);
        EXPECT_NEAR(bubble->width(), c.width, 1e-9) << c.shape << " " << c.scale;
        EXPECT_NEAR(bubble->height(), c.height, 1e-9) << c.shape << " " << c.scale;
    }
    // The minus button from 0.6 stops at the limit.
    studio->setScale(0.6);
    // One step is 0.18: 0.6 would fall to 0.42 and is held at 0.55, and the step up from there
    // gives 0.73.
    click("smallerButton");
    EXPECT_EQ(studio->scale(), 0.55);
    click("largerButton");
    EXPECT_DOUBLE_EQ(studio->scale(), 0.73);
    // The last case of the table left the shape at Circle, and Rounded follows it.
    click("shapeButton");
    EXPECT_EQ(studio->frameShapeRawValue(), "Rounded");
    // Goes to BG Blur, whereas the first click on the toolbar's cutoutButton leads to Full Cam:
    // the two buttons step through the modes differently.
    click("backgroundModeButton");
    EXPECT_EQ(studio->backgroundModeRawValue(), "BG Blur");
}

TEST_F(OverlayTest, BubbleCentreStaysWithinTheOverlaysLimits) {
    struct Case {
        QSize overlay;
        QSizeF offset;
        QPointF centre;  // from the middle
    };
    // The centre may lie 0.44 of the width and 0.42 of the height from the middle, and at least 40
    // each way. An overlay of 100 by 100 allows 44 and 42; at 60 by 60 the products are 26.4 and
    // 25.2, so 40 applies. An offset inside the limits, (-16, -96), is kept as it is.
    const Case cases[] = {
        {{100, 100}, {500, 500}, {44, 42}},     {{100, 100}, {-500, -500}, {-44, -42}},
        {{60, 60}, {500, -500}, {40, -40}},     {{800, 600}, {-16, -96}, {-16, -96}},
        {{800, 600}, {500, -500}, {352, -252}},
    };
    for (const auto& c : cases) {
        open(FrameSourceOpenResult::noDevice, c.overlay);
        turnCameraOn();
        studio->setOffset(c.offset);
        // The limits depend on the overlay's size, so the resize has to reach the root before the
        // centre is read.
        ASSERT_TRUE(spinUntil([&] { return root->width() == c.overlay.width(); }));
        EXPECT_EQ(bubbleCentreFromMiddle(), c.centre)
            << c.overlay.width() << " " << c.offset.width() << "," << c.offset.height();
    }
}

TEST_F(OverlayTest, DragMovesTheBubbleAndCommitsTheClampedOffsetOnRelease) {
    turnCameraOn();
    // From the middle, a drag of (60, 40) stays well inside the limits of 352 and 252, so the
    // offset should equal the drag.
    studio->setOffset({0, 0});
    const QPoint start = centreOf(item("facecamBubble")).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, start);
    // Under the ten-point threshold nothing moves.
    QTest::mouseMove(view.get(), start + QPoint(5, 0));
    EXPECT_EQ(root->property("dragDelta").toSizeF(), QSizeF(0, 0));
    // Ten moves end at (60, 40). The full distance is expected in dragDelta, so the part covered
    // before the threshold counts as well.
    for (int k = 1; k <= 10; ++k) QTest::mouseMove(view.get(), start + QPoint(6 * k, 4 * k));
    const QSizeF during = root->property("dragDelta").toSizeF();
    EXPECT_NEAR(during.width(), 60, 1);
    EXPECT_NEAR(during.height(), 40, 1);
    EXPECT_EQ(studio->offset(), QSizeF(0, 0));  // committed only at the end
    // The bubble already follows the pointer while the stored offset is still zero.
    EXPECT_NEAR(bubbleCentreFromMiddle().x(), 60, 1);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, start + QPoint(60, 40));
    EXPECT_NEAR(studio->offset().width(), 60, 1);
    EXPECT_NEAR(studio->offset().height(), 40, 1);
    // A delta left over after the release would be added to the new offset and move the bubble
    // twice.
    EXPECT_EQ(root->property("dragDelta").toSizeF(), QSizeF(0, 0));

    // A drag past the limits keeps them: 0.44 * 800 and 0.42 * 600.
    studio->setOffset({-330, 230});
    const QPoint again = centreOf(item("facecamBubble")).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, again);
    // The drag would lead to -330 - 60 = -390 and 230 + 60 = 290, past both limits.
    for (int k = 1; k <= 10; ++k) QTest::mouseMove(view.get(), again + QPoint(-6 * k, 6 * k));
    EXPECT_EQ(bubbleCentreFromMiddle(), QPointF(-352, 252));  // clamped while it lasts, too
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, again + QPoint(-60, 60));
    EXPECT_EQ(studio->offset(), QSizeF(-352, 252));
}

TEST_F(OverlayTest, PinchScalesLiveAndCommitsTheClampedScale) {
    static QPointingDevice* touch = QTest::createTouchDevice();
    turnCameraOn();
    studio->setOffset({0, 0});
    struct Case {
        double startScale, spread, finalScale;
    };
    // The spread multiplies the scale the pinch began with: 2 * 0.8 = 1.6. The products 3 and 0.4
    // fall outside the range and end at 2.2 and 0.55.
    const Case cases[] = {{1, 1.5, 1.5}, {1, 3, 2.2}, {1, 0.4, 0.55}, {2, 0.8, 1.6}};
    for (const auto& c : cases) {
        studio->setScale(c.startScale);
        const QPoint middle = centreOf(item("facecamBubble")).toPoint();
        // The sequence is sent when the temporary is destroyed at the end of the statement, so
        // both fingers go down in one event.
        QTest::touchEvent(view.get(), touch)
            .press(0, middle - QPoint(30, 0))
            .press(1, middle + QPoint(30, 0));
        // The magnification counts from the moment the pinch is recognised.
        QObject* handler = root->findChild<QObject*>("facecamPinch");
        ASSERT_NE(handler, nullptr);
        // Moves each finger out a pixel at a time until the handler takes the pinch, so half ends
        // as the distance the magnification is counted from. The bound of 60 ends the loop if that
        // never happens, and the assertion after it reports so.
        int half = 30;
        while (!handler->property("active").toBool() && half < 60) {
            ++half;
            QTest::touchEvent(view.get(), touch)
                .move(0, middle - QPoint(half, 0))
                .move(1, middle + QPoint(half, 0));
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(handler->property("active").toBool());
        double live = 1;
        for (int k = 1; k <= 20; ++k) {
            // Goes from half to half * spread in 20 even steps: with half at 40 and a spread of
            // 1.5, step 10 gives 40 * 1.25 = 50.
            const int d = static_cast<int>(std::lround(half * (1 + (c.spread - 1) * k / 20.0)));
            QTest::touchEvent(view.get(), touch)
                .move(0, middle - QPoint(d, 0))
                .move(1, middle + QPoint(d, 0));
            QTest::qWait(5);
            live = root->property("pinchScale").toDouble();
        }
        // The live value may trail the last move by one step.
        EXPECT_NEAR(live, c.spread, std::abs(c.spread - 1) / 20 + 0.03) << c.spread;
        EXPECT_EQ(studio->scale(), c.startScale);  // committed only at the end
        const int d = static_cast<int>(std::lround(half * c.spread));
        QTest::touchEvent(view.get(), touch)
            .release(0, middle - QPoint(d, 0))
            .release(1, middle + QPoint(d, 0));
        QCoreApplication::processEvents();
        EXPECT_NEAR(studio->scale(), c.finalScale, 0.05) << c.spread;
        // Back to 1 after the commit, as a factor left over would be applied to the new scale
        // again.
        EXPECT_EQ(root->property("pinchScale").toDouble(), 1.0);
    }
}

TEST_F(OverlayTest, BareCutoutShowsNoRingAndNoGradient) {
    studio->setIsMicIncluded(false);
    studio->advanceClock();  // meter 0: the ring is white at 0.45
    turnCameraOn();
    studio->setOffset({0, 0});
    QQuickItem* bubble = item("facecamBubble");
    // The test sets neither shape nor mode before this point: it relies on a new controller
    // starting with the bare cutout.
    EXPECT_EQ(item("placeholderText")->property("text").toString(), "BG OCCLUDED");
    EXPECT_FALSE(item("facecamRing")->isVisible());
    EXPECT_FALSE(item("placeholderGradient")->isVisible());
    // Just inside the top edge, left of the symbol: the game shows through.
    const QPoint edge = bubble->mapToScene(QPointF(bubble->width() * 0.15, 1)).toPoint();
    // The tolerance has to be tight. The gradient's colour checked below is about (20, 36, 61), no
    // more than 31 per channel from the background, so the default of 40 would accept it as well.
    EXPECT_TRUE(near(frame().pixelColor(edge), background, 6)) << text(frame().pixelColor(edge));

    keep(frame(), "bubble-bare-cutout.png");

    // The circle brings the ring and the gradient back.
    studio->setFrameShape(KytFacecamShapeV1045::circle);
    EXPECT_TRUE(item("facecamRing")->isVisible());
    EXPECT_TRUE(item("placeholderGradient")->isVisible());
    const QPoint top = bubble->mapToScene(QPointF(bubble->width() / 2, 1)).toPoint();
    const QColor ring = frame().pixelColor(top);
    // The ring is translucent, so its brightness is tested and not its exact colour: the
    // background's lightness is about (20 + 30) / 2 = 25, and the ring has to exceed 65.
    EXPECT_GT(ring.lightness(), background.lightness() + 40) << text(ring);
    keep(frame(), "bubble-circle.png");
    // Eight pixels down is past the ring and still near the top of the gradient.
    const QPoint inside = bubble->mapToScene(QPointF(bubble->width() / 2, 8)).toPoint();
    EXPECT_TRUE(near(frame().pixelColor(inside), QColor::fromRgbF(0.08f, 0.14f, 0.24f), 12))
        << text(frame().pixelColor(inside));

    // Other modes say "LIVE CAM"; a recording turns the ring red.
    studio->setBackgroundModeRawValue("BG Blur");
    EXPECT_EQ(item("placeholderText")->property("text").toString(), "LIVE CAM");
    studio->setIsRecording(true);
    // The point taken at the top is still right, as neither shape, scale nor offset has changed
    // since.
    EXPECT_TRUE(near(frame().pixelColor(top), red)) << text(frame().pixelColor(top));
    EXPECT_EQ(item("facecamRing")->property("border").value<QObject*>()->property("width"), 3);
    studio->setIsRecording(false);
}

TEST_F(OverlayTest, CameraFramesReplaceThePlaceholder) {
    open(FrameSourceOpenResult::opened);
    turnCameraOn();
    // Waits in two stages, so a failure tells whether no frame reached the studio or the page did
    // not show it.
    ASSERT_TRUE(spinUntil([&] { return studio->hasCameraFrame(); }));
    ASSERT_TRUE(spinUntil([&] { return item("facecamPicture")->isVisible(); }));
    QQuickItem* bubble = item("facecamBubble");
    const QPoint middle = centreOf(bubble).toPoint();
    const QColor seen = frame().pixelColor(middle);
    EXPECT_TRUE(near(seen, QColor(60, 200, 40), 10)) << text(seen);
    keep(frame(), "bubble-camera.png");
}

TEST_F(OverlayTest, ClipButtonWritesANinetyFrameClipAndShowsTheToastForThreeSeconds) {
    studio->setIsToolbarExpanded(true);
    click("clipButton");
    QQuickItem* toast = item("clipToast");
    // The toast comes only once the clip is written, so this wait has to cover a whole encode.
    ASSERT_TRUE(spinUntil([&] { return toast->isVisible(); }, 60000));
    EXPECT_EQ(root->property("clipToast").toString(), "Saved 9:16 Viral Clip!");
    QElapsedTimer shown;
    shown.start();
    const fs::path clips = home / "Videos" / "QuorvexClips";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(clips)) files.push_back(entry.path());
    // One file is exact because the folder lies under the temporary HOME, and the tests that write
    // there delete their file at the end.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("Neon_Raid_Highlight_", 0), 0u);
    const auto probe = FfprobeSummary::of(files[0]);
    EXPECT_EQ(probe.videoCodec, "h264");
    EXPECT_EQ(probe.videoFrames, 90);
    // The clock started when the loop noticed the toast, a little after it appeared. The check
    // below adds 200 ms back for that, so a reading from 2600 ms on passes.
    ASSERT_TRUE(spinUntil([&] { return !toast->isVisible(); }, 8000));
    EXPECT_GE(shown.elapsed() + 200, 2800);  // not cleared early (the probe took part of it)
    fs::remove(files[0]);
}

TEST_F(OverlayTest, RecordPillRecordsTheScreenIntoTheClipsFolder) {
    studio->setIsToolbarExpanded(true);
    click("recordPill");
    ASSERT_TRUE(spinUntil([&] { return studio->isRecording(); }))
        << studio->statusMessage().toStdString();
    // Waits on the studio's own count of seconds; the default limit of 10 s leaves 6 s to spare.
    ASSERT_TRUE(spinUntil([&] { return studio->recordingElapsedSeconds() >= 4; }));
    // Compares only the first eight characters, since the seconds after them keep running.
    EXPECT_EQ(item("recordPillText")->property("text").toString().left(8), "STOP 00:");
    click("recordPill");
    ASSERT_TRUE(spinUntil([&] { return !studio->isRecording(); }));
    EXPECT_EQ(item("recordPillText")->property("text").toString(), "REC");
    const std::string status = studio->statusMessage().toStdString();
    // Must stop the test on a mismatch, because the file's path is cut out of this text.
    ASSERT_EQ(status.rfind("Saved Neon_Raid_CreatorRec_", 0), 0u) << status;
    // Skipping 6 characters drops "Saved " with its space and leaves the file name.
    const fs::path file = home / "Videos" / "QuorvexClips" / status.substr(6);
    const auto probe = FfprobeSummary::of(file);
    EXPECT_EQ(probe.videoCodec, "h264");
    EXPECT_EQ(probe.audioCodec, "aac");
    // A low bound for 4 s of recording, since the rate reached depends on how busy the machine is.
    EXPECT_GE(probe.videoFrames, 25);
    fs::remove(file);
}

TEST_F(OverlayTest, GalleryPageShowsTheOverlayOverAMovingGame) {
    open(FrameSourceOpenResult::noDevice, {1280, 720}, "KytCreatorStudioPreview.qml");
    // The overlay has to be the page's first child item. value(0) gives null on an empty list,
    // which the assertion then catches.
    QQuickItem* overlay = root->childItems().value(0);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->property("studio").value<QObject*>(), studio);
    EXPECT_EQ(overlay->property("gameTitle").toString(), "Gloamfell");
    EXPECT_TRUE(item("expanderButton")->isVisible());
    // The comparison below uses the part from x = 200 to the right edge, 200 + 1080 = 1280, so
    // changes in the toolbar cannot pass for a moving game.
    const QImage first = frame();
    QTest::qWait(300);
    const QImage later = frame();
    keep(later, "creator-studio-page.png");
    // The stand-in game moves: the picture right of the toolbar changes from frame to frame.
    EXPECT_NE(first.copy(200, 0, 1080, 720), later.copy(200, 0, 1080, 720));
}

// Prepares display and HOME before the application is created and before any test opens a window,
// since both are read from then on.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so it is answered before the check for one.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    const char* x = std::getenv("DISPLAY");
    if (x == nullptr || *x == '\0') {
        std::fprintf(stderr, "no X display: run under xvfb-run (CTest does)\n");
        return 1;
    }
    display = x;
    home = fs::temp_directory_path() / ("creator-overlay-test-" + std::to_string(getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // A value inherited from the caller would take precedence over the temporary HOME.
    unsetenv("XDG_CONFIG_HOME");
    // The application lives until the process ends, as in the other view tests: destroying it
    // unloads Mesa's GL driver, whose process-lifetime allocations the leak checker would then
    // report from an unknown module, past any suppression.
    static int qtArgc = argc;
    // QGuiApplication keeps a reference to its argument count, so that has to be a static which
    // outlives main().
    new QGuiApplication(qtArgc, argv);
    const int result = RUN_ALL_TESTS();
    // The result is held back until here so that the temporary HOME is removed after failed tests
    // too.
    fs::remove_all(home);
    return result;
}
