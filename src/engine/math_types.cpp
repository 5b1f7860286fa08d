/*
 * Converts Euler angles, axis-angles and HSV into quaternions and colours, and quaternions back
 * into Euler angles, with pure functions that share no state. Degrees become half-angle radians on
 * the way in, and toEuler wraps them to [0, 360) on the way out. A length of zero, infinity or NaN
 * falls back to the zero vector or the identity.
 */
#include "engine/math_types.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

// Into [0, 360); -0 and values that round up to 360 become 0 so the convention is exact.
float wrapDegrees(float deg) {
  // fmod keeps the sign of its input: 725 gives 5, but -30 stays -30 and needs a full turn added
  // to become 330.
  float d = std::fmod(deg, 360.0f);
  if (d < 0.0f) {
    d += 360.0f;
  }
  if (d >= 360.0f || d == 0.0f) {
    d = 0.0f;
  }
  return d;
}

}  // namespace

Vec3 Vec3::normalized() const {
  const float len = length();
  if (len <= 0.0f || !std::isfinite(len)) {
    return {};
  }
  return *this / len;
}

Quat Quat::fromEuler(float xDeg, float yDeg, float zDeg) {
  // A unit quaternion stores the sine and cosine of half the turn: y = 90 alone gives (0, 0.707,
  // 0, 0.707).
  const float hx = xDeg * kDegToRad * 0.5f;
  const float hy = yDeg * kDegToRad * 0.5f;
  const float hz = zDeg * kDegToRad * 0.5f;
  const Quat qx{std::sin(hx), 0, 0, std::cos(hx)};
  const Quat qy{0, std::sin(hy), 0, std::cos(hy)};
  const Quat qz{0, 0, std::sin(hz), std::cos(hz)};
  return (qy * qx * qz).normalized();
}

Quat Quat::angleAxis(float deg, Vec3 axis) {
  const Vec3 a = axis.normalized();
  if (a.lengthSquared() == 0.0f) {
    return identity();
  }
  const float h = deg * kDegToRad * 0.5f;
  const float s = std::sin(h);
  return {a.x * s, a.y * s, a.z * s, std::cos(h)};
}

Vec3 Quat::toEuler() const {
  const Quat q = normalized();
  // Rotation matrix entries of q = Ry * Rx * Rz (see the header): m12 = -sin(x).
  const float m02 = 2.0f * (q.x * q.z + q.w * q.y);
  const float m22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  const float m10 = 2.0f * (q.x * q.y + q.w * q.z);
  const float m11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  const float m12 = 2.0f * (q.y * q.z - q.w * q.x);
  const float m00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  const float m20 = 2.0f * (q.x * q.z - q.w * q.y);
  // Rounding can push the sine just past 1, where asin would return NaN.
  const float sx = std::clamp(-m12, -1.0f, 1.0f);
  float x = std::asin(sx);
  float y = 0.0f;
  float z = 0.0f;
  // 0.99999 is the sine of about 89.7 degrees. Beyond it m02, m22, m10 and m11 all approach 0, and
  // atan2 would return noise.
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(m02, m22);
    z = std::atan2(m10, m11);
  } else {
    // Gimbal lock: z and y turn about the same axis; put it all into y.
    y = std::atan2(-m20, m00);
  }
  return {wrapDegrees(x * kRadToDeg), wrapDegrees(y * kRadToDeg), wrapDegrees(z * kRadToDeg)};
}

Vec3 Quat::operator*(Vec3 v) const {
  const Vec3 u{x, y, z};
  // Equals q * v * conjugate, but only for a unit quaternion; nothing is normalized here.
  const Vec3 t = cross(u, v) * 2.0f;
  return v + t * w + cross(u, t);
}

Quat Quat::normalized() const {
  const float len = std::sqrt(x * x + y * y + z * z + w * w);
  if (len <= 0.0f || !std::isfinite(len)) {
    return identity();
  }
  return {x / len, y / len, z / len, w / len};
}

Quat Quat::inverse() const {
  const float n = x * x + y * y + z * z + w * w;
  if (n <= 0.0f || !std::isfinite(n)) {
    return identity();
  }
  // Dividing by the squared length also inverts the length: 2 becomes 0.5.
  return {-x / n, -y / n, -z / n, w / n};
}

Quat slerp(Quat a, Quat b, float t) {
  float d = dot(a, b);
  // q and -q are the same rotation, so flipping b takes the shorter way round.
  if (d < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Nearly equal inputs would make the divisor sin(theta) almost 0, so they are blended linearly
  // instead.
  if (d > 0.9995f) {
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .normalized();
  }
  const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
  const float s = std::sin(theta);
  const float wa = std::sin((1.0f - t) * theta) / s;
  const float wb = std::sin(t * theta) / s;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
      .normalized();
}

float angleBetween(Quat a, Quat b) {
  // The dot product is the cosine of half the angle, hence the doubling below; its sign carries no
  // meaning.
  const float d = std::fabs(dot(a.normalized(), b.normalized()));
  return 2.0f * std::acos(std::min(d, 1.0f)) * kRadToDeg;
}

Color Color::clamped() const {
  return {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f),
          std::clamp(a, 0.0f, 1.0f)};
}

Color Color::fromHSV(float h, float s, float v, float alpha) {
  h = h - std::floor(h);  // hue wraps: 1 is the same red as 0
  s = std::clamp(s, 0.0f, 1.0f);
  const float sector = h * 6.0f;
  // A tiny negative h can round up to exactly 1 above, giving sector 6, which the modulo returns
  // to red. With h = 0.5 and s = v = 1 the sector is 3 and the result (0, 1, 1), cyan.
  const int i = static_cast<int>(sector) % 6;
  const float f = sector - std::floor(sector);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  switch (i) {
    case 0:
      return {v, t, p, alpha};
    case 1:
      return {q, v, p, alpha};
    case 2:
      return {p, v, t, alpha};
    case 3:
      return {p, q, v, alpha};
    case 4:
      return {t, p, v, alpha};
    default:
      return {v, p, q, alpha};
  }
}

}  // namespace engine
