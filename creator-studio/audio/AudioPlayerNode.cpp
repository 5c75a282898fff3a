#include "audio/AudioPlayerNode.h"

#include <algorithm>
#include <cstring>

namespace quorvex::audio {

AudioPlayerNode::AudioPlayerNode() : queue_(kMaxScheduledBuffers) {
    retained_.reserve(kMaxScheduledBuffers);
}

AudioPlayerNode::~AudioPlayerNode() = default;

void AudioPlayerNode::releaseFinished() {
    const AudioPCMBuffer* done = nullptr;
    while (finished_.pop(done)) {
        auto it = std::find_if(retained_.begin(), retained_.end(),
                               [done](const auto& held) { return held.get() == done; });
        if (it != retained_.end()) {
            *it = std::move(retained_.back());
            retained_.pop_back();
        }
    }
}

std::size_t AudioPlayerNode::pendingBufferCount() {
    releaseFinished();
    return retained_.size();
}

bool AudioPlayerNode::scheduleBuffer(std::shared_ptr<const AudioPCMBuffer> buffer, bool loops) {
    releaseFinished();
    if (!buffer || !format_.isValid() || buffer->format() != format_ ||
        buffer->frameLength() == 0 || retained_.size() >= kMaxScheduledBuffers)
        return false;
    // Every retained buffer is either in toAudio_ or in the audio thread's queue, so neither
    // ring can overflow while retained_ stays within kMaxScheduledBuffers.
    const Scheduled entry{buffer.get(), loops, generation_.load(std::memory_order_relaxed)};
    if (!toAudio_.push(entry)) return false;
    retained_.push_back(std::move(buffer));
    return true;
}

void AudioPlayerNode::play() { playing_.store(true, std::memory_order_release); }

void AudioPlayerNode::stop() {
    // The audio thread drops what it holds of earlier generations when it sees the new one.
    generation_.fetch_add(1, std::memory_order_release);
    playing_.store(false, std::memory_order_release);
    releaseFinished();
}

void AudioPlayerNode::setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }

void AudioPlayerNode::setConnectionFormat(AudioFormat nodeFormat) {
    if (nodeFormat == format_) return;
    Scheduled incoming;
    while (toAudio_.pop(incoming)) finished_.push(incoming.buffer);
    dropQueued();
    releaseFinished();
    format_ = nodeFormat;
}

void AudioPlayerNode::prepare(AudioFormat outputFormat, int maxChunkFrames) {
    nodeChannels_ = format_.channelCount;
    resampler_.configure(nodeChannels_, format_.sampleRateInt(), outputFormat.sampleRateInt(),
                         maxChunkFrames);
    scratch_.assign(nodeChannels_, std::vector<float>(maxChunkFrames, 0.0f));
    scratchPlanes_.resize(nodeChannels_);
    for (int c = 0; c < nodeChannels_; ++c) scratchPlanes_[c] = scratch_[c].data();
}

void AudioPlayerNode::dropQueued() noexcept {
    while (queueCount_ > 0) {
        // Cannot fail: finished_ holds as many entries as can ever be outstanding.
        finished_.push(queue_[queueHead_].buffer);
        queueHead_ = (queueHead_ + 1) % queue_.size();
        --queueCount_;
    }
    frameOffset_ = 0;
    resampler_.reset();
}

void AudioPlayerNode::pullSource(float* const* planes, int frames) noexcept {
    int written = 0;
    while (written < frames && queueCount_ > 0) {
        const Scheduled& current = queue_[queueHead_];
        const AudioPCMBuffer& buffer = *current.buffer;
        const std::uint32_t length = buffer.frameLength();
        const int count =
            static_cast<int>(std::min<std::uint32_t>(length - frameOffset_, frames - written));
        for (int c = 0; c < nodeChannels_; ++c)
            std::memcpy(planes[c] + written, buffer.channel(c).data() + frameOffset_,
                        sizeof(float) * count);
        written += count;
        frameOffset_ += count;
        if (frameOffset_ == length) {
            frameOffset_ = 0;
            if (!current.loops) {
                finished_.push(current.buffer);
                queueHead_ = (queueHead_ + 1) % queue_.size();
                --queueCount_;
            }
        }
    }
    for (int c = 0; c < nodeChannels_; ++c)
        std::fill(planes[c] + written, planes[c] + frames, 0.0f);
}

void AudioPlayerNode::renderAdd(float* const* out, int outputChannels, int frames) noexcept {
    // Generations only grow (modulo 2^32); a stop this thread has not seen yet may show up first
    // in the generation of a buffer scheduled after it.
    const auto newer = [](std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(a - b) > 0;
    };
    const auto catchUp = [&](std::uint32_t generation) {
        if (!newer(generation, seenGeneration_)) return;
        dropQueued();
        seenGeneration_ = generation;
    };
    catchUp(generation_.load(std::memory_order_acquire));
    Scheduled incoming;
    while (toAudio_.pop(incoming)) {
        catchUp(incoming.generation);
        if (newer(seenGeneration_, incoming.generation)) {
            finished_.push(incoming.buffer);  // scheduled before a stop
            continue;
        }
        queue_[(queueHead_ + queueCount_) % queue_.size()] = incoming;
        ++queueCount_;
    }
    // Read after the hand-over: a popped buffer brings every control change made before it.
    if (!playing_.load(std::memory_order_acquire)) return;

    resampler_.process(scratchPlanes_.data(), frames,
                       [this](float* const* planes, int count) { pullSource(planes, count); });

    const float gain = volume_.load(std::memory_order_relaxed);
    const auto add = [&](float* dst, const float* src) {
        for (int i = 0; i < frames; ++i) dst[i] += gain * src[i];
    };
    if (nodeChannels_ == outputChannels) {
        for (int c = 0; c < outputChannels; ++c) add(out[c], scratchPlanes_[c]);
    } else if (nodeChannels_ == 1) {
        for (int c = 0; c < outputChannels; ++c) add(out[c], scratchPlanes_[0]);
    } else if (outputChannels == 1) {
        const float share = gain / nodeChannels_;
        for (int c = 0; c < nodeChannels_; ++c)
            for (int i = 0; i < frames; ++i) out[0][i] += share * scratchPlanes_[c][i];
    } else {
        // Matching channels in order; extra output channels stay silent, extra inputs are left out.
        for (int c = 0; c < std::min(nodeChannels_, outputChannels); ++c)
            add(out[c], scratchPlanes_[c]);
    }
}

}  // namespace quorvex::audio
