#pragma once

#include <cstdint>
#include <vector>

#include "governor/KytCrowdCullDecisionV1300.h"
#include "governor/KytThermalRenderProfileV1300.h"

namespace quorvex::governor {

// A position or direction on the ground plane, in meters.
struct Float2 {
    float x = 0;
    float y = 0;
};

}  // namespace quorvex::governor

// Per-frame visibility, animation thinning and simulation budgets for a crowd.
struct KytCameraConeCrowdCullerV1300 {
    KytCameraConeCrowdCullerV1300() = delete;

    // One decision per actor, in the order of actorPositions. Actors within 5.5 m are always
    // candidates; beyond the profile's cull distance they are dropped; in between they must lie in
    // the camera's cone (about 100 degrees to each side). The nearest candidates take the visible
    // slots and the cloth and hair budgets; distant ones animate every second or fourth frame.
    //
    // actorHasCloth may be shorter (missing entries wear no cloth) or longer (extra entries are
    // ignored) than actorPositions. A camera forward shorter than 0.0001 counts as (0, 1). Actors
    // at a NaN distance are never candidates and sort after every other actor. frameIndex may be
    // any 64-bit value: thinning uses (frameIndex + index) modulo 2 or 4 without overflow. Pure;
    // safe to call from any thread.
    static std::vector<KytCrowdCullDecisionV1300> evaluateCrowd(
        const std::vector<quorvex::governor::Float2>& actorPositions,
        const std::vector<bool>& actorHasCloth, quorvex::governor::Float2 cameraPos,
        quorvex::governor::Float2 cameraForward, const KytThermalRenderProfileV1300& profile,
        std::int64_t frameIndex);
};
