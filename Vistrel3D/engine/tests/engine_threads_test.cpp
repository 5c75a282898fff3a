// Offscreen frames on several threads and a live view on another, while rigs, artwork and settings
// change underneath. Run it under the thread sanitizer too (scripts/test.sh --tsan).

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/VistrelMetalEngine.h"

namespace {

// Keeps two offscreen render loops and one live loop running on a shared engine while the test
// thread changes rig, picture and settings sixty times. The loops run until `done` is set and
// report through atomic counters, which are checked after the threads are joined. The two solid
// pictures written here differ in shape, one wide and one tall, so the texture coordinates of the
// installed mesh reveal which of them it was built for.
void writeSolid(const std::filesystem::path& path, int w, int h, std::uint8_t value) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, value);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    ASSERT_TRUE(vistrel::test::writeRgbaPng(path, rgba, w, h));
}

TEST(EngineThreads, OffscreenAndLiveFramesWhileEverythingChanges) {
    auto engine = VistrelMetalEngine::create();
    ASSERT_TRUE(engine);
    vistrel::test::TempDir dir;
    const auto wide = dir.path() / "wide.png", tall = dir.path() / "tall.png";
    writeSolid(wide, 200, 100, 200);
    writeSolid(tall, 70, 150, 40);

    std::atomic<bool> done{false};
    std::atomic<int> badFrames{0}, frames{0}, liveFrames{0};
    const auto offscreen = [&](int w, int h) {
        while (!done.load()) {
            const auto bytes = engine->renderOffscreenBGRA(w, h, std::nullopt);
            // A missing or wrongly sized result fails first, so the alpha scan never reads past
            // the buffer. The scan stops at the first pixel that is not opaque.
            bool ok = bytes && bytes->size() == static_cast<std::size_t>(w * h * 4);
            for (std::size_t i = 3; ok && i < bytes->size(); i += 4) ok = (*bytes)[i] == 255;
            if (!ok) ++badFrames;
            ++frames;
        }
    };
    std::thread first(offscreen, 48, 27), second(offscreen, 27, 48);
    std::thread live([&] {
        // An OpenGL context is current per thread, so this thread makes its own and keeps it
        // current until the lambda returns.
        auto context = engine->device()->makeContext();
        if (!context) return;
        VistrelCurrentContext current(*context);
        auto encoder = engine->makeFrameEncoder();
        if (!encoder) return;
        GLuint color = 0, framebuffer = 0;
        glCreateRenderbuffers(1, &color);
        // The 40 x 30 storage matches the size passed to renderLiveFrame below.
        glNamedRenderbufferStorage(color, GL_RGBA8, 40, 30);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        while (!done.load()) {
            engine->renderLiveFrame(*encoder, framebuffer, 40, 30);
            // Blocks until the GPU is done, so liveFrames counts finished frames and not just
            // submitted ones.
            glFinish();
            ++liveFrames;
        }
        // The encoder and the GL objects are released while the context is still current, as
        // deleting GL objects requires.
        encoder.reset();
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &color);
    });
    std::atomic<int> reports{0};
    engine->setOnFPSUpdate([&](double) { ++reports; });

    const auto& rigs = LaunchDeviceRig::allCases();
    const auto& moves = CameraChoreography::allCases();
    const auto& themes = LaunchBackdropTheme::allCases();
    for (int i = 0; i < 60; ++i) {
        engine->loadRig(rigs[i % rigs.size()]);
        // Multiples of ten load the wide picture and the other multiples of five the tall one. The
        // last load is at i = 55, so the tall picture remains, which the final checks rely on.
        if (i % 5 == 0) {
            EXPECT_TRUE(engine->loadScreenImage(i % 10 == 0 ? wide : tall));
        }
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::choreography,
                                  moves[i % moves.size()]);
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::backdrop,
                                  themes[i % themes.size()]);
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::glossIntensity, 0.1f * (i % 10));
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::screenBrightness,
                                  0.5f + 0.05f * (i % 10));
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::orbitYawOffset, 0.01f * i);
        // Pauses on every seventh step; the last pause is at i = 56, so the run ends playing.
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::isPlaying, i % 7 != 0);
        // The installed mesh always belongs to the installed rig and artwork.
        const auto mesh = engine->deviceMesh();
        // A box has 6 faces with 4 vertices of their own, hence 24. Only this thread changes the
        // rig, so rig and mesh can be read one after the other.
        EXPECT_EQ(mesh->vertices.size(), vistrel::rigBoxes(engine->rig()).size() * 24);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Let every thread finish some frames with the final state before stopping.
    while (frames.load() < 8 || liveFrames.load() < 4) std::this_thread::yield();
    done = true;
    first.join();
    second.join();
    live.join();
    EXPECT_EQ(badFrames.load(), 0);
    EXPECT_GE(liveFrames.load(), 4);

    // What is installed at the end is consistent: the last artwork and the last rig.
    EXPECT_EQ(engine->rig(), rigs[59 % rigs.size()]);
    EXPECT_EQ(engine->screenSourceName(), "tall.png");
    // 70 x 150 is the size of the tall picture. The size decides how the screen faces crop it and
    // so their uv values.
    const auto expected = vistrel::buildRigMesh(engine->rig(), 70, 150);
    const auto installed = engine->deviceMesh();
    // Must stop the test on a mismatch, because the loop below indexes both meshes by the same v.
    ASSERT_EQ(installed->vertices.size(), expected.vertices.size());
    for (std::size_t v = 0; v < expected.vertices.size(); ++v)
        EXPECT_EQ(installed->vertices[v].uv, expected.vertices[v].uv);
}

}  // namespace
