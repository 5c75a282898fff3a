#pragma once

#include <string>

#include "governor/KytSceneMatrix4.h"

// How a material's colour combines with what is already drawn.
enum class KytSceneBlendMode { alpha, add, subtract, multiply, screen, replace, max };

// Surface appearance shared by reference between geometries.
struct KytSceneMaterial {
    std::string name;
    KytSceneVector3 diffuseColor{1.0f, 1.0f, 1.0f};  // linear RGB
    // 1 is fully opaque, 0 fully transparent.
    float transparency = 1.0f;
    KytSceneBlendMode blendMode = KytSceneBlendMode::alpha;
    bool isDoubleSided = false;

    friend bool operator==(const KytSceneMaterial&, const KytSceneMaterial&) = default;
};
