#include "DrovanSkribArgs.h"

#include <cinttypes>
#include <cstdio>
#include <span>

#include "SkribArgsLua.h"
#include "SkribArgsPortability.h"

/*
** {======================================================
** Wildcard sentinel and value classifiers
** =======================================================
*/

// The readers use Normalized and the tests below inlined; the exported
// functions are the same code out of line.
// Without branches: a reader normalises three or four values on its
// straight path, and how a compiler lays out branches for the rare values
// differs between compilers and levels.
SKRIBARGS_INLINE static int32_t Normalized(int32_t v) {
  // 0x8000..0xFFFF: a 16-bit pattern read without sign; 0xFE99 so reads as -359.
  const bool unsigned16 = static_cast<uint32_t>(v) - 0x8000U < 0x8000U;
  const int32_t signed16 = unsigned16 ? v - 0x10000 : v;
  const bool wildcard = (v == 359) | (v == 0xFE59);  // -359 itself is kept as it is
  return wildcard ? kSkribAny : signed16;
}

// The wildcard and range tests ask the normalised value, which a reader
// computes anyway for its record: the compiler then computes it once for both.
SKRIBARGS_INLINE static bool IsWildcardValue(int32_t n) { return n == kSkribAny || n == -1; }

SKRIBARGS_INLINE static bool IsWildcard(int32_t v) { return IsWildcardValue(Normalized(v)); }

int32_t NormalizeSkribAny(int32_t v) { return Normalized(v); }

bool IsSkribAny(int32_t v) { return IsWildcard(v); }

int32_t ClampShapeFrame(int32_t frame) { return (frame >= 0 && frame <= 31) ? frame : 0; }

static bool MatchesWanted(int32_t have, int32_t want) { return IsWildcard(want) || have == want; }

bool MatchesShapeQualityFrame(int32_t objShape, int32_t objQuality, int32_t objFrame, int32_t wantShape,
                              int32_t wantQuality, int32_t wantFrame) {
  return MatchesWanted(objShape, wantShape) && MatchesWanted(objQuality, wantQuality) &&
         MatchesWanted(objFrame, wantFrame);
}

// Normalized keeps 0..63 and gives it for no other value.
SKRIBARGS_INLINE static bool LooksLikeFrameOrAny(int32_t v) {
  const int32_t n = Normalized(v);
  return (n >= 0 && n <= 63) || IsWildcardValue(n);
}

// 359 is the one wildcard value in 2..1023.
SKRIBARGS_INLINE static bool LooksLikeShapeId(int32_t v) { return v >= 2 && v <= 1023 && v != 359; }

// Every negative value counts: scripts pass NPCs as negative references.
SKRIBARGS_INLINE static bool LooksLikeObjectOrNpcId(int32_t v) { return v <= 255 || v == 356 || v == 357 || v > 1000; }

// Normalized keeps every value in 2..1023 but 359, which it maps to the
// wildcard, and gives that range for no other value: the shape range needs
// no test for 359 here.
SKRIBARGS_INLINE static bool LooksLikeShapeOrAny(int32_t v) {
  const int32_t n = Normalized(v);
  return (n >= 2 && n <= 1023) || IsWildcardValue(n);
}

/* }====================================================== */

/*
** {======================================================
** Reading stack slots
** =======================================================
*/

// Keeps the low 32 bits, so 2^32 + 3 reads as 3 and 4294967295 as -1.
SKRIBARGS_INLINE static int32_t NarrowTo32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// One look at an argument slot: its integer value (0 when it does not
// convert) and whether it holds a number at all.
struct SlotValue {
  int64_t value;
  bool holdsNumber;
};

SKRIBARGS_OUT_OF_LINE static bool StringIsNumber(lua_State* L, int idx) { return lua_isnumber(L, idx) != 0; }

// A slot that read 0 holds a number when it holds a number (0, -0.0, 2.5)
// or a string that converts to one ("0", "2.5"). The type answers for all
// but a string, so nil, a boolean or a table cost no conversion attempt.
SKRIBARGS_INLINE static bool ZeroIsNumber(lua_State* L, int idx) {
  const int type = lua_type(L, idx);
  return type == LUA_TNUMBER || (type == LUA_TSTRING && StringIsNumber(L, idx));
}

#if SKRIBARGS_LUA_INTEGERS

// Reads a slot that exists once. A value other than 0 came from a number,
// so only a 0 needs a look at what the slot holds. This gives what a number
// test followed by a read would give, for every value, and the read needs
// no success flag (a round trip through memory).
SKRIBARGS_INLINE static SlotValue ReadPresentSlot(lua_State* L, int idx) {
  const int64_t v = lua_tointegerx(L, idx, nullptr);
  if (v != 0) [[likely]]
    return {v, true};
  return {0, ZeroIsNumber(L, idx)};
}

// The same read with Lua's own success flag, so a 0 from an integer needs
// no second call. The flag comes back through memory: that costs more than
// the second call where values wait in registers for the order to be
// decided, and less where each value is stored as soon as it is read.
SKRIBARGS_INLINE static SlotValue ReadPresentSlotStored(lua_State* L, int idx) {
  int isInteger = 0;
  const int64_t v = lua_tointegerx(L, idx, &isInteger);
  if (isInteger != 0) [[likely]]
    return {v, true};
  return {0, ZeroIsNumber(L, idx)};
}

SKRIBARGS_INLINE static int64_t ReadInteger(lua_State* L, int idx) { return lua_tointegerx(L, idx, nullptr); }

static bool HoldsInteger(lua_State* L, int idx) {
  int isInteger = 0;
  lua_tointegerx(L, idx, &isInteger);
  return isInteger != 0;
}

#else

// Every number is a double, and this Lua's own to-integer conversion
// truncates it. A double reads as its value when that is integral and lies
// in [-2^63, 2^63), both bounds exact doubles, so the cast is defined;
// anything else (2.5, 2^63, inf, NaN) reads 0, as in Lua 5.4.
SKRIBARGS_INLINE static bool IsIntegralInRange(double d) {
  return d >= -0x1p63 && d < 0x1p63 && static_cast<double>(static_cast<int64_t>(d)) == d;
}

SKRIBARGS_INLINE static int64_t IntegerOfDouble(double d) { return IsIntegralInRange(d) ? static_cast<int64_t>(d) : 0; }

// lua_tonumber gives 0 for a non-number, so only a 0 needs a look at what
// the slot holds (and the read needs no success flag, which 5.1 lacks).
SKRIBARGS_INLINE static SlotValue ReadPresentSlot(lua_State* L, int idx) {
  const double d = lua_tonumber(L, idx);
  if (d != 0) [[likely]]
    return {IntegerOfDouble(d), true};
  return {0, ZeroIsNumber(L, idx)};
}

SKRIBARGS_INLINE static SlotValue ReadPresentSlotStored(lua_State* L, int idx) { return ReadPresentSlot(L, idx); }

SKRIBARGS_INLINE static int64_t ReadInteger(lua_State* L, int idx) { return IntegerOfDouble(lua_tonumber(L, idx)); }

static bool HoldsInteger(lua_State* L, int idx) {
  return lua_isnumber(L, idx) != 0 && IsIntegralInRange(lua_tonumber(L, idx));
}

#endif

SKRIBARGS_INLINE static SlotValue ReadSlot(lua_State* L, int n, int idx) {
  return idx <= n ? ReadPresentSlot(L, idx) : SlotValue{0, false};
}

// A slot whose type is known: a number is one without a test, and a string
// is tested before it is read, so one that does not convert ("abc") is
// converted once.
SKRIBARGS_INLINE static SlotValue ReadSlotOfType(lua_State* L, int idx, int type) {
  if (type == LUA_TNUMBER) return {ReadInteger(L, idx), true};
  if (type != LUA_TSTRING || lua_isnumber(L, idx) == 0) return {0, false};
  return {ReadInteger(L, idx), true};
}

// The slot's value with no number test: whatever does not convert reads 0.
SKRIBARGS_INLINE static int32_t DirectReadPresent(lua_State* L, int idx) { return NarrowTo32(ReadInteger(L, idx)); }

SKRIBARGS_INLINE static int32_t DirectRead(lua_State* L, int n, int idx) {
  return idx <= n ? DirectReadPresent(L, idx) : 0;
}

SKRIBARGS_INLINE static int32_t DirectValue(SlotValue s) { return NarrowTo32(s.value); }

SKRIBARGS_INLINE static int32_t TestedValue(SlotValue s, int32_t fallback) {
  return s.holdsNumber ? NarrowTo32(s.value) : fallback;
}

SKRIBARGS_INLINE static int32_t TestedReadPresent(lua_State* L, int idx, int32_t fallback) {
  return TestedValue(ReadPresentSlot(L, idx), fallback);
}

SKRIBARGS_INLINE static int32_t TestedRead(lua_State* L, int n, int idx, int32_t fallback) {
  return TestedValue(ReadSlot(L, n, idx), fallback);
}

/* }====================================================== */

/*
** {======================================================
** Party items: (count, shape, quality, frame) or
** (flag, frame, quality, shape, count)
** =======================================================
*/

// The leading flag: a boolean, or a number whose full 64-bit value is <= 1.
SKRIBARGS_INLINE static bool IsLeadingFlag(int type1, SlotValue s1) {
  return type1 == LUA_TBOOLEAN || (s1.holdsNumber && s1.value <= 1);
}

SKRIBARGS_INLINE static bool LooksLikeCount(int32_t v) { return v > 0 && v <= 255; }

SKRIBARGS_INLINE static PartyItemsArgs ForwardPartyItems(int n, int32_t a1, int32_t a2, int32_t a3, int32_t a4) {
  PartyItemsArgs a;
  if (n >= 1) a.count = a1;
  if (n >= 2) a.shape = Normalized(a2);
  if (n >= 3) a.quality = Normalized(a3);
  if (n >= 4) a.frame = Normalized(a4);
  if (a.count <= 0) a.count = 1;
  return a;
}

SKRIBARGS_INLINE static PartyItemsArgs ReadForwardPartyItems(lua_State* L, int n) {
  return ForwardPartyItems(n, DirectRead(L, n, 1), DirectRead(L, n, 2), DirectRead(L, n, 3), DirectRead(L, n, 4));
}

SKRIBARGS_READER PartyItemsArgs ParsePartyItemsArgs(lua_State* L) {
  const int n = lua_gettop(L);
  // The reversed order takes five values: a shorter call is forward, and a
  // longer one has slots 1 to 5 without a bounds test.
  if (n < 5) return ReadForwardPartyItems(L, n);
  // Slot 1's type is asked first: a leading boolean then needs no integer read.
  const int type1 = lua_type(L, 1);
  const SlotValue s1 = ReadSlotOfType(L, 1, type1);
  const SlotValue s2 = ReadPresentSlot(L, 2);
  const int32_t slot3 = DirectReadPresent(L, 3);
  const SlotValue s4 = ReadPresentSlot(L, 4);
  const int32_t arg2 = TestedValue(s2, -1);
  const int32_t arg4 = TestedValue(s4, -1);
  // Five values or more are mostly the reversed order: it takes the
  // straight path (the hints), as in the container readers.
  if (IsLeadingFlag(type1, s1) && LooksLikeFrameOrAny(arg2)) [[likely]] {
    const int32_t arg5 = TestedReadPresent(L, 5, -1);
    if (LooksLikeCount(arg5) && LooksLikeShapeId(arg4)) [[likely]] {
      return {arg5, Normalized(arg4), Normalized(slot3), Normalized(arg2), true};
    }
  }
  return ForwardPartyItems(n, DirectValue(s1), DirectValue(s2), slot3, DirectValue(s4));
}

/* }====================================================== */

/*
** {======================================================
** Container items and find object: (container, shape, quality, frame),
** (frame, quality, shape, container) or (frame, shape, container)
** =======================================================
*/

// 0, 1 or a wildcard: a frame that cannot be mistaken for a shape (the
// frames and wildcards that are no shape number).
// Normalized keeps 0 and 1 and gives them for no other value.
SKRIBARGS_INLINE static bool LooksLikeLeadingFrame(int32_t v) {
  const int32_t n = Normalized(v);
  return n == 0 || n == 1 || IsWildcardValue(n);
}

SKRIBARGS_INLINE static ContItemsArgs ForwardContainerCall(int n, int32_t a1, int32_t a2, int32_t a3, int32_t a4) {
  return {a1, Normalized(a2), Normalized(a3), n >= 4 ? Normalized(a4) : kSkribAny, false};
}

// The forward order once slot 1 is read (n >= 1): each field is filled as
// its slot is read, so no value waits across the next read.
SKRIBARGS_INLINE static ContItemsArgs ReadForwardContainerFrom(lua_State* L, int n, int32_t a1) {
  ContItemsArgs a;
  a.containerId = a1;
  if (n >= 2) a.shape = Normalized(TestedValue(ReadPresentSlotStored(L, 2), kSkribAny));
  if (n >= 3) a.quality = Normalized(TestedValue(ReadPresentSlotStored(L, 3), kSkribAny));
  if (n >= 4) a.frame = Normalized(TestedValue(ReadPresentSlotStored(L, 4), -1));
  return a;
}

// Calls of fewer than three values are rare, and kept out of the readers.
SKRIBARGS_OUT_OF_LINE static ContItemsArgs ReadForwardContainerCall(lua_State* L, int n) {
  if (n <= 0) return {};
  return ReadForwardContainerFrom(L, n, DirectReadPresent(L, 1));
}

// Slot 3 onwards of a call that opens with a frame. With typeFirst each slot
// is asked its type before it is read, so one that holds no number costs
// one call, not a read and then a look at its type.
SKRIBARGS_INLINE static int32_t TestedReadOrdered(lua_State* L, int idx, int32_t fallback, bool typeFirst) {
  if (typeFirst) return TestedValue(ReadSlotOfType(L, idx, lua_type(L, idx)), fallback);
  return TestedReadPresent(L, idx, fallback);
}

// Slots 1 to 4 read from a call that opens with a frame.
SKRIBARGS_INLINE static ContItemsArgs ChooseFourValueOrder(int n, int32_t a1, int32_t a2, int32_t a3, int32_t a4) {
  if (LooksLikeShapeOrAny(a3) && LooksLikeObjectOrNpcId(a4)) [[likely]]
    return {a4, Normalized(a3), Normalized(a2), Normalized(a1), true};
  return ForwardContainerCall(n, a1, a2, a3, a4);
}

SKRIBARGS_INLINE static ContItemsArgs ReadContainerFrom3(lua_State* L, int n, int32_t a1, int32_t a2, bool typeFirst) {
  const int32_t a3 = TestedReadOrdered(L, 3, kSkribAny, typeFirst);
  if (n == 3) {
    if (LooksLikeObjectOrNpcId(a3) && LooksLikeShapeOrAny(a2))
      return {a3, Normalized(a2), kSkribAny, Normalized(a1), true};
    return ForwardContainerCall(n, a1, a2, a3, kSkribAny);
  }
  return ChooseFourValueOrder(n, a1, a2, a3, TestedReadOrdered(L, 4, -1, typeFirst));
}

// Values that are no numbers come in runs (nils, tables, booleans): once
// slot 2 held none, the slots after it are asked their type first. Such
// calls are rare, and kept out of the readers.
SKRIBARGS_OUT_OF_LINE static ContItemsArgs ReadContainerAfterNonNumber(lua_State* L, int n, int32_t a1) {
  return ReadContainerFrom3(L, n, a1, kSkribAny, true);
}

// Shared by both calls and inlined into each, so find object costs what
// container items costs.
SKRIBARGS_INLINE static ContItemsArgs ReadContainerCall(lua_State* L) {
  const int n = lua_gettop(L);
  // The reversed orders take three or four values: a shorter call is
  // forward, and a longer one has slots 1 to 3 without a bounds test.
  if (n < 3) return ReadForwardContainerCall(L, n);
  const int32_t a1 = DirectReadPresent(L, 1);  // its fallback is 0, what a direct read gives
  // Both reversed orders open with a frame; any other call is forward.
  // The four-value reversed order takes the straight path (the hints), the
  // forward order one jump away: fewer jumps taken on a path, fewer cycles.
  if (!LooksLikeLeadingFrame(a1)) [[unlikely]]
    return ReadForwardContainerFrom(L, n, a1);
  const SlotValue s2 = ReadPresentSlot(L, 2);
  if (!s2.holdsNumber) [[unlikely]]
    return ReadContainerAfterNonNumber(L, n, a1);
  if (n == 3) [[unlikely]]
    return ReadContainerFrom3(L, n, a1, DirectValue(s2), false);
  const int32_t a3 = TestedReadPresent(L, 3, kSkribAny);
  const int32_t a4 = TestedReadPresent(L, 4, -1);
  return ChooseFourValueOrder(n, a1, DirectValue(s2), a3, a4);
}

SKRIBARGS_READER ContItemsArgs ParseContItemsArgs(lua_State* L) { return ReadContainerCall(L); }

SKRIBARGS_READER ContItemsArgs ParseFindObjectArgs(lua_State* L) { return ReadContainerCall(L); }

/* }====================================================== */

/*
** {======================================================
** Find nearby: (ref, shape, distance, mask) or (mask, distance, shape, ref)
** =======================================================
*/

SKRIBARGS_INLINE static bool LooksLikeMask(int32_t v) { return v >= 0 && v <= 255; }

SKRIBARGS_INLINE static bool IsNoMask(int32_t v) { return v == 0; }

SKRIBARGS_INLINE static bool LooksLikeLeadingMask(int32_t v) { return LooksLikeMask(v) && v != 0; }

SKRIBARGS_INLINE static bool LooksLikeDistance(int32_t v) { return v >= 0 && v <= 256; }

SKRIBARGS_INLINE static bool LooksLikeShapeOrAnyOrZero(int32_t v) { return LooksLikeShapeOrAny(v) || v == 0; }

SKRIBARGS_INLINE static bool LooksLikeRef(int32_t v) { return LooksLikeObjectOrNpcId(v) && v != 0; }

// A leading mask asks for a real shape of at least 100 and a distance
// that is no shape number of 100 or more.
SKRIBARGS_INLINE static bool LooksLikeMaskedShape(int32_t v) { return LooksLikeShapeId(v) && v >= 100; }

SKRIBARGS_INLINE static bool LooksLikeMaskedDistance(int32_t v) {
  return LooksLikeDistance(v) && !LooksLikeMaskedShape(v);
}

SKRIBARGS_INLINE static bool IsAnyShape(int32_t shape) { return IsWildcard(shape) || shape == 0; }

SKRIBARGS_INLINE static FindNearbyArgs NearbyRecord(int32_t ref, int32_t shape, int32_t distance, int32_t mask,
                                                    bool reversed) {
  FindNearbyArgs a;
  a.reversed = reversed;
  a.objectRef = ref;
  a.shape = Normalized(shape);  // a missing slot reads 0, which stays 0
  a.anyShape = IsAnyShape(a.shape);
  a.distance = distance < 0 ? 0 : distance;
  a.mask = mask;
  return a;
}

SKRIBARGS_INLINE static FindNearbyArgs ReadForwardFindNearby(lua_State* L, int n) {
  if (n <= 0) return {};
  return NearbyRecord(DirectRead(L, n, 1), DirectRead(L, n, 2), DirectRead(L, n, 3), DirectRead(L, n, 4), false);
}

SKRIBARGS_READER FindNearbyArgs ParseFindNearbyArgs(lua_State* L) {
  const int n = lua_gettop(L);
  // The reversed order takes four values: a shorter call is forward, and a
  // longer one has slots 1 to 4 without a bounds test.
  if (n < 4) return ReadForwardFindNearby(L, n);
  // With a fallback of 0 a tested read is a direct read: whatever does
  // not convert to an integer reads 0 either way.
  const int32_t a1 = DirectReadPresent(L, 1);
  const int32_t a2 = DirectReadPresent(L, 2);
  const int32_t a3 = DirectReadPresent(L, 3);
  const int32_t a4 = DirectReadPresent(L, 4);
  const bool strongReverse = IsNoMask(a1) && LooksLikeDistance(a2) && LooksLikeShapeOrAnyOrZero(a3) && LooksLikeRef(a4);
  const bool maskedReverse =
      LooksLikeLeadingMask(a1) && LooksLikeMaskedDistance(a2) && LooksLikeMaskedShape(a3) && LooksLikeRef(a4);
  if (strongReverse || maskedReverse) return NearbyRecord(a4, a3, a2, a1, true);
  return NearbyRecord(a1, a2, a3, a4, false);
}

/* }====================================================== */

/*
** {======================================================
** Checking a call: the record, and where its reading may not be what
** the script meant
** =======================================================
*/

const char* SkribHazardCode(SkribHazard h) {
  switch (h) {
    case SkribHazard::kReversedMissed: return "reversed-missed";
    case SkribHazard::kImplausible: return "implausible";
    case SkribHazard::kAmbiguous: return "ambiguous";
    case SkribHazard::kNotInteger: return "not-integer";
    case SkribHazard::kNarrowed: return "narrowed";
    case SkribHazard::kAdjusted: return "adjusted";
    case SkribHazard::kIgnoredArgument: return "ignored-argument";
  }
  return "unknown";
}

// One field of an order: the slot it comes from, the fallback of its read
// (a direct read is a tested read whose fallback is 0), and the classifier
// its value must satisfy ("field value is <failure>" when it does not).
struct FieldRule {
  const char* field;
  int slot;
  int32_t fallback;
  bool (*holds)(int32_t);  // null for a field with no range
  const char* failure;
  bool flagMayStandHere;  // a boolean here is the reversed order's flag
};

struct OrderRules {
  const char* fields;  // the order, as "count, shape, quality, frame"
  std::span<const FieldRule> rules;
  int lastSlot;       // slots above it are not read
  bool trailingFlag;  // a boolean right after lastSlot is the flag written last
};

static const char* const kNotCount = "outside 1..255";
static const char* const kNotShapeOrAny = "not a shape number (2..1023) or a wildcard";
static const char* const kNotFrameOrAny = "not 0..63 or a wildcard";
static const char* const kNotObjectOrNpc = "not an object or NPC reference (255 or less, 356, 357 or above 1000)";

static const FieldRule kPartyForwardRules[] = {
    {"count", 1, 0, LooksLikeCount, kNotCount, true},
    {"shape", 2, 0, LooksLikeShapeOrAny, kNotShapeOrAny, false},
    {"quality", 3, 0, nullptr, nullptr, false},
    {"frame", 4, 0, LooksLikeFrameOrAny, kNotFrameOrAny, false},
};
static const FieldRule kPartyReversedRules[] = {
    {"frame", 2, -1, LooksLikeFrameOrAny, kNotFrameOrAny, false},
    {"quality", 3, 0, nullptr, nullptr, false},
    {"shape", 4, -1, LooksLikeShapeId, "not a shape number (2..1023, not 359)", false},
    {"count", 5, -1, LooksLikeCount, kNotCount, false},
};
static const OrderRules kPartyForward = {"count, shape, quality, frame", kPartyForwardRules, 4, true};
static const OrderRules kPartyReversed = {"flag, frame, quality, shape, count", kPartyReversedRules, 5, false};

static const FieldRule kContainerForwardRules[] = {
    {"container", 1, 0, LooksLikeObjectOrNpcId, kNotObjectOrNpc, false},
    {"shape", 2, kSkribAny, LooksLikeShapeOrAny, kNotShapeOrAny, false},
    {"quality", 3, kSkribAny, nullptr, nullptr, false},
    {"frame", 4, -1, LooksLikeFrameOrAny, kNotFrameOrAny, false},
};
static const FieldRule kContainerReversed3Rules[] = {
    {"frame", 1, 0, LooksLikeLeadingFrame, "not 0, 1 or a wildcard", false},
    {"shape", 2, kSkribAny, LooksLikeShapeOrAny, kNotShapeOrAny, false},
    {"container", 3, kSkribAny, LooksLikeObjectOrNpcId, kNotObjectOrNpc, false},
};
static const FieldRule kContainerReversed4Rules[] = {
    {"frame", 1, 0, LooksLikeLeadingFrame, "not 0, 1 or a wildcard", false},
    {"quality", 2, kSkribAny, nullptr, nullptr, false},
    {"shape", 3, kSkribAny, LooksLikeShapeOrAny, kNotShapeOrAny, false},
    {"container", 4, -1, LooksLikeObjectOrNpcId, kNotObjectOrNpc, false},
};
static const OrderRules kContainerForward = {"container, shape, quality, frame", kContainerForwardRules, 4, false};
static const OrderRules kContainerReversed3 = {"frame, shape, container", kContainerReversed3Rules, 3, false};
static const OrderRules kContainerReversed4 = {"frame, quality, shape, container", kContainerReversed4Rules, 4, false};

static const char* const kNotRef = "not an object or NPC reference other than 0 (255 or less, 356, 357 or above 1000)";

static const FieldRule kNearbyForwardRules[] = {
    {"ref", 1, 0, LooksLikeRef, kNotRef, false},
    {"shape", 2, 0, LooksLikeShapeOrAnyOrZero, "not a shape number (2..1023), a wildcard or 0", false},
    {"distance", 3, 0, LooksLikeDistance, "outside 0..256", false},
    {"mask", 4, 0, LooksLikeMask, "outside 0..255", false},
};
static const FieldRule kNearbyReversedRules[] = {
    {"mask", 1, 0, IsNoMask, "not 0", false},
    {"distance", 2, 0, LooksLikeDistance, "outside 0..256", false},
    {"shape", 3, 0, LooksLikeShapeOrAnyOrZero, "not a shape number (2..1023), a wildcard or 0", false},
    {"ref", 4, 0, LooksLikeRef, kNotRef, false},
};
static const FieldRule kNearbyMaskedRules[] = {
    {"mask", 1, 0, LooksLikeLeadingMask, "outside 1..255", false},
    {"distance", 2, 0, LooksLikeMaskedDistance, "outside 0..256 or a shape number of 100 or more", false},
    {"shape", 3, 0, LooksLikeMaskedShape, "not a shape number of 100..1023 (not 359)", false},
    {"ref", 4, 0, LooksLikeRef, kNotRef, false},
};
static const OrderRules kNearbyForward = {"ref, shape, distance, mask", kNearbyForwardRules, 4, false};
static const OrderRules kNearbyReversed = {"mask, distance, shape, ref", kNearbyReversedRules, 4, false};
static const OrderRules kNearbyMasked = {"mask, distance, shape, ref", kNearbyMaskedRules, 4, false};

static int32_t RuleValue(lua_State* L, int n, const FieldRule& r) { return TestedRead(L, n, r.slot, r.fallback); }

static std::string NumberText(lua_State* L, int idx) {
  char buf[64];
#if SKRIBARGS_LUA_INTEGERS
  if (lua_isinteger(L, idx)) {
    std::snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(lua_tointeger(L, idx)));
    return buf;
  }
#endif
  std::snprintf(buf, sizeof buf, "%.14g", static_cast<double>(lua_tonumber(L, idx)));
  return buf;
}

// The value as a script writes it; long strings are cut at 40 bytes.
static std::string SlotText(lua_State* L, int idx) {
  const int type = lua_type(L, idx);
  if (type == LUA_TNIL) return "nil";
  if (type == LUA_TBOOLEAN) return lua_toboolean(L, idx) ? "true" : "false";
  if (type == LUA_TNUMBER) return NumberText(L, idx);
  if (type == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);  // a string stays as it is on the stack
    return '"' + std::string(s, len < 40 ? len : 40) + (len > 40 ? "...\"" : "\"");
  }
  return std::string("a ") + lua_typename(L, type);
}

static void Add(std::vector<SkribFinding>& out, SkribHazard h, int argument, std::string message) {
  out.push_back({h, argument, std::move(message)});
}

static std::string ArgumentText(lua_State* L, int slot) {
  return "argument " + std::to_string(slot) + " (" + SlotText(L, slot) + ")";
}

// "count 0 is outside 1..255; frame 64 is not 0..63 or a wildcard" for
// each present field whose value its classifier rejects.
static std::string FailedRules(lua_State* L, int n, const OrderRules& order) {
  std::string failed;
  for (const FieldRule& r : order.rules) {
    if (r.slot > n || r.holds == nullptr) continue;
    const int32_t v = RuleValue(L, n, r);
    if (r.holds(v)) continue;
    if (!failed.empty()) failed += "; ";
    failed += std::string(r.field) + " " + std::to_string(v) + " is " + r.failure;
  }
  return failed;
}

static bool IsBoolean(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }

// Values that read as something other than what the script wrote, and
// arguments the order does not read.
static void CheckValues(lua_State* L, int n, const OrderRules& order, std::vector<SkribFinding>& out) {
  for (const FieldRule& r : order.rules) {
    if (r.slot > n || (r.flagMayStandHere && IsBoolean(L, r.slot))) continue;
    const int32_t v = RuleValue(L, n, r);
    if (!HoldsInteger(L, r.slot)) {
      const char* what = lua_isnumber(L, r.slot) ? "is not an integer" : "is not a number";
      Add(out, SkribHazard::kNotInteger, r.slot,
          ArgumentText(L, r.slot) + " " + what + ", so " + r.field + " reads " + std::to_string(v));
    } else if (const int64_t full = ReadSlot(L, n, r.slot).value; full != static_cast<int64_t>(v)) {
      Add(out, SkribHazard::kNarrowed, r.slot,
          ArgumentText(L, r.slot) + " is outside the 32-bit range, so " + r.field + " reads its low 32 bits, " +
              std::to_string(v));
    }
  }
  for (int slot = order.lastSlot + 1; slot <= n; ++slot) {
    if (slot == order.lastSlot + 1 && order.trailingFlag && IsBoolean(L, slot)) continue;
    Add(out, SkribHazard::kIgnoredArgument, slot, ArgumentText(L, slot) + " is not read in the order " + order.fields);
  }
}

// The order the reader chose against the other one. `opening` tells
// whether the call opens like the reversed order, `reversedRules` are the
// conditions that order needs, and `tooFew` says why it could not be taken
// whatever the values. The records' text is made only for a finding.
template <typename Args>
static void CheckOrder(lua_State* L, int n, bool opening, const OrderRules& forward, const OrderRules& reversedRules,
                       const std::string& tooFew, const Args& record, const Args& forwardRecord,
                       std::string (*toString)(const Args&), std::vector<SkribFinding>& out) {
  const bool reversed = record.reversed;
  const std::string forwardFailed = FailedRules(L, n, forward);
  const auto readAs = [&] {
    return std::string("read as ") + (reversed ? reversedRules.fields : forward.fields) + " (" + toString(record) + ")";
  };
  if (reversed) {
    if (forwardFailed.empty())
      Add(out, SkribHazard::kAmbiguous, 0,
          readAs() + ", though " + forward.fields + " is as plausible (" + toString(forwardRecord) + ")");
  } else if (!forwardFailed.empty() && opening) {
    std::string why = tooFew;
    const std::string failed = FailedRules(L, n, reversedRules);
    if (!why.empty() && !failed.empty()) why += "; ";
    Add(out, SkribHazard::kReversedMissed, 0,
        readAs() + ", though it opens like " + reversedRules.fields + ": " + why + failed);
  } else if (!forwardFailed.empty()) {
    Add(out, SkribHazard::kImplausible, 0, readAs() + ": " + forwardFailed);
  }
}

PartyItemsCheck CheckPartyItemsArgs(lua_State* L) {
  PartyItemsCheck c{ParsePartyItemsArgs(L), {}};
  const int n = lua_gettop(L);
  const int type1 = lua_type(L, 1);
  const bool flag = IsLeadingFlag(type1, ReadSlotOfType(L, 1, type1));
  const bool opening = type1 == LUA_TBOOLEAN || (flag && n >= 5);
  const PartyItemsArgs forward = ReadForwardPartyItems(L, n);
  const std::string tooFew =
      n < 5 && opening ? "it has " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") + "; that order takes 5"
                       : "";
  CheckOrder(L, n, opening, kPartyForward, kPartyReversed, tooFew, c.args, forward, PartyItemsArgsToString, c.findings);
  CheckValues(L, n, c.args.reversed ? kPartyReversed : kPartyForward, c.findings);
  const int32_t count = DirectRead(L, n, 1);
  if (!c.args.reversed && n >= 1 && !IsBoolean(L, 1) && count <= 0)
    Add(c.findings, SkribHazard::kAdjusted, 1, "count " + std::to_string(count) + " is made 1");
  return c;
}

static ContItemsCheck CheckContainerCall(lua_State* L, ContItemsArgs args) {
  ContItemsCheck c{args, {}};
  const int n = lua_gettop(L);
  const bool opening = n >= 3 && LooksLikeLeadingFrame(DirectRead(L, n, 1));
  const OrderRules& reversedRules = n == 3 ? kContainerReversed3 : kContainerReversed4;
  const ContItemsArgs forward = ReadForwardContainerCall(L, n);
  CheckOrder(L, n, opening, kContainerForward, reversedRules, "", args, forward, ContItemsArgsToString, c.findings);
  CheckValues(L, n, args.reversed ? reversedRules : kContainerForward, c.findings);
  return c;
}

ContItemsCheck CheckContItemsArgs(lua_State* L) { return CheckContainerCall(L, ParseContItemsArgs(L)); }

ContItemsCheck CheckFindObjectArgs(lua_State* L) { return CheckContainerCall(L, ParseFindObjectArgs(L)); }

FindNearbyCheck CheckFindNearbyArgs(lua_State* L) {
  FindNearbyCheck c{ParseFindNearbyArgs(L), {}};
  const int n = lua_gettop(L);
  const int32_t a1 = DirectRead(L, n, 1);
  const bool opening = n >= 4 && LooksLikeMask(a1);
  const OrderRules& reversedRules = IsNoMask(a1) ? kNearbyReversed : kNearbyMasked;
  const FindNearbyArgs forward = ReadForwardFindNearby(L, n);
  CheckOrder(L, n, opening, kNearbyForward, reversedRules, "", c.args, forward, FindNearbyArgsToString, c.findings);
  CheckValues(L, n, c.args.reversed ? reversedRules : kNearbyForward, c.findings);
  const int distanceSlot = c.args.reversed ? 2 : 3;
  const int32_t distance = DirectRead(L, n, distanceSlot);
  if (n >= distanceSlot && distance < 0)
    Add(c.findings, SkribHazard::kAdjusted, distanceSlot, "distance " + std::to_string(distance) + " is made 0");
  return c;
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
