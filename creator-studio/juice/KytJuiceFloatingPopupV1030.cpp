/*
 * Builds a popup with its own random id and works out its opacity from age and lifetime.
 */
#include "juice/KytJuiceFloatingPopupV1030.h"

#include <algorithm>
#include <cmath>

KytJuiceFloatingPopupV1030::KytJuiceFloatingPopupV1030(QString text, quint32 colorHex,
                                                       double normalizedX, double normalizedY,
                                                       double lifetime)
    : normalizedX(normalizedX),
      normalizedY(normalizedY),
      id_(QUuid::createUuid()),
      text_(std::move(text)),
      colorHex_(colorHex),
      lifetime_(lifetime) {}

double KytJuiceFloatingPopupV1030::opacity() const {
    // The floor avoids dividing by zero. Age 0.675 of 1.35 s gives 0.5.
    const double fade = 1.0 - age / std::max(lifetime_, 0.01);
    if (std::isnan(fade) || std::isnan(lifetime_)) return 0.0;
    return std::max(0.0, fade);
}
