#pragma once

#include <cstdint>

// The bare impact model: trauma for camera shake, a hit-stop freeze and a squash-and-stretch
// pulse. A plain value owned by its caller; every field may be read and written directly.
//
// The static rules are the model's single source of truth; KytGameFeelJuiceControllerV1030 runs
// the same ones, so the two never drift apart.
struct KytJuicePhysicsKernelV1030 {
    double trauma = 0;            // shake energy, 0 ... 1
    double hitStopRemaining = 0;  // seconds of freeze left
    double squashScaleX = 1;
    double squashScaleY = 1;
    std::int64_t totalImpactCount = 0;

    void triggerImpact(double intensity, double hitStopSeconds);
    // Advances by dt clamped to [1/240, 0.05] s; true while the hit stop still runs. Trauma and
    // squash keep relaxing during a hit stop: freezing the game is the caller's business.
    bool step(double dt);

    bool operator==(const KytJuicePhysicsKernelV1030&) const = default;

    // Intensity clamped to [0.05, 1]; NaN counts as the weakest hit, 0.05.
    static double impactAmount(double intensity);
    // dt clamped to [1/240, 0.05]; zero, negative and NaN count as 1/240.
    static double stepSeconds(double dt);
    static double traumaAfterImpact(double trauma, double amount);
    // A new hit stop never shortens a running one and never adds to it. NaN and infinite requests
    // are ignored: an endless freeze would stop the caller's game for good.
    static double hitStopAfterImpact(double remaining, double hitStopSeconds);
    static double squashXAfterImpact(double amount);
    static double squashYAfterImpact(double amount);
    static double hitStopAfterStep(double remaining, double stepSec);
    static double traumaAfterStep(double trauma, double stepSec);
    // Exponential relaxation toward 1.
    static double squashAfterStep(double scale, double stepSec);
    static bool isHitStopRunning(double remaining);
    // Saturates instead of wrapping when a client has written the maximum.
    static std::int64_t countAfterImpact(std::int64_t count);
};
