#include "replay/KytReplayInputFrameV1250.h"

#include <algorithm>
#include <cmath>

namespace {

// round() rounds halves away from zero; clamping in float first keeps the conversion defined
// for any magnitude.
template <typename Int>
Int quantise(float scaled, float lowest, float highest) {
    if (std::isnan(scaled)) return 0;
    return static_cast<Int>(std::clamp(std::round(scaled), lowest, highest));
}

}  // namespace

KytReplayInputFrameV1250::KytReplayInputFrameV1250(std::uint16_t dtMs, float moveForward,
                                                   float moveStrafe, float yawDeltaRad,
                                                   std::uint8_t actionMask)
    : dtMs(dtMs),
      moveForwardQ(quantise<std::int8_t>(moveForward * 100.0f, -128, 127)),
      moveStrafeQ(quantise<std::int8_t>(moveStrafe * 100.0f, -128, 127)),
      yawDeltaQ(quantise<std::int16_t>(yawDeltaRad * 1000.0f, -32768, 32767)),
      actionMask(actionMask),
      pad(0) {}
