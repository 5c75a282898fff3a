// What play costs the game loop: without a controller, and with a (virtual SDL) controller whose
// rumble the player's own thread forwards.
#include <benchmark/benchmark.h>

#include "replay/KytWeaponCoreHapticsV1250.h"

#if __has_include(<SDL.h>)
#include <SDL.h>
#define HAVE_SDL 1
#endif

namespace {

using Signature = KytWeaponHapticSignatureV1250;

void PlayWithoutController(benchmark::State& state) {
    // With a null device play returns right after the counter, so this measures the increment
    // without lock or notify.
    KytWeaponCoreHapticsV1250 haptics(nullptr);
    for (auto _ : state) haptics.play(Signature::mk18CrispSear);
    benchmark::DoNotOptimize(haptics.triggeredCount());
}
BENCHMARK(PlayWithoutController);

#ifdef HAVE_SDL
void PlayOnVirtualController(benchmark::State& state) {
    // Switches off SDL's HIDAPI joystick drivers; the hint has to be set before the subsystem
    // starts.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Bench Pad";
    // SDL reports rumble on a virtual joystick only if this callback is set; returning 0 means
    // success.
    desc.Rumble = [](void*, Uint16, Uint16) { return 0; };
    const int pad = SDL_JoystickAttachVirtualEx(&desc);
    {
        // The inner scope joins the worker and closes the device before the pad is detached.
        KytWeaponCoreHapticsV1250 haptics(HapticRumbleDevice::openFirst());
        if (!haptics.hasEngine()) state.SkipWithError("no engine on the virtual pad");
        for (auto _ : state) haptics.play(Signature::magnum50HandCannon);
    }
    SDL_JoystickDetachVirtual(pad);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
BENCHMARK(PlayOnVirtualController);
#endif

}  // namespace
