/*
 * Computes trauma, hit stop and squash after an impact or a time step. The static functions hold
 * the formulas and touch no state; triggerImpact and step apply them to the struct's own fields.
 * Raw input has to pass through impactAmount and stepSeconds first, because the squash and decay
 * formulas do not check it again.
 */
#include "juice/KytJuicePhysicsKernelV1030.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kMinStepSec = 1.0 / 240.0;
constexpr double kMaxStepSec = 0.05;
}  // namespace

double KytJuicePhysicsKernelV1030::impactAmount(double intensity) {
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(intensity >= 0.05)) return 0.05;
    return std::min(intensity, 1.0);
}

double KytJuicePhysicsKernelV1030::stepSeconds(double dt) {
    if (!(dt > kMinStepSec)) return kMinStepSec;
    return std::min(dt, kMaxStepSec);
}

double KytJuicePhysicsKernelV1030::traumaAfterImpact(double trauma, double amount) {
    return std::min(trauma + 0.85 * amount, 1.0);
}

double KytJuicePhysicsKernelV1030::hitStopAfterImpact(double remaining, double hitStopSeconds) {
    if (!std::isfinite(hitStopSeconds)) return remaining;
    return std::max(remaining, hitStopSeconds);
}

double KytJuicePhysicsKernelV1030::squashXAfterImpact(double amount) { return 1.0 + 0.28 * amount; }

double KytJuicePhysicsKernelV1030::squashYAfterImpact(double amount) {
    // Amounts up to 1 give at least 0.76, so the 0.68 floor acts only on larger amounts passed in
    // directly.
    return std::max(1.0 - 0.24 * amount, 0.68);
}

double KytJuicePhysicsKernelV1030::hitStopAfterStep(double remaining, double stepSec) {
    if (remaining > 0) return std::max(remaining - stepSec, 0.0);
    return remaining;
}

double KytJuicePhysicsKernelV1030::traumaAfterStep(double trauma, double stepSec) {
    return std::max(trauma - 1.9 * stepSec, 0.0);
}

double KytJuicePhysicsKernelV1030::squashAfterStep(double scale, double stepSec) {
    // The longest step, 0.05 s, closes 0.7 of the gap, so 1.28 becomes 1.084. The limit of 1 stops
    // a longer step from overshooting.
    return scale + (1.0 - scale) * std::min(14.0 * stepSec, 1.0);
}

bool KytJuicePhysicsKernelV1030::isHitStopRunning(double remaining) { return remaining > 0.0001; }

std::int64_t KytJuicePhysicsKernelV1030::countAfterImpact(std::int64_t count) {
    return count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
}

void KytJuicePhysicsKernelV1030::triggerImpact(double intensity, double hitStopSeconds) {
    const double amount = impactAmount(intensity);
    trauma = traumaAfterImpact(trauma, amount);
    hitStopRemaining = hitStopAfterImpact(hitStopRemaining, hitStopSeconds);
    squashScaleX = squashXAfterImpact(amount);
    squashScaleY = squashYAfterImpact(amount);
    totalImpactCount = countAfterImpact(totalImpactCount);
}

bool KytJuicePhysicsKernelV1030::step(double dt) {
    const double stepSec = stepSeconds(dt);
    hitStopRemaining = hitStopAfterStep(hitStopRemaining, stepSec);
    trauma = traumaAfterStep(trauma, stepSec);
    squashScaleX = squashAfterStep(squashScaleX, stepSec);
    squashScaleY = squashAfterStep(squashScaleY, stepSec);
    return isHitStopRunning(hitStopRemaining);
}
