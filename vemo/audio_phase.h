// Phase angle of a spectrum bin for the encoder's tonality model.
#pragma once

#include <cmath>

namespace tov {

// atan2(y, x) in floats: the angle is reduced to [0, π/8] around 0 or π/4 and taken from
// a short odd polynomial, within about two units in the last place. It has no branches,
// so the model's loop over a spectrum vectorises, and it gives the same angles on every
// machine whichever variant of the maths library is loaded.
inline float audio_phase_angle(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float larger = ax > ay ? ax : ay;
  const float smaller = ax > ay ? ay : ax;
  const float a = larger > 0.0f ? smaller / larger : 0.0f;  // tan of the angle, 0..1
  const bool upper = a > 0.41421356f;                       // above tan(π/8)
  const float u = upper ? (a - 1.0f) / (a + 1.0f) : a;      // tan(angle − π/4) there
  const float z = u * u;
  const float poly = ((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f;
  float r = poly * z * u + u;
  r += upper ? 0.785398163f : 0.0f;
  r = ay > ax ? 1.57079633f - r : r;
  r = std::signbit(x) ? 3.14159265f - r : r;
  return std::copysign(r, y);
}

}  // namespace tov
