// Checking calls and whole script files: which hazards each call raises,
// and which calls a file holds, at which line and column.
#include <gtest/gtest.h>

#include <algorithm>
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
      "do local function party_items(a) return a end end\n"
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
            "'cont_items' at line 14, column 58 is a name other than a table key, a local or field whose value never "
            "changes, or math.huge, math.maxinteger, math.mininteger, math.pi");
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
  // The calls before the error are read while Lua compiles; none is kept.
  const CheckedFile early = CheckSourceAll("party_items(300)\nfind_nearby(0, 300, 377, 1)\nlocal = 1\n");
  EXPECT_EQ(early.status.errorLine, 3);
  EXPECT_TRUE(early.calls.empty());
  EXPECT_TRUE(early.notes.empty());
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

// The text with `fill` repeated between prefix and suffix to make it `total` bytes.
std::string Padded(const std::string& prefix, const std::string& suffix, size_t total, char fill) {
  return prefix + std::string(total - prefix.size() - suffix.size(), fill) + suffix;
}

struct ScriptCase {
  const char* shows;
  std::string source;
  std::vector<Found> found;
  std::vector<std::string> names = {};  // "NAME = READER" lines added to the built-in names
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.shows; }

class CallsFound : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(CallsFound, AsLuaCompilesTheScript) {
  const ScriptCase& c = GetParam();
  CallNames names = BuiltInCallNames();
  for (const std::string& line : c.names) {
    std::string error;
    ASSERT_TRUE(ApplyCallName(names, line, "test", &error)) << error;
  }
  CheckSettings settings;
  settings.names = &names;
  const CheckedFile file = CheckSourceAll(c.source, settings);
  ASSERT_TRUE(file.status.ok) << file.status.errorLine << ": " << file.status.error;
  EXPECT_EQ(FoundIn(file), c.found);
}

const Found kLine2Call = {2, 1, "party_items", ""};  // the party_items(3) after each long call

std::vector<ScriptCase> UnusualScripts() {
  const size_t n = kMaxCallBytes;
  return {
      // A name being declared ends its statement: a '(' on the next line starts another.
      {"local_name_then_bracket_on_next_line_is_no_call", "local party_items\n(300)[1] = 2\n", {}},
      {"second_local_name_then_bracket_is_no_call", "local a, party_items\n(300)[1] = 2\n", {}},
      {"goto_label_then_bracket_is_no_call", "goto party_items\n(300)[1] = 2\n::party_items::\n", {}},
      {"label_then_bracket_is_no_call", "::party_items::\n(300)[1] = 2\n", {}},
      {"assigned_name_then_bracket_is_a_call", "x = party_items\n(300)\n", {{1, 5, "party_items", ""}}},
      // Calls through a parenthesised name or a string index.
      {"parenthesised_name_is_called", "(party_items)(300)\n", {{1, 2, "party_items", ""}}},
      {"parenthesised_field_is_called", ";(engine.cont_items)(1)\n", {{1, 10, "cont_items", ""}}},
      {"string_index_is_called", "engine[\"find_object\"](1)\n", {{1, 8, "find_object", ""}}},
      {"doubly_parenthesised_name_is_called", "((party_items))(300)\n", {{1, 3, "party_items", ""}}},
      {"long_string_index_is_called", "engine[ [[find_object]] ](1)\n", {{1, 9, "find_object", ""}}},
      {"a_group_of_more_than_a_name_is_no_callee", "((party_items) or f)(300)\n", {}},
      // The engine's own names.
      {"configured_field_call_is_found",
       "engine.get_party_items(300)\nengine:get_party_items(300)\nparty_items(3)\n",
       {{1, 8, "get_party_items", ""}, {2, 8, "get_party_items", "method-call"}, {3, 1, "party_items", ""}},
       {"get_party_items = party_items"}},
      {"forgotten_built_in_name_is_no_call", "find_nearby(0, 20, 377, 204118)\n", {}, {"find_nearby = none"}},
      // math.X is constant only while math is no local.
      {"shadowed_math_field_is_the_local_tables",
       "local math = {huge = 300}\nparty_items(math.huge)\n",
       {{2, 1, "party_items", ""}}},
      {"shadowed_math_table_written_is_not_constant",
       "local math = {huge = 300}\nmath.huge = 1\nparty_items(math.huge)\n",
       {{3, 1, "party_items", "not-constant"}}},
      {"math_shadowed_in_a_closed_block_is_the_library",
       "do local math = {huge = 300} end\nparty_items(math.huge)\n",
       {{2, 1, "party_items", ""}}},
      // A first line starting with '#' ends at its line feed, a carriage return included.
      {"shebang_with_carriage_return_ends_at_line_feed", "#!/usr/bin/lua -- x\r)))\nparty_items(3)\n", {kLine2Call}},
      // The call limit holds for every form, however the call grows; the scan goes on after it.
      {"long_string_argument_at_the_limit_is_read",
       Padded("party_items([[", "]])", n, 'x') + "\nparty_items(3)\n",
       {{1, 1, "party_items", ""}, kLine2Call}},
      {"long_string_argument_over_the_limit_is_too_long",
       Padded("party_items([[", "]])", n + 1, 'x') + "\nparty_items(3)\n",
       {{1, 1, "party_items", "too-long"}, kLine2Call}},
      {"table_call_over_the_limit_is_too_long",
       Padded("party_items{", "}", n + 1, ' ') + "\nparty_items(3)\n",
       {{1, 1, "party_items", "too-long"}, kLine2Call}},
      {"blanks_between_arguments_at_the_limit_are_read",
       Padded("party_items(1,", "2)", n, ' ') + "\nparty_items(3)\n",
       {{1, 1, "party_items", ""}, kLine2Call}},
      {"blanks_between_arguments_over_the_limit_are_too_long",
       Padded("party_items(1,", "2)", n + 1, ' ') + "\nparty_items(3)\n",
       {{1, 1, "party_items", "too-long"}, kLine2Call}},
      {"string_call_at_the_limit_is_read",
       Padded("party_items[[", "]]", n, 'x') + "\nparty_items(3)\n",
       {{1, 1, "party_items", ""}, kLine2Call}},
      {"string_call_over_the_limit_is_too_long",
       Padded("party_items[[", "]]", n + 1, 'x') + "\nparty_items(3)\n",
       {{1, 1, "party_items", "too-long"}, kLine2Call}},
  };
}

INSTANTIATE_TEST_SUITE_P(UnusualScripts, CallsFound, ::testing::ValuesIn(UnusualScripts()),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.shows; });

TEST(CheckSource, ASkippedCallShowsAtMost200BytesOfItsInput) {
  std::string items;
  for (int i = 0; i < 100; ++i) items += std::to_string(i) + ", ";
  const CheckedFile file = CheckSourceAll("party_items(1 + {" + items + "})\n");
  ASSERT_TRUE(file.status.ok);
  ASSERT_EQ(file.calls.size(), 1u);
  EXPECT_STREQ(file.calls[0].skipped, "not-evaluated");
  EXPECT_EQ(file.calls[0].input, "party_items(1 + {" + items.substr(0, 183) + "...");
}

struct RangeCase {
  const char* shows;
  const char* source;
  const char* code;  // the first finding with this code
  const char* text;  // the source text its range covers
  SourceRange want;  // line, column, endLine and endColumn; the offsets come from text
};

TEST(CheckSource, EachFindingCoversItsArgumentOrTheCallsName) {
  const std::vector<RangeCase> cases = {
      {"an argument's finding covers the argument", "party_items(-2, 641)\n", "adjusted", "-2", {0, 0, 1, 13, 1, 15}},
      {"a whole-call finding covers the name",
       "party_items(-2, 641)\n",
       "implausible",
       "party_items",
       {0, 0, 1, 1, 1, 12}},
      {"columns count bytes after multi-byte text",
       "local s = \"\xc3\xa9\xe2\x86\x92\" party_items(-2, 641)\n",
       "adjusted",
       "-2",
       {0, 0, 1, 31, 1, 33}},
      {"a field call's name is its last name",
       "engine.party_items(300)\n",
       "implausible",
       "party_items",
       {0, 0, 1, 8, 1, 19}},
      {"a string index's name is the string",
       "engine[\"party_items\"](300)\n",
       "implausible",
       "\"party_items\"",
       {0, 0, 1, 8, 1, 21}},
      {"an argument on the next line", "party_items(3,\n  641.5)\n", "not-integer", "641.5", {0, 0, 2, 3, 2, 8}},
      {"an expression covers all its tokens",
       "cont_items(2^32 + 3, 641)\n",
       "narrowed",
       "2^32 + 3",
       {0, 0, 1, 12, 1, 20}},
      {"an argument over two lines", "party_items(300, [[a\nb]])\n", "not-integer", "[[a\nb]]", {0, 0, 1, 18, 2, 4}},
      {"the fifth argument after a multi-byte string",
       "party_items(\"\xc3\xa9\", 641, 255, 3, 7)\n",
       "ignored-argument",
       "7",
       {0, 0, 1, 32, 1, 33}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.shows);
    const std::string source = c.source;
    const CheckedFile file = CheckSourceAll(source);
    ASSERT_TRUE(file.status.ok) << file.status.error;
    ASSERT_EQ(file.calls.size(), 1u);
    const std::vector<Finding>& findings = file.calls[0].findings;
    const auto f = std::find_if(findings.begin(), findings.end(), [&](const Finding& x) { return x.code == c.code; });
    ASSERT_NE(f, findings.end()) << c.code;
    const SourceRange& r = f->range;
    EXPECT_EQ(source.substr(r.begin, r.end - r.begin), c.text);
    EXPECT_EQ((std::vector<int>{r.line, r.column, r.endLine, r.endColumn}),
              (std::vector<int>{c.want.line, c.want.column, c.want.endLine, c.want.endColumn}));
  }
}

// What a file's warnings come to: each finding's line, code and whether a
// comment silenced it, and each suppression comment's own warning.
struct Shown {
  int line;
  std::string code;
  bool silenced;

  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << s.line << " " << s.code << (s.silenced ? " silenced" : "");
}

std::vector<Shown> ShownIn(const CheckedFile& file) {
  std::vector<Shown> shown;
  for (const CheckedCall& c : file.calls)
    for (const Finding& f : c.findings) shown.push_back({f.range.line, f.code, f.silenced});
  for (const Finding& n : file.notes) shown.push_back({n.range.line, n.code, n.silenced});
  return shown;
}

TEST(CheckSource, SuppressionCommentsSilenceTheCodesTheyName) {
  const CheckedFile file = CheckSourceAll(
      "party_items(300) -- skribargs: ignore\n"                            // 1: every code
      "-- skribargs: ignore implausible\n"                                 // 2: on its own line, for the next
      "party_items(300)\n"                                                 // 3
      "party_items(-2, 641) -- skribargs: ignore adjusted\n"               // 4: only adjusted
      "party_items(-2, 641) -- skribargs: ignore adjusted, implausible\n"  // 5: a list
      "party_items(300) party_items(300) -- skribargs: ignore\n"           // 6: every call named on the line
      "party_items(300) -- skribargs: ignore implausable\n"                // 7: a typo silences nothing
      "-- skribargs: ignore\n"                                             // 8: for line 9 only
      "local x = 1\n"                                                      // 9
      "party_items(300)\n"                                                 // 10
      "party_items(300) -- skribargs: ignoreall\n");                       // 11: not understood
  ASSERT_TRUE(file.status.ok) << file.status.error;
  const std::vector<Shown> want = {
      {1, "implausible", true},         {3, "implausible", true},
      {4, "implausible", false},        {4, "adjusted", true},
      {5, "implausible", true},         {5, "adjusted", true},
      {6, "implausible", true},         {6, "implausible", true},
      {7, "implausible", false},        {10, "implausible", false},
      {11, "implausible", false},       {7, kBadSuppression, false},
      {8, "unused-suppression", false},  // line 9 has no call
      {11, kBadSuppression, false},
  };
  EXPECT_EQ(ShownIn(file), want);
  ASSERT_EQ(file.notes.size(), 3u);
  EXPECT_NE(file.notes[0].message.find("unknown code 'implausable'"), std::string::npos) << file.notes[0].message;
  EXPECT_EQ(file.notes[0].range.column, 18);  // the comment itself
}

struct ConstCase {
  const char* shows;
  const char* source;                  // one call, whose last argument may be a <const> local
  std::vector<std::string> constants;  // empty: the call is skipped as not-constant
  const char* record = "count=1 shape=641 quality=-359 frame=-359 [kavix]";
};

void PrintTo(const ConstCase& c, std::ostream* os) { *os << c.shows; }

class ConstLocals : public ::testing::TestWithParam<ConstCase> {};

TEST_P(ConstLocals, ReadAsLuaCompilesThem) {
  const ConstCase& c = GetParam();
  const CheckedFile file = CheckSourceAll(c.source);
  ASSERT_TRUE(file.status.ok) << file.status.error;
  ASSERT_EQ(file.calls.size(), 1u);
  const CheckedCall& call = file.calls[0];
  if (c.constants.empty()) {
    EXPECT_STREQ(call.skipped, "not-constant") << call.reading.text;
    return;
  }
  ASSERT_EQ(call.skipped, nullptr) << call.skipped << ": " << call.reason;
  EXPECT_EQ(call.constants, c.constants);
  EXPECT_EQ(call.reading.text, c.record);
}

std::string ConstCaseName(const ::testing::TestParamInfo<ConstCase>& info) { return info.param.shows; }

INSTANTIATE_TEST_SUITE_P(
    ValueRead, ConstLocals,
    ::testing::Values(
        ConstCase{"literal",
                  "local SWORD <const> = 641\nparty_items(1, SWORD, 255, 0)\n",
                  {"SWORD = 641 (line 1)"},
                  "count=1 shape=641 quality=255 frame=0 [kavix]"},
        ConstCase{"from_another_const",
                  "local BASE <const> = 600\nlocal SWORD <const> = BASE + 41\nparty_items(1, SWORD)\n",
                  {"SWORD = 641 (line 2)"}},
        ConstCase{"from_an_outer_block",
                  "local SWORD <const> = 641\ndo\n  if x then party_items(1, SWORD) end\nend\n",
                  {"SWORD = 641 (line 1)"}},
        ConstCase{"in_a_nested_function",
                  "local SWORD <const> = 641\nlocal function f() party_items(1, SWORD) end\n",
                  {"SWORD = 641 (line 1)"}},
        ConstCase{"before_a_later_local_of_its_name",
                  "local SWORD <const> = 641\ndo\n  party_items(1, SWORD)\n  local SWORD = 5\nend\n",
                  {"SWORD = 641 (line 1)"}},
        ConstCase{"after_the_shadowing_block_ends",
                  "local SWORD <const> = 641\ndo local SWORD = 5 end\nparty_items(1, SWORD)\n",
                  {"SWORD = 641 (line 1)"}},
        ConstCase{"redeclared_from_its_own_earlier_value",
                  "local SWORD <const> = 640\nlocal SWORD <const> = SWORD + 1\nparty_items(1, SWORD)\n",
                  {"SWORD = 641 (line 2)"}},
        ConstCase{"string", "local SWORD <const> = \"641\"\nparty_items(1, SWORD)\n", {"SWORD = \"641\" (line 1)"}},
        ConstCase{
            "in_an_expression", "local SWORD <const> = 640\nparty_items(1, SWORD + 1)\n", {"SWORD = 640 (line 1)"}},
        ConstCase{
            "plain_local_never_assigned_again", "local SWORD = 641\nparty_items(1, SWORD)\n", {"SWORD = 641 (line 1)"}},
        ConstCase{"local_with_no_value",
                  "local SWORD\nparty_items(1, 641, SWORD)\n",
                  {"SWORD = nil (line 1)"},
                  "count=1 shape=641 quality=0 frame=-359 [kavix]"},
        ConstCase{"local_past_the_values",
                  "local A, SWORD = 1\nparty_items(1, 641, SWORD)\n",
                  {"SWORD = nil (line 1)"},
                  "count=1 shape=641 quality=0 frame=-359 [kavix]"}),
    ConstCaseName);

INSTANTIATE_TEST_SUITE_P(
    NotConstant, ConstLocals,
    ::testing::Values(
        ConstCase{"plain_local_assigned_again", "local SWORD = 641\nparty_items(1, SWORD)\nSWORD = 5\n", {}},
        ConstCase{"assigned_in_a_closure",
                  "local SWORD = 641\nlocal function f() SWORD = 5 end\nparty_items(1, SWORD)\n",
                  {}},
        ConstCase{"past_a_value_of_many", "local A, SWORD = f()\nparty_items(1, SWORD)\n", {}},
        ConstCase{
            "in_a_script_that_uses_debug", "local SWORD = 641\ndebug.setlocal(1, 1, 5)\nparty_items(1, SWORD)\n", {}},
        ConstCase{"global", "SWORD = 641\nparty_items(1, SWORD)\n", {}},
        ConstCase{"table_value", "local SWORD <const> = {}\nparty_items(1, SWORD)\n", {}},
        ConstCase{"call_value", "local SWORD <const> = tonumber(\"641\")\nparty_items(1, SWORD)\n", {}},
        ConstCase{"shadowed_by_a_local_in_an_enclosing_block",
                  "local SWORD <const> = 641\ndo\n  local SWORD = f()\n  do party_items(1, SWORD) end\nend\n",
                  {}},
        ConstCase{"shadowed_by_a_parameter",
                  "local SWORD <const> = 641\nlocal function f(SWORD) party_items(1, SWORD) end\n",
                  {}},
        ConstCase{"shadowed_by_a_numeric_for_variable",
                  "local SWORD <const> = 641\nfor SWORD = 1, 2 do party_items(1, SWORD) end\n",
                  {}},
        ConstCase{"shadowed_by_a_generic_for_variable",
                  "local SWORD <const> = 641\nfor _, SWORD in pairs(t) do party_items(1, SWORD) end\n",
                  {}},
        ConstCase{"shadowed_by_a_local_function",
                  "local SWORD <const> = 641\ndo\n  local function SWORD() end\n  party_items(1, SWORD)\nend\n",
                  {}},
        ConstCase{"out_of_scope_after_its_block", "do local SWORD <const> = 641 end\nparty_items(1, SWORD)\n", {}}),
    ConstCaseName);

// A repeat loop's condition sees the locals of its body, as Lua compiles it
// (luac5.4 -l shows LOADI 9 for the first call and a MOVE for the second);
// the checker closes the body's scope at `until` and reads the outer R.
TEST(ConstLocals, RepeatConditionSeesTheBodysLocals) {
  const CheckedFile file = CheckSourceAll(
      "local R <const> = 5\n"
      "repeat local R <const> = 9 until party_items(R)\n"
      "repeat local R = 9 until party_items(R)\n");
  ASSERT_TRUE(file.status.ok) << file.status.error;
  ASSERT_EQ(file.calls.size(), 2u);
  EXPECT_EQ(file.calls[0].constants, std::vector<std::string>{"R = 9 (line 2)"});
  EXPECT_EQ(file.calls[1].constants, std::vector<std::string>{"R = 9 (line 3)"});
}

// What a called name means where it stands: each call as "LINE NAME HOW"
// (HOW: "read", or the skip code), each note as "LINE CODE".
struct MeaningCase {
  const char* shows;
  const char* source;
  std::vector<std::string> want;
  const char* reason = nullptr;         // a part of the first skipped call's reason
  std::vector<std::string> calls = {};  // NAME=READER
};

void PrintTo(const MeaningCase& c, std::ostream* os) { *os << c.shows; }

class CallMeanings : public ::testing::TestWithParam<MeaningCase> {};

TEST_P(CallMeanings, AsLuaResolvesTheName) {
  const MeaningCase& c = GetParam();
  CallNames names = BuiltInCallNames();
  for (const std::string& call : c.calls) {
    std::string error;
    ASSERT_TRUE(ApplyCallName(names, call, "test", &error)) << error;
  }
  CheckSettings settings;
  settings.names = &names;
  const CheckedFile file = CheckSourceAll(c.source, settings);
  ASSERT_TRUE(file.status.ok) << file.status.error;
  std::vector<std::string> got;
  std::string reason;
  for (const CheckedCall& call : file.calls) {
    got.push_back(std::to_string(call.site.nameRange.line) + " " + call.site.name + " " +
                  (call.skipped != nullptr ? call.skipped : "read"));
    if (call.skipped != nullptr && reason.empty()) reason = call.reason;
  }
  for (const Finding& n : file.notes) got.push_back(std::to_string(n.range.line) + " " + n.code);
  EXPECT_EQ(got, c.want);
  if (c.reason != nullptr) {
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ScriptLocals, CallMeanings,
    ::testing::Values(
        MeaningCase{"a_local_function",
                    "local function party_items(...) end\nparty_items(true, 359, 255, 641, 1)\n",
                    {"2 party_items script-local"},
                    "the local function declared on line 1"},
        MeaningCase{"a_local_function_expression_sees_the_engines_in_its_body",
                    "local cont_items = function() cont_items(3) end\ncont_items(3)\n",
                    {"1 cont_items read", "2 cont_items script-local"},
                    "a local declared on line 1"},
        MeaningCase{"a_parameter",
                    "local function f(find_object) find_object(3) end\n",
                    {"1 find_object script-local"},
                    "a parameter declared on line 1"},
        MeaningCase{"a_for_variable",
                    "for _, party_items in ipairs({}) do party_items(3) end\n",
                    {"1 party_items script-local"},
                    "a for variable declared on line 1"},
        MeaningCase{"a_local_in_a_block_that_has_closed",
                    "do local party_items = print end\nparty_items(3)\n",
                    {"2 party_items read"}},
        MeaningCase{"a_methods_self_shadows_a_const_self",
                    "local self <const> = 3\nlocal t = {}\nfunction t:m() party_items(self) end\nparty_items(self)\n",
                    {"3 party_items not-constant", "4 party_items read"}},
        MeaningCase{"a_field_of_a_table_the_script_builds",
                    "local t = {}\nt.party_items(3)\nengine.party_items(3)\n",
                    {"2 party_items script-local", "3 party_items read"},
                    "a table the script builds itself"}));

INSTANTIATE_TEST_SUITE_P(
    Aliases, CallMeanings,
    ::testing::Values(
        MeaningCase{"the_speed_idiom", "local party_items = party_items\nparty_items(3)\n", {"2 party_items read"}},
        MeaningCase{"another_name_and_an_alias_of_an_alias",
                    "local pi = party_items\nlocal p2 = pi\npi(3)\np2 \"3\"\n",
                    {"3 pi read", "4 p2 read"}},
        MeaningCase{"assigned_later_even_after_the_call",
                    "local party_items = party_items\nparty_items(3)\nparty_items = print\n",
                    {"2 party_items script-local"},
                    "assigned again on line 3"},
        MeaningCase{"assigned_in_a_function_statement",
                    "local party_items = party_items\nparty_items(3)\nfunction party_items() end\n",
                    {"2 party_items script-local"},
                    "assigned again on line 3"},
        MeaningCase{"a_shadowing_local_assigned_leaves_the_alias",
                    "local p = party_items\ndo local p = 1 p = 2 end\np(3)\n",
                    {"3 p read"}},
        MeaningCase{"of_a_configured_path",
                    "local get = engine.get_party_items\nget(3)\n",
                    {"2 get read"},
                    nullptr,
                    {"engine.get_party_items=party_items"}}));

INSTANTIATE_TEST_SUITE_P(
    RebindingEnv, CallMeanings,
    ::testing::Values(
        MeaningCase{"a_local_env",
                    "local _ENV = {}\nparty_items(3)\n",
                    {"2 party_items env-rebound"},
                    "a local _ENV is declared on line 1"},
        MeaningCase{
            "a_local_env_whose_block_has_closed", "do local _ENV = {} end\nparty_items(3)\n", {"2 party_items read"}},
        MeaningCase{"an_env_parameter", "local function f(_ENV) party_items(3) end\n", {"1 party_items env-rebound"}},
        MeaningCase{"an_env_assigned_after_the_call",
                    "party_items(3)\n_ENV = {}\n",
                    {"1 party_items env-rebound"},
                    "it is assigned on line 2"},
        MeaningCase{"math_pi_under_a_local_env",
                    "local p = party_items\nlocal _ENV = {}\np(1, math.pi)\n",
                    {"3 p not-constant"},
                    "'math' at line 3, column 6 is a global, and _ENV is rebound"},
        MeaningCase{"math_pi_under_an_assigned_env",
                    "party_items(1, math.huge)\nlocal e = _ENV\n_ENV = e\n",
                    {"1 party_items env-rebound"}},
        MeaningCase{"globals_written_through_a_local_of_g",
                    "local G = _G\nG.party_items = print\nparty_items(3)\n",
                    {"3 party_items env-rebound"},
                    "globals may be written on line 1, by a key Lua computes, through _G or _ENV handed out, or by "
                    "code Lua loads"},
        MeaningCase{"g_read_by_a_field_is_no_write", "local p = _G.print\nparty_items(3)\n", {"2 party_items read"}}));

INSTANTIATE_TEST_SUITE_P(
    ReplacedGlobals, CallMeanings,
    ::testing::Values(
        MeaningCase{"a_global_function_statement",
                    "party_items(3)\nfunction party_items() end\n",
                    {"1 party_items replaced-here", "2 replaces-engine-call"},
                    "assigned by this script on line 2"},
        MeaningCase{"an_assignment_in_a_list", "local a\na, cont_items = 1, 2\n", {"2 replaces-engine-call"}},
        MeaningCase{"a_local_of_the_name_is_no_global", "local party_items\nparty_items = print\n", {}},
        MeaningCase{"a_table_field_is_no_assignment", "local t = {party_items = 1}\n", {}},
        MeaningCase{"a_configured_path",
                    "function engine.get_party_items() end\nengine.get_party_items(3)\n",
                    {"2 engine.get_party_items replaced-here", "1 replaces-engine-call"},
                    nullptr,
                    {"engine.get_party_items=party_items"}},
        MeaningCase{"through_env_or_g",
                    "_ENV.party_items = print\nfunction _G.cont_items() end\nparty_items(3)\n"
                    "cont_items(3)\n",
                    {"3 party_items replaced-here", "4 cont_items replaced-here", "1 replaces-engine-call",
                     "2 replaces-engine-call"}},
        MeaningCase{"a_field_of_that_name_elsewhere_for_field_calls",
                    "other.party_items = print\nparty_items(3)\nengine.party_items(3)\n",
                    {"2 party_items read", "3 party_items replaced-here"},
                    "a field 'party_items' is assigned by this script on line 1"},
        MeaningCase{"a_global_table_the_script_builds",
                    "mylib = {party_items = print}\nmylib.party_items(3)\nengine.party_items(3)\n",
                    {"2 party_items replaced-here", "3 party_items read"},
                    "'mylib' is a global this script assigns on line 1"},
        MeaningCase{"the_root_of_a_configured_path",
                    "engine = {}\nengine.get_party_items(3)\n",
                    {"2 engine.get_party_items replaced-here"},
                    nullptr,
                    {"engine.get_party_items=party_items"}},
        MeaningCase{"globals_written_by_a_computed_key",
                    "_G[k] = print\nparty_items(3)\n",
                    {"2 party_items env-rebound"},
                    "globals may be written on line 1, by a key Lua computes, through _G or _ENV handed out, or by "
                    "code Lua loads"},
        MeaningCase{"rawset_on_env", "party_items(3)\nrawset(_ENV, k, print)\n", {"1 party_items env-rebound"}},
        MeaningCase{"math_assigned",
                    "math.huge = 1\nparty_items(1, math.huge)\nparty_items(1, math.pi)\n",
                    {"2 party_items not-constant", "3 party_items not-constant"},
                    "a global this script assigns: math or a field of it, on line 1"}));

INSTANTIATE_TEST_SUITE_P(ConfiguredPaths, CallMeanings,
                         ::testing::Values(
                             MeaningCase{
                                 "only_that_path",
                                 "engine.get_party_items(3)\nengine[\"get_party_items\"](3)\nother.get_party_items(3)\n"
                                 "get_party_items(3)\n",
                                 {"1 engine.get_party_items read", "2 engine.get_party_items read"},
                                 nullptr,
                                 {"engine.get_party_items=party_items"}},
                             MeaningCase{"not_through_a_local_of_the_roots_name",
                                         "local engine = {}\nengine.get_party_items(3)\n",
                                         {"2 engine.get_party_items script-local"},
                                         nullptr,
                                         {"engine.get_party_items=party_items"}},
                             MeaningCase{"a_plain_name_still_matches_a_fields_last_name",
                                         "a.b.get(3)\n",
                                         {"1 get read"},
                                         nullptr,
                                         {"get=party_items"}}));

TEST(CallMeanings, ASilencedReplacementIsMarkedSilenced) {
  const CheckedFile file =
      CheckSourceAll("party_items = print -- skribargs: ignore replaces-engine-call\nparty_items = print\n");
  ASSERT_EQ(file.notes.size(), 2u);
  EXPECT_TRUE(file.notes[0].silenced);
  EXPECT_FALSE(file.notes[1].silenced);
}

TEST(CallNamesConfig, APathIsNamesJoinedByDots) {
  for (const char* bad : {"engine..x = party_items", ".x = party_items", "x. = party_items", "a.end = party_items"}) {
    CallNames names = BuiltInCallNames();
    std::string error;
    EXPECT_FALSE(ApplyCallName(names, bad, "test", &error)) << bad;
  }
  CallNames names = BuiltInCallNames();
  std::string error;
  ASSERT_TRUE(ApplyCallName(names, "engine.get = party_items", "test", &error)) << error;
  Reader reader = Reader::kContItems;
  EXPECT_TRUE(FindCallPath(names, "engine.get", &reader));
  EXPECT_EQ(reader, Reader::kPartyItems);
  EXPECT_FALSE(FindCallName(names, "get", &reader));
  EXPECT_EQ(names.names.back().name, "engine.get");
  ASSERT_TRUE(ApplyCallName(names, "engine.get = none", "test", &error)) << error;
  EXPECT_FALSE(FindCallPath(names, "engine.get", &reader));
}

// Tables of constants: what a call reads through a local that holds a
// table constructor. Each call shows as "SHAPE <- CONSTANTS" when it is
// read (the shape lua5.4 passes for the same script), or as the skip code
// and reason. A table is known only while nothing writes into it or hands
// it out, since whatever receives it may write into it.
struct TableCase {
  const char* shows;
  const char* source;  // calls party_items(1, VALUE)
  std::vector<std::string> want;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.shows; }

class TableValues : public ::testing::TestWithParam<TableCase> {};

std::string ShownCall(const CheckedCall& call) {
  if (call.skipped != nullptr) return std::string(call.skipped) + ": " + call.reason;
  const std::string& record = call.reading.text;
  const size_t at = record.find("shape=") + 6;
  std::string shown = record.substr(at, record.find(' ', at) - at) + " <-";
  for (const std::string& c : call.constants) shown += " " + c;
  return shown;
}

TEST_P(TableValues, ReadAsLuaRunsThem) {
  const TableCase& c = GetParam();
  const CheckedFile file = CheckSourceAll(c.source);
  ASSERT_TRUE(file.status.ok) << file.status.error;
  std::vector<std::string> got;
  for (const CheckedCall& call : file.calls) got.push_back(ShownCall(call));
  EXPECT_EQ(got, c.want);
}

std::string TableCaseName(const ::testing::TestParamInfo<TableCase>& info) { return info.param.shows; }

INSTANTIATE_TEST_SUITE_P(
    WrittenInto, TableValues,
    ::testing::Values(
        TableCase{"by_a_field",
                  "local T = { SWORD = 641 }\nT.SWORD = 5\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 3, column 16 is a table written into on line 2"}},
        TableCase{"by_a_computed_key",
                  "local T = { SWORD = 641 }\nT[next({ SWORD = 1 })] = 5\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 3, column 16 is a table written into on line 2"}},
        TableCase{"by_a_function_statement",
                  "local T = { SWORD = 641 }\nfunction T.f() T.SWORD = 5 end\nT.f()\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 4, column 16 is a table written into on line 2"}},
        TableCase{"in_a_nested_table",
                  "local T = { a = { b = 641 } }\nT.a.b = 5\nparty_items(1, T.a.b)\n",
                  {"not-constant: 'T' at line 3, column 16 is a table written into on line 2"}},
        TableCase{"as_a_target_of_a_multiple_assignment",
                  "local T = { 641 }\nlocal x\nT[1], x = 5, 2\nparty_items(1, T[1])\n",
                  {"not-constant: 'T' at line 4, column 16 is a table written into on line 3"}},
        TableCase{"in_a_closure_called_before_the_read",
                  "local T = { SWORD = 641 }\nlocal function bump() T.SWORD = 5 end\nbump()\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 4, column 16 is a table written into on line 2"}},
        TableCase{"though_it_is_const",
                  "local T <const> = { SWORD = 641 }\nT.SWORD = 5\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 3, column 16 is a table written into on line 2"}}),
    TableCaseName);

INSTANTIATE_TEST_SUITE_P(
    HandedOut, TableValues,
    ::testing::Values(
        TableCase{"to_a_function",
                  "local function keep(t) t.SWORD = 5 end\nlocal T = { SWORD = 641 }\nkeep(T)\n"
                  "party_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 4, column 16 is a table handed out whole on line 3, where a function "
                   "may write into it"}},
        TableCase{"to_another_local",
                  "local T = { SWORD = 641 }\nlocal u = T\nu.SWORD = 5\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 4, column 16 is a table handed out whole on line 2, where a function "
                   "may write into it"}},
        TableCase{"to_a_method_as_self",
                  "local T = { SWORD = 641 }\nT:m()\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 3, column 16 is a table handed out whole on line 2, where a function "
                   "may write into it"}},
        TableCase{"into_another_constructor",
                  "local T = { SWORD = 641 }\nlocal list = { T }\nlist[1].SWORD = 5\nparty_items(1, T.SWORD)\n",
                  {"not-constant: 'T' at line 4, column 16 is a table handed out whole on line 2, where a function "
                   "may write into it"}},
        TableCase{"returned_by_a_script",
                  "local T = { SWORD = 641 }\nparty_items(1, T.SWORD)\nreturn T\n",
                  {"not-constant: 'T' at line 2, column 16 is a table handed out whole on line 3, where a function "
                   "may write into it"}},
        TableCase{"a_table_inside_it",
                  "local T = { sub = { X = 641 }, Y = 597 }\nlocal s = T.sub\ns.X = 5\nparty_items(1, T.sub.X)\n",
                  {"not-constant: 'T' at line 4, column 16 is a table handed out whole on line 2, where a function "
                   "may write into it"}},
        // pairs gives out each value: only a table inside can be written through it.
        TableCase{"to_pairs_holding_no_tables",
                  "local T = { SWORD = 641, BOW = 597 }\nfor k, v in pairs(T) do end\nparty_items(1, T.SWORD)\n",
                  {"641 <- T.SWORD = 641 (line 1)"}},
        TableCase{"to_pairs_holding_a_table",
                  "local T = { SWORD = 641, sub = { X = 1 } }\n"
                  "for k, v in pairs(T) do if type(v) == 'table' then v.X = 5 end end\nparty_items(1, T.sub.X)\n",
                  {"not-constant: 'T' at line 3, column 16 is a table handed out whole on line 2, where a function "
                   "may write into it"}},
        // A key Lua computes may read any field: only a table inside can be written through it.
        TableCase{"read_by_a_computed_key_holding_no_tables",
                  "local T = { SWORD = 641 }\nlocal v = T[select(1, 'SWORD')]\nparty_items(1, T.SWORD)\n",
                  {"641 <- T.SWORD = 641 (line 1)"}},
        TableCase{"read_by_a_computed_key_holding_a_table",
                  "local T = { SWORD = 641, sub = { X = 1 } }\nlocal v = T[select(1, 'sub')]\nv.X = 5\n"
                  "party_items(1, T.sub.X)\n",
                  {"not-constant: 'T' at line 4, column 16 is a table indexed on line 2 by a key Lua computes"}}),
    TableCaseName);

INSTANTIATE_TEST_SUITE_P(
    Fields, TableValues,
    ::testing::Values(
        TableCase{"by_name_and_by_string",
                  "local SHAPES = { SWORD = 641, food = { BREAD = 377 } }\nparty_items(1, SHAPES[\"SWORD\"])\n"
                  "party_items(1, SHAPES.food.BREAD)\n",
                  {"641 <- SHAPES[\"SWORD\"] = 641 (line 1)", "377 <- SHAPES.food.BREAD = 377 (line 1)"}},
        TableCase{"a_float_key_is_its_integer",
                  "local T = { [1.0] = 641, [2] = 597 }\nparty_items(1, T[1])\nparty_items(1, T[2.0])\n",
                  {"641 <- T[1] = 641 (line 1)",
                   "not-constant: 'T' at line 3, column 16 is a table read by a key written in a way not read here: "
                   "T[2.0]"}},
        // Lua keeps the last; the checker keeps neither.
        TableCase{"a_key_set_twice",
                  "local T = { SWORD = 1, SWORD = 641, [1] = 5, 597 }\nparty_items(1, T.SWORD)\nparty_items(1, T[1])\n",
                  {"not-constant: 'T' at line 2, column 16 is a table whose field T.SWORD is a field the table "
                   "constructor sets more than once",
                   "not-constant: 'T' at line 3, column 16 is a table whose field T[1] is a field the table "
                   "constructor sets more than once"}},
        // A last positional call gives all its values: T[3] and on are unknown, T[2] is not.
        TableCase{
            "positional_entries_and_a_trailing_call",
            "local T = { 1, 641, select(1, 377, 378) }\nparty_items(1, T[2])\nparty_items(1, T[3])\n"
            "party_items(1, T[4])\n",
            {"641 <- T[2] = 641 (line 1)",
             "not-constant: 'T' at line 3, column 16 is a table whose field T[3] is no constant at line 1: 'select' at "
             "line 1, column 21 is a name other than a table key, a local or field whose value never changes, "
             "or math.huge, math.maxinteger, math.mininteger, math.pi",
             "not-constant: 'T' at line 4, column 16 is a table whose field T[4] is set at run time by its "
             "constructor at line 1"}},
        TableCase{"a_missing_field",
                  "local T = { SWORD = 641 }\nparty_items(1, T.BOW)\n",
                  {"not-constant: 'T' at line 2, column 16 is a table whose field T.BOW is not in its constructor "
                   "at line 1"}},
        TableCase{"a_const_local",
                  "local T <const> = { SWORD = 641 }\nparty_items(1, T.SWORD)\n",
                  {"641 <- T.SWORD = 641 (line 1)"}},
        TableCase{"through_a_local_shadowing_it",
                  "local T = { SWORD = 641 }\ndo\n  local T = { SWORD = 597 }\n  party_items(1, T.SWORD)\nend\n"
                  "party_items(1, T.SWORD)\n",
                  {"597 <- T.SWORD = 597 (line 3)", "641 <- T.SWORD = 641 (line 1)"}},
        TableCase{"through_a_parameter_shadowing_it",
                  "local T = { SWORD = 641 }\nlocal function g(T) party_items(1, T.SWORD) end\ng({ SWORD = 5 })\n",
                  {"not-constant: 'T' at line 2, column 36 is a name other than a table key, a local or field whose "
                   "value never changes, or math.huge, math.maxinteger, math.mininteger, math.pi"}}),
    TableCaseName);

// A local statement's values see the names outside it: the new T is in
// scope only after the statement, so what the values do to the outer table
// is the outer table's; Lua passes 5 in the first two.
INSTANTIATE_TEST_SUITE_P(
    OwnInitialiser, TableValues,
    ::testing::Values(
        TableCase{"the_outer_table_handed_to_the_new_local",
                  "local T = { SWORD = 641 }\nlocal function give() party_items(1, T.SWORD) end\nlocal T = T\n"
                  "T.SWORD = 5\ngive()\n",
                  {"not-constant: 'T' at line 2, column 38 is a table handed out whole on line 3, where a function "
                   "may write into it"}},
        TableCase{"the_outer_table_handed_out_by_the_new_ones_constructor",
                  "local function hand(t) t.SWORD = 5 return 0 end\nlocal T = { SWORD = 641 }\n"
                  "local function give() party_items(1, T.SWORD) end\nlocal T = { X = 1, hand(T) }\ngive()\n",
                  {"not-constant: 'T' at line 3, column 38 is a table handed out whole on line 4, where a function "
                   "may write into it"}},
        TableCase{"the_new_table_is_not_the_one_handed_out",
                  "local function hand(t) t.SWORD = 1 return 0 end\nlocal T = { SWORD = 5 }\n"
                  "local T = { SWORD = 641, hand(T) }\nparty_items(1, T.SWORD)\n",
                  {"641 <- T.SWORD = 641 (line 3)"}}),
    TableCaseName);

// The engine's constants file, read as the engine runs it before any
// script: each global it leaves, "NAME = VALUE (ORIGIN)", a table, or
// "NAME: why" when it is no constant. A global left out is an ordinary one.
struct ConstantsCase {
  const char* shows;
  const char* source;
  std::vector<std::string> want;
};

void PrintTo(const ConstantsCase& c, std::ostream* os) { *os << c.shows; }

std::string ConstantsCaseName(const ::testing::TestParamInfo<ConstantsCase>& info) { return info.param.shows; }

// Each global as "NAME = VALUE (ORIGIN)", or without the origin and why
// when `exact` is false.
std::vector<std::string> ConstantsOf(const char* source, bool exact) {
  GlobalValues values;
  std::string error;
  EXPECT_TRUE(ReadGlobalConstants(source, "engine/c.lua", {}, &values, &error)) << error;
  std::vector<std::string> shown;
  for (const auto& [name, v] : values) {
    const std::string origin = exact ? " (" + OriginText(v) + ")" : "";
    if (v.value)
      shown.push_back(name + " = " + LuaValueText(*v.value) + origin);
    else if (v.table != nullptr)
      shown.push_back(name + " = a table" + origin);
    else
      shown.push_back(name + (exact ? ": " + v.why : " is no constant"));
  }
  return shown;
}

class EngineConstants : public ::testing::TestWithParam<ConstantsCase> {};

TEST_P(EngineConstants, AreWhatTheFileLeaves) { EXPECT_EQ(ConstantsOf(GetParam().source, true), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    TopLevel, EngineConstants,
    ::testing::Values(ConstantsCase{"in_the_files_order",
                                    "AVATAR = 356\nANY = -359\n",
                                    {"ANY = -359 (engine/c.lua:2)", "AVATAR = 356 (engine/c.lua:1)"}},
                      ConstantsCase{"from_an_earlier_one_and_a_local",
                                    "BASE = 600\nlocal step = 40\nSWORD = BASE + step + 1\n",
                                    {"BASE = 600 (engine/c.lua:1)", "SWORD = 641 (engine/c.lua:3)"}},
                      ConstantsCase{"a_table", "SHAPES = { SWORD = 641 }\n", {"SHAPES = a table (engine/c.lua:1)"}},
                      ConstantsCase{"a_value_lua_computes", "A = tonumber('641')\n", {"A: "}},
                      // Lua leaves 5 in each: the first value is no constant.
                      ConstantsCase{"assigned_twice", "A = 641\nA = 5\n", {"A: assigned again at engine/c.lua:2"}},
                      ConstantsCase{"assigned_in_a_block",
                                    "A = 641\nif not X then A = 5 end\n",
                                    {"A: assigned again at engine/c.lua:2"}},
                      ConstantsCase{"assigned_in_a_function",
                                    "A = 641\nlocal function f() A = 5 end\nf()\n",
                                    {"A: assigned again at engine/c.lua:2"}}),
    ConstantsCaseName);

// Globals written other than by name, a local of the name, another _ENV:
// Lua leaves 5, 5, 5, 5, nil and 641. The checker reads 641 in the first
// five and 5 in the last (see /work/notes/values-bugs.md, "The engine's
// constants file: writes the scripts' rules catch are missed there").
class EngineConstantsWrittenElsewhere : public ::testing::TestWithParam<ConstantsCase> {};

TEST_P(EngineConstantsWrittenElsewhere, AreNoConstantOrWhatLuaLeaves) {
  EXPECT_EQ(ConstantsOf(GetParam().source, false), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Missed, EngineConstantsWrittenElsewhere,
    ::testing::Values(ConstantsCase{"through_g", "A = 641\n_G.A = 5\n", {"A is no constant"}},
                      ConstantsCase{"by_rawset", "A = 641\nrawset(_G, 'A', 5)\n", {"A is no constant"}},
                      ConstantsCase{"through_a_local_of_g", "A = 641\nlocal t = _G\nt.A = 5\n", {"A is no constant"}},
                      ConstantsCase{"by_a_key_of_env", "A = 641\n_ENV['A'] = 5\n", {"A is no constant"}},
                      ConstantsCase{"a_local_of_the_name", "local A = 5\nA = 641\n", {}},
                      ConstantsCase{"in_another_env", "A = 641\nlocal _ENV = { A = 5 }\nA = 5\n", {"A = 641"}}),
    ConstantsCaseName);

// What `require` gives from a module's text: the table its chunk returns
// at its end, shown by its SWORD field, or why it gives none.
struct ModuleCase {
  const char* shows;
  const char* source;
  const char* want;
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.shows; }

std::string ModuleCaseName(const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.shows; }

class ModuleReturns : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleReturns, AreTheTableItsChunkReturns) {
  const ModuleAnswer answer = ReadModuleTable(GetParam().source, "lib/m.lua", {});
  std::string got = answer.why;
  if (answer.table != nullptr) {
    std::string why;
    const NamedValue* sword = FieldOf(*answer.table, "sSWORD", &why);
    got = sword != nullptr && sword->value ? "SWORD = " + LuaValueText(*sword->value) + " (" + OriginText(*sword) + ")"
                                           : "SWORD: " + why;
  }
  EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    AtItsEnd, ModuleReturns,
    ::testing::Values(ModuleCase{"a_local_table", "local t = { SWORD = 641 }\nreturn t\n", "SWORD = 641 (lib/m.lua:1)"},
                      ModuleCase{"a_constructor", "local n = 641\nreturn { SWORD = n }\n", "SWORD = 641 (lib/m.lua:2)"},
                      ModuleCase{"nothing", "local t = { SWORD = 641 }\n", "returns nothing at its end"},
                      ModuleCase{"a_number", "return 641\n", "returns something other than a table"},
                      ModuleCase{"a_global", "t = { SWORD = 641 }\nreturn t\n",
                                 "returns 't', which is no local table of constants"},
                      ModuleCase{"a_table_written_into", "local t = { SWORD = 641 }\nt.SWORD = 5\nreturn t\n",
                                 "returns 't', a table written into on line 2"},
                      ModuleCase{"a_local_assigned_again", "local t = { SWORD = 641 }\nt = { SWORD = 5 }\nreturn t\n",
                                 "returns 't', a local assigned again on line 2"}),
    ModuleCaseName);

// A return in a block before the end is what Lua returns when it runs;
// the reading takes the last one (see /work/notes/values-bugs.md, "A
// module's early return is not its table"). Lua gives SWORD = 5 in both;
// the why is the note's wording.
INSTANTIATE_TEST_SUITE_P(
    BeforeItsEnd, ModuleReturns,
    ::testing::Values(ModuleCase{"in_an_if_block",
                                 "if not FLAG then return { SWORD = 5 } end\nlocal t = { SWORD = 641 }\nreturn t\n",
                                 "returns from line 1 before its end"},
                      ModuleCase{"in_a_do_block", "do return { SWORD = 5 } end\nreturn { SWORD = 641 }\n",
                                 "returns from line 1 before its end"}),
    ModuleCaseName);

}  // namespace
