// The main mixer's cost per 10 ms device block (480 frames at 48 kHz stereo) with the music loop
// (44.1 kHz stereo, resampled) and four voices (16 kHz stereo, resampled) playing. A 10 ms block
// must take well under 200 us to stay below 2% of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "audio/AudioGraph.h"
#include "audio/OfflineAudioBackend.h"

using namespace quorvex::audio;

namespace {

std::shared_ptr<AudioPCMBuffer> toneBuffer(AudioFormat format, std::uint32_t frames, double hz) {
    auto buffer = AudioPCMBuffer::create(format, frames);
    buffer->setFrameLength(frames);
    for (int c = 0; c < format.channelCount; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->channel(c)[i] = static_cast<float>(
                0.3 * std::sin(2 * std::numbers::pi * hz * (c + 1) * i / format.sampleRateHz));
    return buffer;
}

void BM_MixTenMillisecondBlock(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    auto backend = std::make_unique<OfflineAudioBackend>(AudioFormat{48000, 2});
    OfflineAudioBackend* device = backend.get();
    AudioGraph graph(std::move(backend));
    std::vector<std::shared_ptr<AudioPlayerNode>> nodes;
    auto addNode = [&](AudioFormat format, std::shared_ptr<AudioPCMBuffer> loop) {
        auto node = std::make_shared<AudioPlayerNode>();
        graph.attach(node);
        graph.connectToMainMixer(*node, format);
        node->scheduleBuffer(std::move(loop), true);
        node->setVolume(0.24f);
        node->play();
        nodes.push_back(node);
    };
    graph.start();
    addNode({44100, 2}, toneBuffer({44100, 2}, 176400, 220));
    for (int v = 0; v < voices; ++v) addNode({16000, 2}, toneBuffer({16000, 2}, 960, 420 + 50 * v));
    std::vector<float> out;
    for (auto _ : state) {
        out = device->render(480);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixTenMillisecondBlock)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
