// The fuzz corpus, seeds and past findings alike, replayed through the reader
// checks on every test run, so a fixed finding stays fixed.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "ReaderChecks.h"
#include "StackBytes.h"

namespace {

// Every field must match; numbers also count as equal when both are NaN, because a NaN is never
// equal to itself. 0.0 and -0.0 compare equal here.
bool SameLuaValue(const LuaValue& a, const LuaValue& b) {
  return a.kind == b.kind && a.integer == b.integer && a.text == b.text && a.boolean == b.boolean &&
         (a.number == b.number || (a.number != a.number && b.number != b.number));
}

TEST(StackBytes, EncodedStacksDecodeToThemselves) {
  // The cases cover an empty stack, the lowest 64-bit integer (written as -max - 1 because
  // 9223372036854775808 is no valid literal), a three-byte string with an embedded NUL, and a
  // stack of eight values.
  const Stack stacks[] = {
      {},
      {true, 359, 255, 641, 1},
      {-9223372036854775807LL - 1, 2.5, -0.0, std::string("a\0b", 3), false, kNil, kTable},
      {"0x32", 1e300, 4294967296LL, 7, 8, 9, 10, 11},
  };
  for (const Stack& stack : stacks) {
    const std::string bytes = EncodeStack(stack);
    const Stack back = DecodeStack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(back.size(), stack.size());
    for (size_t i = 0; i < stack.size(); ++i) EXPECT_TRUE(SameLuaValue(back[i], stack[i])) << "slot " << i + 1;
  }
}

TEST(StackBytes, AnyBytesDecodeToAtMostEightValues) {
  const uint8_t bytes[] = {0xFF, 0xFF, 0x80, 0x7F, 0x05};
  // Every prefix of the five bytes is decoded, from the empty one to all five.
  for (size_t size = 0; size <= sizeof bytes; ++size) EXPECT_LE(DecodeStack(bytes, size).size(), 8u);
}

TEST(CorpusReplay, EveryCorpusInputPassesTheReaderChecks) {
  lua_State* L = luaL_newstate();
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SKRIBARGS_FUZZ_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const Stack stack = DecodeStack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // An empty string means every reader check passed; the path is printed so a failing input can
    // be found.
    EXPECT_EQ(CheckReadersOnStack(L, stack), "") << entry.path();
    ++replayed;
  }
  // A wrong or nearly empty corpus directory would otherwise let the loop pass with almost nothing
  // replayed.
  EXPECT_GT(replayed, 100);
  lua_close(L);
}

}  // namespace
