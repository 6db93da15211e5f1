// Reading the arguments that game scripts pass to the engine's object calls.
//
// Scripts name objects by shape, quality and frame, and pass them in one of
// two orders. The readers below look at the Lua stack, decide which order the
// caller used, map every encoding of the wildcard to kSkribAny and return one
// plain record. They never fail, never raise a Lua error and never push, pop
// or change a stack value.
#ifndef DROVAN_SKRIB_ARGS_H
#define DROVAN_SKRIB_ARGS_H

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

// The canonical wildcard: any shape, any quality or any frame.
static constexpr int32_t kSkribAny = -359;

// Maps the wildcard encodings 359, 65177 (0xFE99) and 65113 (0xFE59) to -359
// and reads 32768..65535 as signed 16-bit values; anything else is returned
// unchanged (-1 stays -1).
int32_t NormalizeSkribAny(int32_t v);

// True for exactly -359, -1, 359, 65113, 65177 and 65535.
bool IsSkribAny(int32_t v);

// frame when it lies in 0..31, otherwise 0.
int32_t ClampShapeFrame(int32_t frame);

// True when the object's values satisfy the wanted ones; a wanted wildcard
// matches anything, and nothing is normalised before comparing.
bool MatchesShapeQualityFrame(int32_t objShape, int32_t objQuality, int32_t objFrame, int32_t wantShape,
                              int32_t wantQuality, int32_t wantFrame);

// party_items(count, shape, quality, frame) or
// party_items(flag, frame, quality, shape, count).
struct PartyItemsArgs {
  int32_t count = 1;
  int32_t shape = kSkribAny;
  int32_t quality = kSkribAny;
  int32_t frame = kSkribAny;
  bool reversed = false;
};

PartyItemsArgs ParsePartyItemsArgs(lua_State* L);

// cont_items / find_object(container, shape, quality, frame), or
// (frame, quality, shape, container), or (frame, shape, container).
struct ContItemsArgs {
  int32_t containerId = -1;
  int32_t shape = kSkribAny;
  int32_t quality = kSkribAny;
  int32_t frame = kSkribAny;
  bool reversed = false;
};

ContItemsArgs ParseContItemsArgs(lua_State* L);
ContItemsArgs ParseFindObjectArgs(lua_State* L);

// find_nearby(ref, shape, distance, mask) or
// find_nearby(mask, distance, shape, ref).
struct FindNearbyArgs {
  int32_t objectRef = -1;
  int32_t shape = 0;  // 0 means any shape, as a wildcard does
  int32_t distance = 0;
  int32_t mask = 0;
  bool reversed = false;
  bool anyShape = true;
};

FindNearbyArgs ParseFindNearbyArgs(lua_State* L);

// What a script author should know about how a call was read. The Check
// functions read the stack exactly as the Parse functions do, and also say
// where the reading may not be what the script meant. They allocate and are
// meant for tools, not for the engine's call path.
enum class SkribHazard {
  kReversedMissed,   // read forward, though it opens like the reversed order and the forward reading is implausible
  kImplausible,      // read forward, and a field of that reading lies outside its range
  kAmbiguous,        // read reversed, though the forward reading is as plausible
  kNotInteger,       // a value feeding a field is no integer and reads as 0 or the fallback
  kNarrowed,         // an integer outside 32 bits, read by its low 32 bits
  kAdjusted,         // the record differs from the value read: a count made 1, a distance made 0
  kIgnoredArgument,  // an argument the chosen order does not read
};

// The hazard's stable code: "reversed-missed", "implausible", "ambiguous",
// "not-integer", "narrowed", "adjusted" or "ignored-argument".
const char* SkribHazardCode(SkribHazard h);

struct SkribFinding {
  SkribHazard hazard;
  int argument;         // the 1-based argument it is about; 0 for the call as a whole
  std::string message;  // names the argument, its value and the reason
};

struct PartyItemsCheck {
  PartyItemsArgs args;
  std::vector<SkribFinding> findings;
};

struct ContItemsCheck {
  ContItemsArgs args;
  std::vector<SkribFinding> findings;
};

struct FindNearbyCheck {
  FindNearbyArgs args;
  std::vector<SkribFinding> findings;
};

PartyItemsCheck CheckPartyItemsArgs(lua_State* L);
ContItemsCheck CheckContItemsArgs(lua_State* L);
ContItemsCheck CheckFindObjectArgs(lua_State* L);
FindNearbyCheck CheckFindNearbyArgs(lua_State* L);

// One-line diagnostics, e.g. "count=1 shape=641 quality=255 frame=-359 [reversed]".
std::string PartyItemsArgsToString(const PartyItemsArgs& a);
std::string ContItemsArgsToString(const ContItemsArgs& a);
std::string FindNearbyArgsToString(const FindNearbyArgs& a);

#endif
