/*
 * Supplies the arithmetic for cameras and vertices as inline functions that take their operands
 * and return results without shared state. The matrix-vector product is the base: the matrix
 * product applies it to each column, so vectors count as columns and in a * b the right-hand
 * matrix acts first. Sizes are part of the contract, which is why the asserts stop the build if
 * one changes.
 */
#pragma once

// Small vector and matrix types whose layout matches what the GPU reads: three-component vectors
// take 16 bytes and are 16-byte aligned, matrices are four column vectors.

#include <cmath>

namespace vistrel {

struct alignas(8) Float2 {
    float x = 0, y = 0;
    friend bool operator==(const Float2&, const Float2&) = default;
};

// The floats fill 12 bytes and alignment rounds the size up to 16; the defaulted == compares the
// three members, not the 4 bytes of padding.
struct alignas(16) Float3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Float3&, const Float3&) = default;
};

struct alignas(16) Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const Float4&, const Float4&) = default;
};

// Column-major: columns[c] is column c, so element (row r, column c) is columns[c][r].
struct alignas(16) Float4x4 {
    Float4 columns[4];

    static Float4x4 identity() {
        return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    }
    // The column is an unchecked index and must be 0 to 3, while a row other than 0, 1 or 2 reads
    // w.
    float at(int row, int column) const {
        const Float4& c = columns[column];
        return row == 0 ? c.x : row == 1 ? c.y : row == 2 ? c.z : c.w;
    }
    friend bool operator==(const Float4x4&, const Float4x4&) = default;
};

static_assert(sizeof(Float2) == 8 && sizeof(Float3) == 16 && sizeof(Float4) == 16);
static_assert(sizeof(Float4x4) == 64);

inline Float2 operator+(Float2 a, Float2 b) { return {a.x + b.x, a.y + b.y}; }
inline Float2 operator-(Float2 a, Float2 b) { return {a.x - b.x, a.y - b.y}; }
inline Float2 operator*(Float2 a, float s) { return {a.x * s, a.y * s}; }
inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator-(Float3 a) { return {-a.x, -a.y, -a.z}; }
inline Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 cross(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Float3 a) { return std::sqrt(dot(a, a)); }
// The length must not be zero: a zero vector would multiply 0 by infinity and give NaN components.
inline Float3 normalize(Float3 a) {
    const float inverse = 1.0f / length(a);
    return a * inverse;
}

// A sum of the columns weighted by v, so w = 1 adds the translation in column 3 and w = 0 leaves
// it out.
inline Float4 operator*(const Float4x4& m, Float4 v) {
    const Float4* c = m.columns;
    return {c[0].x * v.x + c[1].x * v.y + c[2].x * v.z + c[3].x * v.w,
            c[0].y * v.x + c[1].y * v.y + c[2].y * v.z + c[3].y * v.w,
            c[0].z * v.x + c[1].z * v.y + c[2].z * v.z + c[3].z * v.w,
            c[0].w * v.x + c[1].w * v.y + c[2].w * v.z + c[3].w * v.w};
}

inline Float4x4 operator*(const Float4x4& a, const Float4x4& b) {
    Float4x4 out;
    for (int c = 0; c < 4; ++c) out.columns[c] = a * b.columns[c];
    return out;
}

}  // namespace vistrel
