// Prints the four readers' records for a fixed series of pseudo-random
// stacks, one line per stack. Every value in them is one that each supported
// Lua represents alike (integers within 2^53, any double, strings that every
// Lua's own rules convert alike), so the output must be byte-identical
// whichever Lua this was built against; the Lua matrix compares them.
//   skribargs_record_dump [STACKS]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "LuaStack.h"

namespace {

// splitmix64: the same series on every build.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

constexpr int64_t k2To53 = int64_t{1} << 53;

const int64_t kIntegers[] = {
    0,           1,           -1,         2,          63,         64,     99,      100,       255,        256,
    355,         356,         357,        358,        359,        -359,   -356,    1000,      1001,       1023,
    1024,        32767,       32768,      65113,      65177,      65535,  65536,   204118,    2147483647, 2147483648,
    -2147483648, -2147483649, 4294967295, 4294967296, 4294967299, k2To53, -k2To53, k2To53 - 1};

const double kFloats[] = {2.5,
                          -0.0,
                          4.0,
                          20.5,
                          20.0,
                          9007199254740992.0,      // 2^53
                          9223372036854775808.0,   // 2^63
                          -9223372036854775808.0,  // -2^63
                          4294967299.0,            // 2^32 + 3
                          4503599627370496.5,      // 2^52 + 0.5, not representable: rounds to 2^52
                          1e19,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};

const char* const kStrings[] = {"7",
                                " 7 ",
                                "0x10",
                                "-0x10",
                                "2.5",
                                "abc",
                                "",
                                "1e3",
                                "-0",
                                "359",
                                "0xFE99",
                                " 0x32 ",
                                "2.55e2",
                                "4294967299",
                                "-2147483649",
                                "9007199254740992",
                                "1e19",
                                "9223372036854775808",
                                "x1"};

LuaValue RandomValue(uint64_t& state) {
  const uint64_t r = Next(state);
  const uint64_t pick = Next(state);
  switch (r % 10) {
    case 0:
    case 1:
    case 2: return LuaValue(kIntegers[pick % std::size(kIntegers)]);
    case 3: return LuaValue(static_cast<int64_t>(pick % 2048) - 400);
    case 4: return LuaValue(static_cast<int64_t>(pick % (2 * static_cast<uint64_t>(k2To53) + 1)) - k2To53);
    case 5: return LuaValue(kFloats[pick % std::size(kFloats)]);
    case 6: {
      double d;  // any bit pattern: every Lua stores the same double
      const uint64_t bits = pick;
      static_assert(sizeof d == sizeof bits);
      std::memcpy(&d, &bits, sizeof d);
      return LuaValue(d);
    }
    case 7: return LuaValue(kStrings[pick % std::size(kStrings)]);
    case 8: return LuaValue(pick % 2 == 0);
    default: return pick % 2 == 0 ? kNil : kTable;
  }
}

std::string Describe(const LuaValue& v) {
  char buf[64];
  switch (v.kind) {
    case LuaValue::kInteger: return std::to_string(v.integer);
    case LuaValue::kFloat:
      if (std::isnan(v.number)) return "nan";  // C libraries differ on a NaN's sign: glibc writes -nan
      std::snprintf(buf, sizeof buf, "%.17g", v.number);
      return buf;
    case LuaValue::kString: return "\"" + v.text + "\"";
    case LuaValue::kBoolean: return v.boolean ? "true" : "false";
    case LuaValue::kNil: return "nil";
    default: return "{}";
  }
}

// Each line ends in one line feed on every platform, as on Linux: in
// Windows' text mode the C runtime would write "\r\n".
void WriteLineFeedsAsIs() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  WriteLineFeedsAsIs();
  const long stacks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  uint64_t state = 20261215;
  lua_State* L = luaL_newstate();
  if (L == nullptr) return 1;
  for (long i = 0; i < stacks; ++i) {
    Stack stack(Next(state) % 7);
    for (LuaValue& v : stack) v = RandomValue(state);
    lua_settop(L, 0);
    PushStack(L, stack);
    std::string line;
    for (const LuaValue& v : stack) line += Describe(v) + ",";
    const FindNearbyArgs nearby = ParseFindNearbyArgs(L);
    line += " | " + PartyItemsArgsToString(ParsePartyItemsArgs(L)) + " | " +
            ContItemsArgsToString(ParseContItemsArgs(L)) + " | " + ContItemsArgsToString(ParseFindObjectArgs(L)) +
            " | " + FindNearbyArgsToString(nearby) + (nearby.anyShape ? " any" : "") + "\n";
    if (std::fputs(line.c_str(), stdout) == EOF) return 1;
  }
  lua_close(L);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
