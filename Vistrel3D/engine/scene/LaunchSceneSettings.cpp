/*
 * Lays optional choices over complete settings, then turns settings and a time into the input of
 * one frame. Both steps return new values and touch no shared state, so the caller's settings stay
 * as they were.
 */
#include "engine/scene/LaunchSceneSettings.h"

namespace vistrel {

LaunchSceneSettings withChoices(LaunchSceneSettings settings, const LaunchSceneChoices& choices) {
    // value_or tests presence, not truth, so a chosen false or 0 still replaces the held value.
    settings.choreography = choices.choreography.value_or(settings.choreography);
    settings.backdrop = choices.backdrop.value_or(settings.backdrop);
    settings.isPlaying = choices.isPlaying.value_or(settings.isPlaying);
    settings.glossIntensity = choices.glossIntensity.value_or(settings.glossIntensity);
    settings.screenBrightness = choices.screenBrightness.value_or(settings.screenBrightness);
    settings.orbitYawOffset = choices.orbitYawOffset.value_or(settings.orbitYawOffset);
    settings.orbitPitchOffset = choices.orbitPitchOffset.value_or(settings.orbitPitchOffset);
    return settings;
}

LaunchFrameSettings frameSettings(const LaunchSceneSettings& settings, float time) {
    // isPlaying is not passed on, and fields not set below, such as rigBounds, keep their
    // defaults.
    LaunchFrameSettings frame;
    frame.time = time;
    frame.choreography = settings.choreography;
    frame.backdrop = settings.backdrop;
    frame.orbitYawOffset = settings.orbitYawOffset;
    frame.orbitPitchOffset = settings.orbitPitchOffset;
    frame.glossIntensity = settings.glossIntensity;
    frame.screenBrightness = settings.screenBrightness;
    return frame;
}

}  // namespace vistrel
