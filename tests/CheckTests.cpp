// Checking calls and whole script files: which hazards each call raises,
// and which calls a file holds, at which line and column.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"

namespace {

std::vector<std::string> Codes(const Explained& e) {
  std::vector<std::string> codes;
  for (const SkribFinding& f : e.findings) codes.emplace_back(SkribHazardCode(f.hazard));
  return codes;
}

struct HazardCase {
  const char* call;
  std::vector<std::string> codes;
  const char* message;  // a part of the first finding's message, or null
};

class Hazards : public ::testing::TestWithParam<HazardCase> {};

// A test name of letters, digits and '_' from any text: "party_items(-2, 641)"
// becomes "party_items_minus2_641".
std::string NameOf(std::string_view text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (c == '-') {
      name += "minus";
    } else if (c == '.') {
      name += "dot";
    } else if (c == '{') {
      name += "_table";
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// "party_items_300_gives_implausible", "party_items_is_clean".
std::string HazardCaseName(const ::testing::TestParamInfo<HazardCase>& info) {
  std::string name = NameOf(info.param.call) + (info.param.codes.empty() ? "_is_clean" : "_gives");
  for (const std::string& code : info.param.codes) {
    name += '_';
    for (const char c : code) name += c == '-' ? '_' : c;
  }
  return name;
}

void PrintTo(const HazardCase& c, std::ostream* os) { *os << c.call; }

TEST_P(Hazards, CallRaisesExactlyTheseCodes) {
  const HazardCase& c = GetParam();
  const Explained e = ExplainCall(c.call);
  ASSERT_TRUE(e.ok) << e.error;
  EXPECT_EQ(Codes(e), c.codes) << c.call;
  if (c.message != nullptr) {
    ASSERT_FALSE(e.findings.empty());
    EXPECT_NE(e.findings[0].message.find(c.message), std::string::npos) << e.findings[0].message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryHazard, Hazards,
    ::testing::Values(
        // A count of 0 misses the reversed order, and the forward reading makes no sense.
        HazardCase{"party_items(true, 359, 255, 641, 0)",
                   {"reversed-missed", "ignored-argument"},
                   "though it opens like flag, frame, quality, shape, count: count 0 is outside 1..255"},
        HazardCase{"party_items(true, 359, 255, 641)", {"reversed-missed"}, "it has 4 arguments; that order takes 5"},
        HazardCase{"party_items(0, 70, 255, 641, 4)",
                   {"reversed-missed", "ignored-argument", "adjusted"},
                   "frame 70 is not 0..63 or a wildcard"},
        HazardCase{"find_nearby(0, 300, 377, 204118)", {"reversed-missed"}, "distance 300 is outside 0..256"},
        HazardCase{"find_nearby(5, 150, 377, 204118)",
                   {"reversed-missed"},
                   "distance 150 is outside 0..256 or a shape number of 100 or more"},
        HazardCase{"cont_items(1, 641, 255, 500)", {"reversed-missed"}, "container 500 is not an object"},
        HazardCase{"cont_items(0, 641, 255, 3)",
                   {"ambiguous"},
                   "though container, shape, quality, frame is as plausible (container=0 shape=641 quality=255 "
                   "frame=3 [kavix])"},
        HazardCase{"find_object(0, 641, 20)", {"ambiguous"}, "read as frame, shape, container (container=20"},
        HazardCase{"party_items(5, 2000, 255, 3)", {"implausible"}, "shape 2000 is not a shape number"},
        HazardCase{"party_items(300, 641)", {"implausible"}, "count 300 is outside 1..255"},
        HazardCase{"cont_items(500, 641, 255, 70)",
                   {"implausible"},
                   "container 500 is not an object or NPC reference (255 or less, 356, 357 or above 1000); frame 70"},
        HazardCase{"find_nearby(204118, 641, 300)", {"implausible"}, "distance 300 is outside 0..256"},
        HazardCase{
            "party_items(3, 641, 255.5)", {"not-integer"}, "argument 3 (255.5) is not an integer, so quality reads 0"},
        HazardCase{"party_items(3, 641.5)", {"implausible", "not-integer"}, "shape 0 is not a shape number"},
        HazardCase{"cont_items(5, \"abc\", 255, 3)",
                   {"not-integer"},
                   "argument 2 (\"abc\") is not a number, so shape reads -359"},
        HazardCase{"find_nearby(204118, {}, 20, 0)", {"not-integer"}, "argument 2 (a table) is not a number"},
        HazardCase{"party_items(nil, 641)", {"implausible", "not-integer", "adjusted"}, nullptr},
        HazardCase{"cont_items(2^32 + 3, 641)",
                   {"narrowed"},
                   "argument 1 (4294967299) is outside the 32-bit range, so container reads its low 32 bits, 3"},
        HazardCase{"party_items(-2, 641)", {"implausible", "adjusted"}, nullptr},
        HazardCase{"find_nearby(204118, 641, -1, 0)", {"implausible", "adjusted"}, nullptr},
        HazardCase{"find_nearby(204118, 641, 20, 0, 7)",
                   {"ignored-argument"},
                   "argument 5 (7) is not read in the order ref, shape, distance, mask"},
        HazardCase{"party_items(true, 359, 255, 641, 4, 9)", {"ignored-argument"}, nullptr},
        // Values that read as written raise nothing.
        HazardCase{"party_items(\"7\", 641, 255, 3)", {}, nullptr},
        HazardCase{"find_nearby(204118, 0, 20.0, 0)", {}, nullptr}, HazardCase{"party_items()", {}, nullptr}),
    HazardCaseName);

// The self-check program's own calls, each written as its author meant it.
TEST(Hazards, SelfCheckCallsAreClean) {
  for (const char* call :
       {"party_items(true, 359, 255, 641, 1)", "party_items(1, 641, 255, -359, true)", "cont_items(359, 255, 641, 99)",
        "cont_items(50, 641, 255, 0)", "cont_items(359, 839, 357)", "find_object(359, 255, 641, 99)",
        "find_nearby(0, 20, 377, 204118)", "find_nearby(0, 80, 403, -356)", "find_nearby(21, 650, 20, 0)",
        "find_nearby(176, 5, 820, 5000)"}) {
    const Explained e = ExplainCall(call);
    ASSERT_TRUE(e.ok) << e.error;
    EXPECT_TRUE(e.findings.empty()) << call << ": " << e.findings[0].message;
  }
}

struct Found {
  int line;
  int column;
  std::string name;
  std::string skipped;  // empty when read

  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.line << ":" << f.column << " " << f.name << (f.skipped.empty() ? "" : " skipped " + f.skipped);
}

std::vector<Found> FoundIn(const CheckedFile& file) {
  std::vector<Found> found;
  for (const CheckedCall& c : file.calls)
    found.push_back({c.site.nameRange.line, c.site.nameRange.column, c.site.name, c.skipped ? c.skipped : ""});
  return found;
}

TEST(CheckSource, FindsEveryCallAtItsLineAndColumnAndNothingElse) {
  const char* source =
      "#!/usr/bin/env lua\n"
      "-- party_items(1, 2) in a line comment\n"
      "--[==[ cont_items(0, 641, 255, 3)\n"
      "]] still inside ]==]\n"
      "local s = \"find_nearby(0)\" .. 'party_items(1)' .. [[find_object(1)]]\n"
      "local t = \"a \\z\n"
      "   party_items(9)\"\n"
      "local function party_items(a) return a end\n"
      "function engine.find_object(x) end\n"
      "function engine:cont_items(x) end\n"
      "party_items(true, 359, 255, 641, 1)\n"
      "  engine.find_nearby(0,\n"
      "    20, --[[ a comment ]] 377, 204118)\n"
      "local x = cont_items(0, 641, 255, 3) + find_object(1, 2, cont_items(x))\n"
      "obj:party_items(1, 2)\n"
      "party_items \"7\"\n"
      "find_nearby{1, 2}\n"
      "local r = party_items\n";
  const CheckedFile file = CheckSourceAll(source);
  ASSERT_TRUE(file.status.ok) << file.status.errorLine << ": " << file.status.error;
  const std::vector<Found> want = {
      {11, 1, "party_items", ""},
      {12, 10, "find_nearby", ""},
      {14, 11, "cont_items", ""},
      {14, 40, "find_object", "not-constant"},
      {14, 58, "cont_items", "not-constant"},
      {15, 5, "party_items", "method-call"},
      {16, 1, "party_items", ""},
      {17, 1, "find_nearby", ""},
  };
  EXPECT_EQ(FoundIn(file), want);
  EXPECT_EQ(file.calls[1].input, "find_nearby(0, 20, 377, 204118)");  // one line, the comment gone
  EXPECT_EQ(file.calls[1].reading.text, "ref=204118 shape=377 dist=20 mask=0 [reversed]");
  EXPECT_EQ(file.calls[3].reason,
            "'cont_items' at line 14, column 58 is a name other than a table key, a <const> local, or "
            "math.huge, math.maxinteger, math.mininteger, math.pi");
  EXPECT_EQ(file.calls[6].reading.text, "count=7 shape=-359 quality=-359 frame=-359 [kavix]");
}

TEST(CheckSource, ByteOrderMarkAndCarriageReturnsKeepLinesAndColumns) {
  const CheckedFile file = CheckSourceAll("\xEF\xBB\xBFparty_items(3)\r\nlocal a = 1\r\n  cont_items(5, 641)\r\n");
  ASSERT_TRUE(file.status.ok) << file.status.error;
  EXPECT_EQ(FoundIn(file), (std::vector<Found>{{1, 4, "party_items", ""}, {3, 3, "cont_items", ""}}));
}

TEST(CheckSource, AFileLuaCannotCompileIsAnErrorWithLuasMessageAndLine) {
  const CheckedFile file = CheckSourceAll("local a = 1\nparty_items(1,\nlocal b = 2\n");
  EXPECT_FALSE(file.status.ok);
  EXPECT_EQ(file.status.errorLine, 3);
  EXPECT_EQ(file.status.error, "unexpected symbol near 'local'");
  EXPECT_FALSE(CheckSourceAll("\x1bLua binary").status.ok);  // text only: a precompiled chunk is refused
}

TEST(CheckSource, ArgumentsThatFailToEvaluateAreSkippedWithLuasMessage) {
  const CheckedFile file = CheckSourceAll("party_items(1 + {})\n");
  ASSERT_TRUE(file.status.ok);
  ASSERT_EQ(file.calls.size(), 1u);
  EXPECT_STREQ(file.calls[0].skipped, "not-evaluated");
  EXPECT_NE(file.calls[0].reason.find("attempt to perform arithmetic on a table value"), std::string::npos);
}

TEST(CheckSource, ACallLongerThanTheLimitIsSkippedAndTheCallsInsideItAreStillRead) {
  std::string ones;
  for (size_t i = 0; i < kMaxCallBytes / 2; ++i) ones += "1,";
  const std::string source = "party_items({" + ones + "}, cont_items(5, 641),\n  find_object(0, 641, 20))\n";
  const CheckedFile file = CheckSourceAll(source);
  ASSERT_TRUE(file.status.ok);
  const std::vector<Found> want = {{1, 1, "party_items", "too-long"},
                                   {1, static_cast<int>(ones.size()) + 17, "cont_items", ""},
                                   {2, 3, "find_object", ""}};
  EXPECT_EQ(FoundIn(file), want);
  EXPECT_EQ(file.calls[0].input.size(), 203u);  // 200 bytes, then "..."
  EXPECT_EQ(file.calls[2].reading.text, "container=20 shape=641 quality=-359 frame=0 [reversed]");
}

}  // namespace
