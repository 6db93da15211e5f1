// What the checker's output says: a call echoed on one line, what an author
// can do about each finding, where a compile error points, the summary's
// counts, and one JSON shape for a call whether it is explained alone or
// found in a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Format.h"
#include "Text.h"

namespace {

// The one call of a source, read with fixes planned as the command line
// plans them.
CheckedCall OnlyCall(const std::string& source) {
  // Fixes are planned so that each call carries the plan read through call.fix; the rewrite test
  // asserts that plan exists, and the hints and JSON only offer "--fix writes" when it does.
  CheckSettings settings;
  settings.planFixes = true;
  CheckedFile file = CheckSourceAll(source, settings);
  // EXPECT rather than ASSERT: the helper returns a value, so a source that fails is reported and
  // the test goes on with whatever was found.
  EXPECT_TRUE(file.status.ok) << source << ": " << file.status.error;
  EXPECT_EQ(file.calls.size(), 1u) << source;
  // With no call found, a default CheckedCall comes back, so callers fail on its empty fields
  // instead of reading an empty vector; with several, the first is taken after the count check has
  // already failed.
  return file.calls.empty() ? CheckedCall{} : std::move(file.calls.front());
}

TEST(CallEcho, AMultiLineCallIsOneLineWithBlanksOnlyBetweenTokens) {
  struct Case {
    const char* source;
    const char* input;
  };
  // Each case pairs a source with the call's echoed input. Comments and line breaks go, blanks
  // just inside brackets and before commas go, and one blank follows each comma. An operator keeps
  // the spacing it was written with, so "1 +\n  2" becomes "1 + 2" while "1+2" stays.
  for (const Case& c : std::vector<Case>{
           {"party_items(\n  50,\n  641, 0, 0\n)", "party_items(50, 641, 0, 0)"},
           {"party_items( 50 , 641 )", "party_items(50, 641)"},
           {"party_items(50, --[[ shape ]] 641)", "party_items(50, 641)"},
           {"party_items(50 -- count\n, 641)", "party_items(50, 641)"},
           {"cont_items({ 1, 2 }, ( 3 ))", "cont_items({1, 2}, (3))"},
           {"cont_items(1 +\n  2, 641)", "cont_items(1 + 2, 641)"},
           {"cont_items(1+2, 641)", "cont_items(1+2, 641)"},  // as written where it had no blank
           // "[[" would open a long string: the blank after '[' stays.
           {"cont_items(t[ [[x]] ], 1)", "cont_items(t[ [[x]]], 1)"},
       }) {
    // The echo is the call's input field, the same text the JSON form prints as "input".
    EXPECT_EQ(OnlyCall(c.source).input, c.input) << c.source;
  }
}

TEST(FindingHint, SaysWhatFixWritesOrWhatTheAuthorCanDo) {
  struct Case {
    const char* source;
    const char* code;
    const char* hint;
  };
  // One or more cases per finding code. The ambiguous rows differ only in layout and a comment:
  // line breaks inside the call still allow the rewrite, while a comment inside the parentheses
  // stops it.
  for (const Case& c : std::vector<Case>{
           {"cont_items(0, 641, 255, 3)", "ambiguous", "--fix writes: cont_items(3, 255, 641, 0)"},
           {"cont_items(0,\n  641, 255,\n  3)", "ambiguous", "--fix writes: cont_items(3, 255, 641, 0)"},
           {"cont_items(0, --[[ c ]] 641, 255, 3)", "ambiguous",
            "--fix cannot rewrite it (a comment lies inside the parentheses): write it in the forward order, "
            "container, shape, quality, frame, or silence it with a reason: -- skribargs: ignore ambiguous -- why"},
           {"party_items(300)", "implausible",
            "check the values against the order count, shape, quality, frame, or silence it with a reason: "
            "-- skribargs: ignore implausible -- why"},
           {"party_items(true, 359, 255, 641, 0)", "reversed-missed",
            "bring the value into range for the reversed order, or write the forward order: count, shape, quality, "
            "frame"},
           {"cont_items(2^32 + 3, 641)", "narrowed", "write 3, the value the engine reads"},
           {"party_items(-2, 641)", "adjusted", "write 1, the value the engine reads"},
           {"find_nearby(204118, 641, -1, 0)", "adjusted", "write 0, the value the engine reads"},
           {"party_items(3, 641, 255.5)", "not-integer", "write an integer"},
           {"find_nearby(204118, 641, 20, 0, 7)", "ignored-argument", "drop it: the engine never reads it"},
       }) {
    const CheckedCall call = OnlyCall(c.source);
    bool found = false;
    for (const Finding& f : call.findings) {
      // A call can hold several findings; only those with the case's code are compared, and each
      // of them must give the hint.
      if (f.code != c.code) continue;
      found = true;
      EXPECT_EQ(FindingHint(call, f), c.hint) << c.source;
    }
    // found keeps a source that gives no finding of that code from passing unchecked.
    EXPECT_TRUE(found) << c.source << " gives no " << c.code;
  }
}

TEST(FindingHint, TheRewriteMendsOnlyTheOrderWarning) {
  // Read reversed and fixable, but 2^32 + 3 stays in the forward call.
  const CheckedCall call = OnlyCall("cont_items(0, 641, 255, 2^32 + 3)");
  // ASSERT, since the loop below means nothing without a fixable plan; when there is none, the
  // message prints the plan's reason.
  ASSERT_TRUE(call.fix && call.fix->fixable) << (call.fix ? call.fix->why : "no plan");
  for (const Finding& f : call.findings) {
    // rfind at position 0 tests for a prefix. The narrowed finding's hint must not offer the
    // rewrite, because the rewritten call still holds 2^32 + 3.
    const bool saysFix = FindingHint(call, f).rfind("--fix writes: cont_items(2^32 + 3, 255, 641, 0)", 0) == 0;
    EXPECT_EQ(saysFix, f.code == "ambiguous") << f.code << ": " << FindingHint(call, f);
  }
}

TEST(CompileError, PointsAtTheTokenLuaNames) {
  struct Case {
    const char* source;
    int line;
    int column;  // 0: none
  };
  for (const Case& c : std::vector<Case>{
           {"local a = 1\nparty_items(1,\nlocal b = 2\n", 3, 1},
           {"x = = 1", 1, 5},
           {"party_items(1,\n  2 3)", 2, 5},
           {"\xEF\xBB\xBFx = = 1", 1, 8},      // a byte order mark is three columns
           {"#!/usr/bin/lua\nx = = 1", 2, 5},  // after a shebang line
           {"s = [[\n]] x x = 1", 2, 6},       // the line a long string ends on
           {"local s = 'abc\nx = 1", 1, 11},   // an unfinished string
           {"party_items(1,", 1, 0},           // near <eof>: no token
       }) {
    const CheckedFile file = CheckSourceAll(c.source);
    ASSERT_FALSE(file.status.ok) << c.source;
    // The line comes from the status, and the column is worked out again from the source, that
    // line and Lua's message. In "x = = 1" that is the second '=' at column 5; with the three-byte
    // mark before it, column 8.
    EXPECT_EQ(file.status.errorLine, c.line) << c.source << ": " << file.status.error;
    EXPECT_EQ(CompileErrorColumn(c.source, file.status.errorLine, file.status.error), c.column)
        << c.source << ": " << file.status.error;
  }
}

TEST(FileErrors, AreOneLineOrOneObjectWithWhatIsKnown) {
  // Fields are file, line, column and message. A line or column of 0 is not known and is left out
  // of the text and JSON forms.
  const FileError compile{"a b.lua", 3, 1, "unexpected symbol near 'local'"};
  const FileError unread{"gone.lua", 0, 0, "cannot read: No such file or directory"};
  // A blank in the path is printed as it is, with no quoting; "path:line:col: error: message"
  // loses ":col" when the column is 0 and both numbers when the line is 0 too.
  EXPECT_EQ(FormatFileError(compile, {}), "a b.lua:3:1: error: unexpected symbol near 'local'\n");
  EXPECT_EQ(FormatFileError({"x.lua", 2, 0, "e"}, {}), "x.lua:2: error: e\n");
  EXPECT_EQ(FormatFileError(unread, {}), "gone.lua: error: cannot read: No such file or directory\n");
  const FormatOptions json{OutputFormat::kJson};
  // JSON carries line and column only when known, so the unreadable file's object has just file
  // and error.
  EXPECT_EQ(FormatFileError(compile, json),
            R"({"file":"a b.lua","line":3,"column":1,"error":"unexpected symbol near 'local'"})"
            "\n");
  EXPECT_EQ(FormatFileError(unread, json), R"({"file":"gone.lua","error":"cannot read: No such file or directory"})"
                                           "\n");
  const FormatOptions github{OutputFormat::kGithub};
  // In the GitHub form, endColumn repeats the column of a compile error.
  EXPECT_EQ(FormatFileError(compile, github),
            "::error file=a b.lua,line=3,col=1,endColumn=1::unexpected symbol near 'local'\n");
}

TEST(Summary, CountsAreSingularForOne) {
  struct Case {
    CheckTotals totals;
    const char* text;
  };
  // Totals are positional: calls, files, warnings, silenced, skipped, errors, as the last row
  // shows. Silenced and errors are printed only when nonzero, the rest always, and each noun is
  // singular only for 1.
  for (const Case& c : std::vector<Case>{
           {{1, 1, 1, 0, 0, 0}, "1 call in 1 file: 1 warning, 0 skipped\n"},
           {{2, 3, 0, 0, 1, 0}, "2 calls in 3 files: 0 warnings, 1 skipped\n"},
           {{0, 1, 0, 0, 0, 1}, "0 calls in 1 file: 0 warnings, 0 skipped, 1 error\n"},
           {{37, 17, 13, 4, 8, 2}, "37 calls in 17 files: 13 warnings, 8 skipped, 4 silenced, 2 errors\n"},
       }) {
    EXPECT_EQ(FormatSummary(c.totals), c.text);
  }
}

TEST(CallJson, OneShapeWhetherExplainedOrChecked) {
  const FormatOptions json{OutputFormat::kJson};
  for (const char* source : {"cont_items(0, 641, 255, 3)", "party_items(3)", "find_nearby(0, 20, 377, 204118)"}) {
    const CheckedCall call = OnlyCall(source);
    // ordered_json keeps members in the order they were written, so comparing the dumps also
    // checks that both forms list them in the same order.
    nlohmann::ordered_json inFile = nlohmann::ordered_json::parse(FormatCall("a.lua", call, json));
    const nlohmann::ordered_json alone = nlohmann::ordered_json::parse(FormatExplained(call, json));
    // Only the position members set the two forms apart; erasing them must leave identical
    // objects.
    for (const char* position : {"file", "line", "column", "end_column"}) inFile.erase(position);
    EXPECT_EQ(inFile.dump(), alone.dump()) << source;
    EXPECT_TRUE(alone.contains("order") && alone.contains("warnings")) << alone.dump();
  }
  // The whole explained form of a clean call: fields the call does not give print the record's
  // default, and warnings is an empty array rather than absent.
  EXPECT_EQ(FormatExplained(OnlyCall("party_items(3)"), json),
            R"j({"call":"party_items","reader":"party_items","input":"party_items(3)","count":3,"shape":-359,)j"
            R"j("quality":-359,"frame":-359,"reversed":false,"order":"kavix","warnings":[]})j"
            "\n");
}

TEST(CallJson, AReversedCallCarriesTheRewriteAndItsRange) {
  const CheckedCall call = OnlyCall("engine.cont_items(0,\n  641, 255, 3)");
  const nlohmann::json j = nlohmann::json::parse(FormatCall("a.lua", call, {OutputFormat::kJson}));
  const nlohmann::json want = {{"fixable", true},
                               {"input", "cont_items(3, 255, 641, 0)"},
                               {"text", "3,\n  255, 641, 0"},
                               {"line", 1},
                               {"column", 19},
                               {"end_line", 2},
                               {"end_column", 14}};
  EXPECT_EQ(j["fix"], want) << j.dump();
  EXPECT_EQ(j["warnings"][0]["hint"], "--fix writes: cont_items(3, 255, 641, 0)");
}

TEST(QuietOutput, ShowsFindingsOnly) {
  FormatOptions quiet;
  quiet.quiet = true;
  // Quiet output drops a call with no findings entirely, in text and JSON alike; a call with
  // findings starts straight at its first finding's code.
  EXPECT_EQ(FormatExplained(OnlyCall("party_items(3)"), quiet), "");
  EXPECT_EQ(FormatExplained(OnlyCall("party_items(-2, 641)"), quiet).rfind("implausible: ", 0), 0u);
  quiet.format = OutputFormat::kJson;
  EXPECT_EQ(FormatCall("a.lua", OnlyCall("party_items(3)"), quiet), "");
  EXPECT_NE(FormatCall("a.lua", OnlyCall("party_items(300)"), quiet), "");
}

}  // namespace
