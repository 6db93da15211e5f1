// skribargs-explain's core: a call's text in, the reader's record out, and
// every kind of bad input or escape attempt turned into an error.
#include <vector>

#include <gtest/gtest.h>

#include "Config.h"
#include "Explain.h"
#include "Text.h"

namespace {

// One call's text and the record text it must explain to.
struct Call {
  const char* input;
  const char* text;
};

// Each call must succeed and give exactly the expected text; on failure the error is printed next
// to the input.
void ExpectExplained(const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    const Explained e = ExplainCall(c.input);
    EXPECT_TRUE(e.ok) << c.input << ": " << e.error;
    EXPECT_EQ(e.text, c.text) << c.input;
  }
}

// The readers show both argument orders. In the first call, true, 359, 255, 641, 1 reads as count
// 1, shape 641, quality 255 and frame 359 normalised to -359, tagged [reversed]. Missing arguments
// take defaults, as cont_items() shows with container -1 and -359 elsewhere.
TEST(ExplainCall, TheRunnersCallsGiveTheRunnersRecords) {
  ExpectExplained({
      {"party_items(true, 359, 255, 641, 1)", "count=1 shape=641 quality=255 frame=-359 [reversed]"},
      {"party_items(1, 641, 255, -359, true)", "count=1 shape=641 quality=255 frame=-359 [kavix]"},
      {"cont_items(359, 255, 641, 99)", "container=99 shape=641 quality=255 frame=-359 [reversed]"},
      {"cont_items(50, 641, 255, 0)", "container=50 shape=641 quality=255 frame=0 [kavix]"},
      {"cont_items(359, 839, 357)", "container=357 shape=839 quality=-359 frame=-359 [reversed]"},
      {"find_nearby(0, 20, 377, 204118)", "ref=204118 shape=377 dist=20 mask=0 [reversed]"},
      {"find_nearby(0, 80, 403, -356)", "ref=-356 shape=403 dist=80 mask=0 [reversed]"},
      {"find_nearby(21, 650, 20, 0)", "ref=21 shape=650 dist=20 mask=0 [kavix]"},
      {"find_nearby(176, 5, 820, 5000)", "ref=5000 shape=820 dist=5 mask=176 [reversed]"},
      {"find_object(359, 255, 641, 99)", "container=99 shape=641 quality=255 frame=-359 [reversed]"},
      {"  find_nearby ( 21 )  ", "ref=21 shape=0 dist=0 mask=0 [kavix]"},
      {"cont_items()", "container=-1 shape=-359 quality=-359 frame=-359 [kavix]"},
  });
}

// Arguments are real Lua values. A numeric string like "7" reads as 7, 0xFE99 is 65177 and so
// normalises to -359, 2^32 + 3 wraps to 3, and tables, floats and nil change which order is chosen
// and which defaults are used.
TEST(ExplainCall, ArgumentsArriveAsAScriptPassesThem) {
  ExpectExplained({
      {"party_items(2.5, 359, 255, 641, 4)", "count=4 shape=641 quality=255 frame=-359 [reversed]"},
      {"party_items(\"7\", 641, 255, 3)", "count=7 shape=641 quality=255 frame=3 [kavix]"},
      {"party_items(nil, 359, 255, 641, 4)", "count=1 shape=-359 quality=255 frame=641 [kavix]"},
      {"find_nearby(0, 20, 0xFE99, 204118)", "ref=204118 shape=-359 dist=20 mask=0 [reversed]"},
      {"find_nearby(0, 20, 377, 2^31 // 1)", "ref=-2147483648 shape=377 dist=20 mask=0 [reversed]"},
      {"party_items(2^32 + 3)", "count=3 shape=-359 quality=-359 frame=-359 [kavix]"},
      {"party_items(-0, \"359\", {}, nil)", "count=1 shape=-359 quality=0 frame=0 [kavix]"},
      {"party_items(math.maxinteger, math.mininteger, math.huge, math.pi)",
       "count=1 shape=0 quality=0 frame=0 [kavix]"},
      {"cont_items(50, 600 + 41, 0xFF, 0x1p-1 * 0)", "container=50 shape=641 quality=255 frame=0 [kavix]"},
      {"cont_items({1, 2}, {x = 1}, {[1] = 2}, (3))", "container=3 shape=-359 quality=-359 frame=0 [reversed]"},
      {"cont_items(#\"abc\", 1 .. 2, 7 // 2, ~0)", "container=3 shape=12 quality=3 frame=-1 [kavix]"},
      {"cont_items([==[a]]b]==], '\\65', \"\\z\n   9\", 1e2)", "container=100 shape=9 quality=-359 frame=0 [reversed]"},
      {"cont_items(1, --[[ a comment ]] 2 -- to the end\n)", "container=1 shape=2 quality=-359 frame=-359 [kavix]"},
      {"party_items(3)\r", "count=3 shape=-359 quality=-359 frame=-359 [kavix]"},
  });
}

TEST(ExplainCall, TheEnginesNamesAreItsCalls) {
  // The built-in names are extended so the engine's get_party_items reaches the party_items
  // reader, and find_nearby is removed by mapping it to none.
  CallNames names = BuiltInCallNames();
  std::string error;
  for (const char* line : {"get_party_items = party_items", "find_nearby = none"})
    ASSERT_TRUE(ApplyCallName(names, line, "--call", &error)) << error;
  const Explained named = ExplainCall("get_party_items(3)", {}, &names);
  ASSERT_TRUE(named.ok) << named.error;
  EXPECT_EQ(named.text, "count=3 shape=-359 quality=-359 frame=-359 [kavix]");
  // The error lists the calls still known, the added name included.
  EXPECT_EQ(ExplainCall("find_nearby(1)", {}, &names).error,
            "unknown call 'find_nearby': the calls are party_items, cont_items, find_object, get_party_items");
  EXPECT_FALSE(ExplainCall("get_party_items(3)").ok);  // no names given: the readers' own
}

// An input that must fail, and the start its error message must have.
struct BadInput {
  const char* input;
  const char* errorStart;
};

void ExpectNotExplained(const std::vector<BadInput>& inputs) {
  for (const BadInput& b : inputs) {
    const Explained e = ExplainCall(b.input);
    EXPECT_FALSE(e.ok) << b.input;
    // rfind with position 0 only looks at the start, so this is a starts-with check.
    EXPECT_EQ(e.error.rfind(b.errorStart, 0), 0u) << b.input << " gave: " << e.error;
  }
}

// Text that does not scan as one call is refused before anything runs. Lua's own syntax and
// runtime errors are passed on with their prefix, including those from nil arithmetic, integer
// division by zero and string-to-number arithmetic.
TEST(ExplainCall, BadInputIsNamedNotExplained) {
  ExpectNotExplained({
      {"teleport(1, 2)", "unknown call 'teleport'"},
      {"find_nearby", "not a call"},
      {"1 + 2", "not a call"},
      {"", "not a call"},
      {"find_nearby(1,", "not a call: no closing ')'"},
      {"find_nearby(1 --)", "not a call: no closing ')'"},
      {"find_nearby(\"1)", "not a call: unfinished string"},
      {"find_nearby(1)(2)", "not a call: '(' at column 15 follows"},
      {"find_nearby(1) or os.exit() or (2)", "not a call: 'or'"},
      {"find_nearby(1,)", "syntax error"},
      {"find_nearby(nil + 1)", "runtime error"},
      {"find_nearby(1 // 0)", "runtime error"},
      {"find_nearby(\"10\" + 1)", "runtime error"},
      {"find_nearby(0x)", "not a call: malformed number"},
  });
}

// Each argument must be a constant. A name, call, index, method call, function or vararg is
// refused with its column before evaluation, so os.execute or error never runs.
TEST(ExplainCall, OnlyConstantsAreEvaluated) {
  ExpectNotExplained({
      {"cont_items(os.execute(\"id\"))", "not a constant: 'os' at column 12 is a name"},
      {"cont_items(error(\"boom\"))", "not a constant: 'error'"},
      {"cont_items(x)", "not a constant: 'x'"},
      {"cont_items(math.floor(2.5))", "not a constant: 'math'"},
      {"cont_items(math.huge.x)", "not a constant: '.'"},
      {"cont_items((\"x\"):rep(9))", "not a constant: ':'"},
      {"cont_items((\"x\")(9))", "not a constant: '(' at column 17 is a call"},
      {"cont_items(\"x\" \"y\")", "not a constant: '\"y\"' at column 16 is a call"},
      {"cont_items({1}[1])", "not a constant: '[' at column 15 is indexing"},
      {"cont_items({1}{2})", "not a constant: '{' at column 15 is a call"},
      {"cont_items((function() end)())", "not a constant: 'function'"},
      {"cont_items(...)", "not a constant: '...'"},
      {"cont_items({x = y})", "not a constant: 'y'"},
  });
}

TEST(ExplainCall, LongCallsAreRefusedAndLimitsHold) {
  // "party_items(" is 12 bytes and ")" is one, so this call is exactly kMaxCallBytes long. One
  // more byte is refused, and the message shows that limit to be 65536.
  const std::string longest = "party_items(" + std::string(kMaxCallBytes - 13, ' ') + ")";
  EXPECT_TRUE(ExplainCall(longest).ok);
  ExpectNotExplained({{(longest + " ").c_str(), "the call is 65537 bytes long; the limit is 65536"}});
  // 300 nested parentheses must fail as a syntax error rather than exhaust the stack.
  const std::string deep = "party_items(" + std::string(300, '(') + "1" + std::string(300, ')') + ")";
  ExpectNotExplained({{deep.c_str(), "syntax error"}});
  ExplainLimits tiny;
  // A 4096-byte budget, smaller than the 8192-byte string the call builds.
  tiny.memoryBytes = 4096;
  // Its string is larger than the whole budget, on 32-bit platforms too
  const Explained e = ExplainCall("party_items(#'" + std::string(8192, 'x') + "')", tiny);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error.rfind("memory limit reached", 0), 0u) << e.error;
}

TEST(TerminalAndJsonText, EveryByteIsShownSafely) {
  // The explicit length of 12 keeps the embedded NUL. Each control byte, ESC included, becomes a
  // visible escape, so "\x1b[2J" cannot clear a terminal.
  EXPECT_EQ(EscapeForTerminal(std::string("a\nb\0c\x1b[2J\r\t\x7f", 12)), "a\\nb\\0c\\x1b[2J\\r\\t\\x7f");
  // Valid UTF-8 such as the arrow stays as it is, while the invalid 0xff and the C1 control U+0085
  // are escaped byte by byte.
  EXPECT_EQ(EscapeForTerminal("\xe2\x86\x92 \xff \xc2\x85"), "\xe2\x86\x92 \\xff \\xc2\\x85");
  EXPECT_EQ(JsonString("\"\\\x01\xe2\x86\x92\xff\xed\xa0\x80"),
            "\"\\\"\\\\\\u0001\xe2\x86\x92\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
}

}  // namespace
