// Built without SDL2: there is never a rumble device.
#include "replay/HapticRumbleDevice.h"

std::unique_ptr<HapticRumbleDevice> HapticRumbleDevice::openFirst() { return nullptr; }
