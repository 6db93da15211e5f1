// Test support: building Lua stacks from typed values, checking that a call
// left the stack as it found it, and the invariants every record keeps.
#ifndef SKRIBARGS_TESTS_LUA_STACK_H
#define SKRIBARGS_TESTS_LUA_STACK_H

#include <cmath>
#include <concepts>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "SkribArgsLua.h"

#include "DrovanSkribArgs.h"

// One value as a script would pass it.
struct LuaValue {
  enum Kind { kInteger, kFloat, kString, kBoolean, kNil, kTable, kFunction, kLightUserdata };
  Kind kind = kNil;
  lua_Integer integer = 0;
  double number = 0;
  std::string text;
  bool boolean = false;

  LuaValue() = default;
  template <std::integral T>
  requires(!std::same_as<T, bool>) LuaValue(T v) : kind(kInteger), integer(static_cast<lua_Integer>(v)) {}
  LuaValue(double v) : kind(kFloat), number(v) {}
  LuaValue(const char* s) : kind(kString), text(s) {}
  LuaValue(std::string s) : kind(kString), text(std::move(s)) {}
  LuaValue(bool b) : kind(kBoolean), boolean(b) {}
  static LuaValue Of(Kind k) {
    LuaValue v;
    v.kind = k;
    return v;
  }
};

inline const LuaValue kNil = LuaValue::Of(LuaValue::kNil);
inline const LuaValue kTable = LuaValue::Of(LuaValue::kTable);

using Stack = std::vector<LuaValue>;

#ifndef LUA_OK
#define LUA_OK 0  // Lua 5.1 names no success status
#endif

inline int NoOpFunction(lua_State*) { return 0; }

inline void PushValue(lua_State* L, const LuaValue& v) {
  static char userdataTarget;
  switch (v.kind) {
    case LuaValue::kInteger: lua_pushinteger(L, v.integer); break;
    case LuaValue::kFloat: lua_pushnumber(L, v.number); break;
    case LuaValue::kString: lua_pushlstring(L, v.text.data(), v.text.size()); break;
    case LuaValue::kBoolean: lua_pushboolean(L, v.boolean); break;
    case LuaValue::kNil: lua_pushnil(L); break;
    case LuaValue::kTable: lua_createtable(L, 0, 0); break;
    case LuaValue::kFunction: lua_pushcfunction(L, NoOpFunction); break;
    case LuaValue::kLightUserdata: lua_pushlightuserdata(L, &userdataTarget); break;
  }
}

inline void PushStack(lua_State* L, const Stack& stack) {
  for (const LuaValue& v : stack) PushValue(L, v);
}

// Raw equality that also tells integers from floats and takes NaN as itself.
inline bool SameValue(lua_State* L, int a, int b) {
  if (lua_type(L, a) != lua_type(L, b)) return false;
  if (lua_type(L, a) == LUA_TNUMBER) {
#if SKRIBARGS_LUA_INTEGERS
    if (lua_isinteger(L, a) != lua_isinteger(L, b)) return false;
    if (!lua_isinteger(L, a) && std::isnan(lua_tonumber(L, a))) return std::isnan(lua_tonumber(L, b));
#else
    if (std::isnan(lua_tonumber(L, a))) return std::isnan(lua_tonumber(L, b));
#endif
  }
  return lua_rawequal(L, a, b) != 0;
}

// A copy of every slot, kept in the registry so that the stack itself stays
// exactly as the caller built it.
struct StackSnapshot {
  int top;
  int ref;
};

inline StackSnapshot TakeSnapshot(lua_State* L) {
  const int top = lua_gettop(L);
  lua_createtable(L, top, 0);
  for (int i = 1; i <= top; ++i) {
    lua_pushvalue(L, i);
    lua_rawseti(L, -2, i);
  }
  return {top, luaL_ref(L, LUA_REGISTRYINDEX)};
}

// True when the stack has the snapshot's size and every slot is the same
// value; releases the snapshot either way.
inline bool StackMatchesSnapshot(lua_State* L, const StackSnapshot& snap) {
  bool same = lua_gettop(L) == snap.top;
  lua_rawgeti(L, LUA_REGISTRYINDEX, snap.ref);
  for (int i = 1; same && i <= snap.top; ++i) {
    lua_rawgeti(L, -1, i);
    same = SameValue(L, i, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  luaL_unref(L, LUA_REGISTRYINDEX, snap.ref);
  return same;
}

inline bool IsNormalized(int32_t v) { return NormalizeSkribAny(v) == v; }

// Empty when the record keeps every invariant, else the one it breaks.
inline std::string InvariantViolation(const PartyItemsArgs& a) {
  if (a.count < 1) return "count below 1";
  if (!IsNormalized(a.shape) || !IsNormalized(a.quality) || !IsNormalized(a.frame))
    return "shape, quality or frame not normalised";
  return "";
}

inline std::string InvariantViolation(const ContItemsArgs& a) {
  if (!IsNormalized(a.shape) || !IsNormalized(a.quality) || !IsNormalized(a.frame))
    return "shape, quality or frame not normalised";
  return "";
}

inline std::string InvariantViolation(const FindNearbyArgs& a) {
  if (!IsNormalized(a.shape)) return "shape not normalised";
  if (a.distance < 0) return "negative distance";
  if (a.anyShape != (a.shape == 0 || IsSkribAny(a.shape))) return "anyShape disagrees with shape";
  return "";
}

inline auto Fields(const PartyItemsArgs& a) { return std::tie(a.count, a.shape, a.quality, a.frame, a.reversed); }
inline auto Fields(const ContItemsArgs& a) { return std::tie(a.containerId, a.shape, a.quality, a.frame, a.reversed); }
inline auto Fields(const FindNearbyArgs& a) {
  return std::tie(a.objectRef, a.shape, a.distance, a.mask, a.reversed, a.anyShape);
}

inline bool operator==(const PartyItemsArgs& a, const PartyItemsArgs& b) { return Fields(a) == Fields(b); }
inline bool operator==(const ContItemsArgs& a, const ContItemsArgs& b) { return Fields(a) == Fields(b); }
inline bool operator==(const FindNearbyArgs& a, const FindNearbyArgs& b) { return Fields(a) == Fields(b); }

// For GoogleTest's messages: the text form, plus anyShape, which it leaves out.
inline void PrintTo(const PartyItemsArgs& a, std::ostream* os) { *os << PartyItemsArgsToString(a); }
inline void PrintTo(const ContItemsArgs& a, std::ostream* os) { *os << ContItemsArgsToString(a); }
inline void PrintTo(const FindNearbyArgs& a, std::ostream* os) {
  *os << FindNearbyArgsToString(a) << (a.anyShape ? " anyShape" : " !anyShape");
}

#endif
