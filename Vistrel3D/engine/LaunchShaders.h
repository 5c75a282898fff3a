#pragma once

// GLSL 4.50 source of the three programs the engine compiles when it starts (and again in every GL
// context that encodes frames).

#include <string>

struct LaunchShaderSource {
    std::string bgVertex, bgFragment;        // backdrop: vt_bg_vs, vt_bg_fs
    std::string floorVertex, floorFragment;  // floor disc: vt_floor_vs, vt_floor_fs
    std::string devVertex, devFragment;      // device surfaces: vt_dev_vs, vt_dev_fs

    // The programs the studio ships.
    static const LaunchShaderSource& standard();
};
