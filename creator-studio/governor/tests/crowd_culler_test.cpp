#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "governor/KytCameraConeCrowdCullerV1300.h"

namespace {

using quorvex::governor::Float2;
using Culler = KytCameraConeCrowdCullerV1300;
using Profile = KytThermalRenderProfileV1300;
using Tier = KytThermalTierV1300;

constexpr std::int64_t kMaxFrame = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinFrame = std::numeric_limits<std::int64_t>::min();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One letter per actor: '.' hidden, 'v' visible without a step, 's' steps, 'c' steps with cloth,
// 'h' steps with hair, 'b' steps with both.
std::string summarize(const std::vector<KytCrowdCullDecisionV1300>& decisions) {
    std::string out;
    for (const auto& d : decisions) {
        char letter = '.';
        if (d.isVisible && !d.shouldStepAnimationThisFrame) letter = 'v';
        if (d.isVisible && d.shouldStepAnimationThisFrame) {
            letter = d.allowClothSim ? (d.allowHairSim ? 'b' : 'c') : (d.allowHairSim ? 'h' : 's');
        }
        // Flags on an actor that is not visible, or sims on one that does not step, are faults.
        if ((!d.isVisible &&
             (d.shouldStepAnimationThisFrame || d.allowClothSim || d.allowHairSim)) ||
            (!d.shouldStepAnimationThisFrame && (d.allowClothSim || d.allowHairSim))) {
            letter = '!';
        }
        out += letter;
    }
    return out;
}

Profile profile(Tier tier) { return Profile::forTier(tier); }

TEST(CrowdCuller, TwentyActorsStraightAheadShareSlotsAndBudgetsNearestFirst) {
    std::vector<Float2> positions;
    std::vector<bool> cloth;
    for (int k = 1; k <= 20; ++k) {
        positions.push_back({0.0f, static_cast<float>(k)});
        cloth.push_back(k % 2 == 1);  // every other actor, starting with the nearest
    }
    const struct {
        std::int64_t frame;
        const char* expected;
    } frames[] = {
        {0, "bhbhcscssssv........"},         {1, "bhbhcscsssvs........"},
        {2, "bhbhcscssssv........"},         {kMaxFrame, "bhbhcscsssvs........"},
        {kMinFrame, "bhbhcscssssv........"},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frame);
        const auto decisions = Culler::evaluateCrowd(positions, cloth, {0, 0}, {0, 1},
                                                     profile(Tier::coolNominal), f.frame);
        EXPECT_EQ(summarize(decisions), f.expected);
        for (int k = 0; k < 20; ++k) EXPECT_EQ(decisions[k].distanceMeters, k + 1.0f);
    }
}

// Thirty actors around a camera at (2, -3) looking along (3, 4), unnormalised. Actors 4, 10, 16
// and 22 tie at 5 m, actors 7, 14 and 21 at 13 m. Expected letters worked out independently in
// Python with every operation rounded to single precision.
const std::vector<Float2> kScene = {
    {23.75f, 14.0f},   {8.875f, -11.0f}, {14.125f, -22.375f},
    {8.0f, -6.0f},     {5, 1},           {12.75f, -26.375f},
    {1.375f, 15.125f}, {7, 9},           {2.75f, -1.25f},
    {23.625f, -13.0f}, {6, 0},           {26.25f, -8.125f},
    {4.75f, -0.25f},   {10.0f, -12.5f},  {14, 2},
    {4.625f, 15.875f}, {-1, 1},          {-14.875f, -0.125f},
    {-6.75f, 7.0f},    {2.625f, 5.625f}, {21.125f, 15.5f},
    {-3, 9},           {2, 2},           {9.5f, -22.625f},
    {2.75f, -2.375f},  {9.125f, -16.5f}, {-3.75f, 4.625f},
    {18.75f, -14.0f},  {6.25f, 3.375f},  {-14.125f, -1.5f},
};
// Shorter than the scene: the last four actors wear no cloth.
const std::vector<bool> kSceneCloth = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1,
                                       0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0};

Profile wideProfile() {
    Profile p = profile(Tier::coolNominal);
    p.actorCullDistanceMeters = 30.0f;
    p.maxVisibleActors = 20;
    p.clothSimBudget = 3;
    p.hairSimBudget = 5;
    return p;
}

TEST(CrowdCuller, ThirtyActorCrowdOverSeveralFramesInEveryTier) {
    struct Case {
        const char* name;
        Profile profile;
        std::int64_t frame;
        const char* expected;
    };
    const Case cases[] = {
        {"cool", profile(Tier::coolNominal), 0, "...ch..vb.s.b...s..s..s.b.s.s."},
        {"cool", profile(Tier::coolNominal), 1, "...ch..sb.s.b...s..s..s.b.s.s."},
        {"cool", profile(Tier::coolNominal), 2, "...ch..vb.s.b...s..s..s.b.s.s."},
        {"cool", profile(Tier::coolNominal), -3, "...ch..sb.s.b...s..s..s.b.s.s."},
        {"cool", profile(Tier::coolNominal), kMaxFrame, "...ch..sb.s.b...s..s..s.b.s.s."},
        {"warm", profile(Tier::warmBalanced), 0, "...ss...b.s.s...s.....s.b...s."},
        {"warm", profile(Tier::warmBalanced), 3, "...ss...b.s.s...s.....s.b...s."},
        {"hot", profile(Tier::hotConservation), 0, "....s...s.s.s...s.......b....."},
        {"hot", profile(Tier::hotConservation), kMinFrame, "....s...s.s.s...s.......b....."},
        {"critical", profile(Tier::criticalCoolDown), 1, "....s...s...s...........s....."},
        {"wide", wideProfile(), 0, "...sh.svbvhvb.svs.ss.vs.b.svs."},
        {"wide", wideProfile(), 1, "...sh.vsbvhsb.vss.vs.ss.b.sss."},
        {"wide", wideProfile(), 2, "...sh.svbvhvb.svs.ss.vs.b.svs."},
        {"wide", wideProfile(), 3, "...sh.vsbshvb.vvs.vs.ss.b.svs."},
        {"wide", wideProfile(), -3, "...sh.vsbvhsb.vss.vs.ss.b.sss."},
        {"wide", wideProfile(), kMaxFrame, "...sh.vsbshvb.vvs.vs.ss.b.svs."},
        {"wide", wideProfile(), kMinFrame, "...sh.svbvhvb.svs.ss.vs.b.svs."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " frame " << c.frame);
        EXPECT_EQ(summarize(Culler::evaluateCrowd(kScene, kSceneCloth, {2, -3}, {3, 4}, c.profile,
                                                  c.frame)),
                  c.expected);
    }
}

TEST(CrowdCuller, RadiusConeAndCullDistanceEdges) {
    const Profile cool = profile(Tier::coolNominal);
    const float side = std::sqrt(1.0f - 0.04f);
    struct Case {
        const char* what;
        Float2 position;
        bool visible;
    };
    const Case cases[] = {
        {"3 m behind, inside the radius", {0, -3}, true},
        {"6 m behind", {0, -6}, false},
        {"5.5 m behind, not inside the open radius", {0, -5.5f}, false},
        {"6 m to the side, dot 0", {6, 0}, true},
        {"10 m at dot -0.2", {10 * side, -2.0f}, false},
        {"10 m at dot -0.1", {10 * std::sqrt(0.99f), -1.0f}, true},
        {"exactly at the cull distance, ahead", {0, 26}, true},
        {"exactly at the cull distance, behind", {0, -26}, false},
        {"just beyond the cull distance, ahead", {0, 26.01f}, false},
        {"on the camera", {0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decisions = Culler::evaluateCrowd({c.position}, {}, {0, 0}, {0, 1}, cool, 0);
        ASSERT_EQ(decisions.size(), 1u);
        EXPECT_EQ(decisions[0].isVisible, c.visible);
    }
}

TEST(CrowdCuller, ForwardVectorIsNormalisedOrDefaultsToPlusY) {
    const Profile cool = profile(Tier::coolNominal);
    const std::vector<Float2> aheadAndBehind = {{0, 10}, {0, -10}, {10, 0}, {-10, 0}};
    struct Case {
        Float2 forward;
        const char* expected;
    };
    // Every actor is 10 m away: those in the cone step with hair (budget 4), none wear cloth.
    const Case cases[] = {
        {{0, 0}, "h.hh"},  // zero length: forward (0, 1); the side actors sit at dot 0
        {{0, 0.00005f}, "h.hh"},
        {{kNaN, 1}, "h.hh"},  // a length that is not a number counts as too short
        {{0, -250}, ".hhh"},  // length does not matter
        {{1000, 0}, "hhh."},
        {{kInf, 0}, "...."},  // normalising infinity leaves no direction: only the radius counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forward.x << ", " << c.forward.y);
        const auto decisions =
            Culler::evaluateCrowd(aheadAndBehind, {}, {0, 0}, c.forward, cool, 0);
        EXPECT_EQ(summarize(decisions), c.expected);
    }
}

TEST(CrowdCuller, BadInputStaysDefined) {
    const Profile cool = profile(Tier::coolNominal);
    EXPECT_TRUE(Culler::evaluateCrowd({}, {true, false}, {0, 0}, {0, 1}, cool, 0).empty());

    // NaN positions are never candidates and do not disturb the order of the others; an infinite
    // position is beyond any cull distance.
    const std::vector<Float2> mixed = {{kNaN, 1}, {0, 2}, {kInf, 0}, {0, 1}, {1, kNaN}, {0, 3}};
    const auto decisions =
        Culler::evaluateCrowd(mixed, std::vector<bool>(40, true), {0, 0}, {0, 1}, cool, 7);
    EXPECT_EQ(summarize(decisions), ".b.b.b");
    EXPECT_TRUE(std::isnan(decisions[0].distanceMeters));
    EXPECT_EQ(decisions[2].distanceMeters, kInf);

    // A profile a client edited into nonsense: no visible slots, negative budgets.
    Profile broken = cool;
    broken.maxVisibleActors = -5;
    EXPECT_EQ(summarize(Culler::evaluateCrowd({{0, 1}, {0, 2}}, {}, {0, 0}, {0, 1}, broken, 0)),
              "..");
    broken = cool;
    broken.clothSimBudget = -1;
    broken.hairSimBudget = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(summarize(Culler::evaluateCrowd({{0, 1}}, {true}, {0, 0}, {0, 1}, broken, 0)), "s");
    // A NaN cull distance never drops anyone; the cone still does.
    broken = cool;
    broken.actorCullDistanceMeters = kNaN;
    EXPECT_EQ(
        summarize(Culler::evaluateCrowd({{0, 100}, {0, -100}}, {}, {0, 0}, {0, 1}, broken, 0)),
        "s.");
}

TEST(CrowdCuller, EqualDistancesKeepInputOrderForBudgets) {
    // Six actors at 5 m, all wearing cloth; cool budgets of 4 go to the first four in input order.
    const std::vector<Float2> ring = {{3, 4}, {-4, 3}, {0, 5}, {5, 0}, {-3, -4}, {4, -3}};
    EXPECT_EQ(summarize(Culler::evaluateCrowd(ring, std::vector<bool>(6, true), {0, 0}, {0, 1},
                                              profile(Tier::coolNominal), 0)),
              "bbbbss");
    // Listed the other way round, the budgets follow the listing, not the geometry.
    const std::vector<Float2> reversed(ring.rbegin(), ring.rend());
    EXPECT_EQ(summarize(Culler::evaluateCrowd(reversed, std::vector<bool>(6, true), {0, 0}, {0, 1},
                                              profile(Tier::coolNominal), 0)),
              "bbbbss");
}

TEST(CrowdCuller, FrameThinningUsesTheActorsInputIndex) {
    // Index 3 at 20 m: steps when frameIndex + 3 is a multiple of 4.
    std::vector<Float2> positions = {{0, -50}, {0, -50}, {0, -50}, {0, 20}};
    const struct {
        std::int64_t frame;
        bool steps;
    } cases[] = {{0, false},
                 {1, true},
                 {2, false},
                 {5, true},
                 {-3, true},
                 {kMaxFrame, false},
                 {kMaxFrame - 2, true},
                 {kMinFrame + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto decisions = Culler::evaluateCrowd(positions, {}, {0, 0}, {0, 1},
                                                     profile(Tier::coolNominal), c.frame);
        EXPECT_TRUE(decisions[3].isVisible);
        EXPECT_EQ(decisions[3].shouldStepAnimationThisFrame, c.steps);
    }
}

}  // namespace
