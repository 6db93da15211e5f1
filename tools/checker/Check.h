// Checking whole script files: every engine call found on the token
// stream, each call with constant arguments read as the engine will, and
// what may not be what the script meant. The work grows with the file's
// size and memory does not grow with the number of calls: calls are found
// in one pass that keeps tokens only inside an open call, each call is read
// as soon as it closes, and it leaves for the output as soon as nothing
// before it can still come.
#ifndef SKRIBARGS_CHECK_H
#define SKRIBARGS_CHECK_H

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Config.h"
#include "Explain.h"
#include "Values.h"

// A stretch of the source: byte offsets, and 1-based lines and byte
// columns; the end is the byte after it.
struct SourceRange {
  size_t begin = 0;
  size_t end = 0;
  int line = 1;
  int column = 1;
  int endLine = 1;
  int endColumn = 1;
};

// The code of the warning about a suppression comment that names an
// unknown code or is not understood.
constexpr const char* kBadSuppression = "bad-suppression";

// A change to the source: the range is replaced by the text.
struct TextEdit {
  SourceRange range;
  std::string text;
};

struct Finding {
  std::string code;  // a hazard code, kBadSuppression or kUnusedSuppression (Suppression.h)
  std::string message;
  int argument = 0;   // the 1-based argument it is about; 0 for the call as a whole
  SourceRange range;  // the argument's text, or the call's name
  bool silenced = false;
  std::string reason;         // the silencing comment's reason, when it gives one
  std::vector<TextEdit> fix;  // the edits --fix makes for it, in no order: for an unused suppression, its removal
};

// Where a call stands and what it is made of.
struct CallSite {
  std::string name;  // as written: a name, a field's last name, or an indexing string's text
  Reader reader = Reader::kPartyItems;
  SourceRange nameRange;
  SourceRange callRange;  // from the name to the closing bracket, or the string or table
  SourceRange argsRange;  // inside the parentheses; the string or table of NAME "s" and NAME {...}
  bool parenthesised = false;
  std::vector<SourceRange> arguments;  // each argument, split at the commas outside brackets
  bool commentInside = false;          // a comment lies inside the parentheses
};

// How a reversed call would be written in the order the engine reads
// forward; see Fix.h.
struct FixPlan {
  bool fixable = false;
  std::string why;      // why it is not, when !fixable
  std::string newArgs;  // the new text inside the parentheses
};

struct CheckedCall {
  CallSite site;
  std::string input;                   // the call on one line; a skipped call's is cut at 200 bytes
  const char* skipped = nullptr;       // not-constant, method-call, not-evaluated or too-long; null when read
  std::string reason;                  // why it was skipped
  Explained reading;                   // the record and the module's findings, when it was read
  std::vector<Finding> findings;       // the same findings with their ranges, silenced ones marked
  std::vector<std::string> constants;  // each <const> name read: "SWORD = 641"
  std::optional<FixPlan> fix;          // for a reversed call, when fixes were asked for
};

struct AssignmentSurvey;  // Locals.h

// What `require "NAME"` gives a script: the module's table of constants,
// or why it gives none.
struct ModuleAnswer {
  std::shared_ptr<const ValueTable> table;
  std::string why;
};
using ModuleReader = std::function<ModuleAnswer(std::string_view name)>;

// The engine's own constants, by global name.
using GlobalValues = std::map<std::string, NamedValue, std::less<>>;

struct CheckSettings {
  const CallNames* names = nullptr;  // null: the four built-in names
  ExplainLimits limits;
  bool planFixes = false;                    // plan a fix for each call read reversed
  std::vector<std::string> codesOff;         // codes turned off (CodesTurnedOff): not shown, counted as silenced
  bool everyCall = true;                     // false: a call with no finding that is not skipped comes without its
                                             // input, argument ranges and record text, for output that shows only
                                             // findings
  ModuleReader modules;                      // reads a required module; null: a module's fields are not read
  const AssignmentSurvey* survey = nullptr;  // the pass before the scan, made already for this very text
  Evaluator* evaluator = nullptr;         // states made with `limits`, kept from file to file; null: made for each file
  const GlobalValues* globals = nullptr;  // the globals the engine defines as constants, if any
};

// What is found, in the text's order: each call, and each suppression
// comment warning (kBadSuppression), which belongs to no call. An unused
// suppression (kUnusedSuppression) comes once its span is over: a line
// comment's after its line's calls, a range's or a file-level one's at the
// end. A call is the receiver's to keep: nothing reads it after.
struct CheckOutput {
  std::function<void(CheckedCall&&)> call;
  std::function<void(const Finding&)> note;
};

struct FileCheck {
  bool ok = false;  // compiled and scanned
  int errorLine = 0;
  size_t errorOffset = 0;  // where that line starts in the text
  std::string error;       // Lua's own message, without its chunk name and line
};

// The text as Lua reads a file: a UTF-8 byte order mark and a first line
// starting with '#' blanked out, every offset, line and column kept.
std::string BlankFileHeader(std::string_view source);

// Compiles the source with Lua 5.4 (it is not run), then finds and reads
// every call. A UTF-8 byte order mark and a first line starting with '#'
// are skipped, as Lua skips them in a file.
FileCheck CheckSource(std::string_view source, const CheckSettings& settings, const CheckOutput& out);

// A module file's text read for what `require` gives: the table its chunk
// returns at its end (`return NAME` of a local table, or a constructor),
// when each field that is a constant never changes. `file` is the name its
// values' origins show. Its own requires are read with settings.modules.
ModuleAnswer ReadModuleTable(std::string_view source, const std::string& file, const CheckSettings& settings);

// A Lua file of the engine's constants read as the engine runs it before
// any script: each global its chunk assigns once, at its top level
// (`NAME = VALUE`), with the value Lua computes, or why it has none. False,
// with why, when the text does not compile.
bool ReadGlobalConstants(std::string_view source, const std::string& file, const CheckSettings& settings,
                         GlobalValues* out, std::string* error);

// The edit that silences CODE for the calls named on a 1-based line: the
// code added to the line's own suppression comment, or
// " -- skribargs: ignore CODE" at the line's end, or, where the line ends in
// another comment or inside a long string or comment, a suppression comment
// on a line of its own above it (the code added to the one already there).
// Empty text: nothing to do, or no safe place (the line opens inside a
// string or comment and ends in another comment).
TextEdit SuppressionEdit(std::string_view source, int line, std::string_view code);

// A call still being typed, which the text may not yet compile around: the
// innermost '(' open before `offset` that follows an engine call's name
// (not a method's, not a function's being defined), and how many of its
// arguments lie before the offset.
struct TypedCall {
  std::string name;
  Reader reader = Reader::kPartyItems;
  size_t argument = 0;  // 0-based
};
std::optional<TypedCall> CallBeingTyped(std::string_view text, const CallNames& names, size_t offset);

// The same, everything collected: for tests, fixes and editors.
struct CheckedFile {
  FileCheck status;
  std::vector<CheckedCall> calls;
  std::vector<Finding> notes;
};
CheckedFile CheckSourceAll(std::string_view source, const CheckSettings& settings = {});

#endif
