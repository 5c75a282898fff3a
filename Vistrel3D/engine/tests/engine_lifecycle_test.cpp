// Engine creation, installed state, the live clock, the frame-rate report and the live frame path.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>

#include "EngineTestSupport.h"
#include "engine/VistrelMetalEngine.h"
#include "engine/gl/VistrelFrameEncoder.h"

namespace {

std::unique_ptr<VistrelMetalEngine> makeEngine() {
    auto engine = VistrelMetalEngine::create();
    if (!engine) throw std::runtime_error("no OpenGL 4.5 device for the engine tests");
    return engine;
}

// An engine with a context of the caller's made current and a frame encoder made in it, as the
// studio's view has. Members end in reverse: the encoder while its context is still current.
struct CallersContext {
    std::unique_ptr<VistrelMetalEngine> engine;
    std::unique_ptr<VistrelGpuContext> context;
    std::optional<VistrelCurrentContext> current;
    std::unique_ptr<VistrelFrameEncoder> encoder;

    void open() {
        engine = makeEngine();
        context = engine->device()->makeContext();
        ASSERT_TRUE(context);
        current.emplace(*context);
        ASSERT_TRUE(*current);
        encoder = engine->makeFrameEncoder();
        ASSERT_TRUE(encoder);
    }
};

TEST(EngineLifecycle, BrokenProgramsYieldNoEngine) {
    struct Case {
        const char* name;
        std::string LaunchShaderSource::*stage;
        std::string replacement;
    };
    const std::string noMain = "#version 450 core\nvoid vt_other() {}\n";
    const Case cases[] = {
        {"backdrop vertex syntax", &LaunchShaderSource::bgVertex,
         "#version 450 core\nvoid main( {"},
        {"floor fragment type error", &LaunchShaderSource::floorFragment,
         "#version 450 core\nout vec4 c; void main() { c = 1.0 + vec2(1.0); }"},
        {"device fragment without entry", &LaunchShaderSource::devFragment, noMain},
        {"device vertex empty", &LaunchShaderSource::devVertex, ""},
        {"resolve fragment syntax", &LaunchShaderSource::resolveFragment,
         "#version 450 core\nvoid main() { x }"},
        // Compiles, but the stages do not link: the fragment input has no vertex output.
        {"backdrop link mismatch", &LaunchShaderSource::bgFragment,
         "#version 450 core\nin mat4 nothing; out vec4 c; void main() { c = nothing[0]; }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchShaderSource source = LaunchShaderSource::standard();
        source.*c.stage = c.replacement;
        EXPECT_EQ(VistrelMetalEngine::create(nullptr, source), nullptr);
    }
    EXPECT_NE(VistrelMetalEngine::create(nullptr, LaunchShaderSource::standard()), nullptr);
}

// A device that cannot make a context (no command queue) yields no engine either.
class DeadDevice : public VistrelGpuDevice {
  public:
    std::string description() const override { return "dead"; }
    std::unique_ptr<VistrelGpuContext> makeContext() override { return nullptr; }
};

TEST(EngineLifecycle, DeviceWithoutContextsYieldsNoEngine) {
    EXPECT_EQ(VistrelMetalEngine::create(std::make_shared<DeadDevice>()), nullptr);
}

TEST(EngineLifecycle, StartsWithTheDefaultsAndTheDualRig) {
    auto engine = makeEngine();
    EXPECT_EQ(engine->screenSourceName(), "Built-In Showcase");
    EXPECT_EQ(engine->rig(), LaunchDeviceRig::dualEcosystem);
    EXPECT_EQ(engine->settings().choreography, CameraChoreography::keynoteSwoop);
    EXPECT_EQ(engine->settings().backdrop, LaunchBackdropTheme::obsidianCyan);
    EXPECT_TRUE(engine->settings().isPlaying);
    EXPECT_EQ(engine->settings().glossIntensity, 0.75f);
    EXPECT_EQ(engine->settings().screenBrightness, 1.12f);
    EXPECT_EQ(engine->animTime(), 0.45f);
    const auto mesh = engine->deviceMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->deviceIndexCount(), 252);
    EXPECT_EQ(mesh->vertices.size() * sizeof(LaunchVertex), 13440u);
    EXPECT_EQ(mesh->indices.size() * sizeof(std::uint32_t), 1008u);
    const auto showcase = engine->screenTexture();
    EXPECT_EQ(showcase->width, 256);
    EXPECT_EQ(showcase->height, 160);
}

TEST(EngineLifecycle, LoadRigInstallsRigAndMeshTogether) {
    auto engine = makeEngine();
    engine->loadRig(LaunchDeviceRig::retailBox);
    EXPECT_EQ(engine->rig(), LaunchDeviceRig::retailBox);
    auto mesh = engine->deviceMesh();
    EXPECT_EQ(mesh->deviceIndexCount(), 36);
    EXPECT_EQ(mesh->vertices.size() * sizeof(LaunchVertex), 1920u);
    EXPECT_EQ(mesh->indices.size() * sizeof(std::uint32_t), 144u);
    // Rebuilt from scratch every time, even for the same rig.
    engine->loadRig(LaunchDeviceRig::retailBox);
    EXPECT_NE(engine->deviceMesh(), mesh);
    EXPECT_EQ(engine->deviceMesh()->indices, mesh->indices);
}

TEST(EngineLifecycle, SnapshotTakesOverrideOrLiveClock) {
    auto engine = makeEngine();
    vistrel::test::setSetting(*engine, &LaunchSceneSettings::choreography,
                              CameraChoreography::macroTilt);
    vistrel::test::setSetting(*engine, &LaunchSceneSettings::orbitYawOffset, 0.25f);
    const LaunchFrameSnapshot live = engine->snapshot(std::nullopt);
    EXPECT_EQ(live.settings.time, 0.45f);
    EXPECT_EQ(live.settings.choreography, CameraChoreography::macroTilt);
    EXPECT_EQ(live.settings.orbitYawOffset, 0.25f);
    EXPECT_EQ(live.deviceMesh, engine->deviceMesh());
    EXPECT_EQ(engine->snapshot(0.9f).settings.time, 0.9f);
}

TEST(EngineLifecycle, ClockAdvancesBoundedAndPausesWithoutJumping) {
    auto engine = makeEngine();
    const double t0 = engine->lastFrameTime();
    engine->advanceClock(t0 + 2.0);  // a stall
    EXPECT_NEAR(engine->animTime(), 0.45f + 0.0275f, 1e-6);
    engine->advanceClock(t0 + 2.0002);  // 0.2 ms later
    EXPECT_NEAR(engine->animTime(), 0.45f + 0.0275f + 0.00055f, 1e-6);

    const float frozen = engine->animTime();
    vistrel::test::setSetting(*engine, &LaunchSceneSettings::isPlaying, false);
    engine->advanceClock(t0 + 5.0);
    EXPECT_EQ(engine->animTime(), frozen);
    EXPECT_EQ(engine->lastFrameTime(), t0 + 5.0);
    vistrel::test::setSetting(*engine, &LaunchSceneSettings::isPlaying, true);
    engine->advanceClock(t0 + 5.02);
    EXPECT_NEAR(engine->animTime(), frozen + 0.02f * 0.55f, 1e-6);

    // A new camera move keeps the clock.
    vistrel::test::setSetting(*engine, &LaunchSceneSettings::choreography,
                              CameraChoreography::floatHover);
    EXPECT_NEAR(engine->animTime(), frozen + 0.02f * 0.55f, 1e-6);
}

TEST(EngineLifecycle, FrameRateIsReportedEveryHalfSecondThroughTheExecutor) {
    auto engine = makeEngine();
    std::deque<std::function<void()>> mainQueue;
    std::vector<double> reports;
    engine->setMainExecutor(
        [&](std::function<void()> job) { mainQueue.push_back(std::move(job)); });

    // Frames 1/64 s apart from a whole second on: every time below is exact.
    const double base = std::floor(VistrelMetalEngine::wallClockSec()) + 100;
    const auto at = [base](int frame) { return base + frame / 64.0; };
    engine->countFrame(base);  // closes the window opened at creation
    // Without a callback the counters still reset every 0.5 s (here at frame 32).
    for (int k = 1; k <= 40; ++k) engine->countFrame(at(k));
    EXPECT_TRUE(mainQueue.empty());

    engine->setOnFPSUpdate([&](double fps) { reports.push_back(fps); });
    for (int k = 41; k <= 80; ++k) engine->countFrame(at(k));
    ASSERT_EQ(mainQueue.size(), 1u);  // the window 32...64
    EXPECT_TRUE(reports.empty());     // only once the main queue runs it
    mainQueue.front()();
    mainQueue.pop_front();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_DOUBLE_EQ(reports[0], 64.0);

    // After a stall the report covers the whole stall: frames 65...80 and this one since 1.0 s.
    engine->countFrame(at(80) + 3.0);
    ASSERT_EQ(mainQueue.size(), 1u);
    mainQueue.front()();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[1], 17.0 / 3.25);
}

// The live path: a frame encoder made in a context of the caller's, drawing into its framebuffer.
TEST(EngineLifecycle, LiveFrameMatchesTheOffscreenFrameUpsideDown) {
    CallersContext caller;
    ASSERT_NO_FATAL_FAILURE(caller.open());
    auto& engine = caller.engine;
    auto& encoder = caller.encoder;

    const int w = 64, h = 36;
    GLuint color = 0, framebuffer = 0;
    glCreateRenderbuffers(1, &color);
    glNamedRenderbufferStorage(color, GL_RGBA8, w, h);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);

    vistrel::test::setSetting(*engine, &LaunchSceneSettings::isPlaying,
                              false);  // the same moment for both frames
    engine->renderLiveFrame(*encoder, framebuffer, w, h);
    std::vector<std::uint8_t> live(w * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, live.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const auto offscreen = engine->renderOffscreenBGRA(w, h, engine->animTime());
    ASSERT_TRUE(offscreen);
    // GL rows run bottom-up in the live framebuffer, top-down in offscreen bytes.
    // Only edge pixels may differ: the sample pattern of a flipped frame is flipped too.
    int differing = 0, worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto a = vistrel::test::pixelAt(live, w, x, h - 1 - y);
            const auto b = vistrel::test::pixelAt(*offscreen, w, x, y);
            const int diff =
                std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r)});
            if (diff > 2 || a.a != b.a) ++differing;
            worst = std::max(worst, diff);
        }
    EXPECT_LE(differing, w * h / 25);
    EXPECT_LT(worst, 64);

    // Steady frames make no GL objects: the names handed out advance as they do with no frame in
    // between (drivers differ in whether they recycle deleted names).
    const auto nextNames = [] {
        GLuint buffer = 0, texture = 0, renderbuffer = 0, fbo = 0;
        glCreateBuffers(1, &buffer);
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glCreateRenderbuffers(1, &renderbuffer);
        glCreateFramebuffers(1, &fbo);
        glDeleteBuffers(1, &buffer);
        glDeleteTextures(1, &texture);
        glDeleteRenderbuffers(1, &renderbuffer);
        glDeleteFramebuffers(1, &fbo);
        return std::array<GLuint, 4>{buffer, texture, renderbuffer, fbo};
    };
    const auto first = nextNames(), second = nextNames();
    vistrel::test::setSetting(*engine, &LaunchSceneSettings::isPlaying, true);
    for (int i = 0; i < 5; ++i) engine->renderLiveFrame(*encoder, framebuffer, w, h);
    const auto third = nextNames();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(third[k] - second[k], second[k] - first[k]) << k;

    // A zero-sized view draws nothing and leaves the framebuffer alone.
    engine->renderLiveFrame(*encoder, framebuffer, 0, h);
    encoder.reset();
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &color);
}

// A caller's multisampled framebuffer whose colour is a renderbuffer gets all three passes drawn
// into its samples and a blit; that must be the picture the engine's own targets produce by
// resolving device-only samples over backdrop and floor drawn per pixel.
TEST(EngineLifecycle, ThreePassesIntoACallersSamplesGiveTheSamePicture) {
    CallersContext caller;
    ASSERT_NO_FATAL_FAILURE(caller.open());
    auto& engine = caller.engine;
    auto& encoder = caller.encoder;

    const int w = 96, h = 54;
    GLuint buffers[3] = {}, framebuffers[2] = {};
    glCreateRenderbuffers(3, buffers);
    glNamedRenderbufferStorageMultisample(buffers[0], 4, GL_RGBA8, w, h);
    glNamedRenderbufferStorageMultisample(buffers[1], 4, GL_DEPTH_COMPONENT32F, w, h);
    glNamedRenderbufferStorage(buffers[2], GL_RGBA8, w, h);
    glCreateFramebuffers(2, framebuffers);
    glNamedFramebufferRenderbuffer(framebuffers[0], GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   buffers[0]);
    glNamedFramebufferRenderbuffer(framebuffers[0], GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   buffers[1]);
    glNamedFramebufferRenderbuffer(framebuffers[1], GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   buffers[2]);
    const VistrelRenderTarget target{framebuffers[0], framebuffers[1], w, h, true, 0};

    struct Case {
        LaunchDeviceRig rig;
        CameraChoreography move;
        float time;
    };
    const Case cases[] = {{LaunchDeviceRig::dualEcosystem, CameraChoreography::keynoteSwoop, 0.3f},
                          {LaunchDeviceRig::iPhone17Pro, CameraChoreography::smoothOrbit, 0.7f},
                          {LaunchDeviceRig::heroPedestal, CameraChoreography::macroTilt, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rig));
        engine->loadRig(c.rig);
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::choreography, c.move);
        ASSERT_TRUE(
            encoder->encodeFrame(target, engine->snapshot(c.time), static_cast<float>(w) / h));
        std::vector<std::uint8_t> threePasses(w * h * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, threePasses.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        const auto composited = engine->renderOffscreenBGRA(w, h, c.time);
        ASSERT_TRUE(composited);
        // Rounding aside (the floor and the device's coverage blend are each rounded once more
        // here or there), every pixel agrees, edges included: both use the same samples.
        int worst = 0;
        for (std::size_t i = 0; i < threePasses.size(); ++i)
            worst = std::max(worst, std::abs(threePasses[i] - (*composited)[i]));
        EXPECT_LE(worst, 2);
    }
    encoder.reset();
    glDeleteFramebuffers(2, framebuffers);
    glDeleteRenderbuffers(3, buffers);
}

}  // namespace
