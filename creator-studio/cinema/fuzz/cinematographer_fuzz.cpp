// Arbitrary floats (NaN and infinities included) through all three operations: results stay in
// their documented ranges and the integer conversions stay defined.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cinema/KytVirtualCinematographerV950.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    float f[16] = {};
    // Bytes past the sixteen floats are ignored, and a short input leaves the remaining floats at
    // zero.
    std::memcpy(f, data, size < sizeof(f) ? size : sizeof(f));
    using Cine = KytVirtualCinematographerV950;
    // The input's length picks the lens, so growing an input by one byte moves it to the next one.
    const auto lens = KytCinemaLensMMV950s::allCases[size % 4];

    const float blur = Cine::circleOfConfusion01(f[0], f[1], lens);
    if (std::isnan(blur) || blur > 1.0f) std::abort();

    const auto score = Cine::scoreFootageFrame({f[2], f[3]}, f[4], f[5], f[6]);
    // Written as a negated range test because comparisons with NaN are false, so a NaN score
    // aborts too.
    if (!(score.compositionScore01 >= 0.0f && score.compositionScore01 <= 1.0f)) std::abort();
    if (!(score.proximityScore01 >= 0.1f && score.proximityScore01 <= 1.0f)) std::abort();
    if (!(score.rarityMultiplier >= 1.0f && score.rarityMultiplier <= 3.5f)) std::abort();
    if (score.estimatedPayoutUSD != score.totalViralScore * 4) std::abort();
    if (score.verdict != Cine::verdict(score.totalViralScore)) std::abort();
    // A negative speed may pull the total below 28, so the bounds apply only from zero upwards.
    if (!std::isnan(f[6]) && f[6] >= 0.0f &&
        (score.totalViralScore < 28 || score.totalViralScore > 5390)) {
        std::abort();
    }

    // The sixteen floats are used up by now, so f[0] serves again as the stress.
    const auto gaze = Cine::evaluateNPCEyeGaze({f[7], f[8], f[9]}, {f[10], f[11]},
                                               {f[12], f[13], f[14]}, f[15], f[0]);
    if (!(std::fabs(gaze.eyePitchRad) <= 0.35f)) std::abort();
    if (!(gaze.blinkClosed01 >= 0.0f && gaze.blinkClosed01 <= 1.0f)) std::abort();
    return 0;
}
