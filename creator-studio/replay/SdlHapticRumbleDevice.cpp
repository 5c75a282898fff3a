// The rumble device on SDL2: game-controller (joystick) rumble first, SDL's haptic API second.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "replay/HapticRumbleDevice.h"

namespace {

Uint16 motorLevel(float strength) {
    // NaN is replaced first because std::clamp would let it through and lround has no defined
    // result for it. A strength of 0.5 becomes 32767.5 and rounds to 32768.
    const float clamped = std::clamp(std::isnan(strength) ? 0.0f : strength, 0.0f, 1.0f);
    return static_cast<Uint16>(std::lround(clamped * 65535.0f));
}

class SdlJoystickRumble final : public HapticRumbleDevice {
  public:
    SdlJoystickRumble(SDL_GameController* controller, SDL_Joystick* joystick)
        : controller_(controller), joystick_(joystick) {}
    // Silences the motors while the handle is still open, then closes it the way it was opened:
    // the joystick belongs to the controller when there is one, so only one of the two is closed.
    // The quit balances the init in openJoystickRumble.
    ~SdlJoystickRumble() override {
        SDL_JoystickRumble(joystick_, 0, 0, 0);
        if (controller_) {
            SDL_GameControllerClose(controller_);
        } else {
            SDL_JoystickClose(joystick_);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void rumble(float lowFrequency, float highFrequency, std::uint32_t durationMs) override {
        SDL_JoystickRumble(joystick_, motorLevel(lowFrequency), motorLevel(highFrequency),
                           durationMs);
    }

  private:
    SDL_GameController* controller_;  // null for a joystick SDL has no controller mapping for
    SDL_Joystick* joystick_;
};

// A force-feedback device with one rumble strength: the stronger of the two motors.
class SdlHapticRumble final : public HapticRumbleDevice {
  public:
    explicit SdlHapticRumble(SDL_Haptic* haptic) : haptic_(haptic) {}
    ~SdlHapticRumble() override {
        SDL_HapticRumbleStop(haptic_);
        SDL_HapticClose(haptic_);
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
    void rumble(float lowFrequency, float highFrequency, std::uint32_t durationMs) override {
        const float strength = std::max(lowFrequency, highFrequency);
        // The player's rumble(0, 0, 0) lands here and becomes an explicit stop.
        if (strength <= 0 || durationMs == 0) {
            SDL_HapticRumbleStop(haptic_);
        } else {
            SDL_HapticRumblePlay(haptic_, std::min(strength, 1.0f), durationMs);
        }
    }

  private:
    SDL_Haptic* haptic_;
};

std::unique_ptr<HapticRumbleDevice> openJoystickRumble() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        SDL_GameController* controller =
            SDL_IsGameController(i) ? SDL_GameControllerOpen(i) : nullptr;
        SDL_Joystick* joystick =
            controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(i);
        // On success the subsystem stays initialised, and the returned object takes over both the
        // handle and the duty to quit. A device that failed to open or lacks rumble is released
        // below and the search goes on.
        if (joystick && SDL_JoystickHasRumble(joystick)) {
            return std::make_unique<SdlJoystickRumble>(controller, joystick);
        }
        if (controller) {
            SDL_GameControllerClose(controller);
        } else if (joystick) {
            SDL_JoystickClose(joystick);
        }
    }
    // No object exists to quit the subsystem later, so the failed search does it here.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return nullptr;
}

std::unique_ptr<HapticRumbleDevice> openHapticRumble() {
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return nullptr;
    for (int i = 0; i < SDL_NumHaptics(); ++i) {
        SDL_Haptic* haptic = SDL_HapticOpen(i);
        if (!haptic) continue;
        // SDL requires the rumble init to succeed before SDL_HapticRumblePlay can be used, so a
        // device that fails it is closed and passed over.
        if (SDL_HapticRumbleSupported(haptic) == SDL_TRUE && SDL_HapticRumbleInit(haptic) == 0) {
            return std::make_unique<SdlHapticRumble>(haptic);
        }
        SDL_HapticClose(haptic);
    }
    SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    return nullptr;
}

}  // namespace

std::unique_ptr<HapticRumbleDevice> HapticRumbleDevice::openFirst() {
    // The haptic subsystem is started only when no joystick with rumble was found.
    if (auto device = openJoystickRumble()) return device;
    return openHapticRumble();
}
