#pragma once

#include <cstdint>

#include "governor/KytThermalRenderProfileV1300.h"

namespace quorvex {

// The process thermal state as the platform reports it. The underlying type is wide so that any
// integer a caller forwards is representable; values outside 0...3 are unknown states.
enum class ProcessThermalState : std::int64_t {
    nominal = 0,
    fair = 1,
    serious = 2,
    critical = 3,
};

}  // namespace quorvex

// Turns thermal state, power saving and frame time into a render profile.
struct KytThermalBudgetControllerV1300 {
    KytThermalBudgetControllerV1300() = delete;

    // Critical heat cools down; serious heat or power saving conserves; a frame time above 22 ms
    // (or not a number) or fair heat balances; otherwise full quality. An unknown thermal state
    // counts as nominal. Pure; safe to call from any thread.
    static KytThermalTierV1300 evaluateTier(quorvex::ProcessThermalState thermalState,
                                            bool isLowPowerMode, double smoothedFrameMs);

    static KytThermalRenderProfileV1300 evaluateProfile(quorvex::ProcessThermalState thermalState,
                                                        bool isLowPowerMode,
                                                        double smoothedFrameMs);
};
