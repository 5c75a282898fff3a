// Live looping playback of the adaptive score on the audio graph.
#include <algorithm>
#include <limits>

#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"

using quorvex::audio::AudioFormat;
using quorvex::audio::AudioGraph;
using quorvex::audio::AudioPCMBuffer;
using quorvex::audio::AudioPlayerNode;

namespace {

// One loop is 4 s * 44100 Hz = 176400 frames per channel.
constexpr double kLoopSeconds = 4.0;
constexpr double kLoopSampleRateHz = 44100;
constexpr float kLoopVolume = 0.24f;

}  // namespace

KytSoundKyt4AdaptiveMusicEngineV950::KytSoundKyt4AdaptiveMusicEngineV950()
    : KytSoundKyt4AdaptiveMusicEngineV950(&quorvex::audio::makeDeviceAudioBackend) {}

// The factory is only stored here. It is first called when a start that is not a dry run builds
// the graph.
KytSoundKyt4AdaptiveMusicEngineV950::KytSoundKyt4AdaptiveMusicEngineV950(
    AudioBackendFactory makeBackend)
    : makeBackend_(std::move(makeBackend)) {}

KytSoundKyt4AdaptiveMusicEngineV950::~KytSoundKyt4AdaptiveMusicEngineV950() = default;

// Renders one loop for the state and swaps it in for whatever was playing. A dry run changes only
// the stored state and tempo. Early returns after that leave isPlaying_ as it was.
void KytSoundKyt4AdaptiveMusicEngineV950::startAdaptiveScore(KytMusicIntensityStateV950 state,
                                                             bool dryRun) {
    setIntensity(state);
    if (dryRun) return;

    StemBuffer stems = synthesizeStemBuffer(state, kLoopSeconds, kLoopSampleRateHz);
    const AudioFormat format{kLoopSampleRateHz, 2};
    const std::size_t frames = stems.samplesL.size();
    // The buffer takes a 32-bit frame count, so a larger size would wrap in the casts below.
    if (frames > std::numeric_limits<std::uint32_t>::max()) return;
    auto buffer = AudioPCMBuffer::create(format, static_cast<std::uint32_t>(frames));
    if (!buffer) return;
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    std::copy(stems.samplesL.begin(), stems.samplesL.end(), buffer->channel(0).begin());
    std::copy(stems.samplesR.begin(), stems.samplesR.end(), buffer->channel(1).begin());

    // The graph and node are built once and reused. The connection stays valid because each loop
    // has the same fixed format.
    if (!audioEngine_) {
        auto graph = std::make_unique<AudioGraph>(makeBackend_());
        auto node = std::make_shared<AudioPlayerNode>();
        graph->attach(node);
        graph->connectToMainMixer(*node, format);
        audioEngine_ = std::move(graph);
        playerNode_ = std::move(node);
    }
    // A player cannot play into a graph that is not running: without a device, leave the old
    // state of things (no loop, isPlaying unchanged) rather than pretend to play.
    if (!audioEngine_->start()) return;

    // The earlier loop is stopped before the new one is queued, so the new score replaces it.
    playerNode_->stop();
    playerNode_->scheduleBuffer(std::move(buffer), /*loops=*/true);
    playerNode_->setVolume(kLoopVolume);
    playerNode_->play();
    isPlaying_.store(true, std::memory_order_release);
}
