// Without a working audio driver, a graph refuses to start and leaves nothing running.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/AudioGraph.h"

using namespace quorvex::audio;

TEST(SdlAudioBackend, StartFailsCleanlyWithoutAnOutputDevice) {
    // Set before SDL initialises its audio; a driver that does not exist gives no device at all.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioGraph graph;
    auto node = std::make_shared<AudioPlayerNode>();
    ASSERT_TRUE(graph.attach(node));
    ASSERT_TRUE(graph.connectToMainMixer(*node, {44100, 2}));
    EXPECT_FALSE(graph.inputFormat().isValid());
    EXPECT_FALSE(graph.start());
    EXPECT_FALSE(graph.isRunning());
    EXPECT_FALSE(graph.outputFormat());
    EXPECT_FALSE(graph.start());  // and again, no state left over from the first try
}
