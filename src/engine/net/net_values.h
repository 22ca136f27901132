#pragma once
// Conversions between the game's C++ values and the room service's call arguments.
// Only bool, 32-bit int, float, text and 3D vectors travel.

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/math.h"
#include "platform/room.h"

namespace vantrel::net {

using platform::Delivery;
using platform::NetArgs;
using platform::NetValue;

inline NetValue ToNet(bool v) { return NetValue{v}; }
inline NetValue ToNet(int v) { return NetValue{static_cast<std::int32_t>(v)}; }
inline NetValue ToNet(float v) { return NetValue{v}; }
inline NetValue ToNet(double v) { return NetValue{static_cast<float>(v)}; }
inline NetValue ToNet(const std::string& v) { return NetValue{v}; }
inline NetValue ToNet(const char* v) { return NetValue{std::string(v)}; }
inline NetValue ToNet(Vec3 v) { return NetValue{platform::NetVec3{v.x, v.y, v.z}}; }

inline Vec3 FromNet(platform::NetVec3 v) { return {v.x, v.y, v.z}; }
inline platform::NetVec3 ToNetVec(Vec3 v) { return {v.x, v.y, v.z}; }
inline platform::NetQuat ToNetQuat(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat FromNet(platform::NetQuat q) { return {q.x, q.y, q.z, q.w}; }

/// The wire type tag (index in NetValue) of a handler's parameter type.
template <class T>
constexpr int NetTypeOf() {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) return 0;
    else if constexpr (std::is_same_v<D, int> || std::is_same_v<D, std::int32_t>) return 1;
    else if constexpr (std::is_same_v<D, float>) return 2;
    else if constexpr (std::is_same_v<D, std::string>) return 3;
    else if constexpr (std::is_same_v<D, Vec3>) return 4;
    else static_assert(sizeof(T) == 0, "remote calls carry only bool, int, float, string and Vec3");
}

template <class T>
std::decay_t<T> FromNetValue(const NetValue& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Vec3>) return FromNet(std::get<platform::NetVec3>(v));
    else if constexpr (std::is_same_v<D, int>) return static_cast<int>(std::get<std::int32_t>(v));
    else return std::get<D>(v);
}

/// "int", "bool", ... for log lines.
const char* NetTypeName(int tag);
std::string Signature(const NetArgs& args);

}  // namespace vantrel::net
