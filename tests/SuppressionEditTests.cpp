// The edit that silences a code on a line: applied to the source, the call
// on that line must come out silenced and nothing else may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Check.h"

namespace {

struct EditCase {
  const char* name;
  const char* source;
  int line;
  const char* code;
  const char* want;  // the source after the edit
};

std::string Apply(const std::string& source, const TextEdit& edit) {
  return source.substr(0, edit.range.begin) + edit.text + source.substr(edit.range.end);
}

// A suppression on a line of its own moves the call one line down.
int Shift(const TextEdit& edit) { return edit.text.find_first_of("\r\n") != std::string::npos ? 1 : 0; }

class SuppressionEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(SuppressionEdits, SilencesTheCodeOnThatLineAndNothingElse) {
  const EditCase& c = GetParam();
  const TextEdit edit = SuppressionEdit(c.source, c.line, c.code);
  const std::string after = Apply(c.source, edit);
  EXPECT_EQ(after, c.want);
  const CheckedFile file = CheckSourceAll(after);
  ASSERT_TRUE(file.status.ok) << file.status.error;
  EXPECT_TRUE(file.notes.empty());
  for (const CheckedCall& call : file.calls) {
    const bool onLine = call.site.nameRange.line == c.line + Shift(edit);
    for (const Finding& f : call.findings) {
      if (f.code == c.code) {
        EXPECT_EQ(f.silenced, onLine) << call.input;
      }
      if (!onLine) {
        EXPECT_FALSE(f.silenced) << call.input << " " << f.code;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPlacement, SuppressionEdits,
    ::testing::Values(
        EditCase{"AtTheLineEnd", "party_items(300)\nparty_items(300)\n", 2, "implausible",
                 "party_items(300)\nparty_items(300) -- skribargs: ignore implausible\n"},
        EditCase{"KeepsCarriageReturns", "party_items(300)\r\n", 1, "implausible",
                 "party_items(300) -- skribargs: ignore implausible\r\n"},
        EditCase{"JoinsTheLinesOwnSuppression", "cont_items(0, 641, 255, 3, 9) -- skribargs: ignore ambiguous\n", 1,
                 "ignored-argument",
                 "cont_items(0, 641, 255, 3, 9) -- skribargs: ignore ambiguous, ignored-argument\n"},
        EditCase{"AboveALineEndingInAnotherComment", "  party_items(300) -- the count\n", 1, "implausible",
                 "  -- skribargs: ignore implausible\n  party_items(300) -- the count\n"},
        EditCase{"AboveALineEndingInsideALongString", "party_items(300, [[a\nb]])\n", 1, "implausible",
                 "-- skribargs: ignore implausible\nparty_items(300, [[a\nb]])\n"},
        EditCase{"JoinsTheSuppressionLineAbove",
                 "-- skribargs: ignore ambiguous\ncont_items(0, 641, 255, 3) party_items(300) -- note\n", 2,
                 "implausible",
                 "-- skribargs: ignore ambiguous, implausible\ncont_items(0, 641, 255, 3) party_items(300) -- "
                 "note\n"},
        EditCase{"AtTheEndOfALineThatOpensInsideALongString", "x = [[\n]] .. party_items(300)\n", 2, "implausible",
                 "x = [[\n]] .. party_items(300) -- skribargs: ignore implausible\n"},
        // A line of its own takes the file's own line break, and
        // goes after a byte order mark, which must stay first.
        EditCase{"AboveTheFirstLineAfterAByteOrderMark", "\xEF\xBB\xBF  party_items(300) -- n\n", 1, "implausible",
                 "\xEF\xBB\xBF  -- skribargs: ignore implausible\n  party_items(300) -- n\n"},
        EditCase{"AboveInCarriageReturnLineFeedLines", "x = 1\r\nparty_items(300) -- n\r\n", 2, "implausible",
                 "x = 1\r\n-- skribargs: ignore implausible\r\nparty_items(300) -- n\r\n"},
        EditCase{"AboveInCarriageReturnLines", "x = 1\r  party_items(300) -- n\r", 2, "implausible",
                 "x = 1\r  -- skribargs: ignore implausible\r  party_items(300) -- n\r"},
        EditCase{"AboveInLineFeedCarriageReturnLines", "x = 1\n\rparty_items(300) -- n\n\r", 2, "implausible",
                 "x = 1\n\r-- skribargs: ignore implausible\n\rparty_items(300) -- n\n\r"},
        EditCase{"AboveALastLineWithNoBreakTakesTheBreakBefore", "x = 1\rparty_items(300) -- n", 2, "implausible",
                 "x = 1\r-- skribargs: ignore implausible\rparty_items(300) -- n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// A line that opens inside a string or comment and ends in a comment has no
// place for a suppression: above it, the comment would be part of the
// string or comment; the edit is empty and nothing is offered.
TEST(SuppressionEdit, OffersNoEditWhereTheCommentWouldChangeAStringOrComment) {
  for (const char* source : {"x = [[\n]] .. party_items(300) -- note\n", "x = \"a\\\n\" .. party_items(300) -- note\n",
                             "--[[ c\n]] party_items(300) -- note\n"}) {
    const TextEdit edit = SuppressionEdit(source, 2, "implausible");
    EXPECT_TRUE(edit.text.empty()) << source << " -> " << edit.text;
  }
}

}  // namespace
