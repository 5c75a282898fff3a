#pragma once

// What one crowd actor may do this frame. Plain value, compared field by field.
struct KytCrowdCullDecisionV1300 {
    bool isVisible = false;
    bool shouldStepAnimationThisFrame = false;
    bool allowClothSim = false;
    bool allowHairSim = false;
    float distanceMeters = 0;  // ground distance from the camera

    bool operator==(const KytCrowdCullDecisionV1300&) const = default;
};
