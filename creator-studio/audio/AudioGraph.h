#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioBackend.h"
#include "audio/AudioPlayerNode.h"
#include "audio/SpscRing.h"

namespace quorvex::audio {

// A small audio graph: player nodes summed by a main mixer into the output device, and an input
// tap on bus 0 that receives fixed-size capture blocks.
//
// Control calls (attach, connect, taps, start, stop) may come from any thread; they serialise on
// the graph's lock, which the audio threads never take. The mixer and the tap run on the
// backend's audio threads, allocate nothing and never block.
class AudioGraph final : private AudioRenderSink {
  public:
    // Called on the capture thread with exactly the tap's frame count, in the input format, with
    // no lock held. It must not install or remove taps, and should hand work off quickly.
    using TapBlock = std::function<void(const AudioBlockView&)>;

    static constexpr int kMaxNodes = 32;
    // The mixer renders in slices of at most this many frames, whatever the device asks for.
    static constexpr int kMixChunkFrames = 512;

    explicit AudioGraph(std::unique_ptr<AudioBackend> backend = makeDeviceAudioBackend());
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // False when the node is already attached here or kMaxNodes are attached.
    bool attach(std::shared_ptr<AudioPlayerNode> node);
    // Disconnects and releases the node; no-op for a node that is not attached.
    void detach(const AudioPlayerNode& node);
    // Connects an attached node to the main mixer with the format its buffers will have.
    // False for a detached node or an invalid format.
    bool connectToMainMixer(AudioPlayerNode& node, AudioFormat format);
    bool isAttached(const AudioPlayerNode& node) const;
    std::size_t attachedNodeCount() const;

    // The input device's format for bus 0; {0 Hz, 0 channels} without an input device.
    AudioFormat inputFormat(int bus = 0);
    // One tap on bus 0, delivering blocks of `bufferSize` frames in `format` (which must be the
    // input format). False when a tap is already installed, or for another bus, a zero size or
    // another format.
    bool installTap(int bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block);
    // Waits for a block in progress to finish; afterwards the tap's function is never called.
    void removeTap(int bus);
    bool hasTap(int bus) const;

    // Opens the devices and starts rendering; true when already running. False, with nothing
    // running, when there is no output device. Without an input device only playback runs.
    bool start();
    void stop();
    bool isRunning() const;
    // The output device's format while running.
    std::optional<AudioFormat> outputFormat() const;
    // Whether capture blocks reach the tap in this run.
    bool isCapturing() const;

  private:
    struct Tap {
        TapBlock block;
        AudioFormat format;
        std::uint32_t frames = 0;
        std::uint32_t filled = 0;
        std::vector<std::vector<float>> planes;
        std::vector<const float*> planePointers;
    };
    struct Attached {
        std::shared_ptr<AudioPlayerNode> node;
        int slot = -1;  // index in live_ while connected and published
    };

    void renderOutput(float* interleaved, std::uint32_t frames) noexcept override;
    void deliverInput(const float* interleaved, std::uint32_t frames) noexcept override;
    void publish(AudioPlayerNode* node, int slot);
    void unpublish(int slot);
    Attached* find(const AudioPlayerNode& node);
    const Attached* find(const AudioPlayerNode& node) const;

    mutable std::mutex lock_;
    std::unique_ptr<AudioBackend> backend_;
    std::vector<Attached> attached_;
    std::optional<AudioFormat> output_;
    bool capturing_ = false;

    // Read by the audio thread.
    std::array<std::atomic<AudioPlayerNode*>, kMaxNodes> live_{};
    std::atomic<int> renderers_{0};
    int outputChannels_ = 0;
    std::vector<std::vector<float>> mix_;
    std::vector<float*> mixPlanes_;
    AudioThreadSlot<Tap> tap_;
};

}  // namespace quorvex::audio
