/*
 * Decides for one frame which crowd actors are shown, which advance their animation and which may
 * simulate cloth and hair. A first pass measures every actor's distance and marks candidates, a
 * sort then ranks actor indices by distance, and a last pass walks that ranking and hands out
 * limited slots. Only the indices are sorted, so results keep the input order. Nothing is
 * remembered between calls; the caller's frameIndex drives the thinning.
 */
#include "governor/KytCameraConeCrowdCullerV1300.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using quorvex::governor::Float2;

namespace {

constexpr float kAlwaysCandidateRadius = 5.5f;
// Compared with the cosine of the angle to the camera's forward. An actor exactly sideways scores
// 0 and is kept; one straight behind scores -1 and is dropped.
constexpr float kConeDotFloor = -0.18f;
constexpr float kEverySecondFrameFrom = 11.0f;
constexpr float kEveryFourthFrameFrom = 19.0f;
// Reaches past kEverySecondFrameFrom, so an actor between 11 m and 16 m can get cloth only on the
// alternate frames in which it steps.
constexpr float kClothRadius = 16.0f;
constexpr float kHairRadius = 14.0f;

float length(Float2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// (frameIndex + index) mod `period` for a power-of-two period, in unsigned arithmetic: wraps where
// a signed sum would overflow, and 2^64 is a multiple of the period, so the residue is exact.
bool isMultiple(std::int64_t frameIndex, std::size_t index, std::uint64_t period) {
    // Adding the index spreads the work over frames: with period 4, actors 0 and 4 step on frame
    // 0, actors 3 and 7 on frame 1.
    const std::uint64_t sum =
        static_cast<std::uint64_t>(frameIndex) + static_cast<std::uint64_t>(index);
    return sum % period == 0;
}

}  // namespace

std::vector<KytCrowdCullDecisionV1300> KytCameraConeCrowdCullerV1300::evaluateCrowd(
    const std::vector<Float2>& actorPositions, const std::vector<bool>& actorHasCloth,
    Float2 cameraPos, Float2 cameraForward, const KytThermalRenderProfileV1300& profile,
    std::int64_t frameIndex) {
    const std::size_t count = actorPositions.size();
    // Every flag starts false, so an actor skipped below needs no further writes and still reports
    // its distance.
    std::vector<KytCrowdCullDecisionV1300> decisions(count);
    if (count == 0) return decisions;

    const float forwardLength = length(cameraForward);
    const Float2 forward = forwardLength > 0.0001f ? Float2{cameraForward.x / forwardLength,
                                                            cameraForward.y / forwardLength}
                                                   : Float2{0.0f, 1.0f};

    std::vector<bool> isCandidate(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Float2 d{actorPositions[i].x - cameraPos.x, actorPositions[i].y - cameraPos.y};
        const float dist = length(d);
        decisions[i].distanceMeters = dist;
        // Tested before the cull distance, so an actor at 3 m stays a candidate even if the
        // profile culls at 2 m.
        if (dist < kAlwaysCandidateRadius) {
            isCandidate[i] = true;
        } else if (dist > profile.actorCullDistanceMeters) {
            isCandidate[i] = false;
        } else {
            const float scale = std::max(dist, 0.001f);
            const Float2 direction{d.x / scale, d.y / scale};
            // A NaN distance fails both tests above and lands here, where the comparison with NaN
            // is false too.
            isCandidate[i] = forward.x * direction.x + forward.y * direction.y > kConeDotFloor;
        }
    }

    // Nearest first, ties in input order. NaN distances go last so the order stays strict-weak.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const float da = decisions[a].distanceMeters;
        const float db = decisions[b].distanceMeters;
        if (std::isnan(db)) return !std::isnan(da);
        return da < db;
    });

    std::int64_t visible = 0;
    std::int64_t cloth = 0;
    std::int64_t hair = 0;
    for (const std::size_t i : order) {
        KytCrowdCullDecisionV1300& decision = decisions[i];
        // Non-candidates use up no slot, and a limit of zero or less shows nobody.
        if (!isCandidate[i] || visible >= profile.maxVisibleActors) continue;
        const float dist = decision.distanceMeters;
        bool steps = true;
        if (dist >= kEveryFourthFrameFrom) {
            // Uses the input index, not the rank, so an actor's phase holds while others move,
            // provided the caller keeps its position in the list.
            steps = isMultiple(frameIndex, i, 4);
        } else if (dist >= kEverySecondFrameFrom) {
            steps = isMultiple(frameIndex, i, 2);
        }
        if (steps) {
            decision.shouldStepAnimationThisFrame = true;
            const bool wearsCloth = i < actorHasCloth.size() && actorHasCloth[i];
            // Only stepping actors draw on the budgets, so one that is thinned out this frame
            // leaves its share to actors farther away.
            decision.allowClothSim =
                dist < kClothRadius && wearsCloth && cloth < profile.clothSimBudget;
            if (decision.allowClothSim) ++cloth;
            decision.allowHairSim = dist < kHairRadius && hair < profile.hairSimBudget;
            if (decision.allowHairSim) ++hair;
        }
        // A thinned actor is still shown and still takes a slot; it just does not advance its
        // animation.
        decision.isVisible = true;
        ++visible;
    }
    return decisions;
}
