/*
 * Picks a render tier from heat, power saving and frame time, then looks up that tier's fixed
 * profile.
 */
#include "governor/KytThermalBudgetControllerV1300.h"

using quorvex::ProcessThermalState;

// The checks run from the most severe tier down and the first match wins, so power saving cannot
// soften a critical state. With a nominal state and no power saving, 22.0 ms still gives
// coolNominal and 22.1 ms gives warmBalanced.
KytThermalTierV1300 KytThermalBudgetControllerV1300::evaluateTier(ProcessThermalState thermalState,
                                                                  bool isLowPowerMode,
                                                                  double smoothedFrameMs) {
    if (thermalState == ProcessThermalState::critical) return KytThermalTierV1300::criticalCoolDown;
    if (thermalState == ProcessThermalState::serious || isLowPowerMode) {
        return KytThermalTierV1300::hotConservation;
    }
    // Written as "not at most 22" so that a NaN frame time, which says nothing good, balances.
    if (!(smoothedFrameMs <= 22.0) || thermalState == ProcessThermalState::fair) {
        return KytThermalTierV1300::warmBalanced;
    }
    return KytThermalTierV1300::coolNominal;
}

KytThermalRenderProfileV1300 KytThermalBudgetControllerV1300::evaluateProfile(
    ProcessThermalState thermalState, bool isLowPowerMode, double smoothedFrameMs) {
    return KytThermalRenderProfileV1300::forTier(
        evaluateTier(thermalState, isLowPowerMode, smoothedFrameMs));
}
