/*
 * Checks the table of weapon haptic signatures and the object that plays them, first with no
 * device and then, if SDL's header is found, against a virtual SDL joystick. In the device tests a
 * shot goes from play to the opened device and on to VirtualPad::onRumble, which records the two
 * motor levels. The pad must be attached before openFirst runs, since that is when a controller is
 * looked for. Pad and test share the recorded state under the pad's mutex, and the test waits on
 * its condition variable before it reads the levels.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "replay/KytWeaponCoreHapticsV1250.h"
#include "replay/KytWeaponHapticSignatureV1250.h"

#if __has_include(<SDL.h>)
#include <SDL.h>
// Set only when the header exists; without it the SDL fixture and its tests are not compiled and
// only the first two tests remain.
#define HAVE_SDL 1
#endif

namespace {

using Signature = KytWeaponHapticSignatureV1250;
using Event = KytWeaponHapticEventV1250;
namespace Signatures = KytWeaponHapticSignatures;

TEST(WeaponHapticSignatures, TableInOrderWithRawValues) {
    struct Row {
        const char* raw;
        Event event;
    };
    constexpr auto tap = Event::Kind::transient;
    constexpr auto buzz = Event::Kind::continuous;
    const Row expected[] = {
        {"mk18CrispSear", {tap, 0.04, 0.65f, 0.85f}},
        {"benelliM4HeavyThump", {buzz, 0.11, 1.0f, 0.35f}},
        {"magnum50HandCannon", {tap, 0.08, 0.92f, 0.6f}},
        {"headshotSkullPopCrunch", {tap, 0.06, 0.95f, 0.95f}},
        {"conEdCoreElectricHum", {buzz, 0.18, 0.32f, 0.72f}},
        {"substationPowerSurge", {buzz, 0.35, 1.0f, 0.8f}},
    };
    // Fatal on a mismatch, because the loop indexes allCases by the length of the expected table
    // and would run past the end of a shorter one.
    ASSERT_EQ(Signatures::allCases.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].raw);
        const Signature signature = Signatures::allCases[i];
        EXPECT_EQ(Signatures::rawValue(signature), expected[i].raw);
        EXPECT_EQ(Signatures::event(signature), expected[i].event);
        EXPECT_EQ(Signatures::fromRawValue(expected[i].raw), signature);
    }
    EXPECT_EQ(Signatures::fromRawValue("magnum50HandCannon"), Signatures::allCases[2]);
    // The lookup has to match exactly: an empty name, another capital, a trailing space and a name
    // outside the table all give nullopt.
    for (const char* unknown : {"", "Magnum50HandCannon", "magnum50HandCannon ", "scope"}) {
        EXPECT_EQ(Signatures::fromRawValue(unknown), std::nullopt) << '"' << unknown << '"';
    }
}

TEST(WeaponCoreHaptics, WithoutADeviceOnlyCounts) {
    KytWeaponCoreHapticsV1250 haptics(nullptr);
    EXPECT_FALSE(haptics.hasEngine());
    // Playing with a null device still counts each call, so three shots give a count of 3.
    for (int n = 0; n < 3; ++n) haptics.play(Signature::magnum50HandCannon);
    EXPECT_EQ(haptics.triggeredCount(), 3);
}

#ifdef HAVE_SDL

// A virtual SDL controller that records what its motors are told, and can hold its rumble call
// (a device slow to answer) until the test lets it go.
struct VirtualPad {
    struct Rumble {
        Uint16 low, high;
    };
    // Guards the fields below once the pad is attached; holdFirst is set before that, so the test
    // writes it without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Rumble> rumbles;
    bool holdFirst = false;
    bool holding = false;
    bool released = false;
    bool heldTooLong = false;

    // A static function because SDL takes a plain C callback; self is the userdata given in
    // attachPad. Returning 0 tells SDL that the rumble succeeded.
    static int onRumble(void* self, Uint16 low, Uint16 high) {
        auto& pad = *static_cast<VirtualPad*>(self);
        std::unique_lock lock(pad.mutex);
        // The empty list limits the hold to the first call. Waiting releases the mutex, so the
        // test can meanwhile see holding and set released.
        if (pad.holdFirst && pad.rumbles.empty()) {
            pad.holding = true;
            pad.changed.notify_all();
            // wait_for returns the predicate's last value, so this becomes true only when 10 s
            // pass without a release.
            pad.heldTooLong =
                !pad.changed.wait_for(lock, std::chrono::seconds(10), [&] { return pad.released; });
        }
        pad.rumbles.push_back({low, high});
        pad.changed.notify_all();
        return 0;
    }

    // Returns as soon as at least count rumbles are recorded, or false after 10 s, so a missing
    // rumble fails the test instead of hanging it.
    bool waitForRumbles(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return rumbles.size() >= count; });
    }
};

class SdlHaptics : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // openFirst could pick the real controller instead of the virtual one. TearDown still runs
        // after a skip, which is why it checks padIndex_.
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real controller is attached";
    }
    void TearDown() override {
        if (padIndex_ >= 0) SDL_JoystickDetachVirtual(padIndex_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void attachPad(VirtualPad& pad) {
        // Zeroed first, so the callbacks not set below stay null.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test Pad";
        desc.userdata = &pad;
        desc.Rumble = &VirtualPad::onRumble;
        padIndex_ = SDL_JoystickAttachVirtualEx(&desc);
        // A failure here leaves only this helper; the calling test then stops at its own hasEngine
        // assertion.
        ASSERT_GE(padIndex_, 0) << SDL_GetError();
    }
    int padIndex_ = -1;
};

TEST_F(SdlHaptics, NoControllerMeansNoEngine) {
    KytWeaponCoreHapticsV1250 haptics(HapticRumbleDevice::openFirst());
    EXPECT_FALSE(haptics.hasEngine());
    for (int n = 0; n < 3; ++n) haptics.play(Signature::mk18CrispSear);
    EXPECT_EQ(haptics.triggeredCount(), 3);
}

TEST_F(SdlHaptics, IntensityDrivesTheLowMotorAndSharpnessTheHighOneThenTheyStop) {
    VirtualPad pad;
    attachPad(pad);
    KytWeaponCoreHapticsV1250 haptics(HapticRumbleDevice::openFirst());
    ASSERT_TRUE(haptics.hasEngine());

    haptics.play(Signature::benelliM4HeavyThump);  // intensity 1, sharpness 0.35, 110 ms
    // The first rumble starts the motors and the second is the stop at the end of the event, so
    // both must have arrived before the checks.
    ASSERT_TRUE(pad.waitForRumbles(2));
    // Declared after haptics, so the mutex is free again before haptics is destroyed; the pad,
    // declared first, goes last.
    std::lock_guard lock(pad.mutex);
    EXPECT_EQ(pad.rumbles[0].low, 65535);
    EXPECT_EQ(pad.rumbles[0].high, 22937);  // 0.35 of full scale
    EXPECT_EQ(pad.rumbles[1].low, 0);
    EXPECT_EQ(pad.rumbles[1].high, 0);
    EXPECT_EQ(haptics.triggeredCount(), 1);
}

TEST_F(SdlHaptics, PlayReturnsWhileTheDeviceIsBusy) {
    VirtualPad pad;
    pad.holdFirst = true;
    attachPad(pad);
    KytWeaponCoreHapticsV1250 haptics(HapticRumbleDevice::openFirst());
    ASSERT_TRUE(haptics.hasEngine());

    // Were play to call the device itself, the held rumble would keep it here until the pad
    // gave up after 10 s, and the pad would report it.
    haptics.play(Signature::conEdCoreElectricHum);
    {
        // Makes sure the first shot is inside the device call before the second is played;
        // otherwise the second might not meet a busy device.
        std::unique_lock lock(pad.mutex);
        ASSERT_TRUE(
            pad.changed.wait_for(lock, std::chrono::seconds(10), [&] { return pad.holding; }));
    }
    haptics.play(Signature::headshotSkullPopCrunch);
    // The pad has not been released yet, so reaching this line with a count of 2 shows that
    // neither call waited for the device.
    EXPECT_EQ(haptics.triggeredCount(), 2);
    {
        std::lock_guard lock(pad.mutex);
        pad.released = true;
    }
    pad.changed.notify_all();
    ASSERT_TRUE(pad.waitForRumbles(2));
    std::lock_guard lock(pad.mutex);
    EXPECT_FALSE(pad.heldTooLong);
    // Levels are fractions of 65535: 0.32 gives 20971.2 and 0.72 gives 47185.2, both stored
    // without the fraction.
    EXPECT_EQ(pad.rumbles[0].low, 20971);   // 0.32
    EXPECT_EQ(pad.rumbles[0].high, 47185);  // 0.72
    // The second shot cut the first one short: 0.95 / 0.95.
    EXPECT_EQ(pad.rumbles[1].low, 62258);
    EXPECT_EQ(pad.rumbles[1].high, 62258);
}

#endif

}  // namespace
