// The view model's rules without a GPU or a window: a fake engine records what reaches it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "VistrelViewModel.h"
#include "engine/gl/VistrelFrameEncoder.h"
#include "media/MP4Writer.h"

namespace {

// Stands in for the renderer behind the view model. The tests read its public fields directly and
// flip rendersFrames or rendersTransparent to decide whether an export gets pixels; both start
// false, so an export fails until a test turns one on.
class FakeEngine : public VistrelStudioEngine {
  public:
    LaunchSceneSettings settings() const override { return current; }
    void setSettings(const LaunchSceneSettings& settings) override {
        current = settings;
        // Counts pushes made through this method. A test that writes to current directly does not
        // move the counter.
        ++settingsCalls;
    }
    void loadRig(LaunchDeviceRig rig) override { rigs.push_back(rig); }
    void setLiveDistanceScale(float scale) override { liveDistanceScale = scale; }
    bool loadScreenImage(const std::filesystem::path& from, std::string* failure) override {
        // Judges by the extension alone and opens nothing, so tests can pass paths that do not
        // exist. On refusal the earlier name stays as it was.
        if (from.extension() != ".png") {
            if (failure) *failure = "not a PNG";
            return false;
        }
        name = from.filename().string();
        return true;
    }
    std::string screenSourceName() const override { return name; }
    void setOnFPSUpdate(std::function<void(double)> callback) override {
        onFPS = std::move(callback);
    }
    void setMainExecutor(Executor executor) override { mainExecutor = std::move(executor); }
    // Black frames when asked to render, else none (a GPU that cannot render the size).
    std::optional<std::vector<std::uint8_t>> renderOffscreenBGRA(std::int64_t width,
                                                                 std::int64_t height,
                                                                 std::optional<float>) override {
        if (!rendersFrames) return std::nullopt;
        // Four bytes per pixel, multiplied in 64 bits before the cast; a 2880×1800 still takes
        // 20,736,000 bytes.
        return std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 0);
    }
    // Clear frames of the asked size when rendersTransparent is set.
    std::optional<std::vector<std::uint8_t>> renderOffscreenTransparentBGRA(
        std::int64_t width, std::int64_t height, std::optional<float>) override {
        if (!rendersTransparent) return std::nullopt;
        return std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 0);
    }
    std::unique_ptr<VistrelFrameEncoder> makeFrameEncoder() override { return nullptr; }
    void renderLiveFrame(VistrelFrameEncoder&, unsigned, int, int) override {}

    bool rendersFrames = false;
    float liveDistanceScale = 1;
    LaunchSceneSettings current;
    int settingsCalls = 0;
    std::vector<LaunchDeviceRig> rigs;
    std::string name = "Built-In Showcase";
    bool rendersTransparent = false;
    std::function<void(double)> onFPS;
    Executor mainExecutor;
};

class ViewModelTest : public ::testing::Test {
  protected:
    // QCoreApplication keeps a reference to argc and goes on using argv, so all of them are static
    // and outlive every test. The signal waits and queued calls below need this application
    // object.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "view_model_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    // Declared before vm because vm takes a reference to it and already pushes settings while
    // being constructed. Members are destroyed in reverse order, so the engine also outlives the
    // view model.
    FakeEngine engine;
    // The panel callback answers every request with no path, so no test of this fixture can open a
    // dialog.
    VistrelViewModel vm{engine, [](const VistrelViewModel::PanelRequest&) {
                            return std::optional<std::filesystem::path>();
                        }};
};

// Every scene setter hands the engine the whole settings once and signals once; the same value
// again does neither; a raw value outside the catalogue is kept but leaves the engine's choice.
TEST_F(ViewModelTest, SceneSettersPushTheWholeSettingsAtOnce) {
    struct Case {
        const char* name;
        std::function<void(VistrelViewModel&)> set;
        void (VistrelViewModel::*signal)();
        LaunchSceneSettings expected;
    };
    // unknownMove keeps the default values on purpose: "Barrel Roll" has no counterpart in the
    // engine, so the push must happen and yet change nothing.
    LaunchSceneSettings orbit, sunset, paused, matte, bright, unknownMove;
    orbit.choreography = CameraChoreography::smoothOrbit;
    sunset.backdrop = LaunchBackdropTheme::keynoteSunset;
    paused.isPlaying = false;
    matte.glossIntensity = 0.1f;
    bright.screenBrightness = 1.6f;
    const Case cases[] = {
        {"move", [](VistrelViewModel& m) { m.setChoreography("360° Orbit"); },
         &VistrelViewModel::choreographyChanged, orbit},
        {"backdrop",
         [](VistrelViewModel& m) {
             // Takes the string from the enum itself, so the case does not depend on how the
             // theme's title is spelled.
             m.setBackdrop(LaunchBackdropTheme(LaunchBackdropTheme::keynoteSunset).rawValue());
         },
         &VistrelViewModel::backdropChanged, sunset},
        {"play", [](VistrelViewModel& m) { m.setIsPlaying(false); },
         &VistrelViewModel::isPlayingChanged, paused},
        {"gloss", [](VistrelViewModel& m) { m.setGloss(0.1f); }, &VistrelViewModel::glossChanged,
         matte},
        {"brightness", [](VistrelViewModel& m) { m.setScreenBrightness(1.6f); },
         &VistrelViewModel::screenBrightnessChanged, bright},
        {"unknown move", [](VistrelViewModel& m) { m.setChoreography("Barrel Roll"); },
         &VistrelViewModel::choreographyChanged, unknownMove},
    };
    EXPECT_EQ(engine.settingsCalls, 1);  // the view model's start values, on construction
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine and model per case keep earlier setters out of the comparison; each
        // expected value differs from the defaults in one field at most.
        FakeEngine fresh;
        VistrelViewModel model(fresh, [](const VistrelViewModel::PanelRequest&) {
            return std::optional<std::filesystem::path>();
        });
        QSignalSpy changed(&model, c.signal);
        // Read after construction, which has already pushed once, so before + 1 counts just the
        // setter's own push.
        const int before = fresh.settingsCalls;
        c.set(model);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(fresh.settingsCalls, before + 1);
        // Comparing the whole struct also catches a setter that disturbs a field it does not own.
        EXPECT_EQ(fresh.current, c.expected);
        c.set(model);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(fresh.settingsCalls, before + 1);
    }
}

// Settings made elsewhere (another field than the view model's) survive its pushes.
TEST_F(ViewModelTest, PushesKeepTheEngineValuesItHasNoChoiceFor) {
    vm.setChoreography("Barrel Roll");
    // Written straight into the engine, behind the view model's back. The gloss push that follows
    // must therefore start from the engine's current settings; building them from the view model's
    // own choices would lose macroTilt.
    engine.current.choreography = CameraChoreography::macroTilt;
    vm.setGloss(0.2f);
    EXPECT_EQ(engine.current.choreography, CameraChoreography::macroTilt);
    EXPECT_EQ(engine.current.glossIntensity, 0.2f);
}

// Steps accumulate on one view model. Yaw moves by -0.009 per unit of dx and pitch by 0.007 per
// unit of dy, with pitch held between -0.4 and 0.8.
TEST_F(ViewModelTest, OrbitDragsTurnTheYawAndHoldThePitchWithinItsLimits) {
    struct Step {
        double dx, dy;
        float yaw, pitch;
    };
    // Traced from zero: dx 10 gives yaw -0.09 and dy -10 gives pitch -0.07. Then dy 1000 would
    // reach 6.93 and stops at 0.8, and dy -1000 would reach -6.2 and stops at -0.4. The last step
    // lands on -0.33, which shows that the overshoot is not remembered: dragging back from a limit
    // takes effect at once.
    const Step steps[] = {{10, -10, -0.09f, -0.07f},
                          {0, 1000, -0.09f, 0.8f},
                          {-20, -1000, 0.09f, -0.4f},
                          {0, 10, 0.09f, -0.33f}};
    for (const Step& s : steps) {
        vm.orbitBy(s.dx, s.dy);
        // The tolerance absorbs float rounding that builds up over the steps. The pitch check
        // below is exact, because the view model and the engine must hold the very same value.
        EXPECT_NEAR(engine.current.orbitYawOffset, s.yaw, 1e-5f);
        EXPECT_NEAR(engine.current.orbitPitchOffset, s.pitch, 1e-5f);
        EXPECT_EQ(vm.orbitPitchOffset(), engine.current.orbitPitchOffset);
    }
}

TEST_F(ViewModelTest, RigsAndArtworkLoadThroughTheEngineAndSayWhatChanged) {
    QSignalSpy banner(&vm, &VistrelViewModel::statusBannerChanged);
    QSignalSpy screenName(&vm, &VistrelViewModel::screenNameChanged);
    // An unknown id must stop before the engine and leave the banner alone, so the counts further
    // down start from zero.
    vm.selectRig("no-such-rig");
    EXPECT_TRUE(engine.rigs.empty());
    EXPECT_EQ(banner.count(), 0);

    vm.selectRig("retail-box");
    ASSERT_EQ(engine.rigs.size(), 1u);
    EXPECT_EQ(engine.rigs[0], LaunchDeviceRig::retailBox);
    EXPECT_EQ(vm.statusBanner(), "Loaded Luxury Product Box");
    vm.selectRig("retail-box");  // the same message again still counts
    // The signal is sent per load, not per change of text, so a repeated load can still be shown
    // to the user.
    EXPECT_EQ(banner.count(), 2);

    // The fake engine refuses the extension, and that refusal must come back as false without a
    // screen name signal.
    EXPECT_FALSE(vm.loadScreen(std::filesystem::path("/tmp/notes.txt")));
    EXPECT_EQ(screenName.count(), 0);
    EXPECT_TRUE(vm.loadScreen(std::filesystem::path("/tmp/shot.png")));
    EXPECT_EQ(vm.screenName(), "shot.png");
    EXPECT_EQ(vm.statusBanner(), "Mapped shot.png onto 3D Retina glass");
}

// Frame-rate reports arrive from the render thread through the executor the view model sets.
TEST_F(ViewModelTest, FrameRateReportsReachThePropertyOnTheMainThread) {
    // These are assertions that end the test, since calling an empty std::function would throw.
    ASSERT_TRUE(engine.mainExecutor);
    ASSERT_TRUE(engine.onFPS);
    QSignalSpy fps(&vm, &VistrelViewModel::liveFPSChanged);
    // Plays the render thread's part: the report is wrapped in a task and given to the executor.
    // The captured references stay valid because processEvents runs the task before this test
    // returns.
    engine.mainExecutor([&] { engine.onFPS(59.5); });
    EXPECT_EQ(fps.count(), 0);  // queued, not run in place
    QCoreApplication::processEvents();
    EXPECT_EQ(fps.count(), 1);
    EXPECT_EQ(vm.liveFPS(), 59.5);
}

TEST(ViewModelExportFailure, BannerNamesTheCauseInOneLine) {
    const std::filesystem::path folder = "/media/usb/Kit";
    // Takes the error by value as auto, so make_exception_ptr stores its concrete type. A
    // parameter of type std::exception would slice it, and the handler could no longer tell the
    // cases apart.
    const auto banner = [&](auto error) {
        return VistrelViewModel::exportFailureBanner(std::make_exception_ptr(error), folder)
            .toStdString();
    };
    const std::string full = "Export failed: no space left on device in /media/usb/Kit";
    // For a filesystem error the cause comes from the error code. The what() prefix and the file
    // name are dropped, and the export folder is named instead.
    EXPECT_EQ(
        banner(std::filesystem::filesystem_error(
            "cannot write", folder / "x.mp4", std::make_error_code(std::errc::no_space_on_device))),
        full);
    // Here the cause exists only as text: the part after the last colon is kept and "No" becomes
    // "no", giving the same banner as the error code above.
    EXPECT_EQ(banner(quorvex::media::MP4WriterError(
                  "Cannot write /media/usb/Kit/LaunchTrailer_16x9_1080p.mp4: writing a packet: No "
                  "space left on device")),
              full);
    EXPECT_EQ(banner(std::filesystem::filesystem_error(
                  "create", folder, std::make_error_code(std::errc::permission_denied))),
              "Export failed: permission denied in /media/usb/Kit");
    // The line break turns into a space to keep the banner on one line, and "GPU" keeps its
    // capitals although "No" above lost its own.
    EXPECT_EQ(banner(std::runtime_error("cannot render the still: GPU lost\nreset")),
              "Export failed: GPU lost reset in /media/usb/Kit");
    // The text of bad_alloc is left to the implementation, so the banner uses fixed wording.
    EXPECT_EQ(banner(std::bad_alloc()), "Export failed: out of memory in /media/usb/Kit");
}

// A failed export replaces the previous banner with one naming the cause, marked as a failure.
TEST_F(ViewModelTest, FailedExportSaysSoInTheBanner) {
    vm.selectRig("retail-box");
    ASSERT_EQ(vm.statusBanner(), "Loaded Luxury Product Box");
    // The process id keeps test processes running at the same time out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vistrel-vm-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    QSignalSpy finished(&vm, &VistrelViewModel::exportFinished);
    vm.exportLaunchKit(folder);  // the fake engine renders no frame
    // The export reports back through the event loop, which wait() runs for up to 30 seconds.
    // Stopping here on a timeout also protects the at(0) below.
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(vm.isExporting());
    EXPECT_TRUE(vm.statusBanner().startsWith("Export failed: ")) << vm.statusBanner().toStdString();
    EXPECT_TRUE(vm.statusBanner().endsWith(" in " + QString::fromStdString(folder.string())));
    EXPECT_TRUE(vm.statusBannerIsFailure());
    // A failed export must leave no partial file behind; the distance to a default-constructed
    // iterator counts the entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0);

    // A full disk, in the system's words (needs a small tmpfs, so root).
    const auto tiny = folder / "tiny";
    std::filesystem::create_directory(tiny);
    // Without the right to mount, this part is skipped and the test goes on.
    if (::mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=64k") == 0) {
        // The engine now delivers frames, so the failure has to come from the disk.
        engine.rendersFrames = true;
        QSignalSpy progress(&vm, &VistrelViewModel::exportFramesDoneChanged);
        vm.exportLaunchKit(tiny / "kit");
        // An expectation rather than an assertion, because returning early would leave the tmpfs
        // mounted.
        EXPECT_TRUE(finished.wait(60000));
        EXPECT_EQ(vm.statusBanner().toStdString(),
                  "Export failed: no space left on device in " + (tiny / "kit").string());
        EXPECT_TRUE(vm.statusBannerIsFailure());
        EXPECT_GT(progress.count(), 0);
        ::umount(tiny.c_str());
    }

    // A success replaces the failure, having counted every frame of the kit.
    engine.rendersFrames = true;
    vm.exportLaunchKit(folder / "kit");
    ASSERT_TRUE(finished.wait(120000));
    // The spy still holds the earlier failures, so the newest entry is the one to read.
    EXPECT_TRUE(finished.last().at(0).toBool());
    EXPECT_TRUE(vm.statusBanner().startsWith("Exported 16:9 + 9:16 MP4s"));
    EXPECT_FALSE(vm.statusBannerIsFailure());
    EXPECT_EQ(vm.exportFramesDone(), vm.exportFramesTotal());
    std::filesystem::remove_all(folder);
}

// The desktop's file manager as it answers on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public slots:
    // The parameter types form the D-Bus signature that the caller's message has to match, which
    // is why the unused second string is declared.
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }

  public:
    QStringList shown;
};

// "Show in Folder" after an export asks the session bus's file manager to show the kit's files.
TEST_F(ViewModelTest, ShowInFolderAsksTheFileManagerOnTheSessionBus) {
    QProcess bus;
    // Staying in the foreground keeps the daemon a child that kill() can end, and printing the
    // address to descriptor 1 lets QProcess read it.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted()) << "dbus-daemon is needed";
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    {
        // A named connection of its own, so the request really crosses the bus. The enclosing
        // block releases it, along with the objects using it, before the bus is shut down.
        QDBusConnection service = QDBusConnection::connectToBus(address, "fileManager");
        FakeFileManager manager;
        // The object is registered before the name is claimed, so whoever finds the name also
        // finds the object behind it.
        ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

        VistrelViewModel studio(engine);  // the desktop's panels and file manager
        studio.showExportInFolder();      // nothing exported: nothing asked
        engine.rendersFrames = true;
        const auto folder = std::filesystem::temp_directory_path() /
                            ("vistrel-vm-reveal-" + std::to_string(::getpid()));
        QSignalSpy finished(&studio, &VistrelViewModel::exportFinished);
        studio.exportLaunchKit(folder);
        ASSERT_TRUE(finished.wait(120000));
        ASSERT_EQ(studio.exportedFolder().toStdString(), folder.string());
        studio.showExportInFolder();
        // qWaitFor keeps processing events while it waits; the slot runs on this same thread, so a
        // plain sleep would block the answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 10000));
        // The default kit has three files: trailer, reel and still. Ending the test here guards
        // the index below.
        ASSERT_EQ(manager.shown.size(), 3);
        EXPECT_EQ(manager.shown[0].toStdString(),
                  "file://" + (folder / "LaunchTrailer_16x9_1080p.mp4").string());
        std::filesystem::remove_all(folder);
        service.unregisterService("org.freedesktop.FileManager1");
    }
    // The connection closes once its last QDBusConnection object is gone, which the end of the
    // block above has ensured.
    QDBusConnection::disconnectFromBus("fileManager");
    bus.kill();
    // Waits for the daemon to exit, so that QProcess is not destroyed while its child is still
    // running.
    bus.waitForFinished();
}

}  // namespace

namespace {

// The "Export formats" menu's state: the one-click kit by default, formats added and removed in
// writing order (never none), cycles 1, 2 or 4, and the banner for what was written.
TEST_F(ViewModelTest, ExportPlanStartsAsTheOneClickKitAndFollowsTheMenu) {
    QSignalSpy changed(&vm, &VistrelViewModel::exportPlanChanged);
    EXPECT_EQ(vm.exportFormats(), (QStringList{"trailer", "reel", "still"}));
    EXPECT_EQ(vm.exportCycles(), 1);
    EXPECT_EQ(vm.exportPlan(), vistrel::LaunchKitPlan{});
    EXPECT_EQ(vm.exportFormatIds(),
              (QStringList{"trailer", "reel", "square", "portrait", "4k", "still", "still-alpha",
                           "prores-alpha", "webm-alpha"}));
    EXPECT_EQ(vm.exportFormatTitle("4k"), "16:9 4K Trailer 3840×2160");

    vm.setExportFormatChosen("4k", true);
    vm.setExportFormatChosen("square", true);
    vm.setExportFormatChosen("reel", false);
    vm.setExportFormatChosen("hero", true);  // not a format: ignored
    // 4k was chosen before square yet is listed after it: the order follows exportFormatIds(), not
    // the clicks.
    EXPECT_EQ(vm.exportFormats(), (QStringList{"trailer", "square", "4k", "still"}));
    for (const char* id : {"trailer", "square", "still"}) vm.setExportFormatChosen(id, false);
    vm.setExportFormatChosen("4k", false);  // the last one stays
    EXPECT_EQ(vm.exportFormats(), QStringList{"4k"});

    vm.setExportCycles(4);
    vm.setExportCycles(3);  // not on the menu: ignored
    EXPECT_EQ(vm.exportCycles(), 4);
    // Three changes from 4k, square and reel, three from the loop and one from the cycles make 7.
    // The unknown format, the refused last removal and the refused cycle count must stay silent.
    EXPECT_EQ(changed.count(), 7);

    EXPECT_EQ(VistrelViewModel::exportBanner(vistrel::LaunchKitPlan{}, 12.34),
              "Exported 16:9 + 9:16 MP4s + 2880×1800 PNG in 12.3s");
    // A plan other than the default is described by its formats' titles, with the cycles added
    // here because there are 4. The time is rounded to one decimal, so 9.96 reads 10.0.
    EXPECT_EQ(VistrelViewModel::exportBanner(vm.exportPlan(), 9.96),
              "Exported 16:9 4K Trailer 3840×2160 (4 cycles) in 10.0s");
    // Portrait is given first on purpose; the banner must still put square ahead of it.
    vistrel::LaunchKitPlan social{
        {vistrel::LaunchKitFormat::portrait, vistrel::LaunchKitFormat::square}, 1, 1, {}};
    EXPECT_EQ(VistrelViewModel::exportBanner(social, 3),
              "Exported 1:1 Square 1080×1080 + 4:5 Portrait 1080×1350 in 3.0s");
}

// The transparent formats are on the same menu and join the same plan, in writing order after
// the opaque ones; a kit of them alone exports through the engine's transparent frames.
TEST_F(ViewModelTest, TransparentFormatsJoinTheKitFromTheSameMenu) {
    EXPECT_EQ(vm.exportFormatIds().mid(6),
              (QStringList{"still-alpha", "prores-alpha", "webm-alpha"}));
    EXPECT_EQ(vm.exportFormatTitle("prores-alpha"), "Trailer + Reel, ProRes 4444 alpha (MOV)");
    vm.setExportFormatChosen("webm-alpha", true);
    vm.setExportFormatChosen("still-alpha", true);
    EXPECT_EQ(vm.exportFormats(),
              (QStringList{"trailer", "reel", "still", "still-alpha", "webm-alpha"}));
    // Trailer and reel count 75 frames each, the two stills one each, and the WebM format 150
    // because it covers both videos: 302 in all.
    EXPECT_EQ(vm.exportFramesTotal(), 75 + 75 + 1 + 1 + 2 * 75);
    for (const char* id : {"trailer", "reel", "still", "webm-alpha"})
        vm.setExportFormatChosen(id, false);
    vm.setExportFormatChosen("still-alpha", false);  // the last one stays
    EXPECT_EQ(vm.exportFormats(), QStringList{"still-alpha"});
    EXPECT_EQ(VistrelViewModel::exportBanner(vm.exportPlan(), 2.04),
              "Exported Hero PNG with alpha 2880×1800 in 2.0s");

    // mkdtemp writes the final name over the X characters, so this has to be a writable array,
    // read only after the call.
    char pattern[] = "/tmp/vistrel-vm-alpha-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    // rendersFrames stays false, so an export that asked for opaque frames would get none and
    // fail.
    engine.rendersTransparent = true;
    QSignalSpy finished(&vm, &VistrelViewModel::exportFinished);
    vm.exportLaunchKit(folder);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished.at(0).at(0).toBool()) << vm.statusBanner().toStdString();
    EXPECT_TRUE(vm.statusBanner().startsWith("Exported Hero PNG with alpha"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / vistrel::kTransparentHeroStillName));
    // Exactly one entry shows that no temporary file and no unchosen format was left in the
    // folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    std::filesystem::remove_all(folder);
}

}  // namespace

#include "view_model_test.moc"
