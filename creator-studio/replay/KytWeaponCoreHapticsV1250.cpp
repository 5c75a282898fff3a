/*
 * Hands signatures from the calling threads to one worker through a single slot, next_, so the
 * caller's cost stays at a counter, a short lock and a notify. The worker empties the slot under
 * mutex_, drives the motors unlocked, then sleeps until the stop time or a newer event.
 * Destruction raises stopping_, wakes the worker and joins it before device_ can go away.
 */
#include "replay/KytWeaponCoreHapticsV1250.h"

#include <cmath>
#include <utility>

KytWeaponCoreHapticsV1250& KytWeaponCoreHapticsV1250::shared() {
    // Never destroyed: the player lives as long as the process, and no exit-time destructor
    // races the game loop's last play.
    static auto* instance = new KytWeaponCoreHapticsV1250(HapticRumbleDevice::openFirst());
    return *instance;
}

KytWeaponCoreHapticsV1250::KytWeaponCoreHapticsV1250(std::unique_ptr<HapticRumbleDevice> device)
    : device_(std::move(device)) {
    if (device_) thread_ = std::thread([this] { run(); });
}

KytWeaponCoreHapticsV1250::~KytWeaponCoreHapticsV1250() {
    if (!thread_.joinable()) return;
    {
        // The flag changes under the mutex so that the wake-up can't fall between the worker's
        // check and its sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void KytWeaponCoreHapticsV1250::play(KytWeaponHapticSignatureV1250 signature) {
    triggeredCount_.fetch_add(1);
    if (!device_) return;
    {
        std::lock_guard lock(mutex_);
        next_ = KytWeaponHapticSignatures::event(signature);
    }
    wake_.notify_one();
}

void KytWeaponCoreHapticsV1250::run() {
    using Clock = std::chrono::steady_clock;
    bool motorsRun = false;
    Clock::time_point stopAt{};
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto woken = [this] { return stopping_ || next_.has_value(); };
        if (motorsRun) {
            // False means stopAt passed with neither a new event nor a stop request.
            if (!wake_.wait_until(lock, stopAt, woken)) {
                // Stopped explicitly: SDL ends a timed rumble only while someone pumps its events.
                motorsRun = false;
                lock.unlock();
                device_->rumble(0, 0, 0);
                lock.lock();
                continue;
            }
        } else {
            wake_.wait(lock, woken);
        }
        if (stopping_) break;
        // Emptying the slot lets a play made during the rumble call below count as new.
        const KytWeaponHapticEventV1250 event = *std::exchange(next_, std::nullopt);
        lock.unlock();
        const auto durationMs = static_cast<std::uint32_t>(std::lround(event.durationSec * 1000));
        device_->rumble(event.intensity, event.sharpness, durationMs);
        stopAt = Clock::now() + std::chrono::milliseconds(durationMs);
        motorsRun = true;
        lock.lock();
    }
    lock.unlock();
    device_->rumble(0, 0, 0);
}
