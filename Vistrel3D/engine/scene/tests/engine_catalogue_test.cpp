/*
 * Pins the raw values, order, texts and colours of the catalogue's enumerations, and then the
 * vertex layout and the key light. Raw values are the link between the tests: fromRawValue turns
 * one into an optional case, and JSON writes and reads the same values. The two differ on unknown
 * input, where the lookup returns nothing and the JSON conversion throws.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <unordered_set>

#include "engine/scene/LaunchCamera.h"
#include "engine/scene/LaunchCatalogue.h"

namespace {

TEST(EngineLaunchCatalogue, RigRawValuesRoundTripAndUnknownTextsYieldNothing) {
    struct Case {
        const char* raw;
        std::optional<LaunchDeviceRig> rig;
    };
    // Matching is exact: a prefix, different capitals, an empty text and a trailing space each
    // yield nothing instead of the nearest case.
    const Case cases[] = {
        {"dual-ecosystem", LaunchDeviceRig::dualEcosystem},
        {"macbook-pro", LaunchDeviceRig::macBookPro16},
        {"iphone-pro", LaunchDeviceRig::iPhone17Pro},
        {"ipad-pro", LaunchDeviceRig::iPadProOLED},
        {"retail-box", LaunchDeviceRig::retailBox},
        {"hero-pedestal", LaunchDeviceRig::heroPedestal},
        {"macbook", std::nullopt},
        {"MacBook-Pro", std::nullopt},
        {"", std::nullopt},
        {"macbook-pro ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto found = LaunchDeviceRig::fromRawValue(c.raw);
        // An ASSERT because *c.rig is read below, so a mismatch in presence has to end the test
        // first.
        ASSERT_EQ(found.has_value(), c.rig.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.rig);
            EXPECT_EQ(found->id(), c.raw);
        }
    }
}

TEST(EngineLaunchCatalogue, RigOrderTitlesAndSubtitles) {
    const auto& rigs = LaunchDeviceRig::allCases();
    ASSERT_EQ(rigs.size(), 6u);
    EXPECT_EQ(rigs[0], LaunchDeviceRig::dualEcosystem);
    EXPECT_EQ(rigs[5], LaunchDeviceRig::heroPedestal);
    const LaunchDeviceRig mac = LaunchDeviceRig::macBookPro16;
    EXPECT_EQ(mac.title(), "MacBook Pro 16\"");
    // Counts bytes: 14 for the name and number plus 1 for a plain ASCII quote. A typographic inch
    // mark would take 3 in UTF-8.
    EXPECT_EQ(mac.title().size(), 15u);
    EXPECT_EQ(LaunchDeviceRig(LaunchDeviceRig::dualEcosystem).subtitle(),
              "Keynote Duo · Product Hunt #1");
    EXPECT_EQ(LaunchDeviceRig(LaunchDeviceRig::heroPedestal).subtitle(),
              "E-Commerce 360° Turntable");
    // Six entries survive only if no case is listed twice; the set also relies on the type's hash
    // and equality.
    std::unordered_set<LaunchDeviceRig> distinct(rigs.begin(), rigs.end());
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(EngineLaunchCatalogue, CameraMovesMatchTheirTextExactly) {
    EXPECT_EQ(CameraChoreography::fromRawValue("360° Orbit"), CameraChoreography::smoothOrbit);
    EXPECT_EQ(CameraChoreography::fromRawValue("Spring Snap Hook"), CameraChoreography::springSnap);
    // The third text has the ordinal sign º where the real one has the degree sign °; the others
    // lack the sign or change a capital.
    for (const char* wrong : {"360 Orbit", "360° orbit", "360º Orbit", "Keynote swoop"})
        EXPECT_FALSE(CameraChoreography::fromRawValue(wrong)) << wrong;
    const auto& moves = CameraChoreography::allCases();
    ASSERT_EQ(moves.size(), 5u);
    EXPECT_EQ(moves[0].rawValue(), "Keynote Swoop");
    EXPECT_EQ(moves[2].rawValue(), "Macro Glass Tilt");
    EXPECT_EQ(moves[3].rawValue(), "Studio Hover");
}

TEST(EngineLaunchCatalogue, BackdropsByIntegerWithTheirColours) {
    // Valid integers are 0 to 4, so 5 and -1 are the nearest values outside on either side.
    EXPECT_FALSE(LaunchBackdropTheme::fromRawValue(5));
    EXPECT_FALSE(LaunchBackdropTheme::fromRawValue(-1));
    const auto silver = LaunchBackdropTheme::fromRawValue(2);
    ASSERT_TRUE(silver);
    EXPECT_EQ(silver->title(), "Apple Silver");
    EXPECT_EQ(silver->id(), 2);
    EXPECT_EQ(silver->topColor(), (vistrel::Float3{0.76f, 0.80f, 0.86f}));
    const LaunchBackdropTheme violet = LaunchBackdropTheme::royalViolet;
    EXPECT_EQ(violet.glowColor(), (vistrel::Float3{0.66f, 0.36f, 0.98f}));
    EXPECT_EQ(LaunchBackdropTheme(LaunchBackdropTheme::keynoteSunset).title(), "Keynote Sunset");
    // Position equals raw value, so reordering the list without renumbering fails here.
    for (int raw = 0; raw < 5; ++raw)
        EXPECT_EQ(LaunchBackdropTheme::allCases()[raw].rawValue(), raw);
}

TEST(EngineLaunchCatalogue, EnumerationsSerialiseAsTheirRawValues) {
    nlohmann::json json = {{"rig", LaunchDeviceRig(LaunchDeviceRig::retailBox)},
                           {"move", CameraChoreography(CameraChoreography::smoothOrbit)},
                           {"backdrop", LaunchBackdropTheme(LaunchBackdropTheme::emeraldPro)}};
    // nlohmann::json sorts object keys by default, so backdrop comes first although rig was
    // inserted first. Backdrops are written as numbers, the other two as strings.
    EXPECT_EQ(json.dump(), R"({"backdrop":3,"move":"360° Orbit","rig":"retail-box"})");
    EXPECT_EQ(json["rig"].get<LaunchDeviceRig>(), LaunchDeviceRig::retailBox);
    EXPECT_EQ(json["move"].get<CameraChoreography>(), CameraChoreography::smoothOrbit);
    EXPECT_EQ(json["backdrop"].get<LaunchBackdropTheme>(), LaunchBackdropTheme::emeraldPro);
    // Three ways to fail: an unknown text, a number out of range and a number where a text is
    // expected.
    EXPECT_THROW(nlohmann::json("macbook").get<LaunchDeviceRig>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(7).get<LaunchBackdropTheme>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(2).get<CameraChoreography>(), nlohmann::json::exception);
}

TEST(EngineLaunchCatalogue, VertexArraysAreEightyBytesAVertex) {
    std::vector<LaunchVertex> vertices(7);
    const auto* first = reinterpret_cast<const std::uint8_t*>(vertices.data());
    const auto* end = reinterpret_cast<const std::uint8_t*>(vertices.data() + vertices.size());
    // Measured from the first vertex to one past the last, so padding between elements would
    // count: 7 * 80 = 560 bytes.
    EXPECT_EQ(end - first, 7 * 80);
    vertices[3].matTag = 2;
    float tag;
    // Vertex 3 starts at byte 240 and its matTag lies 64 bytes in, at 304. Copying the bytes out
    // reads the float by offset alone, so moving the member breaks the test.
    std::memcpy(&tag, first + 3 * 80 + 64, sizeof tag);
    EXPECT_EQ(tag, 2.0f);
}

TEST(EngineLaunchCatalogue, KeyLightIsUnitLength) {
    const vistrel::Float3 key = vistrel::keyLightDirection();
    // The squares of the three expected components sum to about 1, in agreement with the length
    // check below.
    EXPECT_NEAR(key.x, 0.4932f, 1e-4);
    EXPECT_NEAR(key.y, 0.6457f, 1e-4);
    EXPECT_NEAR(key.z, 0.5829f, 1e-4);
    EXPECT_NEAR(vistrel::length(key), 1.0f, 1e-6);
}

}  // namespace
