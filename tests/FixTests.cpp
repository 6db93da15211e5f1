// Rewriting reversed calls in the forward order: which text each call
// becomes, which calls are left alone and why, that a whole file is
// written only when every call in it reads as before, and the diffs shown.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Fix.h"

namespace {

// Gives the gtest name generator a std::string; each name must be a valid test name.
std::string CaseName(const char* name) { return name; }

/*
** Rewrites that hold: the whole file before and after.
*/

struct RewriteCase {
  // Used as the test's name, so it holds only letters and digits.
  const char* name;
  const char* before;
  const char* after;
  size_t fixed = 1;  // calls rewritten
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class Rewrites : public ::testing::TestWithParam<RewriteCase> {};

// Runs with default options; the file must come back whole as the forward text, with the given
// count of rewrites and no refusals.
TEST_P(Rewrites, FileBecomesForwardAndReadsTheSame) {
  const RewriteCase& c = GetParam();
  const FileFix fix = FixSource(c.before, {});
  ASSERT_TRUE(fix.ok) << fix.error;
  EXPECT_EQ(fix.text, c.after);
  EXPECT_EQ(fix.fixed, c.fixed);
  // The streamed message is evaluated only when the expectation fails, and refused is then
  // non-empty, so front() is never called on an empty vector.
  EXPECT_TRUE(fix.refused.empty()) << fix.refused.front().why;
}

// The reversed order puts the values as flag or container, frame, quality, shape and count or
// container last; the forward order reverses them. true, 359, 255, 641, 1 thus becomes 1, 641,
// 255, 359, with the flag dropped. Each argument's text, such as 0xFE59, 641.0, a string or an
// expression, moves as written, while the blanks and line breaks between arguments stay in place.
INSTANTIATE_TEST_SUITE_P(
    EachReaderAndOrder, Rewrites,
    ::testing::Values(
        RewriteCase{"PartyItemsDropsTheFlag", "party_items(true, 359, 255, 641, 1)\n",
                    "party_items(1, 641, 255, 359)\n"},
        RewriteCase{"PartyItemsNumericFlag", "party_items(1, 359, 255, 641, 4)\n", "party_items(4, 641, 255, 359)\n"},
        RewriteCase{"ContItemsFourArguments", "cont_items(359, 255, 641, 99)\n", "cont_items(99, 641, 255, 359)\n"},
        // The three-argument form gives no quality: the forward call writes the one the reader used.
        RewriteCase{"ContItemsThreeArgumentsGainsQuality", "cont_items(359, 839, 357)\n",
                    "cont_items(357, 839, -359, 359)\n"},
        RewriteCase{"FindObjectThreeArguments", "find_object(0xFE99, 839, 357)\n",
                    "find_object(357, 839, -359, 0xFE99)\n"},
        RewriteCase{"FindNearby", "find_nearby(0, 20, 377, 204118)\n", "find_nearby(204118, 377, 20, 0)\n"},
        // Read reversed though forward was as plausible: the rewrite makes the reading explicit.
        RewriteCase{"AmbiguousBecomesExplicit", "cont_items(0, 641, 255, 3)\n", "cont_items(3, 255, 641, 0)\n"},
        RewriteCase{"OddNumeralsKeptAsWritten", "party_items(true, 0xFE59, 0xFF, 641.0, 0x1)\n",
                    "party_items(0x1, 641.0, 0xFF, 0xFE59)\n"},
        RewriteCase{"ExpressionsAndStringsKeptAsWritten", "cont_items(-359, 2 ^ 8 - 1, \"641\", (98 + 1))\n",
                    "cont_items((98 + 1), \"641\", 2 ^ 8 - 1, -359)\n"},
        RewriteCase{"ConstLocalReadInItsScope", "local F <const> = 359\nparty_items(true, F, 255, 641, 1)\n",
                    "local F <const> = 359\nparty_items(1, 641, 255, F)\n"},
        RewriteCase{"FieldCallAndCommentsAroundKept",
                    "--[[ give ]] engine.party_items(true, 359, 255, 641, 1) -- the sword\n",
                    "--[[ give ]] engine.party_items(1, 641, 255, 359) -- the sword\n"},
        RewriteCase{"IndexedAndParenthesisedCallees",
                    "engine[\"party_items\"](true, 359, 255, 641, 1);\n(cont_items)(359, 839, 357)\n",
                    "engine[\"party_items\"](1, 641, 255, 359);\n(cont_items)(357, 839, -359, 359)\n", 2},
        RewriteCase{"BlanksInsideTheParenthesesKept", "find_nearby(  0,20 , 377,\t204118 )\n",
                    "find_nearby(  204118,377 , 20,\t0 )\n"},
        // The gaps that break lines are kept, so the call keeps its lines.
        RewriteCase{"MultiLineCallKeepsItsLines", "local n = party_items(true,\n  359, 255,\n  641, 1)\nreturn n\n",
                    "local n = party_items(1,\n  641,\n  255, 359)\nreturn n\n"},
        RewriteCase{"CrlfLineEndsKept", "x = 1\r\ncont_items(359,\r\n  255, 641, 99)\r\ny = 2\r\n",
                    "x = 1\r\ncont_items(99,\r\n  641, 255, 359)\r\ny = 2\r\n"},
        RewriteCase{"NoFinalNewline", "find_nearby(0, 20, 377, 204118)", "find_nearby(204118, 377, 20, 0)"},
        RewriteCase{"ShebangAndByteOrderMarkKept", "\xEF\xBB\xBF#!/usr/bin/lua\nfind_nearby(0, 20, 377, 204118)\n",
                    "\xEF\xBB\xBF#!/usr/bin/lua\nfind_nearby(204118, 377, 20, 0)\n"}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return CaseName(info.param.name); });

/*
** Calls left as they are, each with why.
*/

struct RefusalCase {
  const char* name;
  const char* source;
  // Only a substring is matched, so the wording around it may vary.
  const char* why;  // a part of the reason
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// A refused call leaves the file byte for byte the same, counts no rewrite and gives exactly one
// refusal whose reason contains the expected part.
TEST_P(Refusals, CallIsLeftAsItIsWithWhy) {
  const RefusalCase& c = GetParam();
  const FileFix fix = FixSource(c.source, {});
  ASSERT_TRUE(fix.ok) << fix.error;
  EXPECT_EQ(fix.text, c.source);
  EXPECT_EQ(fix.fixed, 0U);
  ASSERT_EQ(fix.refused.size(), 1U);
  EXPECT_NE(fix.refused[0].why.find(c.why), std::string::npos) << fix.refused[0].why;
}

// Refused are: a comment inside the parentheses, an argument beyond the ones the reversed order
// reads, a forward call whose reading would differ, and a forward call that would itself be read
// reversed.
INSTANTIATE_TEST_SUITE_P(
    EachReason, Refusals,
    ::testing::Values(RefusalCase{"CommentInsideTheParentheses", "party_items(true, 359, --[[ frame ]] 255, 641, 1)\n",
                                  "a comment lies inside the parentheses"},
                      RefusalCase{"CommentAtALineEndInside", "party_items(true, 359, -- frame\n 255, 641, 1)\n",
                                  "a comment lies inside the parentheses"},
                      RefusalCase{"ArgumentTheReversedOrderDoesNotRead", "party_items(true, 359, 255, 641, 4, 9)\n",
                                  "argument 6 is not read in the reversed order and would be lost"},
                      // nil reads -1 as the reversed order's container, 0 as the forward one's.
                      RefusalCase{"ForwardCallReadsAnotherRecord", "cont_items(359, 839, 357, nil)\n",
                                  "the forward call would read containerId=0 instead of -1"},
                      RefusalCase{"ForwardCallReadReversedItself", "cont_items(0, true, true, 0)\n",
                                  "the forward call would itself be read reversed"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return CaseName(info.param.name); });

// The refusals no script reaches through the file scanner today: the call
// shapes and the re-reading are given directly.
CheckedCall ReversedCall(const char* source) {
  // The source must hold exactly one call, read reversed. at() throws rather than reading past an
  // empty list, which gtest reports as a failure.
  const CheckedFile file = CheckSourceAll(source);
  EXPECT_EQ(file.calls.size(), 1U);
  EXPECT_TRUE(file.calls.at(0).reading.reversed);
  return file.calls.at(0);
}

Explained ForwardReading(const char* call) { return ExplainCall(call); }

TEST(PlanFix, RefusesACallWithoutParentheses) {
  CheckedCall call = ReversedCall("find_nearby(0, 20, 377, 204118)");
  // The call is marked as having no parentheses, a shape the scanner does not produce for this
  // text, so PlanFix must refuse it before re-reading.
  call.site.parenthesised = false;
  const FixPlan plan = PlanFix(call, "find_nearby(0, 20, 377, 204118)", [](std::string_view) { return Explained{}; });
  EXPECT_FALSE(plan.fixable);
  EXPECT_EQ(plan.why, "the call has no parentheses to rewrite");
}

TEST(PlanFix, RereadsTheForwardTextAndRefusesWhatItDoesNotProve) {
  const char* source = "find_nearby(0, 20, 377, 204118)";
  const CheckedCall call = ReversedCall(source);
  std::string reread;
  // PlanFix hands the re-reader only the new argument text, which the test records and finds equal
  // to the plan's newArgs.
  const FixPlan good = PlanFix(call, source, [&reread](std::string_view args) {
    reread = std::string(args);
    return ForwardReading("find_nearby(204118, 377, 20, 0)");
  });
  EXPECT_TRUE(good.fixable) << good.why;
  EXPECT_EQ(reread, "204118, 377, 20, 0");
  EXPECT_EQ(good.newArgs, reread);

  struct Case {
    const char* name;
    Explained reading;
    const char* why;
  };
  // A reading with only an error set stands for a forward call that fails to evaluate.
  Explained unreadable;
  unreadable.error = "attempt to perform arithmetic on a nil value";
  Explained warned = ForwardReading("find_nearby(204118, 377, 20, 0)");
  // A reading that matches in every field but carries an order warning must still be refused.
  warned.findings.push_back({SkribHazard::kAmbiguous, 0, "as plausible"});
  Explained notInteger = ForwardReading("find_nearby(204118, 377, 20, 0)");
  // A finding about a value, not about the order, does not block the rewrite.
  notInteger.findings.push_back({SkribHazard::kNotInteger, 1, "a value"});
  const Case cases[] = {
      {"unreadable", unreadable, "the forward call cannot be read: attempt to perform arithmetic"},
      {"not constant there", Explained{}, "the forward call cannot be read: an argument is not constant there"},
      {"order warning", warned, "the forward call would raise ambiguous"},
      {"another reader", ForwardReading("cont_items(204118, 377, 20, 0)"), "would be read by another reader"},
      {"another field", ForwardReading("find_nearby(204118, 377, 21, 0)"), "would read distance=21 instead of 20"},
      {"a warning about values only", notInteger, ""},
  };
  for (const Case& c : cases) {
    const FixPlan plan = PlanFix(call, source, [&c](std::string_view) { return c.reading; });
    EXPECT_EQ(plan.fixable, std::string(c.why).empty()) << c.name;
    EXPECT_NE(plan.why.find(c.why), std::string::npos) << c.name << ": " << plan.why;
  }
}

/*
** Whole files.
*/

TEST(FixSource, FixesWhatItCanReportsTheRestAndASecondRunChangesNothing) {
  const std::string source =
      "local function give()\n"
      "  party_items(true, 359, 255, 641, 1)\n"
      "  party_items(1, 641, 255, 359)\n"
      "  x = find_nearby(0, 20, --[[ distance ]] 377, 204118)\n"
      "  return cont_items(359, 839, 357), cont_items(who, 1, 2)\n"
      "end\n";
  const FileFix first = FixSource(source, {});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.fixed, 2U);
  EXPECT_EQ(first.text,
            "local function give()\n"
            "  party_items(1, 641, 255, 359)\n"
            "  party_items(1, 641, 255, 359)\n"
            "  x = find_nearby(0, 20, --[[ distance ]] 377, 204118)\n"
            "  return cont_items(357, 839, -359, 359), cont_items(who, 1, 2)\n"
            "end\n");
  ASSERT_EQ(first.refused.size(), 1U);
  EXPECT_EQ(first.refused[0].line, 4);
  // Line and column are 1-based and point at the callee name: "  x = " is six bytes, so
  // find_nearby starts at column 7.
  EXPECT_EQ(first.refused[0].column, 7);
  EXPECT_EQ(first.refused[0].call, "find_nearby");

  // A second run over its own output changes nothing and reports the same refused call again.
  const FileFix second = FixSource(first.text, {});
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(second.fixed, 0U);
  EXPECT_EQ(second.refused.size(), 1U);
}

TEST(FixSource, SourceThatDoesNotCompileGivesLuasErrorAndNoText) {
  const char* source = "party_items(true, 359, 255, 641, 1)\nlocal = 2\n";
  const FileFix fix = FixSource(source, {});
  EXPECT_FALSE(fix.ok);
  EXPECT_EQ(fix.errorLine, 2);
  EXPECT_NE(fix.error.find("near '='"), std::string::npos) << fix.error;
  EXPECT_EQ(fix.text, source);
  EXPECT_EQ(fix.fixed, 0U);
}

// The forward three-argument call is 6 bytes longer: at the length limit it
// would be skipped as too long, which the re-read of its arguments alone
// does not see and the proof of the whole file does.
TEST(FixSource, ProofThatACallReadsOtherwiseLeavesTheTextUnchanged) {
  // "cont_items(359, 839," is 20 bytes and "357)" is 4, so the first line is 20 + (kMaxCallBytes -
  // 26) + 4 = kMaxCallBytes - 2 bytes. The rewrite adds the six bytes of "-359, ", making
  // kMaxCallBytes + 4.
  const std::string blanks(kMaxCallBytes - 26, ' ');
  const std::string source = "cont_items(359, 839," + blanks + "357)\nfind_nearby(0, 20, 377, 204118)\n";
  ASSERT_EQ(source.find('\n'), kMaxCallBytes - 2);
  const FileFix fix = FixSource(source, {});
  EXPECT_FALSE(fix.ok);
  // The proof of the whole file names the call, its position and the skip reason, and nothing is
  // written, not even the valid find_nearby fix.
  EXPECT_EQ(fix.error, "after the rewrite, cont_items at line 1, column 1: it would be skipped: too-long");
  EXPECT_EQ(fix.text, source);
  EXPECT_EQ(fix.fixed, 0U);
}

/*
** Diffs.
*/

struct DiffCase {
  const char* name;
  const char* before;
  const char* after;
  const char* diff;
};
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class Diffs : public ::testing::TestWithParam<DiffCase> {};

// The path gets the a/ and b/ prefixes in the header, and the diff must match byte for byte.
TEST_P(Diffs, UnifiedDiffAsPatchReadsIt) {
  const DiffCase& c = GetParam();
  EXPECT_EQ(UnifiedDiff("s/q.lua", c.before, c.after), c.diff);
}

// Hunks carry three lines of context, so changes with six unchanged lines between them share one
// hunk and seven split it. Counts in a header start at 0 for an empty side, a missing final
// newline is marked after its line, and carriage returns stay in the lines.
INSTANTIATE_TEST_SUITE_P(
    Texts, Diffs,
    ::testing::Values(
        DiffCase{"EqualTextsGiveNothing", "a\nb\n", "a\nb\n", ""},
        DiffCase{"OneLineWithContext", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\nV\n6\n7\n8\n",
                 "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
        DiffCase{"ChangesSixApartShareAHunk", "1\n2\n3\n4\n5\n6\n7\n8\n", "X\n2\n3\n4\n5\n6\n7\nY\n",
                 "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -1,8 +1,8 @@\n-1\n+X\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n"},
        DiffCase{
            "ChangesSevenApartGetTwoHunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "X\n2\n3\n4\n5\n6\n7\n8\nY\n",
            "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-9\n+Y\n"},
        DiffCase{"LinesJoined", "a\nf(1,\n2)\nz\n", "a\nf(2, 1)\nz\n",
                 "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -1,4 +1,3 @@\n a\n-f(1,\n-2)\n+f(2, 1)\n z\n"},
        DiffCase{"OnlyInsertion", "a\nb\n", "a\nn\nb\n", "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -1,2 +1,3 @@\n a\n+n\n b\n"},
        DiffCase{"IntoAnEmptyText", "", "a\n", "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -0,0 +1,1 @@\n+a\n"},
        DiffCase{"NoFinalNewlineOnBothSides", "a\nb", "a\nc",
                 "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
                 "\\ No newline at end of file\n"},
        DiffCase{"FinalNewlineAdded", "a\nb", "a\nb\n",
                 "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        DiffCase{"CarriageReturnsStayInTheLines", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n",
                 "--- a/s/q.lua\n+++ b/s/q.lua\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return CaseName(info.param.name); });

// The names in a diff's header as git writes them, which patch -p1 and git
// apply both read back (tests/check_fix.sh applies such diffs with both).
struct HeaderCase {
  const char* name;
  std::string path;
  const char* header;  // the "--- " line; the "+++ " line is the same with b/
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class DiffHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DiffHeaders, NameThePathAsGitQuotesIt) {
  const HeaderCase& c = GetParam();
  // Only the two header lines before the first "@@" are compared.
  const std::string diff = UnifiedDiff(c.path, "a\n", "b\n");
  std::string plus = c.header;
  // The "+++" line is built from the expected "---" line by turning the first "a/" into "b/" and
  // the first three bytes into "+++"; the prefix is always the first "a/" in the header.
  plus.replace(plus.find("a/"), 2, "b/");
  plus.replace(0, 3, "+++");
  EXPECT_EQ(diff.substr(0, diff.find("@@")), std::string(c.header) + "\n" + plus + "\n");
}

// A name with a space but no special byte gets a trailing tab. A tab, newline, quote, backslash,
// control byte or any byte of 0x80 or above makes the name quoted, with octal escapes for controls
// and for high bytes, so é becomes \303\251.
INSTANTIATE_TEST_SUITE_P(
    Names, DiffHeaders,
    ::testing::Values(HeaderCase{"PlainNameAsItIs", "dir/q.lua", "--- a/dir/q.lua"},
                      HeaderCase{"SpaceEndsWithATab", "my q.lua", "--- a/my q.lua\t"},
                      HeaderCase{"TabQuoted", "t\tq.lua", "--- \"a/t\\tq.lua\""},
                      HeaderCase{"NewlineQuoted", "n\nq.lua", "--- \"a/n\\nq.lua\""},
                      HeaderCase{"QuoteAndBackslashEscaped", "q\"\\.lua", "--- \"a/q\\\"\\\\.lua\""},
                      HeaderCase{"OtherControlInOctal", std::string("c\x01\x7f.lua"), "--- \"a/c\\001\\177.lua\""},
                      HeaderCase{"NonUtf8ByteInOctal", "x\xe9y.lua", "--- \"a/x\\351y.lua\""},
                      HeaderCase{"Utf8InOctalToo", "\xc3\xa9.lua", "--- \"a/\\303\\251.lua\""},
                      HeaderCase{"SpaceAndTabQuotedWithoutTab", "a b\t.lua", "--- \"a/a b\\t.lua\""}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return CaseName(info.param.name); });

// Many rewrites far apart take one short search each, not one over the file.
TEST(UnifiedDiff, ManyScatteredChangesGiveOneHunkEach) {
  std::string before;
  std::string after;
  // Every tenth line is changed, 2000 changes in all. With nine unchanged lines between them, more
  // than six, each change gets its own hunk.
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    before += line;
    after += i % 10 == 5 ? "changed\n" : line;
  }
  const std::string diff = UnifiedDiff("big.lua", before, after);
  size_t hunks = 0;
  // Each hunk header after the first line starts with "\n@@ ", the first one included, since it
  // follows the "+++" line.
  for (size_t at = diff.find("\n@@ "); at != std::string::npos; at = diff.find("\n@@ ", at + 1)) ++hunks;
  EXPECT_EQ(hunks, 2000U);
  EXPECT_NE(diff.find("@@ -3,7 +3,7 @@\n local v2 = 2\n"), std::string::npos);
}

}  // namespace
