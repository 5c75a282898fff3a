#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/AudioPCMBuffer.h"
#include "audio/SpscRing.h"
#include "audio/StreamResampler.h"

namespace quorvex::audio {

class AudioGraph;

// Plays scheduled buffers of its own format into the graph's main mixer: queued buffers play in
// order, a looping buffer repeats until stop(). The controlling side (schedule, play, stop,
// volume) is for one thread at a time, normally the UI thread; the audio thread only reads what
// those calls hand over through preallocated lock-free queues.
class AudioPlayerNode {
  public:
    // Buffers that may be scheduled and not yet played out at any one time.
    static constexpr std::size_t kMaxScheduledBuffers = 256;

    AudioPlayerNode();
    ~AudioPlayerNode();
    AudioPlayerNode(const AudioPlayerNode&) = delete;
    AudioPlayerNode& operator=(const AudioPlayerNode&) = delete;

    // Queues `buffer` after everything scheduled before. False (and nothing queued) when the node
    // is not connected, the buffer's format is not the node's, it is empty, or
    // kMaxScheduledBuffers are still pending.
    bool scheduleBuffer(std::shared_ptr<const AudioPCMBuffer> buffer, bool loops = false);
    // Starts or resumes rendering; with nothing scheduled the node renders silence.
    void play();
    // Pauses and drops everything scheduled, including a playing loop.
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_relaxed); }

    void setVolume(float volume);
    float volume() const { return volume_.load(std::memory_order_relaxed); }

    // The format of the connection to the main mixer; invalid until connected.
    AudioFormat format() const { return format_; }
    // Buffers handed to the audio thread and not yet played out or dropped.
    std::size_t pendingBufferCount();

  private:
    friend class AudioGraph;

    struct Scheduled {
        const AudioPCMBuffer* buffer;
        bool loops;
        std::uint32_t generation;
    };

    void releaseFinished();
    // Graph only, while the audio thread cannot reach this node: a new connection format drops
    // whatever was scheduled for the old one.
    void setConnectionFormat(AudioFormat nodeFormat);
    void prepare(AudioFormat outputFormat, int maxChunkFrames);
    // Audio thread: adds up to maxChunkFrames frames into the planar output.
    void renderAdd(float* const* out, int outputChannels, int frames) noexcept;
    void pullSource(float* const* planes, int frames) noexcept;
    void dropQueued() noexcept;

    // Controlling side.
    AudioFormat format_;
    std::vector<std::shared_ptr<const AudioPCMBuffer>> retained_;
    std::atomic<bool> playing_{false};
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<float> volume_{1.0f};
    SpscRing<Scheduled> toAudio_{kMaxScheduledBuffers};
    SpscRing<const AudioPCMBuffer*> finished_{kMaxScheduledBuffers};

    // Audio thread.
    std::vector<Scheduled> queue_;  // ring of kMaxScheduledBuffers
    std::size_t queueHead_ = 0;
    std::size_t queueCount_ = 0;
    std::uint32_t frameOffset_ = 0;
    std::uint32_t seenGeneration_ = 0;
    int nodeChannels_ = 0;
    StreamResampler resampler_;
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> scratchPlanes_;
};

}  // namespace quorvex::audio
