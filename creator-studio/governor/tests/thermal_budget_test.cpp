/*
 * Checks how thermal state, low power and frame time pick a render tier, which budgets each tier
 * carries, and how tiers and profiles convert to and from text and JSON. The tier choice runs as a
 * cross product: each row of kTierCases meets each fast and each slow frame time, so a row needs
 * just two expected tiers. The budgets are checked separately through Profile::forTier, and the
 * JSON tests build their documents with that same function. The tests share only constant tables,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "governor/KytThermalBudgetControllerV1300.h"

namespace {

using quorvex::ProcessThermalState;
using Tier = KytThermalTierV1300;
using Controller = KytThermalBudgetControllerV1300;
using Profile = KytThermalRenderProfileV1300;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Frame times that count as fast (at most 22 ms) and as slow (above 22 ms or not a number).
const double kFastFrames[] = {0.0, 5.0, 16.6, 22.0, -3.0, -kInf};
// 22.000000001 sits just past the limit, so a comparison with rounding or a tolerance would fail
// here. NaN compares false with everything, so a plain "ms > 22" would call it fast, while these
// tests demand slow.
const double kSlowFrames[] = {22.01, 22.000000001, 33.3, 1e300, kInf, kNaN};

// One state and power setting with the tier expected for the fast and for the slow frame times.
// The two are equal where frame time must not matter.
struct TierCase {
    ProcessThermalState state;
    bool lowPower;
    Tier whenFast;
    Tier whenSlow;
};

// Makes states without a named enumerator. The int64 extremes used below survive the cast only if
// the enum's underlying type is 64 bits wide.
ProcessThermalState raw(std::int64_t value) { return static_cast<ProcessThermalState>(value); }

// The rows fix the precedence: critical wins over low power, low power lifts anything below
// critical to hotConservation, and a slow frame changes the result only for nominal. Fair without
// low power, for example, stays warmBalanced at 5 ms and at 33.3 ms.
const TierCase kTierCases[] = {
    {ProcessThermalState::nominal, false, Tier::coolNominal, Tier::warmBalanced},
    {ProcessThermalState::nominal, true, Tier::hotConservation, Tier::hotConservation},
    {ProcessThermalState::fair, false, Tier::warmBalanced, Tier::warmBalanced},
    {ProcessThermalState::fair, true, Tier::hotConservation, Tier::hotConservation},
    {ProcessThermalState::serious, false, Tier::hotConservation, Tier::hotConservation},
    {ProcessThermalState::serious, true, Tier::hotConservation, Tier::hotConservation},
    {ProcessThermalState::critical, false, Tier::criticalCoolDown, Tier::criticalCoolDown},
    {ProcessThermalState::critical, true, Tier::criticalCoolDown, Tier::criticalCoolDown},
    // Unknown states count as nominal: never critical or serious, only frame time and power decide.
    {raw(4), false, Tier::coolNominal, Tier::warmBalanced},
    {raw(4), true, Tier::hotConservation, Tier::hotConservation},
    {raw(-1), false, Tier::coolNominal, Tier::warmBalanced},
    {raw(std::numeric_limits<std::int64_t>::max()), false, Tier::coolNominal, Tier::warmBalanced},
    {raw(std::numeric_limits<std::int64_t>::min()), true, Tier::hotConservation,
     Tier::hotConservation},
};

TEST(ThermalBudget, EveryStatePowerAndFrameTimeCombinationPicksItsTier) {
    for (const auto& c : kTierCases) {
        for (const double ms : kFastFrames) {
            // A failed comparison alone would show just the two tiers, so the trace adds the
            // inputs. The state is printed as a number because some rows have no name for it.
            SCOPED_TRACE(testing::Message() << "state " << static_cast<std::int64_t>(c.state)
                                            << " lowPower " << c.lowPower << " ms " << ms);
            EXPECT_EQ(Controller::evaluateProfile(c.state, c.lowPower, ms).tier, c.whenFast);
        }
        for (const double ms : kSlowFrames) {
            SCOPED_TRACE(testing::Message() << "state " << static_cast<std::int64_t>(c.state)
                                            << " lowPower " << c.lowPower << " ms " << ms);
            EXPECT_EQ(Controller::evaluateProfile(c.state, c.lowPower, ms).tier, c.whenSlow);
        }
    }
}

TEST(ThermalBudget, EachTierCarriesItsBudgets) {
    struct Row {
        Tier tier;
        std::int64_t fps;
        double scaleCap;
        std::int64_t shadowPixels;
        bool directionalShadows;
        std::int64_t maxActors;
        float cullMeters;
        std::int64_t cloth;
        std::int64_t hair;
    };
    // Going down the table no budget rises, though some stay level: 60 fps holds for two tiers
    // before 45 and 30. The critical tier turns directional shadows off yet still carries 512
    // shadow pixels.
    const Row rows[] = {
        {Tier::coolNominal, 60, 1.65, 1024, true, 12, 26.0f, 4, 4},
        {Tier::warmBalanced, 60, 1.45, 1024, true, 9, 21.0f, 2, 2},
        {Tier::hotConservation, 45, 1.25, 512, true, 6, 16.0f, 1, 1},
        {Tier::criticalCoolDown, 30, 1.0, 512, false, 4, 12.0f, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(KytThermalTierV1300s::rawValue(r.tier));
        const Profile p = Profile::forTier(r.tier);
        EXPECT_EQ(p.tier, r.tier);
        EXPECT_EQ(p.preferredFPS, r.fps);
        EXPECT_FALSE(p.enable2XMSAA);
        // Exact comparison works because the cap is expected as a double. Stored as a float, 1.65
        // would widen to a slightly different double and fail.
        EXPECT_EQ(p.contentScaleCap, r.scaleCap);
        EXPECT_EQ(p.shadowMapPixels, r.shadowPixels);
        EXPECT_EQ(p.allowDirectionalShadows, r.directionalShadows);
        EXPECT_EQ(p.floorReflectivity, 0.0);
        EXPECT_EQ(p.maxVisibleActors, r.maxActors);
        EXPECT_EQ(p.actorCullDistanceMeters, r.cullMeters);
        EXPECT_EQ(p.clothSimBudget, r.cloth);
        EXPECT_EQ(p.hairSimBudget, r.hair);
    }
    // The critical example: a fast frame does not rescue a critical machine.
    EXPECT_EQ(Controller::evaluateProfile(ProcessThermalState::critical, false, 5.0),
              Profile::forTier(Tier::criticalCoolDown));
}

TEST(ThermalBudget, TierRawValuesRoundTripAndRejectOtherText) {
    const char* names[] = {"coolNominal", "warmBalanced", "hotConservation", "criticalCoolDown"};
    for (std::size_t i = 0; i < 4; ++i) {
        // Index i pairs the two lists, so names must follow the order of allCases.
        EXPECT_EQ(KytThermalTierV1300s::rawValue(KytThermalTierV1300s::allCases[i]), names[i]);
        EXPECT_EQ(KytThermalTierV1300s::fromRawValue(names[i]), KytThermalTierV1300s::allCases[i]);
    }
    for (const char* bad : {"", "CoolNominal", "coolNominal ", "hot", "critical"}) {
        EXPECT_FALSE(KytThermalTierV1300s::fromRawValue(bad).has_value()) << bad;
    }
}

TEST(ThermalBudget, ProfileJsonHasElevenKeysInOrderWithTierAsText) {
    // ordered_json keeps insertion order, while plain json sorts its keys, so only this type can
    // pin the order in the text. 26.0 is exact as a float, so widening it adds no stray digits.
    const nlohmann::ordered_json json = Profile::forTier(Tier::coolNominal);
    EXPECT_EQ(json.dump(),
              "{\"tier\":\"coolNominal\",\"preferredFPS\":60,\"enable2XMSAA\":false,"
              "\"contentScaleCap\":1.65,\"shadowMapPixels\":1024,\"allowDirectionalShadows\":true,"
              "\"floorReflectivity\":0.0,\"maxVisibleActors\":12,\"actorCullDistanceMeters\":26.0,"
              "\"clothSimBudget\":4,\"hairSimBudget\":4}");
    for (const Tier tier : KytThermalTierV1300s::allCases) {
        const nlohmann::ordered_json encoded = Profile::forTier(tier);
        EXPECT_EQ(encoded.size(), 11u);
        EXPECT_EQ(nlohmann::ordered_json::parse(encoded.dump()).get<Profile>(),
                  Profile::forTier(tier));
        // Plain json holds the keys sorted by name, so this round trip also shows that decoding
        // does not depend on their order.
        EXPECT_EQ(nlohmann::json(Profile::forTier(tier)).get<Profile>(), Profile::forTier(tier));
    }
}

TEST(ThermalBudget, ProfileDecodingRejectsWrongTypesAndLeavesTargetAlone) {
    const nlohmann::json good = Profile::forTier(Tier::warmBalanced);
    // Each entry spoils one key of a good document. 59.5 must not be cut to 59, 0 must not pass as
    // false, and 18446744073709551615 is above the int64 range and would become -1 if simply cast.
    const std::vector<std::pair<const char*, nlohmann::json>> mutations = {
        {"tier", "lukewarm"},
        {"tier", 1},
        {"preferredFPS", 59.5},
        {"preferredFPS", "60"},
        {"maxVisibleActors", 18446744073709551615ULL},
        {"enable2XMSAA", 0},
        {"contentScaleCap", "1.45"},
        {"actorCullDistanceMeters", nullptr},
    };
    for (const auto& [key, value] : mutations) {
        SCOPED_TRACE(std::string(key) + " = " + value.dump());
        nlohmann::json bad = good;
        bad[key] = value;
        // The target starts on a different tier from the document, so a decoder that wrote some
        // fields before throwing would be caught by the comparison below.
        Profile target = Profile::forTier(Tier::hotConservation);
        EXPECT_THROW(bad.get_to(target), nlohmann::json::exception);
        EXPECT_EQ(target, Profile::forTier(Tier::hotConservation));
    }
    nlohmann::json missing = good;
    // An absent key is an error too, not a silent default.
    missing.erase("hairSimBudget");
    EXPECT_THROW(missing.get<Profile>(), nlohmann::json::exception);
}

}  // namespace
