#pragma once

#include <filesystem>

#include "governor/KytThermalBudgetControllerV1300.h"

namespace quorvex {

// The machine's heat and power saving as the thermal controller wants them.
struct MachinePowerCondition {
    ProcessThermalState thermalState = ProcessThermalState::nominal;
    bool isLowPowerMode = false;

    bool operator==(const MachinePowerCondition&) const = default;
};

// Linux has no single thermal-state value, so it is derived from the kernel's thermal zones: the
// hottest enabled zone decides, by the highest trip point its temperature has reached (an active
// trip, where fans start: fair; a passive trip, where the kernel throttles: serious; a hot or
// critical trip: critical).
//
// Power saving is on when the platform profile is "low-power" (or "quiet", which
// power-profiles-daemon picks for its power saver when a machine has no "low-power"), when
// power-profiles-daemon's saved profile is "power-saver", or when a system battery is
// discharging at 20 % or less (or reports a low or critical capacity level).
//
// `root` is the file-system root the sysfs and /var paths are looked up under ("/" on a real
// machine; a fake tree in tests). Never throws: whatever is missing or unreadable counts as
// nominal and not saving. Safe to call from any thread; reads a few small files, so call it every
// second or so rather than every frame.
ProcessThermalState readThermalState(const std::filesystem::path& root = "/");
bool readLowPowerMode(const std::filesystem::path& root = "/");
MachinePowerCondition readMachinePowerCondition(const std::filesystem::path& root = "/");

}  // namespace quorvex
