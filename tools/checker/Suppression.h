// Silencing warnings on purpose. A comment silences codes for the calls
// named on one line ("-- skribargs: ignore [CODE, ...]"), from its line to
// the end of the file ("ignore-file"), or from a "disable" to its
// "enable"; each may give its reason after " -- ". A project's .skribargs
// ("ignore = CODE, ...") or the command line (--ignore, --only) turns codes
// off for whole files. A suppression comment that silences nothing is
// itself a warning, unused-suppression, carrying the edit that removes it.
#ifndef SKRIBARGS_SUPPRESSION_H
#define SKRIBARGS_SUPPRESSION_H

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Check.h"

// The code of the warning about a suppression comment that silences
// nothing.
constexpr const char* kUnusedSuppression = "unused-suppression";

enum class SuppressionKind { kLine, kFile, kDisable, kEnable };

struct Suppression {
  SuppressionKind kind = SuppressionKind::kLine;
  bool all = false;                // names no code: every code
  std::vector<std::string> codes;  // the codes it names that a comment may silence, each once
  std::vector<std::string> words;  // every word of its list as written, known or not
  size_t listBegin = 0;            // where the list lies in the comment's text (empty: both
  size_t listEnd = 0;              // at the end of the directive word)
  std::string reason;              // after " -- ", without blanks around it
};

// "-- skribargs: ignore | ignore-file | disable | enable [CODE, ...] [-- REASON]".
// Nullopt for a comment that is no suppression; the comment's problem goes
// to *problem, and a code it cannot silence silences nothing.
std::optional<Suppression> ParseSuppression(std::string_view comment, std::string* problem);

bool Silences(const Suppression& s, std::string_view code);

// A code a suppression comment may name: every hazard code, and the notes
// about a script's own code. Warnings about suppression comments are not
// among them: a comment cannot hide its own fault.
bool IsCommentCode(std::string_view code);

// A code a project or the command line may turn off: those, and
// unused-suppression. bad-suppression is always reported.
bool IsSwitchableCode(std::string_view code);

// "reversed-missed, implausible, ...": the codes a comment, or a switch, may name.
std::string CodeList(bool switchable);

// The codes turned off: every ignored one, and with a list of only codes,
// every switchable code not in it. False, with why, for a code that cannot
// be turned off.
bool CodesTurnedOff(const std::vector<std::string>& ignored, const std::vector<std::string>& only,
                    std::vector<std::string>* off, std::string* error);

/*
** What silences a file's findings. The scan passes each suppression
** comment in the text's order; findings are asked about in the text's
** order too, which lags behind the scan: a finding's line is over before
** it is asked about. Memory holds the comments of lines not yet over, and
** the file-level and range comments; a finding costs O(log comments).
*/

struct HeldEntry {
  std::string code;  // empty: every code
  bool used = false;
  int begin = 0;  // ignore-file and disable: the lines they cover
  int end = 0;
  size_t closedBy = 0;  // disable: the enable comment that closed it, when closed
  bool closed = false;
  bool active = false;  // the findings asked about have reached its first line
  size_t silencedAtStart = 0;
};

struct HeldComment {
  SuppressionKind kind = SuppressionKind::kLine;
  SourceRange range;  // the comment
  int appliesTo = 0;  // the line form: the line it governs
  std::vector<std::string> words;
  size_t listBegin = 0;  // the list's place in the source
  size_t listEnd = 0;
  size_t removeBegin = 0;  // what removing the whole comment removes: its line
  size_t removeEnd = 0;    // when it stands alone, else the blanks before it too
  std::string reason;
  std::vector<HeldEntry> entries;
  std::vector<std::pair<size_t, size_t>> closes;  // enable: the (comment, entry) spans it closed
  std::vector<std::string> closesNamed;           // enable: the code each of those it named; "" when bare
};

using EntryRef = std::pair<size_t, size_t>;  // (comment, entry) in SuppressionState::spans

struct SuppressionState {
  std::vector<std::string> off;    // codes turned off for the whole file
  std::deque<HeldComment> lines;   // line comments, by the line they govern
  std::vector<HeldComment> spans;  // ignore-file, disable and enable comments, in the text's order
  size_t pending = 0;              // spans[pending...] are not active yet
  std::map<std::string, std::set<EntryRef>, std::less<>> active;   // by code, "" for every code
  std::map<std::string, std::vector<EntryRef>, std::less<>> open;  // disables not yet enabled, by code
  std::priority_queue<std::pair<int, EntryRef>, std::vector<std::pair<int, EntryRef>>, std::greater<>> ending;
  std::map<std::string, size_t, std::less<>> silencedByCode;  // findings silenced by a span so far
  size_t silenced = 0;
  int asked = 0;  // the line of the last finding asked about
};

// Takes a suppression comment of the source: `trailing` when code stands
// before it on its line. Returns the comment's problems beyond those
// ParseSuppression gives (an enable that closes nothing).
std::vector<std::string> TakeSuppression(SuppressionState& state, std::string_view source, const SourceRange& comment,
                                         const Suppression& s, bool trailing);

// Marks a finding on a line silenced when a comment or a switch silences
// it, with the reason of the comment that does; the comments it matches
// are used.
void SilenceFinding(SuppressionState& state, Finding& f, int line);

// The line comments that govern lines before `line` are decided: those
// that silenced nothing, or codes that did not, are added to `unused`.
void FinishSuppressedLines(SuppressionState& state, int line, std::vector<Finding>& unused);

// At the file's end: every comment decided.
void FinishSuppressions(SuppressionState& state, std::vector<Finding>& unused);

#endif
