/*
 * Checks the physics kernel by itself, with no signals, popups or shake in play. Impacts and steps
 * change public fields that the tests read back, and in places write directly to set up a state no
 * impact would produce. A long table runs on one kernel and must stay in order, while the shorter
 * tests take a fresh kernel for each case to isolate one limit at a time: the step length, the
 * intensity, the hit stop and the counter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "juice/KytJuicePhysicsKernelV1030.h"

namespace {

using Kernel = KytJuicePhysicsKernelV1030;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct KernelRow {
    bool isImpact;  // otherwise a step of `a` seconds
    double a;       // intensity or dt
    double b;       // hit-stop seconds of an impact
    double trauma;
    double hitStop;
    // The squash is replaced by each impact, not added up or kept at the larger value: after an
    // impact of 5.0 gave 1.28, one of 0.4 brings it down to 1.112.
    double squashX;
    double squashY;
    std::int64_t count;
    bool stepResult;  // what step returned; false after an impact
};

// Worked out independently in double precision (Python), in the order of operations as written:
// odd and out-of-range steps (0, negative, 1/240, 0.2, just above 0.05), overlapping hit stops,
// intensities below 0.05 and above 1. Compared to the last bit.
const KernelRow kSequence[] = {
    {true, 0.7, 0.12, 0.595, 0.12, 1.196, 0.8320000000000001, 1, false},
    {false, 0.013, 0.0, 0.5703, 0.107, 1.160328, 0.862576, 1, true},
    {false, 0.0, 0.0, 0.5623833333333333, 0.10283333333333333, 1.1509755333333334, 0.8705924, 1,
     true},
    {false, -1.0, 0.0, 0.5544666666666667, 0.09866666666666667, 1.1421686272222222,
     0.8781411766666667, 1, true},
    {false, 0.004166666666666667, 0.0, 0.54655, 0.0945, 1.133875457300926, 0.8852496080277777, 1,
     true},
    {false, 0.2, 0.0, 0.45155, 0.0445, 1.0401626371902777, 0.9655748824083333, 1, true},
    {false, 0.0333, 0.0, 0.38828, 0.011199999999999995, 1.0214388157321703, 0.9816238722295684, 1,
     true},
    {true, 0.02, 0.05, 0.43078, 0.05, 1.014, 0.988, 2, false},
    {false, 0.017, 0.0, 0.39848, 0.033, 1.010668, 0.990856, 2, true},
    {true, 5.0, 0.03, 1.0, 0.033, 1.28, 0.76, 3, false},
    {true, 0.4, 0.2, 1.0, 0.2, 1.112, 0.904, 4, false},
    {false, 0.0071, 0.0, 0.98651, 0.19290000000000002, 1.1008672000000002, 0.9135424, 4, true},
    {false, 0.049, 0.0, 0.89341, 0.14390000000000003, 1.0316723008, 0.9728523136, 4, true},
    {false, 0.0501, 0.0, 0.7984100000000001, 0.09390000000000003, 1.00950169024, 0.99185569408, 4,
     true},
    {false, 0.011, 0.0, 0.77751, 0.08290000000000003, 1.00803842994304, 0.99310991719168, 4, true},
    {false, 0.023, 0.0, 0.7338100000000001, 0.05990000000000003, 1.0054500555013812,
     0.995328523855959, 4, true},
    {false, 0.031, 0.0, 0.6749100000000001, 0.02890000000000003, 1.0030847314137818,
     0.9973559445024728, 4, true},
    {false, 0.04, 0.0, 0.5989100000000002, 0.0, 1.001357281822064, 0.998836615581088, 4, false},
    {false, 0.05, 0.0, 0.5039100000000002, 0.0, 1.0004071845466191, 0.9996509846743264, 4, false},
    {false, 0.05, 0.0, 0.4089100000000002, 0.0, 1.0001221553639856, 0.9998952954022979, 4, false},
    {false, 0.0123, 0.0, 0.3855400000000002, 0.0, 1.0001011202103074, 0.9999133255340222, 4, false},
    {true, 1.0, 0.0, 1.0, 0.0, 1.28, 0.76, 5, false},
    {false, 0.0199, 0.0, 0.96219, 0.0, 1.201992, 0.826864, 5, false},
};

// Exact comparison means that even reordering the arithmetic in the kernel can fail this test.
// Such a change needs new expected values, not a tolerance.
TEST(JuiceKernel, LongImpactAndStepSequenceMatchesToTheBit) {
    Kernel kernel;
    int row = 0;
    for (const auto& r : kSequence) {
        SCOPED_TRACE(row++);
        bool result = false;
        if (r.isImpact) {
            kernel.triggerImpact(r.a, r.b);
        } else {
            result = kernel.step(r.a);
        }
        EXPECT_EQ(kernel.trauma, r.trauma);
        EXPECT_EQ(kernel.hitStopRemaining, r.hitStop);
        EXPECT_EQ(kernel.squashScaleX, r.squashX);
        EXPECT_EQ(kernel.squashScaleY, r.squashY);
        EXPECT_EQ(kernel.totalImpactCount, r.count);
        EXPECT_EQ(result, r.stepResult);
    }
}

// A step is held between 1/240 s and 0.05 s. Zero, negative and NaN steps count as the shortest,
// so time always moves on, and a long stall cannot use up a whole effect at once.
TEST(JuiceKernel, StepClampsItsTimeStep) {
    struct Case {
        double dt;
        // The time the kernel should really advance for the given dt.
        double advancedSec;
    };
    const Case cases[] = {
        {0.0, 1.0 / 240.0},  {-0.5, 1.0 / 240.0},  {1.0 / 240.0, 1.0 / 240.0},
        {kNaN, 1.0 / 240.0}, {-kInf, 1.0 / 240.0}, {0.01, 0.01},
        {0.05, 0.05},        {1.0, 0.05},          {kInf, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        Kernel kernel;
        kernel.triggerImpact(0.5, 0.1);
        kernel.step(c.dt);
        // The drop in hit stop and in trauma both reveal the step used: for dt 1.0, 0.1 falls by
        // 0.05 and 0.425 by 1.9 * 0.05 = 0.095.
        EXPECT_EQ(kernel.hitStopRemaining, 0.1 - c.advancedSec);
        EXPECT_EQ(kernel.trauma, 0.425 - 1.9 * c.advancedSec);
    }
}

// Intensity is held between 0.05 and 1, with NaN treated as the low end. At 0.5 this gives trauma
// 0.5 * 0.85 = 0.425 and squash 1 + 0.28 * 0.5 = 1.14 by 1 - 0.24 * 0.5 = 0.88.
TEST(JuiceKernel, ImpactClampsIntensityAndKeepsTheLongerHitStop) {
    struct Case {
        double intensity;
        double trauma;
        double squashX;
        double squashY;
    };
    const Case cases[] = {
        {0.0, 0.0425, 1.014, 0.988},  {-3.0, 0.0425, 1.014, 0.988}, {kNaN, 0.0425, 1.014, 0.988},
        {0.05, 0.0425, 1.014, 0.988}, {0.5, 0.425, 1.14, 0.88},     {1.0, 0.85, 1.28, 0.76},
        {5.0, 0.85, 1.28, 0.76},      {kInf, 0.85, 1.28, 0.76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intensity);
        Kernel kernel;
        kernel.triggerImpact(c.intensity, 0);
        EXPECT_DOUBLE_EQ(kernel.trauma, c.trauma);
        EXPECT_DOUBLE_EQ(kernel.squashScaleX, c.squashX);
        EXPECT_DOUBLE_EQ(kernel.squashScaleY, c.squashY);
    }

    Kernel kernel;
    kernel.triggerImpact(5.0, 0.2);
    kernel.triggerImpact(5.0, 0.1);
    EXPECT_EQ(kernel.hitStopRemaining, 0.2);
    // Two impacts at full intensity would add up to 1.7, but trauma stops at 1.
    EXPECT_EQ(kernel.trauma, 1.0);
    // Requests that are not a finite duration leave the running hit stop as it is.
    for (const double bad : {kNaN, kInf, -kInf, -1.0}) {
        kernel.triggerImpact(0.5, bad);
        EXPECT_EQ(kernel.hitStopRemaining, 0.2) << bad;
    }
    // Two valid impacts and four with a bad duration: a refused hit stop does not cancel the rest
    // of the impact.
    EXPECT_EQ(kernel.totalImpactCount, 6);
}

TEST(JuiceKernel, HitStopEdges) {
    Kernel tiny;
    tiny.triggerImpact(0.5, 0.00005);
    // Even the shortest step, 1/240 s, is longer than this stop, so one step ends it and the
    // result is false.
    EXPECT_FALSE(tiny.step(0.0));

    Kernel stopped;
    stopped.triggerImpact(0.5, 0.1);
    EXPECT_TRUE(stopped.step(0.0));
    // 0.1 - 1/240 is 0.09583, which the tolerance of 0.0001 covers.
    EXPECT_NEAR(stopped.hitStopRemaining, 0.0958, 1e-4);

    // A hit stop a client wrote as negative is left alone (only a running one counts down).
    Kernel negative;
    negative.hitStopRemaining = -0.3;
    EXPECT_FALSE(negative.step(0.02));
    EXPECT_EQ(negative.hitStopRemaining, -0.3);
}

TEST(JuiceKernel, TinyTraumaDecaysToZeroAndCountSaturates) {
    Kernel kernel;
    kernel.trauma = 0.0008;
    kernel.step(0.016);
    // The step would take off 1.9 * 0.016 = 0.0304, far more than there is, so trauma stops at 0
    // and does not go negative.
    EXPECT_EQ(kernel.trauma, 0.0);

    // Written directly, as the maximum cannot be reached by calling. One more impact must leave it
    // there and not overflow.
    kernel.totalImpactCount = std::numeric_limits<std::int64_t>::max();
    kernel.triggerImpact(0.5, 0);
    EXPECT_EQ(kernel.totalImpactCount, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
