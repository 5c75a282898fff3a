// The view model's rules without a GPU or a window: a fake engine records what reaches it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <functional>
#include <vector>

#include "VistrelViewModel.h"
#include "engine/gl/VistrelFrameEncoder.h"

namespace {

class FakeEngine : public VistrelStudioEngine {
  public:
    LaunchSceneSettings settings() const override { return current; }
    void setSettings(const LaunchSceneSettings& settings) override {
        current = settings;
        ++settingsCalls;
    }
    void loadRig(LaunchDeviceRig rig) override { rigs.push_back(rig); }
    bool loadScreenImage(const std::filesystem::path& from, std::string* failure) override {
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
    std::optional<std::vector<std::uint8_t>> renderOffscreenBGRA(std::int64_t, std::int64_t,
                                                                 std::optional<float>) override {
        return std::nullopt;
    }
    std::unique_ptr<VistrelFrameEncoder> makeFrameEncoder() override { return nullptr; }
    void renderLiveFrame(VistrelFrameEncoder&, unsigned, int, int) override {}

    LaunchSceneSettings current;
    int settingsCalls = 0;
    std::vector<LaunchDeviceRig> rigs;
    std::string name = "Built-In Showcase";
    std::function<void(double)> onFPS;
    Executor mainExecutor;
};

class ViewModelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "view_model_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    FakeEngine engine;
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
        FakeEngine fresh;
        VistrelViewModel model(fresh, [](const VistrelViewModel::PanelRequest&) {
            return std::optional<std::filesystem::path>();
        });
        QSignalSpy changed(&model, c.signal);
        const int before = fresh.settingsCalls;
        c.set(model);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(fresh.settingsCalls, before + 1);
        EXPECT_EQ(fresh.current, c.expected);
        c.set(model);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(fresh.settingsCalls, before + 1);
    }
}

// Settings made elsewhere (another field than the view model's) survive its pushes.
TEST_F(ViewModelTest, PushesKeepTheEngineValuesItHasNoChoiceFor) {
    vm.setChoreography("Barrel Roll");
    engine.current.choreography = CameraChoreography::macroTilt;
    vm.setGloss(0.2f);
    EXPECT_EQ(engine.current.choreography, CameraChoreography::macroTilt);
    EXPECT_EQ(engine.current.glossIntensity, 0.2f);
}

TEST_F(ViewModelTest, OrbitDragsTurnTheYawAndHoldThePitchWithinItsLimits) {
    struct Step {
        double dx, dy;
        float yaw, pitch;
    };
    const Step steps[] = {{10, -10, -0.09f, -0.07f},
                          {0, 1000, -0.09f, 0.8f},
                          {-20, -1000, 0.09f, -0.4f},
                          {0, 10, 0.09f, -0.33f}};
    for (const Step& s : steps) {
        vm.orbitBy(s.dx, s.dy);
        EXPECT_NEAR(engine.current.orbitYawOffset, s.yaw, 1e-5f);
        EXPECT_NEAR(engine.current.orbitPitchOffset, s.pitch, 1e-5f);
        EXPECT_EQ(vm.orbitPitchOffset(), engine.current.orbitPitchOffset);
    }
}

TEST_F(ViewModelTest, RigsAndArtworkLoadThroughTheEngineAndSayWhatChanged) {
    QSignalSpy banner(&vm, &VistrelViewModel::statusBannerChanged);
    QSignalSpy screenName(&vm, &VistrelViewModel::screenNameChanged);
    vm.selectRig("no-such-rig");
    EXPECT_TRUE(engine.rigs.empty());
    EXPECT_EQ(banner.count(), 0);

    vm.selectRig("retail-box");
    ASSERT_EQ(engine.rigs.size(), 1u);
    EXPECT_EQ(engine.rigs[0], LaunchDeviceRig::retailBox);
    EXPECT_EQ(vm.statusBanner(), "Loaded Luxury Product Box");
    vm.selectRig("retail-box");  // the same message again still counts
    EXPECT_EQ(banner.count(), 2);

    EXPECT_FALSE(vm.loadScreen(std::filesystem::path("/tmp/notes.txt")));
    EXPECT_EQ(screenName.count(), 0);
    EXPECT_TRUE(vm.loadScreen(std::filesystem::path("/tmp/shot.png")));
    EXPECT_EQ(vm.screenName(), "shot.png");
    EXPECT_EQ(vm.statusBanner(), "Mapped shot.png onto 3D Retina glass");
}

// Frame-rate reports arrive from the render thread through the executor the view model sets.
TEST_F(ViewModelTest, FrameRateReportsReachThePropertyOnTheMainThread) {
    ASSERT_TRUE(engine.mainExecutor);
    ASSERT_TRUE(engine.onFPS);
    QSignalSpy fps(&vm, &VistrelViewModel::liveFPSChanged);
    engine.mainExecutor([&] { engine.onFPS(59.5); });
    EXPECT_EQ(fps.count(), 0);  // queued, not run in place
    QCoreApplication::processEvents();
    EXPECT_EQ(fps.count(), 1);
    EXPECT_EQ(vm.liveFPS(), 59.5);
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
              (QStringList{"trailer", "reel", "square", "portrait", "4k", "still"}));
    EXPECT_EQ(vm.exportFormatTitle("4k"), "16:9 4K Trailer 3840×2160");

    vm.setExportFormatChosen("4k", true);
    vm.setExportFormatChosen("square", true);
    vm.setExportFormatChosen("reel", false);
    vm.setExportFormatChosen("hero", true);  // not a format: ignored
    EXPECT_EQ(vm.exportFormats(), (QStringList{"trailer", "square", "4k", "still"}));
    for (const char* id : {"trailer", "square", "still"}) vm.setExportFormatChosen(id, false);
    vm.setExportFormatChosen("4k", false);  // the last one stays
    EXPECT_EQ(vm.exportFormats(), QStringList{"4k"});

    vm.setExportCycles(4);
    vm.setExportCycles(3);  // not on the menu: ignored
    EXPECT_EQ(vm.exportCycles(), 4);
    EXPECT_EQ(changed.count(), 7);

    EXPECT_EQ(VistrelViewModel::exportBanner(vistrel::LaunchKitPlan{}, 12.34),
              "Exported 16:9 + 9:16 MP4s + 2880×1800 PNG in 12.3s");
    EXPECT_EQ(VistrelViewModel::exportBanner(vm.exportPlan(), 9.96),
              "Exported 16:9 4K Trailer 3840×2160 (4 cycles) in 10.0s");
    vistrel::LaunchKitPlan social{
        {vistrel::LaunchKitFormat::portrait, vistrel::LaunchKitFormat::square}, 1, 1};
    EXPECT_EQ(VistrelViewModel::exportBanner(social, 3),
              "Exported 1:1 Square 1080×1080 + 4:5 Portrait 1080×1350 in 3.0s");
}

}  // namespace
