#include "governor/KytSceneMatrix4.h"

#include <cmath>

KytSceneMatrix4 KytSceneMatrix4::translation(float x, float y, float z) {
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

KytSceneVector3 KytSceneMatrix4::transformPoint(KytSceneVector3 p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

float KytSceneMatrix4::linearDeterminant() const {
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

KytSceneVector3 KytSceneMatrix4::transformNormal(KytSceneVector3 n) const {
    // The cofactor matrix is det * inverse transpose; it exists even for a singular transform and
    // needs no division. Its sign follows det, so a mirror is corrected below.
    const float c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1);
    const float c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2);
    const float c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
    const float c10 = at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2);
    const float c11 = at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0);
    const float c12 = at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1);
    const float c20 = at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1);
    const float c21 = at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2);
    const float c22 = at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0);
    KytSceneVector3 out{c00 * n.x + c01 * n.y + c02 * n.z, c10 * n.x + c11 * n.y + c12 * n.z,
                        c20 * n.x + c21 * n.y + c22 * n.z};
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    if (!(length > 0.0f) || !std::isfinite(length)) return {};
    const float factor = (linearDeterminant() < 0.0f ? -1.0f : 1.0f) / length;
    return {out.x * factor, out.y * factor, out.z * factor};
}
