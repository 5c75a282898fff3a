#pragma once

#include <cstdint>

// One simulation tick of quantised player input: exactly 8 bytes in memory and on the wire.
struct KytReplayInputFrameV1250 {
    std::uint16_t dtMs = 0;        // tick duration in milliseconds
    std::int8_t moveForwardQ = 0;  // forward/back axis x 100
    std::int8_t moveStrafeQ = 0;   // strafe axis x 100
    std::int16_t yawDeltaQ = 0;    // heading change in milliradians
    std::uint8_t actionMask = 0;   // actions pressed; the bits belong to the game
    std::uint8_t pad = 0;          // always 0 from the quantising constructor and the decoder

    KytReplayInputFrameV1250() = default;

    // Quantises each axis in single precision, rounding halves away from zero and clamping to
    // the field's range. A NaN axis quantises to 0.
    KytReplayInputFrameV1250(std::uint16_t dtMs, float moveForward, float moveStrafe,
                             float yawDeltaRad, std::uint8_t actionMask);

    bool operator==(const KytReplayInputFrameV1250&) const = default;
};

static_assert(sizeof(KytReplayInputFrameV1250) == 8);
