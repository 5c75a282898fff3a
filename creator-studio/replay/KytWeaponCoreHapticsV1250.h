#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "replay/HapticRumbleDevice.h"
#include "replay/KytWeaponHapticSignatureV1250.h"

// Plays weapon haptic signatures on the first rumble-capable game controller (see
// HapticRumbleDevice::openFirst), looked for once, at creation. Without one the engine is absent
// and play only counts.
//
// How a signature becomes rumble: transient and continuous events alike run both motors for the
// signature's duration (rounded to whole milliseconds), the low-frequency motor at the event's
// intensity and the high-frequency motor at its sharpness (0-1 each, full scale = 1), then stop.
// A device with a single rumble strength plays the larger of the two.
//
// play never waits for the device: it counts, hands the event to the player's own thread and
// returns (a lock held only for that hand-over, never across device I/O). A signature that
// arrives while another still plays replaces it, as a new shot would. Safe to call from any
// thread.
class KytWeaponCoreHapticsV1250 {
  public:
    // The single player, created on first use and kept until the process ends.
    static KytWeaponCoreHapticsV1250& shared();

    // A player on this device (null: no engine). For hosts and tests that pick the device.
    explicit KytWeaponCoreHapticsV1250(std::unique_ptr<HapticRumbleDevice> device);
    // Stops the motors and the player's thread.
    ~KytWeaponCoreHapticsV1250();
    KytWeaponCoreHapticsV1250(const KytWeaponCoreHapticsV1250&) = delete;
    KytWeaponCoreHapticsV1250& operator=(const KytWeaponCoreHapticsV1250&) = delete;

    void play(KytWeaponHapticSignatureV1250 signature);

    // Number of play calls so far, felt or not.
    std::int64_t triggeredCount() const { return triggeredCount_.load(); }
    bool hasEngine() const { return device_ != nullptr; }

  private:
    void run();

    std::unique_ptr<HapticRumbleDevice> device_;
    std::atomic<std::int64_t> triggeredCount_{0};

    std::mutex mutex_;  // guards next_ and stopping_
    std::condition_variable wake_;
    std::optional<KytWeaponHapticEventV1250> next_;
    bool stopping_ = false;
    std::thread thread_;  // only with a device
};
