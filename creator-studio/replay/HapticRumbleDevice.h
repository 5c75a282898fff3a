#pragma once

#include <cstdint>
#include <memory>

// A rumble-capable controller: two motors, low-frequency (heavy) and high-frequency (fine).
// Calls may block on device I/O, so the haptics player makes them from its own thread; one
// thread at a time.
class HapticRumbleDevice {
  public:
    virtual ~HapticRumbleDevice() = default;

    // Runs the motors at these strengths (0-1) for durationMs, replacing any rumble in progress.
    // Strengths of 0 stop the motors.
    virtual void rumble(float lowFrequency, float highFrequency, std::uint32_t durationMs) = 0;

    // The first attached game controller with rumble, else the first haptic device that can
    // rumble; null when there is none. Attached later means not seen.
    static std::unique_ptr<HapticRumbleDevice> openFirst();
};
