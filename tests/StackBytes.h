// A byte encoding of argument stacks, shared by the fuzz target (which
// decodes whatever bytes it is given) and the seed corpus (which encodes the
// edge-case stacks of the reader tests).
//
// Byte 0 gives the number of values (mod 9); each value is a kind byte
// followed by its payload. Bytes past the end read as 0, so every input
// decodes to some stack.
#ifndef SKRIBARGS_TESTS_STACK_BYTES_H
#define SKRIBARGS_TESTS_STACK_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "LuaStack.h"

enum StackByteKind : uint8_t {
  kByteBoundaryInteger,  // boundary index, signed delta
  kByteRawInteger,       // 8 bytes, little endian
  kByteSpecialFloat,     // special index
  kByteRawFloat,         // 8 bytes, the double's bits
  kByteNumericString,    // form, boundary index, signed delta
  kByteRawString,        // length, then that many bytes
  kByteBoolean,          // 0 or 1
  kByteNil,
  kByteTable,
  kByteFunction,
  kByteLightUserdata,
  kByteSmallInteger,  // one signed byte
  kByteKindCount
};

// Where the readers' ranges and the narrowing to 32 bits have their edges.
inline constexpr lua_Integer kBoundaries[] = {
    0,
    1,
    2,
    31,
    32,
    63,
    64,
    99,
    100,
    255,
    256,
    355,
    356,
    357,
    358,
    359,
    1000,
    1001,
    1023,
    1024,
    32767,
    32768,
    65113,
    65177,
    65535,
    65536,
    2147483647,
    2147483648LL,
    4294967295LL,
    4294967296LL,
    -359,
    -356,
    -1,
    -2147483647 - 1,
    std::numeric_limits<lua_Integer>::max(),
    std::numeric_limits<lua_Integer>::min(),
};
inline constexpr size_t kBoundaryCount = sizeof(kBoundaries) / sizeof(kBoundaries[0]);

inline constexpr double kSpecialFloats[] = {
    0.0,
    -0.0,
    0.5,
    2.5,
    4.0,
    20.0,
    359.0,
    65177.0,
    -359.0,
    1e300,
    -1e300,
    9223372036854775807.0,
    -9223372036854775808.0,
    18446744073709551616.0,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    4294967296.0,
    4294967301.0,
    2147483648.0,
};
inline constexpr size_t kSpecialFloatCount = sizeof(kSpecialFloats) / sizeof(kSpecialFloats[0]);

struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  uint64_t Word() {
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w |= static_cast<uint64_t>(Byte()) << (8 * i);
    return w;
  }
};

// Wraps like the engine's integers do, without signed overflow.
inline lua_Integer BoundaryValue(ByteReader& in) {
  const lua_Integer base = kBoundaries[in.Byte() % kBoundaryCount];
  const int delta = static_cast<int8_t>(in.Byte()) % 3;  // -2..2
  return static_cast<lua_Integer>(static_cast<uint64_t>(base) + static_cast<uint64_t>(delta));
}

// Numeric text in the forms Lua's own conversion accepts, some padded with blanks.
inline std::string NumericText(uint8_t form, lua_Integer v) {
  char buf[64];
  switch (form % 6) {
    case 0: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v)); break;
    case 1: std::snprintf(buf, sizeof buf, " %lld\t", static_cast<long long>(v)); break;
    case 2: std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v)); break;
    case 3: std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(v)); break;
    case 4: std::snprintf(buf, sizeof buf, "  %.3e ", static_cast<double>(v)); break;
    default: std::snprintf(buf, sizeof buf, "%lld.5", static_cast<long long>(v)); break;
  }
  return buf;
}

inline LuaValue DecodeValue(ByteReader& in) {
  switch (in.Byte() % kByteKindCount) {
    case kByteBoundaryInteger: return LuaValue(BoundaryValue(in));
    case kByteRawInteger: return LuaValue(static_cast<lua_Integer>(in.Word()));
    case kByteSpecialFloat: return LuaValue(kSpecialFloats[in.Byte() % kSpecialFloatCount]);
    case kByteRawFloat: {
      const uint64_t bits = in.Word();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return LuaValue(d);
    }
    case kByteNumericString: {
      const uint8_t form = in.Byte();
      return LuaValue(NumericText(form, BoundaryValue(in)));
    }
    case kByteRawString: {
      std::string s(in.Byte() % 33, '\0');
      for (char& c : s) c = static_cast<char>(in.Byte());
      return LuaValue(std::move(s));
    }
    case kByteBoolean: return LuaValue((in.Byte() & 1) != 0);
    case kByteNil: return LuaValue::Of(LuaValue::kNil);
    case kByteTable: return LuaValue::Of(LuaValue::kTable);
    case kByteFunction: return LuaValue::Of(LuaValue::kFunction);
    case kByteLightUserdata: return LuaValue::Of(LuaValue::kLightUserdata);
    default: return LuaValue(static_cast<int8_t>(in.Byte()));
  }
}

inline Stack DecodeStack(const uint8_t* data, size_t size) {
  ByteReader in{data, size};
  Stack stack(in.Byte() % 9);
  for (LuaValue& v : stack) v = DecodeValue(in);
  return stack;
}

inline void AppendWord(std::string& out, uint64_t w) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
}

// The raw kinds, which give back exactly the value encoded (strings up to 32 bytes).
inline std::string EncodeStack(const Stack& stack) {
  std::string out(1, static_cast<char>(stack.size()));
  for (const LuaValue& v : stack) {
    switch (v.kind) {
      case LuaValue::kInteger:
        out += static_cast<char>(kByteRawInteger);
        AppendWord(out, static_cast<uint64_t>(v.integer));
        break;
      case LuaValue::kFloat: {
        uint64_t bits;
        std::memcpy(&bits, &v.number, sizeof bits);
        out += static_cast<char>(kByteRawFloat);
        AppendWord(out, bits);
        break;
      }
      case LuaValue::kString:
        out += static_cast<char>(kByteRawString);
        out += static_cast<char>(v.text.size());
        out += v.text;
        break;
      case LuaValue::kBoolean:
        out += static_cast<char>(kByteBoolean);
        out += static_cast<char>(v.boolean ? 1 : 0);
        break;
      case LuaValue::kNil: out += static_cast<char>(kByteNil); break;
      case LuaValue::kTable: out += static_cast<char>(kByteTable); break;
      case LuaValue::kFunction: out += static_cast<char>(kByteFunction); break;
      case LuaValue::kLightUserdata: out += static_cast<char>(kByteLightUserdata); break;
    }
  }
  return out;
}

#endif
