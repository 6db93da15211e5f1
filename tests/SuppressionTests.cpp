// Suppressions as a team adopting the checker uses them: a file, a range or
// a line silenced, with a reason; codes turned off for a project; and a
// suppression that silences nothing reported, and removed by --fix.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Check.h"
#include "Fix.h"
#include "Suppression.h"

namespace {

// A finding or a note as a line of the expected table: "3 implausible
// silenced (why)".
std::string Shown(const Finding& f) {
  // A finding shows "silenced" only when it is silenced and a bracketed reason only when it has
  // one, so "3 implausible" is a line-3 finding that nothing silenced.
  std::string out = std::to_string(f.range.line) + " " + f.code + (f.silenced ? " silenced" : "");
  if (!f.reason.empty()) out += " (" + f.reason + ")";
  return out;
}

std::vector<std::string> ShownIn(const CheckedFile& file) {
  std::vector<std::string> shown;
  for (const CheckedCall& c : file.calls)
    for (const Finding& f : c.findings) shown.push_back(Shown(f));
  for (const Finding& n : file.notes) shown.push_back(Shown(n));
  return shown;
}

// With no codes passed, nothing is turned off. The status check is EXPECT rather than ASSERT, so a
// text that fails still runs its comparison and shows what was read.
CheckedFile Checked(const std::string& source, std::vector<std::string> off = {}) {
  CheckSettings settings;
  settings.codesOff = std::move(off);
  CheckedFile file = CheckSourceAll(source, settings);
  EXPECT_TRUE(file.status.ok) << file.status.error;
  return file;
}

// A case of the Silencing table; `shows` is its printed name, and `off` lists the codes turned off
// for the whole run.
struct SilenceCase {
  const char* shows;
  const char* source;
  std::vector<std::string> want;  // each finding, then each note
  std::vector<std::string> off = {};
};

// gtest finds this overload through argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.shows; }

class Silencing : public ::testing::TestWithParam<SilenceCase> {};

// The whole list is compared, so an extra, missing or reordered finding or note fails the case.
TEST_P(Silencing, SilencesWhatItNamesWhereItApplies) {
  const SilenceCase& c = GetParam();
  EXPECT_EQ(ShownIn(Checked(c.source, c.off)), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Silencing,
    ::testing::Values(
        SilenceCase{"IgnoreFileFromItsLineOn",
                    "party_items(300)\n"
                    "-- skribargs: ignore-file implausible\n"
                    "party_items(300)\n"
                    "party_items(-2, 641)\n",
                    {"1 implausible", "3 implausible silenced", "4 implausible silenced", "4 adjusted"}},
        SilenceCase{"IgnoreFileOfEveryCode",
                    "-- skribargs: ignore-file\nparty_items(300)\nparty_items(-2, 641)\n",
                    {"2 implausible silenced", "3 implausible silenced", "3 adjusted silenced"}},
        SilenceCase{"DisableToEnableBothLinesIncluded",
                    "party_items(300)\n"
                    "party_items(300) -- skribargs: disable implausible\n"
                    "party_items(300)\n"
                    "party_items(300) -- skribargs: enable implausible\n"
                    "party_items(300)\n",
                    {"1 implausible", "2 implausible silenced", "3 implausible silenced", "4 implausible silenced",
                     "5 implausible"}},
        SilenceCase{"AnUnclosedDisableRunsToTheEnd",
                    "-- skribargs: disable\nparty_items(300)\n\n\nparty_items(-2, 641)\n",
                    {"2 implausible silenced", "5 implausible silenced", "5 adjusted silenced"}},
        SilenceCase{"EnableOfOneCodeKeepsTheOther",
                    "-- skribargs: disable implausible, adjusted\n"
                    "party_items(-2, 641)\n"
                    "-- skribargs: enable adjusted\n"
                    "party_items(-2, 641)\n",
                    {"2 implausible silenced", "2 adjusted silenced", "4 implausible silenced", "4 adjusted"}},
        SilenceCase{"NestedDisablesEachEndAtTheirEnable",
                    "-- skribargs: disable implausible -- outer\n"
                    "-- skribargs: disable implausible -- inner\n"
                    "party_items(300)\n"
                    "-- skribargs: enable implausible\n"
                    "party_items(300)\n"
                    "-- skribargs: enable implausible\n"
                    "party_items(300)\n",
                    {"3 implausible silenced (inner)", "5 implausible silenced (outer)", "7 implausible"}},
        SilenceCase{"ABareEnableClosesEveryDisable",
                    "-- skribargs: disable implausible\n"
                    "-- skribargs: disable adjusted\n"
                    "party_items(-2, 641)\n"
                    "-- skribargs: enable\n"
                    "party_items(-2, 641)\n",
                    {"3 implausible silenced", "3 adjusted silenced", "5 implausible", "5 adjusted"}},
        SilenceCase{"TheLineCommentsReasonComesFirst",
                    "-- skribargs: ignore-file -- legacy file\n"
                    "party_items(300) -- skribargs: ignore implausible -- engine clamps it\n"
                    "party_items(300)\n",
                    {"2 implausible silenced (engine clamps it)", "3 implausible silenced (legacy file)"}},
        SilenceCase{"ACommentInsideAMultiLineCallCountsOnItsLine",
                    "cont_items(1,\n"
                    "  party_items(300)) -- skribargs: ignore implausible\n",
                    {"2 implausible silenced"}},
        SilenceCase{"ANameBeforeItsBracketOnTheNextLine",
                    "party_items -- skribargs: ignore implausible\n"
                    "(300)\n",
                    {"1 implausible silenced"}},
        SilenceCase{"CodesTurnedOffAreSilencedEverywhere",
                    "party_items(300)\nparty_items(-2, 641)\n",
                    {"1 implausible silenced", "2 implausible silenced", "2 adjusted"},
                    {"implausible"}},
        SilenceCase{"ABadSuppressionIsNeverSilenced",
                    "-- skribargs: ignore-file\nparty_items(300) -- skribargs: ignore implausable\n",
                    {"2 implausible silenced", "2 bad-suppression"},
                    {"implausible", "unused-suppression"}}));

// Only the start of the message is checked, so the rest of the wording may change.
struct BadCase {
  const char* shows;
  const char* source;
  const char* message;  // the start of the bad-suppression's message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.shows; }

class BadSuppressions : public ::testing::TestWithParam<BadCase> {};

// The findings of a call such as party_items(300) go to the calls and not to the notes, so
// notes[0] is the comment's own bad-suppression.
TEST_P(BadSuppressions, AreWarningsOfTheirOwn) {
  const BadCase& c = GetParam();
  const CheckedFile file = Checked(c.source);
  // This is an ASSERT because notes[0] is read next and would be out of range on an empty list.
  ASSERT_FALSE(file.notes.empty());
  EXPECT_EQ(file.notes[0].code, kBadSuppression);
  // When the message is shorter than the prefix, substr returns the whole message and the
  // comparison fails. The full message is streamed so the failure shows it.
  EXPECT_EQ(file.notes[0].message.substr(0, std::string(c.message).size()), c.message) << file.notes[0].message;
}

// The unused-suppression case is bad because that code cannot be silenced by a comment at all. Its
// text names no code it can silence.
INSTANTIATE_TEST_SUITE_P(
    Comments, BadSuppressions,
    ::testing::Values(
        BadCase{"AnEnableWithNoDisable", "party_items(1)\n-- skribargs: enable\n",
                "an enable with no disable open before it"},
        BadCase{"AnEnableOfACodeNotDisabled", "-- skribargs: disable adjusted\n-- skribargs: enable implausible\n",
                "an enable of 'implausible' with no disable of 'implausible' open"},
        BadCase{"ACodeEnabledOutOfADisableOfEvery", "-- skribargs: disable\n-- skribargs: enable implausible\n",
                "an enable of 'implausible' with no disable"},
        BadCase{"AnUnusedSuppressionIsNoCommentsToSilence", "party_items(1) -- skribargs: ignore unused-suppression\n",
                "'unused-suppression' cannot be silenced by a comment"},
        BadCase{"AnUnknownWord", "-- skribargs: ignorefile\n", "'ignorefile' is no suppression"},
        BadCase{"AnUnknownCodeInAReasonedOne", "party_items(300) -- skribargs: ignore implausable -- why\n",
                "unknown code 'implausable'"}));

// A suppression that silences nothing: where it is reported, and the text
// once --fix has removed it (the only change --fix makes here).
struct UnusedCase {
  // The name printed for the case.
  const char* shows;
  const char* source;
  // Each message as "LINE: message", in the order the notes come.
  std::vector<std::string> messages;  // each unused-suppression note's message
  // The whole text expected after --fix.
  const char* fixed;
  // In OneMadeUnusedByTheRewriteGoesInTheSameRun there is no message, because the check still
  // finds the ambiguous call. --fix reverses the call, which leaves the ambiguous suppression
  // silencing nothing, so it goes too: removed is 0 + 1.
  size_t removed = 0;  // by --fix, beyond one per message
};

void PrintTo(const UnusedCase& c, std::ostream* os) { *os << c.shows; }

class UnusedSuppressions : public ::testing::TestWithParam<UnusedCase> {};

TEST_P(UnusedSuppressions, AreReportedAndRemovedByFix) {
  const UnusedCase& c = GetParam();
  std::vector<std::string> messages;
  // Only the unused-suppression notes are kept, each with its line in front.
  for (const Finding& n : Checked(c.source).notes)
    if (n.code == kUnusedSuppression) messages.push_back(std::to_string(n.range.line) + ": " + n.message);
  EXPECT_EQ(messages, c.messages);
  // FixSource runs with default settings, so no code is turned off.
  const FileFix fix = FixSource(c.source, {});
  ASSERT_TRUE(fix.ok) << fix.error;
  EXPECT_EQ(fix.text, c.fixed);
  // Each reported note removes one suppression, and `removed` counts any more that --fix takes
  // away.
  EXPECT_EQ(fix.removed, c.messages.size() + c.removed);
  // Fixing the fixed text must change nothing: no second removal and no other rewrite.
  const FileFix again = FixSource(fix.text, {});
  EXPECT_EQ(again.text, fix.text) << "a second --fix changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UnusedSuppressions,
    ::testing::Values(
        UnusedCase{"UsedOnesStay",
                   "party_items(300) -- skribargs: ignore implausible\n"
                   "-- skribargs: disable adjusted\nparty_items(-2, 641)\n-- skribargs: enable adjusted\n",
                   {},
                   "party_items(300) -- skribargs: ignore implausible\n"
                   "-- skribargs: disable adjusted\nparty_items(-2, 641)\n-- skribargs: enable adjusted\n"},
        UnusedCase{"ATrailingCommentGoesWithTheBlanksBeforeIt",
                   "party_items(1)   -- skribargs: ignore implausible -- engine clamps it\r\nx = 1\r\n",
                   {"1: the suppression silences nothing: no implausible warning on line 1"},
                   "party_items(1)\r\nx = 1\r\n"},
        UnusedCase{"ACommentAloneGoesWithItsLine",
                   "x = 1\n  -- skribargs: ignore\n  party_items(1)\n",
                   {"2: the suppression silences nothing: no warning on line 3"},
                   "x = 1\n  party_items(1)\n"},
        UnusedCase{"OnlyTheUnusedCodeGoesFromAList",
                   "party_items(300) -- skribargs: ignore adjusted, implausible,narrowed -- kept\n",
                   {"1: 'adjusted, narrowed' in the suppression silences nothing: no adjusted or narrowed warning on "
                    "line 1"},
                   "party_items(300) -- skribargs: ignore implausible -- kept\n"},
        UnusedCase{"AFileLevelOne",
                   "-- skribargs: ignore-file ambiguous, implausible\nparty_items(300)\n",
                   {"1: 'ambiguous' in the suppression silences nothing: no ambiguous warning from line 1 to the end "
                    "of the file"},
                   "-- skribargs: ignore-file implausible\nparty_items(300)\n"},
        UnusedCase{"ADisableGoesWithTheEnableThatNamedIt",
                   "-- skribargs: disable implausible\nparty_items(1)\n-- skribargs: enable implausible\nx = 1\n",
                   {"1: the suppression silences nothing: no implausible warning from line 1 to line 3"},
                   "party_items(1)\nx = 1\n"},
        UnusedCase{"ABareEnableStaysForTheDisableStillUsed",
                   "-- skribargs: disable implausible\n-- skribargs: disable narrowed\nparty_items(300)\n"
                   "-- skribargs: enable\n",
                   {"2: the suppression silences nothing: no narrowed warning from line 2 to line 4"},
                   "-- skribargs: disable implausible\nparty_items(300)\n-- skribargs: enable\n"},
        UnusedCase{"AnEnableLosesOnlyTheCodeOfTheUnusedSpan",
                   "-- skribargs: disable implausible\n-- skribargs: disable narrowed\nparty_items(300)\n"
                   "-- skribargs: enable implausible, narrowed\n",
                   {"2: the suppression silences nothing: no narrowed warning from line 2 to line 4"},
                   "-- skribargs: disable implausible\nparty_items(300)\n-- skribargs: enable implausible\n"},
        UnusedCase{"AnUnclosedDisable",
                   "-- skribargs: disable\nparty_items(1)",
                   {"1: the suppression silences nothing: no warning from line 1 to the end of the file"},
                   "party_items(1)"},
        UnusedCase{"OneMadeUnusedByTheRewriteGoesInTheSameRun",
                   "cont_items(0, 641, 255, 3) -- skribargs: ignore ambiguous -- meant reversed\n",
                   {},
                   "cont_items(3, 255, 641, 0)\n",
                   1},
        UnusedCase{"NotAtTheByteOrderMark",
                   "\xEF\xBB\xBF-- skribargs: ignore\nparty_items(1)\n",
                   {"1: the suppression silences nothing: no warning on line 2"},
                   "\xEF\xBB\xBFparty_items(1)\n"}));

// A turned-off unused-suppression is still reported, marked silenced. --fix then leaves the
// suppression in place, and the text comes back unchanged.
TEST(UnusedSuppressions, TurnedOffAreSilencedAndKept) {
  const char* source = "party_items(1) -- skribargs: ignore\n";
  const CheckedFile file = Checked(source, {kUnusedSuppression});
  ASSERT_EQ(file.notes.size(), 1u);
  EXPECT_TRUE(file.notes[0].silenced);
  CheckSettings settings;
  settings.codesOff = {kUnusedSuppression};
  EXPECT_EQ(FixSource(source, settings).text, source);
}

// `ignored` and `only` combine into the list of codes turned off. With only {"ambiguous",
// "adjusted"}, every other code is off, in the order shown. A code that is both ignored and in
// `only` ends up off.
TEST(CodesTurnedOff, IgnoreAndOnlyTogether) {
  struct Case {
    std::vector<std::string> ignored;
    std::vector<std::string> only;
    std::vector<std::string> off;  // empty with an error
    const char* error = "";
  };
  // The two error cases expect an empty `off` list and give the start of the error message.
  const Case cases[] = {
      {{"implausible"}, {}, {"implausible"}},
      {{},
       {"ambiguous", "adjusted"},
       {"reversed-missed", "implausible", "not-integer", "narrowed", "ignored-argument", "replaces-engine-call",
        "replaces-engine-constant", "unused-suppression"}},
      {{"adjusted"},
       {"adjusted", "narrowed"},
       {"reversed-missed", "implausible", "ambiguous", "not-integer", "adjusted", "ignored-argument",
        "replaces-engine-call", "replaces-engine-constant", "unused-suppression"}},
      {{"implausable"}, {}, {}, "unknown code 'implausable': the codes are "},
      {{}, {"bad-suppression"}, {}, "'bad-suppression' cannot be turned off"},
  };
  // `off` is compared only on success. On failure, only the error's prefix is compared, because
  // the unknown-code message goes on to list the codes.
  for (const Case& c : cases) {
    std::vector<std::string> off;
    std::string error;
    const bool ok = CodesTurnedOff(c.ignored, c.only, &off, &error);
    // Success is expected exactly when the case gives no error text.
    EXPECT_EQ(ok, std::string(c.error).empty()) << error;
    if (ok) {
      EXPECT_EQ(off, c.off);
    } else {
      EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    }
  }
}

// Spaces around the comma are dropped from the codes. The reason starts after the first " -- "
// that follows the list and keeps any later "--" inside it.
TEST(ParseSuppression, KeepsTheReasonApartFromTheCodes) {
  std::string problem;
  const std::optional<Suppression> s =
      ParseSuppression("-- skribargs: ignore implausible , adjusted -- the engine clamps -- both", &problem);
  ASSERT_TRUE(s);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(s->codes, (std::vector<std::string>{"implausible", "adjusted"}));
  EXPECT_EQ(s->reason, "the engine clamps -- both");
  // In the comment's text, "-- skribargs: ignore " takes offsets 0 to 20, so "implausible" starts
  // at 21. "adjusted" spans 35 to 42, so the list ends at 43, before the blank that leads to the
  // reason.
  EXPECT_EQ(s->listBegin, 21u);
  EXPECT_EQ(s->listEnd, 43u);
}

}  // namespace

namespace {

// The editor's "silence CODE on this line" joins a line suppression's list,
// before its reason, and never a file-level or range comment.
TEST(SuppressionEdit, JoinsTheListBeforeTheReason) {
  struct Case {
    const char* source;
    const char* want;
  };
  // In the first case, ", implausible" goes in at the list's end, before " -- clamped". In the
  // second, the trailing comment is a disable, which is a range comment and not a line one, so the
  // suppression goes on a line of its own above it.
  const Case cases[] = {
      {"party_items(-2, 641) -- skribargs: ignore adjusted -- clamped\n",
       "party_items(-2, 641) -- skribargs: ignore adjusted, implausible -- clamped\n"},
      {"party_items(-2, 641) -- skribargs: disable adjusted\n",
       "-- skribargs: ignore implausible\nparty_items(-2, 641) -- skribargs: disable adjusted\n"},
  };
  for (const Case& c : cases) {
    const std::string source = c.source;
    const TextEdit edit = SuppressionEdit(source, 1, "implausible");
    // The edit replaces the bytes from range.begin to range.end with its text. An empty range is a
    // plain insertion at that offset.
    EXPECT_EQ(source.substr(0, edit.range.begin) + edit.text + source.substr(edit.range.end), c.want);
  }
}

}  // namespace
