/*
 * Pins the camera model's frame scoring, lens data, defocus blur and eye gaze to tables of
 * expected results, then probes NaN, infinities and threshold values separately. Results of plain
 * arithmetic are compared exactly, while those that pass through trigonometry go through
 * expectWithinUlps, which allows a few float steps. The calls under test are static and take their
 * whole input as arguments, so table rows can be added or reordered freely. SCOPED_TRACE names the
 * row in a failure, because the assertions sit inside shared loops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "cinema/KytVirtualCinematographerV950.h"

namespace {

using Cine = KytVirtualCinematographerV950;
using L = KytCinemaLensMMV950;
using quorvex::cinema::Float2;
using quorvex::cinema::Float3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Results through atan, sin or hypot may differ by an ulp between maths libraries; everything
// else is compared to the bit.
void expectWithinUlps(float actual, float expected, int ulps) {
    // Equal values leave early, which also covers zero against minus zero and equal infinities,
    // where the subtraction below would give NaN.
    if (actual == expected) return;
    // The distance to the next float above expected is one ulp. For 0.55 that is about 6e-8, so
    // four ulps allow roughly 2.4e-7.
    const float tolerance = std::fabs(std::nextafter(expected, kInf) - expected) * ulps;
    // Near zero an ulp is a denormal of about 1e-45, so the floor of 1e-37 keeps a tiny rounding
    // residue from failing a row that expects 0. A NaN result still fails, since it is within no
    // distance of anything.
    EXPECT_NEAR(actual, expected, std::max(tolerance, 1e-37f));
}

// The fields up to speed are the inputs and the rest are the expected outputs. Rows are filled by
// position, so a change in field order must be made in kScores as well.
struct ScoreCase {
    Float2 uv;
    float distanceMeters;
    float rarity;
    float speed;
    float composition;
    float proximity;
    float rarityMultiplier;
    std::int64_t total;
    const char* verdict;
};

// Worked out independently (Python, every operation rounded to single precision). Among them the
// verdict boundaries: exactly 700; 699.94 and 699.38 just short of it; 1199.99988 just short of
// 1200 and exactly 1200; and 20 m/s, which in single precision scores 5389.9995, not 5390.
const ScoreCase kScores[] = {
    {{0.5f, 0.5f}, 12.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 700, "BROADCAST GRADE FOOTAGE"},
    {{0.333000004f, 0.333000004f},
     12.0f,
     0.0f,
     0.0f,
     1.0f,
     1.0f,
     1.0f,
     700,
     "BROADCAST GRADE FOOTAGE"},
    {{0.0f, 0.0f}, 60.0f, 0.0f, 0.0f, 0.0f, 0.100000001f, 1.0f, 28, "B-ROLL COVERAGE"},
    {{0.5f, 0.5f}, 0.0f, 0.0f, 0.0f, 1.0f, 0.733333349f, 1.0f, 625, "B-ROLL COVERAGE"},
    {{0.5f, 0.5f}, 12.0f, 1.0f, 20.0f, 1.0f, 1.0f, 3.5f, 5389, "PULITZER / VIRAL FRONT-PAGE SHOT!"},
    {{0.5f, 0.5f},
     12.0f,
     1.0f,
     100.0f,
     1.0f,
     1.0f,
     3.5f,
     5390,
     "PULITZER / VIRAL FRONT-PAGE SHOT!"},
    {{0.100000001f, 0.899999976f},
     30.0f,
     0.5f,
     3.5f,
     0.209171712f,
     0.600000024f,
     2.25f,
     696,
     "B-ROLL COVERAGE"},
    {{0.620000005f, 0.409999996f},
     12.0001001f,
     0.0f,
     0.0f,
     0.783493936f,
     0.999997795f,
     1.0f,
     609,
     "B-ROLL COVERAGE"},
    {{0.5f, 0.5f}, 11.9899998f, 0.0f, 0.0f, 1.0f, 0.999777794f, 1.0f, 699, "B-ROLL COVERAGE"},
    {{0.5f, 0.5f}, 12.1000004f, 0.0f, 0.0f, 1.0f, 0.99777776f, 1.0f, 699, "B-ROLL COVERAGE"},
    {{0.699999988f, 0.200000003f},
     52.5f,
     0.25f,
     1.0f,
     0.67112118f,
     0.100000024f,
     1.625f,
     533,
     "B-ROLL COVERAGE"},
    {{0.899999976f, 0.949999988f},
     -5.0f,
     -0.5f,
     0.0f,
     0.120217502f,
     0.622222185f,
     1.0f,
     224,
     "B-ROLL COVERAGE"},
    {{0.449999988f, 0.519999981f},
     8.0f,
     0.999000013f,
     7.30000019f,
     0.87075603f,
     0.911111116f,
     3.49749994f,
     3122,
     "PULITZER / VIRAL FRONT-PAGE SHOT!"},
    {{0.5f, 0.5f}, 12.0f, 0.200000003f, 0.0f, 1.0f, 1.0f, 1.5f, 1050, "BROADCAST GRADE FOOTAGE"},
    {{0.5f, 0.5f}, 12.0f, 0.0f, 12.0f, 1.0f, 1.0f, 1.0f, 1204, "PULITZER / VIRAL FRONT-PAGE SHOT!"},
    {{1.0f, 1.0f}, 100.0f, 2.0f, 0.0f, 0.0f, 0.100000001f, 3.5f, 98, "B-ROLL COVERAGE"},
    {{0.25f, 0.75f},
     18.0f,
     0.600000024f,
     -2.0f,
     0.71828866f,
     0.866666675f,
     2.5f,
     1197,
     "BROADCAST GRADE FOOTAGE"},
    {{0.5f, 0.5f}, 12.0f, 0.0f, 11.9047613f, 1.0f, 1.0f, 1.0f, 1199, "BROADCAST GRADE FOOTAGE"},
    {{0.5f, 0.5f},
     12.0f,
     0.0f,
     11.9047623f,
     1.0f,
     1.0f,
     1.0f,
     1200,
     "PULITZER / VIRAL FRONT-PAGE SHOT!"},
};

// The rows fit total = (420 * composition + 280 * proximity) * rarityMultiplier * (1 + 0.06 *
// speed), with the speed factor held at 2.2 and the fraction dropped. For the 8 m row this is
// (365.72 + 255.11) * 3.4975 * 1.438 = 3122.4, hence 3122. Proximity fits 1 - |distance - 12| / 45
// with a floor of 0.1, so 30 m gives 0.6.
TEST(Cinematographer, FootageScoresMatchToTheBitAcrossVerdictBoundaries) {
    for (const auto& c : kScores) {
        SCOPED_TRACE(testing::Message() << c.uv.x << "," << c.uv.y << " d " << c.distanceMeters
                                        << " r " << c.rarity << " v " << c.speed);
        const auto score = Cine::scoreFootageFrame(c.uv, c.distanceMeters, c.rarity, c.speed);
        // The parts are checked before the total, so a failure shows which factor moved and not
        // just that the sum is off.
        EXPECT_EQ(score.compositionScore01, c.composition);
        EXPECT_EQ(score.proximityScore01, c.proximity);
        EXPECT_EQ(score.rarityMultiplier, c.rarityMultiplier);
        // The total is an integer, so a last-bit change in the float product can shift it by one
        // whole point and, at 700 or 1200, change the verdict with it.
        EXPECT_EQ(score.totalViralScore, c.total);
        EXPECT_EQ(score.estimatedPayoutUSD, c.total * 4);
        EXPECT_EQ(score.verdict, c.verdict);
    }
}

// Tests the thresholds on integers alone, apart from the float arithmetic that leads to them. The
// pairs 699/700 and 1199/1200 show that each limit belongs to the higher verdict, and the smallest
// 64-bit value shows that negative totals get the lowest one.
TEST(Cinematographer, VerdictLinesByIntegerScore) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {std::numeric_limits<std::int64_t>::min(), "B-ROLL COVERAGE"},
        {0, "B-ROLL COVERAGE"},
        {699, "B-ROLL COVERAGE"},
        {700, "BROADCAST GRADE FOOTAGE"},
        {1199, "BROADCAST GRADE FOOTAGE"},
        {1200, "PULITZER / VIRAL FRONT-PAGE SHOT!"},
        {5390, "PULITZER / VIRAL FRONT-PAGE SHOT!"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
    // addresses.
    for (const auto& [total, line] : cases) EXPECT_STREQ(Cine::verdict(total), line) << total;
}

// A bad value affects only its own factor, and the others keep their full weight. A NaN position
// loses the composition share and leaves 280, while a NaN distance drops proximity to its floor
// and leaves 420 + 28 = 448.
TEST(Cinematographer, ScoringBadInputStaysInRange) {
    struct Case {
        const char* what;
        Float2 uv;
        float distanceMeters, rarity, speed;
        float composition, proximity, rarityMultiplier;
        std::int64_t total;
    };
    // The speed rows start from a perfect common frame worth 700. Infinite speed stops at the
    // factor 2.2, giving 1540, and -10 gives the factor 0.4, giving 280. Minus infinity ends at
    // -2^60, and four times that is -2^62, so the payout still fits in 64 bits.
    const Case cases[] = {
        {"NaN position", {kNaN, 0.5f}, 12, 0, 0, 0.0f, 1.0f, 1.0f, 280},
        {"infinite position", {kInf, -kInf}, 12, 0, 0, 0.0f, 1.0f, 1.0f, 280},
        {"NaN distance", {0.5f, 0.5f}, kNaN, 0, 0, 1.0f, 0.1f, 1.0f, 448},
        {"infinite distance", {0.5f, 0.5f}, kInf, 0, 0, 1.0f, 0.1f, 1.0f, 448},
        {"NaN rarity counts as common", {0.5f, 0.5f}, 12, kNaN, 0, 1.0f, 1.0f, 1.0f, 700},
        {"infinite rarity", {0.5f, 0.5f}, 12, kInf, 0, 1.0f, 1.0f, 3.5f, 2450},
        {"NaN speed counts as still", {0.5f, 0.5f}, 12, 0, kNaN, 1.0f, 1.0f, 1.0f, 700},
        {"infinite speed is capped", {0.5f, 0.5f}, 12, 0, kInf, 1.0f, 1.0f, 1.0f, 1540},
        {"negative speed is kept", {0.5f, 0.5f}, 12, 0, -10, 1.0f, 1.0f, 1.0f, 280},
        {"huge negative speed is clamped",
         {0.5f, 0.5f},
         12,
         0,
         -kInf,
         1.0f,
         1.0f,
         1.0f,
         -(std::int64_t{1} << 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto score = Cine::scoreFootageFrame(c.uv, c.distanceMeters, c.rarity, c.speed);
        EXPECT_EQ(score.compositionScore01, c.composition);
        EXPECT_EQ(score.proximityScore01, c.proximity);
        EXPECT_EQ(score.rarityMultiplier, c.rarityMultiplier);
        EXPECT_EQ(score.totalViralScore, c.total);
        EXPECT_EQ(score.estimatedPayoutUSD, c.total * 4);
    }
}

// The distance of 0 m gives a proximity with no short decimal form, which makes the round trip a
// real test of float precision. The total is 420 + 280 * 0.7333 = 625.3, cut to 625, and the
// payout is 2500.
TEST(Cinematographer, ScoreJsonIsKeyedByFieldNameInOrder) {
    const auto score = Cine::scoreFootageFrame({0.5f, 0.5f}, 0.0f, 0.0f, 0.0f);
    // ordered_json keeps insertion order, so the text below also fixes the order in which the
    // fields are written.
    const nlohmann::ordered_json json = score;
    // 0.7333333492279053 is the float 0.73333335 widened to double, not the double nearest to
    // 11/15. Reading it back and narrowing it gives the same float.
    EXPECT_EQ(json.dump(),
              "{\"compositionScore01\":1.0,\"proximityScore01\":0.7333333492279053,"
              "\"rarityMultiplier\":1.0,\"totalViralScore\":625,\"estimatedPayoutUSD\":2500,"
              "\"verdict\":\"B-ROLL COVERAGE\"}");
    // Floats survive the trip exactly.
    EXPECT_EQ(nlohmann::ordered_json::parse(json.dump()).get<KytDocumentaryShotScoreV950>(), score);
    // Plain nlohmann::json sorts its keys by name, so this passes only if the reader looks fields
    // up by key and not by position.
    EXPECT_EQ(nlohmann::json(score).get<KytDocumentaryShotScoreV950>(), score);

    // One text field, one integer and one float are broken in turn, to cover the different kinds
    // of field.
    for (const char* key : {"verdict", "totalViralScore", "compositionScore01"}) {
        nlohmann::json bad = score;
        // The comparison goes through std::string because == on two char pointers would not
        // compare text. The verdict gets a number and the others get a string, so the replacement
        // is the wrong kind in each case.
        bad[key] = key == std::string("verdict") ? nlohmann::json(3) : nlohmann::json("x");
        KytDocumentaryShotScoreV950 target;
        EXPECT_THROW(bad.get_to(target), nlohmann::json::exception) << key;
        // A failed read must leave the target untouched. With the verdict broken, a reader that
        // stored the earlier fields as it went would leave a half-filled record here.
        EXPECT_EQ(target, KytDocumentaryShotScoreV950{});
    }
    nlohmann::json fractional = score;
    // A whole-number field must refuse a fraction; cutting 2500.5 to 2500 would change the payout
    // unnoticed.
    fractional["estimatedPayoutUSD"] = 2500.5;
    EXPECT_THROW(fractional.get<KytDocumentaryShotScoreV950>(), nlohmann::json::exception);
}

// The angles fit 2 * atan(12 / focal length in mm), a frame 24 mm high: for 24 mm that is 2 *
// atan(0.5) = 53.13 degrees. They are the only column that needs a tolerance.
TEST(Cinematographer, LensTable) {
    struct Row {
        L lens;
        float millimetres, meters, fStop, fovDegrees;
    };
    const Row rows[] = {
        {L::wide24mm, 24.0f, 0.024f, 4.0f, 53.1301041f},
        {L::cinema35mm, 35.0f, 0.035f, 2.0f, 37.8492889f},
        {L::standard50mm, 50.0f, 0.05f, 1.4f, 26.9914684f},
        {L::portrait85mm, 85.0f, 0.085f, 1.2f, 16.0714226f},
    };
    // An ASSERT and not an EXPECT, because the loop below indexes four entries and must not run on
    // a shorter list.
    ASSERT_EQ(KytCinemaLensMMV950s::allCases.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.millimetres);
        // The order of allCases is part of what is tested, so inserting or moving a lens means
        // changing rows to match.
        EXPECT_EQ(KytCinemaLensMMV950s::allCases[i], r.lens);
        EXPECT_EQ(KytCinemaLensMMV950s::rawValue(r.lens), r.millimetres);
        EXPECT_EQ(KytCinemaLensMMV950s::fromRawValue(r.millimetres), r.lens);
        EXPECT_EQ(KytCinemaLensMMV950s::focalLengthMeters(r.lens), r.meters);
        EXPECT_EQ(KytCinemaLensMMV950s::fStopAperture(r.lens), r.fStop);
        expectWithinUlps(KytCinemaLensMMV950s::verticalFOVDegrees(r.lens), r.fovDegrees, 2);
        // In JSON a lens is its bare focal length as a number, not a name.
        EXPECT_EQ(nlohmann::json(r.lens).dump(), nlohmann::json(r.millimetres).dump());
        EXPECT_EQ(nlohmann::json(r.millimetres).get<L>(), r.lens);
    }
    // A focal length must match a lens exactly, with no rounding to the nearest: 24.5 and 36 lie
    // close to real ones and are still refused. NaN equals nothing, so it finds no lens either.
    for (const float bad : {0.0f, 24.5f, 36.0f, kNaN}) {
        EXPECT_FALSE(KytCinemaLensMMV950s::fromRawValue(bad).has_value()) << bad;
        EXPECT_THROW(nlohmann::json(bad).get<L>(), nlohmann::json::exception);
    }
    // Digits in a string are not accepted as a number.
    EXPECT_THROW(nlohmann::json("35").get<L>(), nlohmann::json::exception);
    EXPECT_EQ(nlohmann::json(35).get<L>(), L::cinema35mm);  // an integer focal length is fine
}

// Depth and focus are distances in metres, and blur is the expected result, from 0 for sharp to 1
// for fully blurred.
struct CocCase {
    float depth;
    float focus;
    L lens;
    float blur;
};

// Worked out independently in single precision; no transcendental functions, so to the bit.
const CocCase kCoc[] = {
    {3.0f, 3.0f, L::cinema35mm, 0.0f},
    {10.0f, 0.100000001f, L::wide24mm, 0.171071976f},
    {10.0f, 2.0f, L::wide24mm, 0.0104939276f},
    {1.0f, 2.0f, L::cinema35mm, 0.0561068729f},
    {2.5f, 2.0f, L::cinema35mm, 0.0112213753f},
    {0.100000001f, 2.0f, L::standard50mm, 1.0f},
    {50.0f, 10.0f, L::portrait85mm, 0.0874432698f},
    {10.5f, 10.0f, L::portrait85mm, 0.00520495605f},
    {4.0f, 5.0f, L::standard50mm, 0.0162337683f},
    {-3.0f, 2.0f, L::cinema35mm, 1.0f},
    {100.0f, 1.0f, L::portrait85mm, 1.0f},
    {1000.0f, 30.0f, L::wide24mm, 0.000838751032f},
};

// The rows fit |depth - focus| / depth * f^2 / (fStop * (focus - f)) * 180, capped at 1, with f in
// metres. For depth 1, focus 2 and 35 mm this is 1 * 0.001225 / (2 * 1.965) * 180 = 0.0561. In the
// row focused at 0.1 m, focus - f would be 0.076, but the value fits a floor of 0.15.
TEST(Cinematographer, CircleOfConfusionMatchesToTheBit) {
    for (const auto& c : kCoc) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.focus << " lens "
                                        << KytCinemaLensMMV950s::rawValue(c.lens));
        EXPECT_EQ(Cine::circleOfConfusion01(c.depth, c.focus, c.lens), c.blur);
    }
    // At focus the blur is exactly 0 for every lens and distance.
    for (const L lens : KytCinemaLensMMV950s::allCases) {
        // 0.01 m is shorter than any of the focal lengths, so focus - f is negative there, and the
        // blur must still be exactly 0.
        for (const float s : {0.01f, 0.3f, 2.0f, 40.0f}) {
            EXPECT_EQ(Cine::circleOfConfusion01(s, s, lens), 0.0f);
        }
    }
    // No focus distance, no depth: report fully blurred rather than NaN.
    EXPECT_EQ(Cine::circleOfConfusion01(kNaN, 2.0f, L::cinema35mm), 1.0f);
    EXPECT_EQ(Cine::circleOfConfusion01(2.0f, kNaN, L::cinema35mm), 1.0f);
    // Infinity over infinity is NaN, so an infinite depth needs its own answer. It counts as fully
    // blurred, even when the focus is infinite as well.
    EXPECT_EQ(Cine::circleOfConfusion01(kInf, 2.0f, L::cinema35mm), 1.0f);
    EXPECT_EQ(Cine::circleOfConfusion01(kInf, kInf, L::cinema35mm), 1.0f);
}

// The fields up to stress are the inputs. Forward holds the x and z of the facing direction, and
// the expected yaw already includes the dart.
struct GazeCase {
    Float3 head;
    Float2 forward;
    Float3 player;
    float timeSec;
    float stress;
    float yaw;
    float pitch;
    float blink;
    float dart;
};

// Worked out independently in Python (each operation rounded to single precision, transcendental
// functions from the double library rounded once). Straight ahead, behind on both sides, above and
// below, blinks at 3.71, 7.51 and 11.31 s, negative times, the stress threshold, large times.
const GazeCase kGaze[] = {
    {{0.0f, 1.70000005f, 0.0f},
     {0.0f, -1.0f},
     {0.0f, 1.70000005f, -5.0f},
     0.5f,
     0.200000003f,
     0.0f,
     0.0f,
     0.0f,
     0.0f},
    {{0.0f, 1.70000005f, 0.0f},
     {0.0f, -1.0f},
     {0.0f, 1.70000005f, 5.0f},
     1.0f,
     0.0f,
     -0.550000012f,
     0.0f,
     0.0f,
     0.0f},
    {{0.0f, 1.70000005f, 0.0f},
     {0.0f, -1.0f},
     {0.100000001f, 1.70000005f, 5.0f},
     1.0f,
     0.0f,
     0.550000012f,
     0.0f,
     0.0f,
     0.0f},
    {{0.0f, 1.70000005f, 0.0f},
     {0.0f, -1.0f},
     {-0.100000001f, 1.70000005f, 5.0f},
     1.0f,
     0.0f,
     -0.550000012f,
     0.0f,
     0.0f,
     0.0f},
    {{0.0f, 1.70000005f, 0.0f},
     {0.0f, -1.0f},
     {0.0f, 5.0f, 0.0f},
     2.0f,
     0.0f,
     -0.550000012f,
     0.35f,
     0.0f,
     0.0f},
    {{0.0f, 1.70000005f, 0.0f},
     {0.0f, -1.0f},
     {0.0f, -5.0f, 0.0f},
     2.0f,
     0.0f,
     -0.550000012f,
     -0.35f,
     0.0f,
     0.0f},
    {{1.0f, 1.60000002f, 2.0f},
     {1.0f, -1.0f},
     {3.0f, 2.0999999f, -1.0f},
     3.71000004f,
     0.300000012f,
     -0.197395563f,
     0.137796193f,
     1.0f,
     0.0f},
    {{1.0f, 1.60000002f, 2.0f},
     {1.0f, -1.0f},
     {3.0f, 2.0999999f, -1.0f},
     7.51000023f,
     0.300000012f,
     -0.197395563f,
     0.137796193f,
     1.0f,
     0.0f},
    {{0.0f, 0.0f, 0.0f},
     {0.0f, -1.0f},
     {1.0f, 0.200000003f, -4.0f},
     11.3100004f,
     1.0f,
     0.429689646f,
     0.0484691374f,
     1.0f,
     0.184710994f},
    {{0.0f, 0.0f, 0.0f},
     {0.300000012f, 0.800000012f},
     {2.0f, 0.300000012f, -3.0f},
     3.6500001f,
     0.899999976f,
     -0.521903992f,
     0.0830138177f,
     0.500003099f,
     0.0280959848f},
    {{0.0f, 0.0f, 0.0f},
     {0.0f, -1.0f},
     {1.0f, 0.0f, -3.0f},
     -0.5f,
     1.0f,
     0.198030204f,
     0.0f,
     0.0f,
     -0.12372034f},
    {{0.0f, 0.0f, 0.0f},
     {0.0f, -1.0f},
     {1.0f, 0.0f, -3.0f},
     -3.71000004f,
     1.0f,
     0.218994722f,
     0.0f,
     0.0f,
     -0.10275583f},
    {{0.0f, 0.0f, 0.0f},
     {0.0f, -1.0f},
     {1.0f, 0.0f, -3.0f},
     -100.25f,
     0.560000002f,
     0.349030048f,
     0.0f,
     0.0f,
     0.0272795092f},
    {{0.0f, 0.0f, 0.0f},
     {0.0f, -1.0f},
     {1.0f, 0.0f, -3.0f},
     3.61999989f,
     0.550000012f,
     0.321750551f,
     0.0f,
     0.0f,
     0.0f},
    {{0.0f, 0.0f, 0.0f},
     {-1.0f, 0.200000003f},
     {0.5f, -0.100000001f, -2.0f},
     3.78999996f,
     0.699999988f,
     0.677146673f,
     -0.0484691374f,
     0.173647121f,
     0.127146661f},
    {{5.0f, 1.0f, 5.0f},
     {0.0f, 1.0f},
     {4.0f, 1.5f, 9.0f},
     123.456001f,
     0.800000012f,
     0.414879739f,
     0.120678559f,
     0.0f,
     0.169901773f},
    {{0.0f, 0.0f, 0.0f},
     {-0.999000013f, 0.0500000007f},
     {-1.0f, 0.0f, 0.100000001f},
     0.0f,
     0.0f,
     -0.0496603251f,
     0.0f,
     0.0f,
     0.0f},
    {{0.0f, 0.0f, 0.0f},
     {1.0f, 0.0f},
     {-3.0f, 0.5f, 0.00999999978f},
     10000.0f,
     0.600000024f,
     0.600511491f,
     0.165147781f,
     0.0f,
     0.050511498f},
};

// Yaw is the player's bearing minus the forward bearing, held to 0.55 either way, plus the dart.
// Pitch is held to 0.35. The dart fits sin(5.2 * t) * 0.24 * stress once stress passes 0.55. In
// the row at 11.31 s, atan(1 / 4) = 0.24498 plus the dart 0.18471 gives 0.42969.
TEST(Cinematographer, EyeGazeMatchesTheModel) {
    for (const auto& c : kGaze) {
        SCOPED_TRACE(testing::Message() << "t " << c.timeSec << " stress " << c.stress << " player "
                                        << c.player.x << "," << c.player.y << "," << c.player.z);
        const auto gaze =
            Cine::evaluateNPCEyeGaze(c.head, c.forward, c.player, c.timeSec, c.stress);
        expectWithinUlps(gaze.eyeYawRad, c.yaw, 4);
        expectWithinUlps(gaze.eyePitchRad, c.pitch, 4);
        // The blinks fit half a sine wave over the last 0.18 s of each 3.8 s period. At 3.65 s the
        // phase is 0.03 / 0.18 of half a turn, or 30 degrees, giving 0.5, and the eye is fully
        // closed at 3.71 s.
        expectWithinUlps(gaze.blinkClosed01, c.blink, 4);
        expectWithinUlps(gaze.suspiciousDartOffsetRad, c.dart, 4);
    }
}

// Probes both sides of the limits directly, where the table has only single points.
TEST(Cinematographer, EyeGazeEdges) {
    const Float3 head{0, 1.7f, 0};
    const Float2 ahead{0, -1};
    // Behind the head the yaw clamps to 0.55 before the dart, whichever way round.
    for (const float x : {-0.5f, 0.5f}) {
        // Zero stress keeps the dart out, so the yaw is the clamp value itself and can be compared
        // exactly. The sign is dropped because it depends on the side the player stands on.
        const auto gaze = Cine::evaluateNPCEyeGaze(head, ahead, {x, 1.7f, 6}, 1.0f, 0.0f);
        EXPECT_EQ(std::fabs(gaze.eyeYawRad), 0.55f);
    }
    // Blink never fires for negative times, for times between 0 and 3.62, or at 3.62 itself.
    for (const float t : {-3.71f, -0.1f, 0.0f, 1.0f, 3.62f}) {
        EXPECT_EQ(Cine::evaluateNPCEyeGaze(head, ahead, {0, 1.7f, -3}, t, 0).blinkClosed01, 0.0f)
            << t;
    }
    // Stress exactly at the threshold does not dart; just above it does.
    EXPECT_EQ(
        Cine::evaluateNPCEyeGaze(head, ahead, {0, 1.7f, -3}, 1.0f, 0.55f).suspiciousDartOffsetRad,
        0.0f);
    // 0.5500001f is the next float above 0.55f, so the threshold is tested at its finest step. At
    // 1 s the sine is about -0.88, so a dart that starts cannot be mistaken for zero.
    EXPECT_NE(Cine::evaluateNPCEyeGaze(head, ahead, {0, 1.7f, -3}, 1.0f, 0.5500001f)
                  .suspiciousDartOffsetRad,
              0.0f);
    // With the dart the yaw may pass 0.55, by at most 0.24.
    const auto stressed = Cine::evaluateNPCEyeGaze(head, ahead, {5, 1.7f, -1}, 0.3f, 1.0f);
    // The player's bearing of atan(5) = 1.37 is clamped to 0.55, and at 0.3 s the sine of 1.56 is
    // almost 1, so the sum comes to just under 0.79. This shows that the dart is added after the
    // clamp.
    EXPECT_GT(stressed.eyeYawRad, 0.55f);
    EXPECT_LE(stressed.eyeYawRad, 0.55f + 0.24f);
}

// A NaN in one input switches off only what depends on it: with a NaN player the gaze falls back
// to straight ahead while the dart goes on. Time that is NaN or infinite stops both the blink and
// the dart.
TEST(Cinematographer, EyeGazeBadInputStaysDefined) {
    const Float3 head{0, 1.7f, 0};
    struct Case {
        const char* what;
        Float3 player;
        Float2 forward;
        float timeSec;
        float stress;
        // Filled by position as yaw, pitch, blink and dart, so reordering the struct's fields
        // would change what these rows mean.
        KytNPCEyeGazeStateV950 expected;
    };
    const Case cases[] = {
        {"NaN player",
         {kNaN, 1.7f, -3},
         {0, -1},
         1.0f,
         1.0f,
         {std::sin(5.2f) * 0.24f, 0.0f, 0.0f, std::sin(5.2f) * 0.24f}},
        {"NaN forward", {0, 1.7f, -3}, {kNaN, -1}, 1.0f, 0.0f, {0, 0, 0, 0}},
        {"NaN time", {0, 1.7f, -3}, {0, -1}, kNaN, 1.0f, {0, 0, 0, 0}},
        {"infinite time", {0, 1.7f, -3}, {0, -1}, kInf, 1.0f, {0, 0, 0, 0}},
        {"negative infinite time", {0, 1.7f, -3}, {0, -1}, -kInf, 1.0f, {0, 0, 0, 0}},
        {"NaN stress", {0, 1.7f, -3}, {0, -1}, 1.0f, kNaN, {0, 0, 0, 0}},
        {"infinitely far player", {kInf, 1.7f, -3}, {0, -1}, 1.0f, 0.0f, {0.55f, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto gaze = Cine::evaluateNPCEyeGaze(head, c.forward, c.player, c.timeSec, c.stress);
        expectWithinUlps(gaze.eyeYawRad, c.expected.eyeYawRad, 2);
        // Pitch and blink are 0 in all these rows, so they are compared exactly; only the sine
        // needs a tolerance.
        EXPECT_EQ(gaze.eyePitchRad, c.expected.eyePitchRad);
        EXPECT_EQ(gaze.blinkClosed01, c.expected.blinkClosed01);
        expectWithinUlps(gaze.suspiciousDartOffsetRad, c.expected.suspiciousDartOffsetRad, 2);
    }
}

}  // namespace
