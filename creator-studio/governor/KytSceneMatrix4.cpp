/*
 * Builds and combines 4x4 transforms and applies them to points, directions and normals. Vectors
 * are treated as columns, with the translation in column 3, so in a product the right-hand matrix
 * acts first. Normals take their own path through normalMatrix, because non-uniform scaling would
 * otherwise tilt them off their surface.
 */
#include "governor/KytSceneMatrix4.h"

#include <cmath>

KytSceneMatrix4 KytSceneMatrix4::translation(float x, float y, float z) {
    // Only the offset cells are written; the rest rely on a default-constructed matrix being the
    // identity.
    KytSceneMatrix4 m;
    m.at(0, 3) = x;
    m.at(1, 3) = y;
    m.at(2, 3) = z;
    return m;
}

KytSceneMatrix4 KytSceneMatrix4::scale(float x, float y, float z) {
    KytSceneMatrix4 m;
    m.at(0, 0) = x;
    m.at(1, 1) = y;
    m.at(2, 2) = z;
    return m;
}

// Axis-angle rotation. The axis must have unit length, since it is not normalized here. A quarter
// turn about (0, 0, 1) gives c = 0 and s = 1 and takes (1, 0, 0) to (0, 1, 0).
KytSceneMatrix4 KytSceneMatrix4::rotation(float angleRad, KytSceneVector3 axis) {
    const float c = std::cos(angleRad);
    const float s = std::sin(angleRad);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    KytSceneMatrix4 m;
    m.at(0, 0) = t * x * x + c;
    m.at(0, 1) = t * x * y - s * z;
    m.at(0, 2) = t * x * z + s * y;
    m.at(1, 0) = t * x * y + s * z;
    m.at(1, 1) = t * y * y + c;
    m.at(1, 2) = t * y * z - s * x;
    m.at(2, 0) = t * x * z - s * y;
    m.at(2, 1) = t * y * z + s * x;
    m.at(2, 2) = t * z * z + c;
    return m;
}

// Order matters: translation(1, 0, 0) * scale(2, 2, 2) takes (1, 0, 0) to (3, 0, 0), while the
// swapped product gives (4, 0, 0).
KytSceneMatrix4 KytSceneMatrix4::operator*(const KytSceneMatrix4& right) const {
    KytSceneMatrix4 product;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += at(row, k) * right.at(k, column);
            product.at(row, column) = sum;
        }
    }
    return product;
}

// The bottom row is ignored and there is no perspective divide, so this suits affine matrices
// only.
KytSceneVector3 KytSceneMatrix4::transformPoint(KytSceneVector3 p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

// Expands the upper-left 3x3 along its first row. A negative result means the transform mirrors.
float KytSceneMatrix4::linearDeterminant() const {
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

KytSceneVector3 KytSceneMatrix4::transformDirection(KytSceneVector3 d) const {
    return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z,
            at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
            at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
}

KytSceneMatrix4 KytSceneMatrix4::normalMatrix() const {
    // The cofactor matrix is det * inverse transpose and needs no division; its sign follows det,
    // so it is negated for a mirror to keep normals pointing out.
    const float sign = linearDeterminant() < 0.0f ? -1.0f : 1.0f;
    KytSceneMatrix4 m;
    for (int row = 0; row < 3; ++row) {
        // Taking the next two rows and columns cyclically builds the alternating cofactor signs
        // into the difference. For scale(2, 1, 1) the diagonal becomes 1, 2, 2, so a normal (1, 1,
        // 0) turns into (1, 2, 0).
        const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
        for (int column = 0; column < 3; ++column) {
            const int c1 = (column + 1) % 3, c2 = (column + 2) % 3;
            m.at(row, column) = sign * (at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1));
        }
    }
    return m;
}

KytSceneVector3 KytSceneMatrix4::transformNormal(KytSceneVector3 n) const {
    const auto out = normalMatrix().transformDirection(n);
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    // Written as a negated comparison so that NaN is caught along with zero, which a zero normal
    // or a collapsing matrix yields.
    if (!(length > 0.0f) || !std::isfinite(length)) return {};
    return {out.x / length, out.y / length, out.z / length};
}
