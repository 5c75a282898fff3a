#pragma once

#include <array>

// A point or direction in scene space (y up).
struct KytSceneVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend bool operator==(const KytSceneVector3&, const KytSceneVector3&) = default;
};

// A 4x4 single-precision transform acting on column vectors: world = parent * local, and a point p
// maps to M * (p, 1). Elements are stored column by column, as GPU uniform blocks expect them.
struct KytSceneMatrix4 {
    std::array<float, 16> columns{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static KytSceneMatrix4 identity() { return {}; }
    static KytSceneMatrix4 translation(float x, float y, float z);
    static KytSceneMatrix4 scale(float x, float y, float z);
    // Right-handed rotation by angleRad about a unit axis.
    static KytSceneMatrix4 rotation(float angleRad, KytSceneVector3 axis);

    float at(int row, int column) const { return columns[column * 4 + row]; }
    float& at(int row, int column) { return columns[column * 4 + row]; }

    KytSceneMatrix4 operator*(const KytSceneMatrix4& right) const;
    KytSceneVector3 transformPoint(KytSceneVector3 point) const;
    // Determinant of the upper 3x3 part: negative for a mirroring transform.
    float linearDeterminant() const;
    // Applies the upper 3x3 part only.
    KytSceneVector3 transformDirection(KytSceneVector3 direction) const;
    // A matrix whose upper 3x3 part maps surface normals: the inverse transpose of this one's, up
    // to a positive factor (defined even when this one is singular). No translation.
    KytSceneMatrix4 normalMatrix() const;
    // normalMatrix() applied and renormalised; a degenerate transform yields the zero vector.
    KytSceneVector3 transformNormal(KytSceneVector3 normal) const;

    friend bool operator==(const KytSceneMatrix4&, const KytSceneMatrix4&) = default;
};
