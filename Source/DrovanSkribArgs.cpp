#include "DrovanSkribArgs.h"

#include "SkribArgsLua.h"

/*
** {======================================================
** Wildcard sentinel and value classifiers
** =======================================================
*/

int32_t NormalizeSkribAny(int32_t v) {
  if (v == 359 || v == 0xFE99 || v == 0xFE59) return kSkribAny;  // -359 itself is returned unchanged below
  if (v >= 0x8000 && v <= 0xFFFF) return v - 0x10000;            // a 16-bit pattern read without sign
  return v;
}

bool IsSkribAny(int32_t v) {
  const int32_t n = NormalizeSkribAny(v);
  return n == kSkribAny || n == -1;
}

int32_t ClampShapeFrame(int32_t frame) { return (frame >= 0 && frame <= 31) ? frame : 0; }

static bool MatchesWanted(int32_t have, int32_t want) { return IsSkribAny(want) || have == want; }

bool MatchesShapeQualityFrame(int32_t objShape, int32_t objQuality, int32_t objFrame, int32_t wantShape,
                              int32_t wantQuality, int32_t wantFrame) {
  return MatchesWanted(objShape, wantShape) && MatchesWanted(objQuality, wantQuality) &&
         MatchesWanted(objFrame, wantFrame);
}

static bool LooksLikeFrameOrAny(int32_t v) { return (v >= 0 && v <= 63) || IsSkribAny(v); }

// 359 is the one wildcard value in 2..1023.
static bool LooksLikeShapeId(int32_t v) { return v >= 2 && v <= 1023 && v != 359; }

// Every negative value counts: scripts pass NPCs as negative references.
static bool LooksLikeObjectOrNpcId(int32_t v) { return v <= 255 || v == 356 || v == 357 || v > 1000; }

static bool LooksLikeShapeOrAny(int32_t v) { return LooksLikeShapeId(v) || IsSkribAny(v); }

/* }====================================================== */

/*
** {======================================================
** Reading stack slots
** =======================================================
*/

// Keeps the low 32 bits, so 2^32 + 3 reads as 3 and 4294967295 as -1.
static int32_t NarrowTo32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// One look at an argument slot: its integer value (0 when it does not
// convert) and whether it holds a number at all.
struct SlotValue {
  int64_t value;
  bool holdsNumber;
};

#if SKRIBARGS_LUA_INTEGERS

// Reads the slot once, and asks the number test only when the integer read
// fails: this gives what a number test followed by a read would give, for
// every value. Always inlined: it runs for every slot of every script call.
[[gnu::always_inline]] static inline SlotValue ReadSlot(lua_State* L, int n, int idx) {
  if (idx > n) return {0, false};
  int isInteger = 0;
  const int64_t v = lua_tointegerx(L, idx, &isInteger);
  if (isInteger) return {v, true};
  return {0, lua_isnumber(L, idx) != 0};  // 2.5 or "2.5" holds a number yet reads 0
}

static int64_t ReadInteger(lua_State* L, int idx) { return lua_tointegerx(L, idx, nullptr); }

#else

// Every number is a double, and this Lua's own to-integer conversion
// truncates it. A double reads as its value when that is integral and lies
// in [-2^63, 2^63), both bounds exact doubles, so the cast is defined;
// anything else (2.5, 2^63, inf, NaN) reads 0, as in Lua 5.4.
static int64_t IntegerOfDouble(double d) {
  if (!(d >= -0x1p63 && d < 0x1p63)) return 0;
  const auto v = static_cast<int64_t>(d);
  return static_cast<double>(v) == d ? v : 0;
}

#if LUA_VERSION_NUM == 501 && !defined(LUAJIT_VERSION_NUM)
// Lua 5.1 has no lua_tonumberx; its lua_tonumber gives 0 for a non-number,
// so only a 0 needs the number test.
[[gnu::always_inline]] static inline SlotValue ReadSlot(lua_State* L, int n, int idx) {
  if (idx > n) return {0, false};
  const double d = lua_tonumber(L, idx);
  return {IntegerOfDouble(d), d != 0 || lua_isnumber(L, idx) != 0};
}
#else
[[gnu::always_inline]] static inline SlotValue ReadSlot(lua_State* L, int n, int idx) {
  if (idx > n) return {0, false};
  int isNumber = 0;
  const double d = lua_tonumberx(L, idx, &isNumber);
  return {IntegerOfDouble(d), isNumber != 0};
}
#endif

static int64_t ReadInteger(lua_State* L, int idx) { return IntegerOfDouble(lua_tonumber(L, idx)); }

#endif

// The slot's value with no number test: whatever does not convert reads 0.
static int32_t DirectRead(lua_State* L, int n, int idx) { return idx <= n ? NarrowTo32(ReadInteger(L, idx)) : 0; }

static int32_t DirectValue(SlotValue s) { return NarrowTo32(s.value); }

static int32_t TestedValue(SlotValue s, int32_t fallback) { return s.holdsNumber ? NarrowTo32(s.value) : fallback; }

static int32_t TestedRead(lua_State* L, int n, int idx, int32_t fallback) {
  return TestedValue(ReadSlot(L, n, idx), fallback);
}

/* }====================================================== */

/*
** {======================================================
** Party items: (count, shape, quality, frame) or
** (flag, frame, quality, shape, count)
** =======================================================
*/

// Only a number or a numeric string converts; lua_type answers for
// anything else, on an empty stack too (no value).
static bool CanHoldNumber(int type) { return type == LUA_TNUMBER || type == LUA_TSTRING; }

static bool IsReversedCount(int32_t v) { return v > 0 && v <= 255; }

PartyItemsArgs ParsePartyItemsArgs(lua_State* L) {
  PartyItemsArgs a;
  const int n = lua_gettop(L);
  // Slot 1's type is asked first: a leading boolean then needs no integer
  // read. The flag is a boolean or a number whose full 64-bit value is <= 1.
  const int type1 = lua_type(L, 1);
  const SlotValue s1 = CanHoldNumber(type1) ? ReadSlot(L, n, 1) : SlotValue{0, false};
  const bool arg1BoolOrFlag = type1 == LUA_TBOOLEAN || (s1.holdsNumber && s1.value <= 1);
  const SlotValue s2 = ReadSlot(L, n, 2);
  const int32_t slot3 = DirectRead(L, n, 3);
  const SlotValue s4 = ReadSlot(L, n, 4);
  const int32_t arg2 = TestedValue(s2, -1);
  const int32_t arg4 = TestedValue(s4, -1);
  if (n >= 5 && arg1BoolOrFlag && LooksLikeFrameOrAny(arg2)) {
    const int32_t arg5 = TestedRead(L, n, 5, -1);
    if (IsReversedCount(arg5) && LooksLikeShapeId(arg4)) {
      a.reversed = true;
      a.frame = NormalizeSkribAny(arg2);
      a.quality = NormalizeSkribAny(slot3);
      a.shape = NormalizeSkribAny(arg4);
      a.count = arg5;
      return a;
    }
  }
  if (n >= 1) a.count = DirectValue(s1);
  if (n >= 2) a.shape = NormalizeSkribAny(DirectValue(s2));
  if (n >= 3) a.quality = NormalizeSkribAny(slot3);
  if (n >= 4) a.frame = NormalizeSkribAny(DirectValue(s4));
  if (a.count <= 0) a.count = 1;
  return a;
}

/* }====================================================== */

/*
** {======================================================
** Container items and find object: (container, shape, quality, frame),
** (frame, quality, shape, container) or (frame, shape, container)
** =======================================================
*/

// 0, 1 or a wildcard: a frame that cannot be mistaken for a shape.
static bool LooksLikeLeadingFrame(int32_t v) { return LooksLikeFrameOrAny(v) && !LooksLikeShapeId(v); }

// Shared by both calls and inlined into each, so find object costs what
// container items costs.
[[gnu::always_inline]] static inline ContItemsArgs ReadContainerCall(lua_State* L) {
  const int n = lua_gettop(L);
  if (n <= 0) return {};
  const int32_t a1 = DirectRead(L, n, 1);  // its fallback is 0, what a direct read gives
  const int32_t a2 = TestedRead(L, n, 2, kSkribAny);
  const int32_t a3 = TestedRead(L, n, 3, kSkribAny);
  const int32_t a4 = TestedRead(L, n, 4, -1);
  if (n >= 3 && LooksLikeLeadingFrame(a1)) {
    if (n == 3 && LooksLikeObjectOrNpcId(a3) && LooksLikeShapeOrAny(a2))
      return {a3, NormalizeSkribAny(a2), kSkribAny, NormalizeSkribAny(a1), true};
    if (n >= 4 && LooksLikeShapeOrAny(a3) && LooksLikeObjectOrNpcId(a4))
      return {a4, NormalizeSkribAny(a3), NormalizeSkribAny(a2), NormalizeSkribAny(a1), true};
  }
  return {a1, NormalizeSkribAny(a2), NormalizeSkribAny(a3), n >= 4 ? NormalizeSkribAny(a4) : kSkribAny, false};
}

ContItemsArgs ParseContItemsArgs(lua_State* L) { return ReadContainerCall(L); }

ContItemsArgs ParseFindObjectArgs(lua_State* L) { return ReadContainerCall(L); }

/* }====================================================== */

/*
** {======================================================
** Find nearby: (ref, shape, distance, mask) or (mask, distance, shape, ref)
** =======================================================
*/

static bool LooksLikeMask(int32_t v) { return v >= 0 && v <= 255; }

static bool LooksLikeDistance(int32_t v) { return v >= 0 && v <= 256; }

static bool LooksLikeShapeOrAnyOrZero(int32_t v) { return LooksLikeShapeOrAny(v) || v == 0; }

static bool LooksLikeRef(int32_t v) { return LooksLikeObjectOrNpcId(v) && v != 0; }

static bool IsAnyShape(int32_t shape) { return IsSkribAny(shape) || shape == 0; }

FindNearbyArgs ParseFindNearbyArgs(lua_State* L) {
  FindNearbyArgs a;
  const int n = lua_gettop(L);
  if (n <= 0) return a;
  // With a fallback of 0 a tested read is a direct read: whatever does
  // not convert to an integer reads 0 either way.
  const int32_t a1 = DirectRead(L, n, 1);
  const int32_t a2 = DirectRead(L, n, 2);
  const int32_t a3 = DirectRead(L, n, 3);
  const int32_t a4 = DirectRead(L, n, 4);
  const bool distLike = LooksLikeDistance(a2);
  const bool refLike = LooksLikeRef(a4);
  const bool strongReverse = a1 == 0 && distLike && LooksLikeShapeOrAnyOrZero(a3) && refLike;
  // A leading mask asks for a real shape of at least 100 and a distance
  // that is no shape number of 100 or more.
  const bool maskedReverse = LooksLikeMask(a1) && a1 != 0 && distLike && LooksLikeShapeId(a3) && a3 >= 100 && refLike &&
                             (!LooksLikeShapeId(a2) || a2 < 100);
  if (n >= 4 && (strongReverse || maskedReverse)) {
    a.reversed = true;
    a.mask = a1;
    a.distance = a2;
    a.shape = NormalizeSkribAny(a3);
    a.objectRef = a4;
  } else {
    a.objectRef = a1;
    a.shape = NormalizeSkribAny(a2);  // a missing slot reads 0, which stays 0
    a.distance = a3;
    a.mask = a4;
  }
  a.anyShape = IsAnyShape(a.shape);
  if (a.distance < 0) a.distance = 0;
  return a;
}

/* }====================================================== */

/*
** {======================================================
** Text forms
** =======================================================
*/

static const char* OrderTag(bool reversed) { return reversed ? " [reversed]" : " [kavix]"; }

std::string PartyItemsArgsToString(const PartyItemsArgs& a) {
  return "count=" + std::to_string(a.count) + " shape=" + std::to_string(a.shape) +
         " quality=" + std::to_string(a.quality) + " frame=" + std::to_string(a.frame) + OrderTag(a.reversed);
}

std::string ContItemsArgsToString(const ContItemsArgs& a) {
  return "container=" + std::to_string(a.containerId) + " shape=" + std::to_string(a.shape) +
         " quality=" + std::to_string(a.quality) + " frame=" + std::to_string(a.frame) + OrderTag(a.reversed);
}

std::string FindNearbyArgsToString(const FindNearbyArgs& a) {
  return "ref=" + std::to_string(a.objectRef) + " shape=" + std::to_string(a.shape) +
         " dist=" + std::to_string(a.distance) + " mask=" + std::to_string(a.mask) + OrderTag(a.reversed);
}

/* }====================================================== */
