#pragma once

#include <string>

// One prop placed on a community raid map. A plain value, equal when every field is equal.
struct KytUGCPropPlacementV1175 {
    std::string id;  // unique within its map; the prop's identity, not changed once placed
    std::string label;
    std::string meshKind;  // "crate" or "barrel" in the built-in maps
    float x{};
    float y{};  // height; 0 in the built-in maps
    float z{};
    float yawRad{};  // rotation about the vertical axis
    float scale{};   // uniform

    bool operator==(const KytUGCPropPlacementV1175&) const = default;
};
