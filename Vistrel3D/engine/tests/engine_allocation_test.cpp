// Steady frames touch no heap: the frame plan's outlines and rectangles live in buffers the
// encoder keeps, so once the first frames have sized them, a live or offscreen frame allocates
// nothing on the rendering thread.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/VistrelMetalEngine.h"
#include "testing/AllocationCounter.h"

namespace {

constexpr int kWarmUpFrames = 4, kCountedFrames = 12;

// Every rig, since their box lists differ (trimmed faces, outlines per box), with each move.
struct Case {
    LaunchDeviceRig rig;
    CameraChoreography move;
};
const Case kCases[] = {{LaunchDeviceRig::dualEcosystem, CameraChoreography::keynoteSwoop},
                       {LaunchDeviceRig::macBookPro16, CameraChoreography::smoothOrbit},
                       {LaunchDeviceRig::iPhone17Pro, CameraChoreography::macroTilt},
                       {LaunchDeviceRig::heroPedestal, CameraChoreography::keynoteSwoop}};

TEST(EngineAllocation, SteadyOffscreenFramesAllocateNothing) {
    auto engine = VistrelMetalEngine::create();
    ASSERT_TRUE(engine);
    const int w = 96, h = 54;
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.rig));
        engine->loadRig(c.rig);
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::choreography, c.move);
        for (int i = 0; i < kWarmUpFrames; ++i)
            ASSERT_TRUE(engine->renderOffscreenInto(bytes.data(), w, h, 0.1f * i, true));
        allocation_counter::ThreadHeapScope heap;
        // The camera moves from frame to frame, so outlines change shape and size.
        for (int i = 0; i < kCountedFrames; ++i)
            ASSERT_TRUE(engine->renderOffscreenInto(bytes.data(), w, h, 0.05f + 0.08f * i, true));
        EXPECT_EQ(heap.heapCalls(), 0u);
    }
}

TEST(EngineAllocation, SteadyLiveFramesAllocateNothing) {
    auto engine = VistrelMetalEngine::create();
    ASSERT_TRUE(engine);
    auto context = engine->device()->makeContext();
    ASSERT_TRUE(context);
    VistrelCurrentContext current(*context);
    ASSERT_TRUE(current);
    auto encoder = engine->makeFrameEncoder();
    ASSERT_TRUE(encoder);
    const int w = 80, h = 60;
    GLuint color = 0, framebuffer = 0;
    glCreateRenderbuffers(1, &color);
    glNamedRenderbufferStorage(color, GL_RGBA8, w, h);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.rig));
        engine->loadRig(c.rig);
        vistrel::test::setSetting(*engine, &LaunchSceneSettings::choreography, c.move);
        for (int i = 0; i < kWarmUpFrames; ++i)
            engine->renderLiveFrame(*encoder, framebuffer, w, h);
        allocation_counter::ThreadHeapScope heap;
        for (int i = 0; i < kCountedFrames; ++i) {
            engine->renderLiveFrame(*encoder, framebuffer, w, h);
            glFinish();
        }
        EXPECT_EQ(heap.heapCalls(), 0u);
    }
    encoder.reset();
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &color);
}

}  // namespace
