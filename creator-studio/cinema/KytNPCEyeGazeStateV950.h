#pragma once

// The eye pose of a non-player character at one moment. Plain value.
struct KytNPCEyeGazeStateV950 {
    float eyeYawRad = 0;      // relative to the head, positive toward +X; includes the dart
    float eyePitchRad = 0;    // positive upward
    float blinkClosed01 = 0;  // 0 open ... 1 closed
    float suspiciousDartOffsetRad = 0;  // the stress dart, also contained in eyeYawRad

    bool operator==(const KytNPCEyeGazeStateV950&) const = default;
};
