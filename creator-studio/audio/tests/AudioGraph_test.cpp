/*
 * Exercises the audio graph, its player nodes, mixer and input tap without hardware. Each test
 * builds a graph on an offline backend, keeps a pointer to that backend, and plays the device
 * itself: render() pulls mixed output and push calls feed the input. Most signals are ramps whose
 * values name their frame, so a lost, repeated or misplaced sample shows up as a wrong number. The
 * last test moves the device role to a second thread to check the hand-over between control and
 * audio.
 */
#include "audio/AudioGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/OfflineAudioBackend.h"

using namespace quorvex::audio;

namespace {

// Frame i holds (first + i) / 1024, which a float represents exactly for these small whole
// numbers. Channels after the first are negated, so swapped or merged channels are noticed. Two
// buffers join into one ramp when the second starts at the first one's length.
std::shared_ptr<AudioPCMBuffer> rampBuffer(AudioFormat format, std::uint32_t frames, float first) {
    auto buffer = AudioPCMBuffer::create(format, frames);
    buffer->setFrameLength(frames);
    for (int c = 0; c < format.channelCount; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->channel(c)[i] = (first + static_cast<float>(i)) / 1024.0f * (c == 0 ? 1 : -1);
    return buffer;
}

// Bundles a graph with the backend it runs on. The graph owns the backend, so the raw device
// pointer is valid only as long as the graph lives.
struct OfflineGraph {
    explicit OfflineGraph(std::optional<AudioFormat> output = AudioFormat{48000, 2},
                          AudioFormat input = {}) {
        auto backend = std::make_unique<OfflineAudioBackend>(output, input);
        // Taken before the move, since the unique_ptr is empty afterwards.
        device = backend.get();
        graph = std::make_unique<AudioGraph>(std::move(backend));
    }
    // Attaches before connecting, because the graph refuses to connect a node it does not hold. It
    // works on a stopped graph as well as a running one.
    std::shared_ptr<AudioPlayerNode> addNode(AudioFormat format) {
        auto node = std::make_shared<AudioPlayerNode>();
        EXPECT_TRUE(graph->attach(node));
        EXPECT_TRUE(graph->connectToMainMixer(*node, format));
        return node;
    }
    OfflineAudioBackend* device;
    std::unique_ptr<AudioGraph> graph;
};

// Picks one channel by starting at its offset and stepping a whole frame at a time: with 2
// channels, c = 1 reads indices 1, 3, 5 and so on.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int c) {
    std::vector<float> out;
    for (std::size_t i = c; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
    return out;
}

constexpr AudioFormat kStereo48k{48000, 2};

TEST(AudioPlayerNode, PlaysQueuedBuffersInOrderThenSilence) {
    OfflineGraph g;
    auto node = g.addNode(kStereo48k);
    ASSERT_TRUE(g.graph->start());
    ASSERT_TRUE(node->scheduleBuffer(rampBuffer(kStereo48k, 300, 0)));
    ASSERT_TRUE(node->scheduleBuffer(rampBuffer(kStereo48k, 200, 300)));
    node->play();
    // 700 frames in two pulls that split the buffers at odd places.
    auto out = g.device->render(250);
    // The first pull ends inside the first buffer. This one crosses from the first buffer to the
    // second at frame 300 and runs out of audio at frame 500, leaving 200 frames of silence.
    auto rest = g.device->render(450);
    out.insert(out.end(), rest.begin(), rest.end());
    const auto left = channelOf(out, 2, 0), right = channelOf(out, 2, 1);
    for (int i = 0; i < 700; ++i) {
        const float expected = i < 500 ? i / 1024.0f : 0.0f;
        ASSERT_FLOAT_EQ(left[i], expected) << i;
        ASSERT_FLOAT_EQ(right[i], -expected) << i;
    }
    // Played-out buffers are released on the controlling side.
    EXPECT_EQ(node->pendingBufferCount(), 0u);
}

TEST(AudioPlayerNode, LoopsOneBufferUntilStoppedAndStopDropsEverything) {
    OfflineGraph g;
    auto node = g.addNode(kStereo48k);
    ASSERT_TRUE(g.graph->start());
    ASSERT_TRUE(node->scheduleBuffer(rampBuffer(kStereo48k, 100, 0), /*loops=*/true));
    ASSERT_TRUE(node->scheduleBuffer(rampBuffer(kStereo48k, 100, 500)));  // waits behind the loop
    node->play();
    // 1050 frames make ten and a half passes over the 100-frame loop. The buffer queued behind it
    // would show values from 500 / 1024 upward, so the modulo check also proves that it never gets
    // its turn.
    const auto looped = channelOf(g.device->render(1050), 2, 0);
    for (int i = 0; i < 1050; ++i) ASSERT_FLOAT_EQ(looped[i], (i % 100) / 1024.0f) << i;

    node->stop();
    EXPECT_FALSE(node->isPlaying());
    for (float v : g.device->render(64)) ASSERT_EQ(v, 0.0f);
    // Playing again shows that stop() discarded the queue, both the loop and the buffer behind it,
    // rather than pausing it.
    node->play();  // nothing is left to resume
    for (float v : g.device->render(64)) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(node->pendingBufferCount(), 0u);

    // A stop followed at once by a new schedule: the new buffer starts at its first frame.
    ASSERT_TRUE(node->scheduleBuffer(rampBuffer(kStereo48k, 100, 0), true));
    // Leaves the loop at frame 37, so a position carried over the stop would make the next buffer
    // start in its middle.
    g.device->render(37);
    node->stop();
    ASSERT_TRUE(node->scheduleBuffer(rampBuffer(kStereo48k, 50, 700), true));
    node->play();
    const auto replaced = channelOf(g.device->render(120), 2, 0);
    // The replacement is 50 frames long, so frame 50 is back at 700 / 1024, and frame 119 holds
    // 719 / 1024.
    for (int i = 0; i < 120; ++i) ASSERT_FLOAT_EQ(replaced[i], (700 + i % 50) / 1024.0f) << i;
}

TEST(AudioPlayerNode, VolumeScalesAndPausedNodesStayQuiet) {
    OfflineGraph g;
    auto node = g.addNode(kStereo48k);
    ASSERT_TRUE(g.graph->start());
    // The ramp starts at 100, not 0, so even its first frame is audible and silence cannot be
    // mistaken for it.
    ASSERT_TRUE(node->scheduleBuffer(rampBuffer(kStereo48k, 64, 100), true));
    for (float v : g.device->render(32)) ASSERT_EQ(v, 0.0f);  // scheduled, not yet playing
    node->setVolume(0.24f);
    node->play();
    // Frame 0 has to be the buffer's first frame, which also shows that the 32 frames rendered
    // before play() used up none of it.
    const auto left = channelOf(g.device->render(64), 2, 0);
    for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(left[i], 0.24f * ((100 + i) / 1024.0f));
}

TEST(AudioPlayerNode, RefusesWhatItCannotPlay) {
    OfflineGraph g;
    auto loose = std::make_shared<AudioPlayerNode>();
    EXPECT_FALSE(loose->scheduleBuffer(rampBuffer(kStereo48k, 10, 0)));  // not connected
    auto node = g.addNode(kStereo48k);
    // A buffer must match the connection's rate and channel count. Conversion happens between the
    // node and the device, not per buffer.
    EXPECT_FALSE(node->scheduleBuffer(rampBuffer({44100, 2}, 10, 0)));
    EXPECT_FALSE(node->scheduleBuffer(rampBuffer({48000, 1}, 10, 0)));
    EXPECT_FALSE(node->scheduleBuffer(nullptr));
    // It has room for 10 frames, but its frame length was never set, so there is nothing to play.
    auto empty = AudioPCMBuffer::create(kStereo48k, 10);
    EXPECT_FALSE(node->scheduleBuffer(empty));
    EXPECT_EQ(AudioPCMBuffer::create({0, 2}, 10), nullptr);
    // Rates have to be whole numbers of hertz.
    EXPECT_EQ(AudioPCMBuffer::create({44100.5, 2}, 10), nullptr);
    EXPECT_EQ(AudioPCMBuffer::create(kStereo48k, 0), nullptr);

    // A full queue refuses more until the audio thread plays some out.
    auto buffer = rampBuffer(kStereo48k, 10, 0);
    // The same buffer may be queued many times, each entry taking its own place in the queue.
    for (std::size_t i = 0; i < AudioPlayerNode::kMaxScheduledBuffers; ++i)
        ASSERT_TRUE(node->scheduleBuffer(buffer));
    EXPECT_FALSE(node->scheduleBuffer(buffer));
    ASSERT_TRUE(g.graph->start());
    node->play();
    // 100 frames at 10 per buffer play out ten entries, which frees room for the next schedule.
    g.device->render(100);  // ten buffers
    EXPECT_EQ(node->pendingBufferCount(), AudioPlayerNode::kMaxScheduledBuffers - 10);
    EXPECT_TRUE(node->scheduleBuffer(buffer));
}

// One pairing of a node's connection format with the device's output format.
struct MixCase {
    AudioFormat node;
    AudioFormat output;
};

class MixerConversion : public testing::TestWithParam<MixCase> {};

// A sine in the node's format comes out as the same sine in the device's format: rate converted,
// mono spread to every channel, stereo folded to mono by averaging, stereo into the first two of
// six channels with the rest silent.
TEST_P(MixerConversion, ConvertsRateAndChannels) {
    const MixCase c = GetParam();
    OfflineGraph g(c.output);
    auto node = g.addNode(c.node);
    ASSERT_TRUE(g.graph->start());
    // A tenth of a second: 1600 frames at 16 kHz or 4410 at 44.1 kHz.
    const std::uint32_t frames = c.node.sampleRateInt() / 10;
    auto buffer = AudioPCMBuffer::create(c.node, frames);
    buffer->setFrameLength(frames);
    const double hz = 500;  // 50 whole cycles per buffer: the loop is seamless
    // All channels carry the same sine, so averaging stereo to mono keeps the amplitude and one
    // expected value serves every audible channel.
    for (int ch = 0; ch < c.node.channelCount; ++ch)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->channel(ch)[i] = static_cast<float>(
                0.4 * std::sin(2 * std::numbers::pi * hz * i / c.node.sampleRateHz));
    ASSERT_TRUE(node->scheduleBuffer(buffer, true));
    node->play();
    // A fifth of a second is twice the buffer's length, so the output passes the loop's seam,
    // where a break in the resampler's history would show.
    const int outFrames = static_cast<int>(c.output.sampleRateHz / 5);
    const auto out = g.device->render(outFrames);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(outFrames) * c.output.channelCount);
    for (int ch = 0; ch < c.output.channelCount; ++ch) {
        const auto plane = channelOf(out, c.output.channelCount, ch);
        // The first frames are skipped because the resampler's filter still reaches into the
        // silence before the signal. Its 16 input frames of look-back span 48 output frames from
        // 16 kHz to 48 kHz, which is within the 64 skipped.
        for (int i = 64; i < outFrames; ++i) {
            // A mono node is never silent on any channel, while a stereo node leaves channels 2 to
            // 5 of a six-channel device empty.
            const bool silent = c.node.channelCount > 1 && ch >= c.node.channelCount;
            const double ideal =
                silent ? 0.0
                       : 0.4 * std::sin(2 * std::numbers::pi * hz * i / c.output.sampleRateHz);
            // The tolerance, 0.5% of the 0.4 amplitude, leaves room for filter ripple and float
            // rounding but not for a shifted phase or a wrong gain.
            ASSERT_NEAR(plane[i], ideal, 2e-3) << "channel " << ch << " frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    NodeToDevice, MixerConversion,
    testing::Values(MixCase{{44100, 2}, {48000, 2}}, MixCase{{16000, 2}, {48000, 2}},
                    MixCase{{16000, 1}, {44100, 2}}, MixCase{{48000, 2}, {48000, 1}},
                    MixCase{{44100, 2}, {22050, 1}}, MixCase{{48000, 2}, {48000, 6}}),
    [](const testing::TestParamInfo<MixCase>& info) {
        // Yields names such as 44100x2_to_48000x2. Test names may hold only letters, digits and
        // underscores, which is why an x separates rate and channels.
        const auto name = [](AudioFormat f) {
            return std::to_string(f.sampleRateInt()) + "x" + std::to_string(f.channelCount);
        };
        return name(info.param.node) + "_to_" + name(info.param.output);
    });

TEST(AudioGraphMixer, SumsNodesAndClipsTheDeviceSignal) {
    OfflineGraph g;
    auto a = g.addNode(kStereo48k);
    auto b = g.addNode({48000, 1});
    ASSERT_TRUE(g.graph->start());
    auto loud = AudioPCMBuffer::create(kStereo48k, 4);
    loud->setFrameLength(4);
    auto mono = AudioPCMBuffer::create({48000, 1}, 4);
    mono->setFrameLength(4);
    // The unclipped sums are binary fractions, so the result can be compared exactly.
    const float left[] = {0.25f, 0.5f, 0.9f, -0.9f}, right[] = {0, 0, 0, 0};
    const float m[] = {0.125f, 0.25f, 0.5f, -0.5f};
    std::copy(left, left + 4, loud->channel(0).begin());
    std::copy(right, right + 4, loud->channel(1).begin());
    std::copy(m, m + 4, mono->channel(0).begin());
    a->scheduleBuffer(loud);
    b->scheduleBuffer(mono);
    a->play();
    b->play();
    // The mono node adds to both sides: frame 0 is 0.25 + 0.125 = 0.375 on the left and 0.125 on
    // the right. In the last two frames the left sums of 1.4 and -1.4 are limited to 1 and -1,
    // while the right side stays at 0.5 and -0.5.
    EXPECT_EQ(g.device->render(4),
              (std::vector<float>{0.375f, 0.125f, 0.75f, 0.25f, 1.0f, 0.5f, -1.0f, -0.5f}));
}

TEST(AudioGraph, StartsCleanlyOrNotAtAll) {
    OfflineGraph noOutput(std::nullopt, {48000, 1});
    // Nodes can be attached and connected although no output exists; only starting fails.
    auto node = noOutput.addNode(kStereo48k);
    EXPECT_FALSE(noOutput.graph->start());
    EXPECT_FALSE(noOutput.graph->isRunning());
    EXPECT_FALSE(noOutput.graph->outputFormat());
    // A failed start leaves the backend without a sink, so a render gives no frames at all rather
    // than silent ones.
    EXPECT_TRUE(noOutput.device->render(16).empty());

    // No input device: playback only, and no tap can be installed.
    OfflineGraph playbackOnly;
    EXPECT_FALSE(playbackOnly.graph->inputFormat().isValid());
    EXPECT_FALSE(playbackOnly.graph->installTap(0, 1024, {48000, 1}, [](const AudioBlockView&) {}));
    EXPECT_TRUE(playbackOnly.graph->start());
    // Starting a running graph counts as success.
    EXPECT_TRUE(playbackOnly.graph->start());  // already running
    EXPECT_FALSE(playbackOnly.graph->isCapturing());
    EXPECT_EQ(playbackOnly.graph->outputFormat(), kStereo48k);
    EXPECT_FALSE(playbackOnly.device->pushInput(std::vector<float>(1024, 0.5f)));
    playbackOnly.graph->stop();
    EXPECT_FALSE(playbackOnly.graph->isRunning());
}

TEST(AudioGraph, AttachesEachNodeOnceAndDetachReleasesIt) {
    OfflineGraph g;
    auto node = std::make_shared<AudioPlayerNode>();
    EXPECT_TRUE(g.graph->attach(node));
    EXPECT_FALSE(g.graph->attach(node));
    EXPECT_EQ(g.graph->attachedNodeCount(), 1u);
    EXPECT_TRUE(g.graph->connectToMainMixer(*node, kStereo48k));
    // A zero sample rate makes the format invalid, and the graph refuses it even for an attached
    // node.
    EXPECT_FALSE(g.graph->connectToMainMixer(*node, {0, 2}));
    ASSERT_TRUE(g.graph->start());
    node->scheduleBuffer(rampBuffer(kStereo48k, 1000, 0));
    node->play();
    // Detached in the middle of playback, with all 1000 frames still unrendered.
    g.graph->detach(*node);
    EXPECT_FALSE(g.graph->isAttached(*node));
    // Only the test's own pointer remains, so the graph has dropped its reference by the time
    // detach() returns.
    EXPECT_EQ(node.use_count(), 1);
    EXPECT_EQ(node->pendingBufferCount(), 0u);
    for (float v : g.device->render(16)) EXPECT_EQ(v, 0.0f);
    auto stranger = std::make_shared<AudioPlayerNode>();
    EXPECT_FALSE(g.graph->connectToMainMixer(*stranger, kStereo48k));
}

TEST(AudioGraphTap, DeliversFixedBlocksInTheInputFormat) {
    const AudioFormat input{44100, 2};
    OfflineGraph g(kStereo48k, input);
    ASSERT_EQ(g.graph->inputFormat(), input);
    // A tap must ask for exactly the input's format, here 44100 rather than 48000, and bus 0 is
    // the one that accepts a tap.
    EXPECT_FALSE(g.graph->installTap(0, 1024, {48000, 2}, [](const AudioBlockView&) {}));
    EXPECT_FALSE(g.graph->installTap(1, 1024, input, [](const AudioBlockView&) {}));
    std::vector<std::vector<float>> blocks;
    // Copies the samples out, as the block is handed over as a view. The offline backend delivers
    // on the pushing thread, so the list needs no lock and can be read right after a push.
    ASSERT_TRUE(g.graph->installTap(0, 1024, input, [&](const AudioBlockView& block) {
        EXPECT_EQ(block.format, input);
        EXPECT_EQ(block.frameLength, 1024u);
        std::vector<float> joined(block.channel(0).begin(), block.channel(0).end());
        joined.insert(joined.end(), block.channel(1).begin(), block.channel(1).end());
        blocks.push_back(std::move(joined));
    }));
    // A bus holds one tap at a time; a second is refused, whatever its block size.
    EXPECT_FALSE(g.graph->installTap(0, 512, input, [](const AudioBlockView&) {}));
    EXPECT_TRUE(g.graph->hasTap(0));
    ASSERT_TRUE(g.graph->start());
    EXPECT_TRUE(g.graph->isCapturing());

    // 2500 frames in pieces of 300: two whole blocks, 452 frames waiting.
    float counter = 0;
    // Eight pieces of 300 and one of 100 make 2500 frames. That is 2 * 1024 + 452, and since 300
    // does not divide 1024, both blocks end inside a piece.
    for (int piece = 0; piece < 9; ++piece) {
        std::vector<float> interleaved;
        const int frames = piece < 8 ? 300 : 100;
        for (int i = 0; i < frames; ++i, ++counter) {
            interleaved.push_back(counter);
            interleaved.push_back(-counter);
        }
        ASSERT_TRUE(g.device->pushInput(interleaved));
    }
    ASSERT_EQ(blocks.size(), 2u);
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 1024; ++i) {
            // The numbering runs on from one block to the next, so a frame lost or repeated at the
            // boundary would shift all that follow.
            ASSERT_EQ(blocks[b][i], static_cast<float>(b * 1024 + i));
            ASSERT_EQ(blocks[b][1024 + i], -static_cast<float>(b * 1024 + i));
        }

    g.graph->removeTap(0);
    EXPECT_FALSE(g.graph->hasTap(0));
    // 4096 frames would fill four more blocks if the tap were still in place.
    g.device->pushInput(std::vector<float>(4096, 0.1f));
    EXPECT_EQ(blocks.size(), 2u);
}

// The audio thread renders and captures while the controlling thread schedules, stops, changes
// volume, reconnects and swaps the tap. Run under the thread sanitizer, this proves the hand-over
// is race-free; the final render proves nothing was lost or left behind.
TEST(AudioGraph, ControlWhileTheAudioThreadRuns) {
    const AudioFormat input{16000, 1};
    OfflineGraph g(kStereo48k, input);
    auto node = g.addNode({44100, 2});
    // Atomic because the tap counts on the audio thread while the test reads it here.
    std::atomic<int> tapBlocks{0};
    ASSERT_TRUE(g.graph->installTap(0, 256, input, [&](const AudioBlockView&) { ++tapBlocks; }));
    ASSERT_TRUE(g.graph->start());
    std::atomic<bool> done{false};
    std::atomic<int> audioRounds{0};
    std::thread audio([&] {
        // At one channel this is 480 frames, more than a 256-frame tap block, so a round with the
        // tap in place can complete a block.
        const std::vector<float> captured(480, 0.25f);
        while (!done.load()) {
            g.device->render(480);
            g.device->pushInput(captured);
            ++audioRounds;
        }
    });
    const AudioFormat nodeFormat{44100, 2};
    // However the two threads get scheduled, they overlap for at least 100 audio rounds.
    for (int round = 0; round < 300 || audioRounds.load() < 100; ++round) {
        node->stop();
        // Every third buffer loops, so the stop in the next round meets endless playback as well
        // as buffers that may already have run out.
        node->scheduleBuffer(rampBuffer(nodeFormat, 441, static_cast<float>(round)),
                             round % 3 == 0);
        node->setVolume(0.5f + (round % 5) * 0.1f);
        node->play();
        // Removes and reinstalls the tap while input keeps arriving. The reconnect below runs
        // every 75 rounds, so the two coincide only every 150.
        if (round % 50 == 0) {
            g.graph->removeTap(0);
            g.graph->installTap(0, 256, input, [&](const AudioBlockView&) { ++tapBlocks; });
        }
        if (round % 75 == 0) g.graph->connectToMainMixer(*node, nodeFormat);
        std::this_thread::yield();
    }
    done = true;
    // The audio thread must be gone before this thread renders, because the offline backend takes
    // one caller at a time for each direction.
    audio.join();
    node->stop();
    // Gives the audio side a last pass in which to act on the stop, after which no buffer may
    // still count as pending.
    g.device->render(64);
    EXPECT_EQ(node->pendingBufferCount(), 0u);
    EXPECT_GT(tapBlocks.load(), 0);
}

}  // namespace
