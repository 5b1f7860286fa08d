#pragma once
// The engine's small value types: vectors, rotations and colours. All single precision, like the
// game's own positions and timers.
//
// Coordinate conventions (used everywhere in the engine):
// - World space is left-handed: +x right, +y up, +z forward (away from a camera that has the
//   identity rotation).
// - Euler angles are in DEGREES. Quat::fromEuler(x, y, z) rotates first about z, then about x,
//   then about y, all about the fixed (world) axes; as a product q = Ry(y) * Rx(x) * Rz(z).
//   Quat::toEuler() returns the angles of that same convention, each in [0, 360).
// - q1 * q2 applies q2 first, then q1 (q1 * q2 * v == q1 * (q2 * v)).

#include <cmath>

namespace engine {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vec2& operator+=(Vec2 o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  constexpr Vec2& operator-=(Vec2 o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  constexpr bool operator==(const Vec2&) const = default;

  float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr Vec3& operator+=(Vec3 o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr Vec3& operator-=(Vec3 o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  constexpr bool operator==(const Vec3&) const = default;

  // Component-wise product and quotient (scales).
  constexpr Vec3 scaled(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
  constexpr Vec3 divided(Vec3 o) const { return {x / o.x, y / o.y, z / o.z}; }

  float length() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float lengthSquared() const { return x * x + y * y + z * z; }
  // Zero vector when the length is 0, rather than NaNs.
  Vec3 normalized() const;

  static constexpr Vec3 zero() { return {0, 0, 0}; }
  static constexpr Vec3 one() { return {1, 1, 1}; }
};

constexpr float dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) {
  return a + (b - a) * t;
}

struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;  // identity by default

  constexpr Quat() = default;
  constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quat identity() { return {0, 0, 0, 1}; }
  // Degrees; see the convention at the top of this file.
  static Quat fromEuler(float xDeg, float yDeg, float zDeg);
  static Quat fromEuler(Vec3 deg) { return fromEuler(deg.x, deg.y, deg.z); }
  static Quat angleAxis(float deg, Vec3 axis);

  // Angles in degrees, each in [0, 360), such that fromEuler(toEuler()) is this rotation.
  Vec3 toEuler() const;

  constexpr Quat operator*(Quat o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  // Rotates a vector.
  Vec3 operator*(Vec3 v) const;
  constexpr bool operator==(const Quat&) const = default;

  constexpr Quat conjugate() const { return {-x, -y, -z, w}; }
  // For unit quaternions the inverse is the conjugate; this one also copes with drifted lengths.
  Quat inverse() const;
  Quat normalized() const;
};

constexpr float dot(Quat a, Quat b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// Spherical interpolation along the shorter arc.
Quat slerp(Quat a, Quat b, float t);
// Smallest angle in degrees between two rotations.
float angleBetween(Quat a, Quat b);

// Red, green, blue, opacity. Channels may exceed 1 (a colour drawn with value above 1 is kept as
// drawn); only the drawing clamps, through clamped().
struct Color {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color&) const = default;

  Color clamped() const;
  // HSV to RGB with h, s in [0, 1]; v may exceed 1, which scales all channels past 1.
  static Color fromHSV(float h, float s, float v, float a = 1.0f);

  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
};

}  // namespace engine
