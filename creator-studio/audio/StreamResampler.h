#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvex::audio {

// Band-limited sample-rate converter for planar float streams: a Kaiser-windowed sinc with 32
// taps, exact polyphase for rate pairs with up to 2048 phases (every common pair), nearest of 2048
// phases otherwise. Output frame k sits at input time k * inRate / outRate, with no delay: the
// converter reads 16 frames ahead of the position it renders.
//
// configure() allocates; process() and reset() allocate nothing and are audio-thread safe.
class StreamResampler {
  public:
    static constexpr int kHalfTaps = 16;
    static constexpr int kTaps = 2 * kHalfTaps;

    // Ready to produce up to maxOutFrames per process() call.
    void configure(int channelCount, std::uint32_t inRateHz, std::uint32_t outRateHz,
                   int maxOutFrames);
    // Forgets the history: the next input starts at position 0 after silence.
    void reset();

    bool isPassThrough() const { return passThrough_; }
    int channelCount() const { return channelCount_; }

    // Writes `frames` frames to out[0 .. channelCount-1]. pull(float* const* planes, int count)
    // must fill `count` input frames into each plane (silence when it has nothing).
    template <class Pull>
    void process(float* const* out, int frames, Pull&& pull);

  private:
    template <class Pull>
    void refill(Pull& pull);

    bool passThrough_ = true;
    int channelCount_ = 0;
    int maxOutFrames_ = 0;
    std::uint32_t inRate_ = 1;
    std::uint32_t outRate_ = 1;
    std::uint32_t phaseCount_ = 1;    // rows of the coefficient table
    std::uint64_t stepWhole_ = 0;     // input frames per output frame, integer part
    std::uint64_t stepFraction_ = 0;  // and remainder, in 1/outRate units
    std::uint64_t fraction_ = 0;      // current position's fraction, in 1/outRate units
    int base_ = 0;                    // buffer index of the current position's whole frame
    int valid_ = 0;                   // frames held in the buffer
    int capacity_ = 0;
    std::vector<float> coefficients_;  // phaseCount_ rows of kTaps
    std::vector<std::vector<float>> history_;
    std::vector<float*> pullPlanes_;
};

template <class Pull>
void StreamResampler::process(float* const* out, int frames, Pull&& pull) {
    if (passThrough_) {
        pull(out, frames);
        return;
    }
    for (int k = 0; k < frames; ++k) {
        if (base_ + kHalfTaps >= valid_) refill(pull);
        const std::uint64_t row = fraction_ * phaseCount_ / outRate_;
        const float* taps = coefficients_.data() + row * kTaps;
        const int first = base_ - kHalfTaps + 1;
        for (int c = 0; c < channelCount_; ++c) {
            const float* in = history_[c].data() + first;
            float sum = 0;
            for (int j = 0; j < kTaps; ++j) sum += taps[j] * in[j];
            out[c][k] = sum;
        }
        base_ += static_cast<int>(stepWhole_);
        fraction_ += stepFraction_;
        if (fraction_ >= outRate_) {
            fraction_ -= outRate_;
            ++base_;
        }
    }
}

template <class Pull>
void StreamResampler::refill(Pull& pull) {
    // Keep the taps left of the position, move them to the front, then fill up the buffer.
    const int keepFrom = base_ - kHalfTaps + 1;
    if (keepFrom > 0) {
        for (auto& plane : history_)
            std::copy(plane.begin() + keepFrom, plane.begin() + valid_, plane.begin());
        valid_ -= keepFrom;
        base_ -= keepFrom;
    }
    const int count = capacity_ - valid_;
    for (int c = 0; c < channelCount_; ++c) pullPlanes_[c] = history_[c].data() + valid_;
    pull(pullPlanes_.data(), count);
    valid_ += count;
}

// A whole mono signal converted in one go (allocates; not for the audio thread): ceil(n * out / in)
// samples covering the same duration. Empty for an empty input or a zero rate.
std::vector<float> convertSampleRate(std::span<const float> samples, std::uint32_t inRateHz,
                                     std::uint32_t outRateHz);

}  // namespace quorvex::audio
