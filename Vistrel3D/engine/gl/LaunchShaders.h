#pragma once

// GLSL 4.50 source of the programs the engine compiles when it starts (and again in every GL
// context that encodes frames): backdrop, floor and device, and the resolve of device-only
// samples. Both device stages are also compiled with VT_DEVICE_PASS defined to 1 (chassis) and 2
// (screen glass) after their #version line, and the floor's fragment stage with VT_FLOOR_OPEN
// (the band beyond the contact shadow) and VT_FLOOR_CLEAR (shadow and ring alone, for frames over
// transparency).

#include <string>

struct LaunchShaderSource {
    std::string bgVertex, bgFragment;            // backdrop: vt_bg_vs, vt_bg_fs
    std::string floorVertex, floorFragment;      // floor disc: vt_floor_vs, vt_floor_fs
    std::string devVertex, devFragment;          // device surfaces: vt_dev_vs, vt_dev_fs
    std::string resolveVertex, resolveFragment;  // averages device-only samples
    std::string markFragment;                    // writes no colour: marks the stencil

    // The programs the studio ships.
    static const LaunchShaderSource& standard();
};
