#pragma once

// GLSL 4.50 source of the three programs the engine compiles when it starts (and again in every GL
// context that encodes frames). The device fragment stage is also compiled with
// VT_DEVICE_PASS defined to 1 (chassis) and 2 (screen glass) after its #version line; the device
// vertex stage also feeds a depth-only pass and must declare gl_Position invariant.

#include <string>

struct LaunchShaderSource {
    std::string bgVertex, bgFragment;        // backdrop: vt_bg_vs, vt_bg_fs
    std::string floorVertex, floorFragment;  // floor disc: vt_floor_vs, vt_floor_fs
    std::string devVertex, devFragment;      // device surfaces: vt_dev_vs, vt_dev_fs

    // The programs the studio ships.
    static const LaunchShaderSource& standard();
};
