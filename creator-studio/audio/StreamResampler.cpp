/*
 * Builds the filter table for the streaming converter and offers a one-shot conversion on top of
 * it. configure() turns the rate pair into a phase count, a step per output frame and one row of
 * normalised taps per phase, then reset() places the read position after a stretch of silence.
 * process() walks that table, so configure() has to run first and again whenever a rate or the
 * channel count changes.
 */
#include "audio/StreamResampler.h"

#include <cmath>
#include <numbers>
#include <numeric>

namespace quorvex::audio {

namespace {

// Bounds the table at 2048 * 32 floats, which is 256 KiB.
constexpr std::uint32_t kMaxExactPhases = 2048;
constexpr double kKaiserBeta = 8.0;
// Passband edge as a share of the lower Nyquist frequency; the rest is the transition band that
// 32 taps can afford.
constexpr double kCutoffShare = 0.86;

// Sums the power series of the modified Bessel function I0, deriving each term from the last. It
// stops once a term no longer matters at double precision.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace

void StreamResampler::configure(int channelCount, std::uint32_t inRateHz, std::uint32_t outRateHz,
                                int maxOutFrames) {
    channelCount_ = channelCount;
    maxOutFrames_ = maxOutFrames;
    inRate_ = inRateHz;
    outRate_ = outRateHz;
    passThrough_ = inRateHz == outRateHz;
    history_.clear();
    coefficients_.clear();
    pullPlanes_.assign(channelCount, nullptr);
    if (passThrough_) return;

    // For 44100 to 48000 the divisor is 300, giving 160 phases, a whole step of 0 and a remainder
    // of 44100. For 48000 to 44100 the step is 1 and the remainder 3900.
    const std::uint32_t divisor = std::gcd(inRateHz, outRateHz);
    const bool exact = outRateHz / divisor <= kMaxExactPhases;
    phaseCount_ = exact ? outRateHz / divisor : kMaxExactPhases;
    stepWhole_ = inRateHz / outRateHz;
    stepFraction_ = inRateHz % outRateHz;

    // Cutoff in cycles per input sample: below the lower of the two Nyquist frequencies.
    const double ratio = std::min(1.0, static_cast<double>(outRateHz) / inRateHz);
    const double cutoff = 0.5 * ratio * kCutoffShare;
    const double windowNorm = besselI0(kKaiserBeta);
    coefficients_.assign(static_cast<std::size_t>(phaseCount_) * kTaps, 0.0f);
    for (std::uint32_t row = 0; row < phaseCount_; ++row) {
        // An inexact table samples the middle of each phase's interval, which halves the worst
        // position error compared with its lower edge.
        const double offset = (exact ? row : row + 0.5) / phaseCount_;
        double taps[kTaps];
        double sum = 0;
        for (int j = 0; j < kTaps; ++j) {
            // Distance from the rendered position to input frame (base - kHalfTaps + 1 + j).
            const double x = (j - kHalfTaps + 1) - offset;
            // Scaled to 1 at the centre, where the quotient would be 0 / 0.
            const double sinc = x == 0 ? 1.0
                                       : std::sin(2 * std::numbers::pi * cutoff * x) /
                                             (std::numbers::pi * x) / (2 * cutoff);
            const double w = x / kHalfTaps;
            const double window =
                std::abs(w) >= 1 ? 0.0 : besselI0(kKaiserBeta * std::sqrt(1 - w * w)) / windowNorm;
            taps[j] = sinc * window;
            sum += taps[j];
        }
        // Unit gain at DC for every phase, so a constant stays exactly constant.
        for (int j = 0; j < kTaps; ++j)
            coefficients_[row * kTaps + j] = static_cast<float>(taps[j] / sum);
    }

    // Holds the 32 taps plus at least 256 fresh frames, or two of the largest steps when the rate
    // falls steeply, so refills stay infrequent.
    capacity_ = kTaps + std::max<int>(256, 2 * static_cast<int>(stepWhole_ + 1));
    history_.assign(channelCount, std::vector<float>(capacity_, 0.0f));
    reset();
}

void StreamResampler::reset() {
    if (passThrough_) return;
    for (auto& plane : history_) std::fill(plane.begin(), plane.end(), 0.0f);
    // Silence before input frame 0 fills the taps left of the first position.
    base_ = kHalfTaps - 1;
    // Puts input frame 0 at buffer index 15, right after 15 zeros. The first process() call sees
    // too few frames and refills from there.
    valid_ = kHalfTaps - 1;
    fraction_ = 0;
}

std::vector<float> convertSampleRate(std::span<const float> samples, std::uint32_t inRateHz,
                                     std::uint32_t outRateHz) {
    if (samples.empty() || inRateHz == 0 || outRateHz == 0) return {};
    if (inRateHz == outRateHz) return {samples.begin(), samples.end()};
    // Rounds up without floating point: 3 samples from 44100 to 48000 give 188099 / 44100, so 4
    // frames.
    const std::uint64_t frames =
        (static_cast<std::uint64_t>(samples.size()) * outRateHz + inRateHz - 1) / inRateHz;
    std::vector<float> out(frames);
    constexpr int kChunk = 1024;
    StreamResampler resampler;
    resampler.configure(1, inRateHz, outRateHz, kChunk);
    std::size_t read = 0;
    // The converter asks for whole buffers and reads ahead of its position, so requests run past
    // the end of the signal and get silence there.
    const auto pull = [&](float* const* planes, int count) {
        for (int i = 0; i < count; ++i, ++read)
            planes[0][i] = read < samples.size() ? samples[read] : 0.0f;
    };
    for (std::uint64_t done = 0; done < frames; done += kChunk) {
        float* plane[] = {out.data() + done};
        resampler.process(plane, static_cast<int>(std::min<std::uint64_t>(kChunk, frames - done)),
                          pull);
    }
    return out;
}

}  // namespace quorvex::audio
