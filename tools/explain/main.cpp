// skribargs-explain: how will the engine read this call? The command line
// over the checker library: it parses options, reads input, calls the
// library and writes what it returns.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "Check.h"
#include "Config.h"
#include "Explain.h"
#include "Fix.h"
#include "Format.h"
#include "Modules.h"
#include "PathFilter.h"
#include "ScriptFiles.h"
#include "Server.h"
#include "SkribArgsLua.h"
#include "Suppression.h"
#include "Text.h"

#ifndef SKRIBARGS_VERSION
// The version named in the --version text when the build does not define SKRIBARGS_VERSION.
#define SKRIBARGS_VERSION "unknown"
#endif

namespace {

// Exit statuses as the footer describes them: 0, 1 and 2 grade the calls, while 64, 74 and 70
// follow the sysexits values for usage, I/O and internal failures.
constexpr int kAllExplained = 0;
constexpr int kSomeWarnings = 1;  // every call explained, and one has a warning
// Also returned by --check when any error line was counted, and by --show-config or the name
// lookup when a .skribargs line or a --call option is wrong.
constexpr int kSomeNotExplained = 2;
constexpr int kUsageError = 64;
constexpr int kIoError = 74;
constexpr int kInternalError = 70;

// The description CLI11 prints at the top of --help; its example shows a find_nearby call read in
// the reversed order.
const char* const kAbout = R"(Shows how the engine reads a script's call: which argument order it detects
and the record it hands on, and, a line each, the warnings --check gives it.
Each CALL is one call as a script writes it; with no CALL, one call is read
from each line of standard input (blank lines are skipped, a trailing
carriage return is dropped). The engine's names are those of --call and of
the .skribargs file at or above the current directory.

  skribargs-explain 'find_nearby(0, 20, 377, 204118)'
  ref=204118 shape=377 dist=20 mask=0 [reversed]
)";

// Printed after a parse error, and in place of a silent wait when no CALL is given and standard
// input is a terminal.
const char* const kUsage =
    "usage: skribargs-explain [--json] [CALL ...]\n"
    "       skribargs-explain --check [OPTIONS] PATH ...   (--help for more)\n";

// Appended to --help through app.footer in Run; it is the only place the codes, orders and exit
// statuses are spelled out for users.
const char* const kFooter = R"(
Calls and their two orders (the reader decides by the values' ranges):
  party_items   count, shape, quality, frame
                flag, frame, quality, shape, count   (flag: a boolean or a
                number <= 1; count 1 to 255)
  cont_items    container, shape, quality, frame
  find_object   frame, quality, shape, container
                frame, shape, container              (quality becomes any;
                                                     both calls read all three)
  find_nearby   ref, shape, distance, mask
                mask, distance, shape, ref           (mask 0, or a mask 1 to
                255 with a shape of 100 to 1023)

The wildcard -359 means any shape, quality or frame; 359, 65177 (0xFE99) and
65113 (0xFE59) are read as -359, and 32768..65535 as 16-bit negative values.
-1 and 65535 also count as any, and so does shape 0 for find_nearby.

The arguments are constant expressions: numerals, strings, true, false, nil,
tables of constants, parentheses, Lua's operators, math.huge,
math.maxinteger, math.mininteger and math.pi, and (in files) named values
whose value never changes: locals never assigned again (or <const>) with a
constant value, fields of a table of constants nothing writes into or hands
out (SHAPES.SWORD, SHAPES["SWORD"]), fields of a module's table from
`local shapes = require "lib.shapes"` (found with Lua's templates ?.lua and
?/init.lua from the .skribargs directory, or its "path = TEMPLATES" line),
and the engine's constants, the top-level NAME = VALUE of the files a
.skribargs "globals = FILE, FILE" line names. Each value used is shown with
where it is written, as SWORD = 641 (lib/shapes.lua:2). Lua 5.4 evaluates
them in a state with no library opened. A call is at most 65536 bytes.

Output: the record's one-line text form, ending in [reversed] for the
reversed order or [kavix] for the forward one, then a line per warning,
"CODE: MESSAGE; WHAT TO DO" (--quiet: the warnings only). With --json, one
JSON object per call, as --check writes it without the file and position:
"call", "reader", "input", every field of the record (anyShape included for
find_nearby), "order" ("reversed" or "kavix"), "warnings" and, for a
reversed call, "fix". Bytes that are not UTF-8 appear in JSON as U+FFFD.

Exit status: 0 when every call was explained with no warning, 1 when every
call was explained and one has a warning, 2 when any was not (each gets one
line on standard error), 64 for a usage error (and with no CALL while
standard input is a terminal), 74 when standard output cannot be written or
standard input cannot be read.

--check PATH ...: checks script files, every *.lua file under each
directory, and standard input for '-'. Each file is compiled by Lua 5.4 (not
run); every call of the engine is found, outside comments and strings, and
one with constant arguments is read as the engine reads it. One line per
warning:

  PATH:LINE:COLUMN: CODE: CALL: MESSAGE; WHAT TO DO

WHAT TO DO is the call --fix writes ("--fix writes: CALL") when its rewrite
mends the warning, else how to mend it, or silence it with a reason.

  reversed-missed           read forward, though it opens like the reversed
                            order, and the forward reading is implausible
  implausible               read forward, and a field lies outside its range
  ambiguous                 read reversed, though the forward reading is
                            plausible
  not-integer               a value is no integer and reads as 0 or a fallback
  narrowed                  an integer outside 32 bits is read by its low
                            32 bits
  adjusted                  a count <= 0 is made 1, a negative distance 0
  ignored-argument          an argument the order does not read
  replaces-engine-call      the script assigns a global of an engine call's
                            name, for every script sharing the state
  replaces-engine-constant  the script assigns a constant the engine defines
  bad-suppression           a suppression comment names an unknown code
  unused-suppression        a suppression comment silences nothing (--fix
                            removes it)

The engine's call names: party_items, cont_items, find_object and find_nearby,
plus each --call NAME=READER and the lines "NAME = READER" of the nearest
.skribargs file at or above each script's directory ("NAME = none" forgets a
name, '#' starts a comment). A name matches plain and field calls
(engine.NAME(...)), NAME "s", NAME {...}, (NAME)(...) and t["NAME"](...).

"-- skribargs: ignore" at the end of a line silences every warning of the
calls named on that line, "-- skribargs: ignore CODE, CODE" those codes; on
a line of its own, the next line's.

Calls that are not read are skipped, each with its reason: not-constant
(an argument's value is not known before the script runs), method-call
(x:party_items(...)), too-long (over 65536 bytes), not-evaluated (Lua raises
an error for the arguments), script-local (the name is the script's own
local, parameter or table), env-rebound (_ENV is rebound, so globals are
unknown) and replaced-here (the script assigns that name itself). A
summary line ends the output: "N calls in M files: W warnings, S skipped"
(and ", K silenced", ", E errors"). --all also lists each call with its
record ("call:"), each skipped call ("skipped:") and each silenced warning
("silenced:"); --quiet lists the warnings and errors only, with no summary.
--format json writes one JSON object per call (file, line, column, call,
input, the record's fields, the order, the constants used, warnings with
their line, column, end_line, end_column and hint, the fix for a reversed
call, or skipped and reason), one per error ({"file", "line", "column",
"error"}) and the summary on standard error; --format github writes GitHub
workflow commands (::warning file=..., ::error file=...).

--fix rewrites each call read in the reversed order into the forward order
that reads to the same record, proven by reading it again, and writes a file
only when it compiles after and every call reads as before; --diff prints the
same rewrite as a unified diff and writes nothing.

A fixed file is replaced atomically and keeps its owner, group, mode and
extended attributes. Left as they are, each with an error line: a read-only
file (for root too), a file whose owner or group this user cannot give, a
file with more than one hard link (a new file would part it from its other
names; the summary counts these files) and a rewrite that would pass the
16 MiB read limit. The diff names each file relative to the current
directory, quoted as git quotes names: apply it there with `patch -p1` or
`git apply`.

Exit status of --check: 0 when no call has a warning, 1 when any has, 2 when
a path cannot be read, a file does not compile, a .skribargs line is wrong or
a fixed file cannot be written (one line each in the listing, at the file's
place, "PATH:LINE:COLUMN: error: MESSAGE"), 64 and 74 as above.
)";

// Output that cannot be written ends the run: nothing is lost silently.
[[noreturn]] void FailOutput() {
  // errno is saved before anything else runs, since fprintf may change it.
  const int err = errno;
  std::fprintf(stderr, "skribargs-explain: cannot write standard output: %s\n", std::strerror(err));
  // _Exit skips the exit handlers and stream flushing, so the failed standard output is not
  // flushed again and no further output follows this line.
  std::_Exit(kIoError);
}

void WriteOut(const std::string& s) {
  // An empty string skips fwrite; a short count, such as from a closed pipe, ends the run with
  // status 74.
  if (!s.empty() && std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) FailOutput();
}

// Unlike WriteOut, a failed write to standard error does not end the run.
void WriteErr(const std::string& s) { std::fputs(s.c_str(), stderr); }

void FlushOut() {
  // ferror also catches a failure left by an earlier write, so one check after a batch of output
  // covers all of it.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) FailOutput();
}

/*
** {======================================================
** Explaining single calls
** =======================================================
*/

void ReportBad(std::string_view input, const std::string& error) {
  // The input and the message both come from the user or a script, so each is escaped before it
  // reaches the terminal.
  WriteErr("skribargs-explain: " + EscapeForTerminal(input) + ": " + EscapeForTerminal(error) + "\n");
}

// State shared by every call of one explaining run: the output format, the engine's names in
// force, and whether any call had an unsilenced warning, which turns status 0 into 1.
struct ExplainRun {
  FormatOptions format;
  CallNames names;
  bool allExplained = true;
  bool anyWarning = false;
};

// A path given where a call belongs: --check was forgotten.
bool LooksLikePath(std::string_view input) {
  // The error_code overload of exists reports failure as false instead of throwing, so an
  // unreadable path counts as not existing.
  std::error_code ec;
  // A name ending in ".lua" counts as a path even when no such file exists, e.g. "scripts/a.lua"
  // with a typo in the directory.
  const bool ends = input.size() >= 4 && input.substr(input.size() - 4) == ".lua";
  return ends || std::filesystem::exists(std::filesystem::path(input), ec);
}

// The path as a shell word: quoted unless it is plain.
std::string ShellWord(std::string_view s) {
  // Characters a POSIX shell reads literally outside quotes; a word of only these is printed as it
  // is.
  constexpr std::string_view kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./-+,:@%=";
  // The empty string is never plain, so it becomes '' rather than vanishing from the suggested
  // command.
  if (!s.empty() && s.find_first_not_of(kPlain) == std::string_view::npos) return std::string(s);
  std::string out = "'";
  // Single quotes cannot be escaped inside single quotes, so each one closes the quote, adds \'
  // and reopens: it's becomes 'it'\''s'.
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The call is found a call of an engine name with constant arguments by
// ExplainCall, then read as --check reads it in a script: the same
// warnings, hints and JSON.
bool ExplainOne(ExplainRun& run, std::string_view input, bool fromArguments) {
  // Explained with the default limits; this only decides whether the text is one engine call with
  // constant arguments, and the record shown comes from CheckSource below.
  const Explained e = ExplainCall(input, {}, &run.names);
  if (!e.ok) {
    // Only command-line operands get the --check hint; a line of standard input that names a file
    // is reported with ExplainCall's own error.
    if (fromArguments && LooksLikePath(input))
      ReportBad(input, "'" + std::string(input) + "' is a path: did you mean --check " + ShellWord(input) + "?");
    else
      ReportBad(input, e.error);
    return false;
  }
  // The call is checked as a one-line script with the run's names, so its warnings, hints and JSON
  // match what --check prints for it in a file.
  CheckSettings settings;
  settings.names = &run.names;
  settings.planFixes = true;
  std::optional<CheckedCall> read;
  CheckOutput out;
  // Only the first call found is kept; nested calls in the arguments, if the checker reports them,
  // do not replace the outer one.
  out.call = [&read](CheckedCall&& call) {
    if (!read) read = std::move(call);
  };
  // Notes are dropped here because the call's own findings are read from the kept CheckedCall
  // instead.
  out.note = [](const Finding&) {};
  const FileCheck file = CheckSource(input, settings, out);
  // Three ways to fail: the text does not compile as Lua, no call was found (reported as "not a
  // call"), or the call was skipped, with its reason as the message.
  if (!file.ok || !read || read->skipped != nullptr) {
    ReportBad(input, !file.ok ? file.error : read ? read->reason : "not a call");
    return false;
  }
  // Only unsilenced findings count toward status 1, so a call carrying a suppression comment can
  // still exit 0.
  for (const Finding& f : read->findings) run.anyWarning = run.anyWarning || !f.silenced;
  WriteOut(FormatExplained(*read, run.format));
  return true;
}

// An empty line is blank as well, since find_first_not_of then returns npos.
bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// One line of standard input, at most kMaxCallBytes + 1 bytes kept (the
// rest of a longer line is read and dropped); false at the end of input.
bool ReadLine(std::string& line, size_t& length) {
  line.clear();
  length = 0;
  int c = 0;
  while ((c = std::getc(stdin)) != EOF && c != '\n') {
    // The post-increment keeps a byte while the count before it is at most kMaxCallBytes: bytes 1
    // to 65537 are kept and later ones only counted.
    if (length++ <= kMaxCallBytes) line += static_cast<char>(c);
  }
  // A carriage return is dropped only when the whole line was kept; e.g. 65536 bytes plus "\r" has
  // length 65537, is kept whole, and after the drop has length 65536, which is within the limit.
  if (!line.empty() && line.back() == '\r' && length <= kMaxCallBytes + 1) {
    line.pop_back();
    --length;
  }
  // A last line without a line feed is still returned; false comes only when end of input is
  // reached with no byte read.
  return c != EOF || length > 0;
}

bool ExplainStandardInput(ExplainRun& run) {
  bool allExplained = true;
  std::string line;
  size_t length = 0;
  while (ReadLine(line, length)) {
    // Overlong lines are reported with their first 60 bytes and their full length, and they make
    // the exit status 2.
    if (length > kMaxCallBytes) {
      ReportBad(line.substr(0, 60) + "...",
                "the call is " + std::to_string(length) + " bytes long; the limit is " + std::to_string(kMaxCallBytes));
      allExplained = false;
    } else if (!IsBlank(line)) {
      // ExplainOne comes first in the && so every line is explained even after an earlier one
      // failed.
      allExplained = ExplainOne(run, line, false) && allExplained;
    }
  }
  // After the loop, ferror tells a read error from a plain end of input; stdout is flushed first
  // because _Exit would drop what is buffered.
  if (std::ferror(stdin)) {
    WriteErr(std::string("skribargs-explain: cannot read standard input: ") + std::strerror(errno) + "\n");
    std::fflush(stdout);
    std::_Exit(kIoError);
  }
  return allExplained;
}

// No call given and no input but a person at a terminal: the usage, not a
// silent wait.
bool StandardInputIsTerminal() {
#ifdef _WIN32
  // On Windows the CRT names _isatty and _fileno stand in for the POSIX calls.
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(fileno(stdin)) != 0;
#endif
}

/* }====================================================== */

/*
** {======================================================
** Checking script files
** =======================================================
*/

enum class FixMode { kNone, kFix, kDiff };

// A script's pass before its scan, made when the run first looked at what
// it requires, and the text and constants it was made for.
struct KeptSurvey {
  // The hash of the script text and the constants it was made with; CheckOne uses the survey only
  // when both still match.
  size_t hash = 0;
  const GlobalValues* globals = nullptr;
  AssignmentSurvey survey;
};

// The state of one --check run, shared by every file in order: the totals and counts feed
// FinishCheck, and the config, modules, constants and evaluator are reused from file to file.
struct CheckRun {
  FormatOptions format;
  FixMode fix = FixMode::kNone;
  std::string stdinName;  // --stdin-filename
  ConfigLookup config;
  // The configs already reported as wrong, keyed by path or by "--call", so each bad source is
  // reported once however many scripts it governs.
  std::set<std::string> reportedConfigs;
  CheckTotals totals;
  size_t fixedCalls = 0;
  size_t fixedFiles = 0;
  size_t notFixable = 0;
  size_t hardLinked = 0;              // files not written for their other names
  WalkFilter walk;                    // --include, --exclude and the .skribargs lines
  std::vector<std::string> ignored;   // --ignore
  std::vector<std::string> only;      // --only
  // Refilled by CodesTurnedOff for each script, since a .skribargs file can add its own ignored
  // codes.
  std::vector<std::string> codesOff;  // for the script being checked
  size_t removedSuppressions = 0;
  ModuleSet modules;                              // the modules and constants files, each read once
  // Filled before any check by NoteModuleUsesOfAll and erased as each file is checked, so each
  // survey is used at most once.
  std::map<std::string, KeptSurvey> surveys;      // by file: made before the checks, until its check
  std::map<std::string, GlobalValues> constants;  // by .skribargs: the engine's constants it names
  EvaluatorPtr evaluator = MakeEvaluator();       // the states that read calls, from file to file
};

// What stops a script from being checked is part of the listing, at the
// script's place; --fix and --diff report each file on standard error, as
// the calls they leave.
void ReportError(CheckRun& run, const std::string& path, int line, const std::string& error, int column = 0) {
  // With --fix or --diff these lines go to standard error, keeping standard output for the diff
  // alone; every call counts toward exit status 2.
  const std::string text = FormatFileError({path, line, column, error}, run.format);
  if (run.fix != FixMode::kNone)
    WriteErr(text);
  else
    WriteOut(text);
  ++run.totals.errors;
}

// The names in force for a script, or null after reporting why there are
// none: a wrong .skribargs line is reported once, each script it governs
// once more.
bool NamesAreRight(CheckRun& run, const std::string& path, const ResolvedNames& names) {
  // When the lookup failed, the source is named as the configPath, or as "--call" when the fault
  // is in the command-line options.
  if (names.ok) return true;
  const std::string where = names.configPath.empty() ? "--call" : names.configPath;
  if (run.reportedConfigs.insert(where).second) {
    if (names.configPath.empty())
      ReportError(run, "skribargs-explain", 0, names.error);
    else
      ReportError(run, names.configPath, names.errorLine, names.error);
  }
  // Each affected script also gets its own line, so the listing shows which files went unchecked.
  ReportError(run, path, 0,
              names.configPath.empty() ? "not checked: the --call options are wrong"
                                       : "not checked: " + where + " has a wrong line");
  return false;
}

void CheckText(CheckRun& run, const std::string& path, const std::string& source, CheckSettings settings) {
  // Every call is reported, not just those with warnings, when --all or JSON output asks for one
  // line per call.
  settings.everyCall = run.format.all || run.format.format == OutputFormat::kJson;
  settings.planFixes = true;  // a warning the rewrite mends says what --fix writes
  CheckOutput out;
  out.call = [&](const CheckedCall& call) {
    CountCall(call, run.totals);
    WriteOut(FormatCall(path, call, run.format));
  };
  out.note = [&](const Finding& note) {
    // Silenced notes are counted apart, so only unsilenced ones make FinishCheck return 1.
    ++(note.silenced ? run.totals.silenced : run.totals.warnings);
    WriteOut(FormatNote(path, note, run.format));
  };
  const FileCheck file = CheckSource(source, settings, out);
  if (!file.ok)
    ReportError(run, path, file.errorLine, file.error, CompileErrorColumn(source, file.errorLine, file.error));
}

// Another program wrote the file after it was read: its edits would be lost.
bool ChangedSinceRead(const std::string& path, const std::string& source) {
  // A read that fails also counts as a change, so nothing is written over a file that cannot be
  // compared.
  std::string now;
  std::string error;
  return !ReadScriptFile(path, kMaxFileBytes, &now, &error) || now != source;
}

void FixText(CheckRun& run, const std::string& path, const std::string& source, const CheckSettings& settings,
             bool fromStdin) {
  // FixSource returns the rewritten text and its counts; refused calls are listed on standard
  // error and counted, but they do not add to the error total.
  const FileFix fix = FixSource(source, settings);
  if (!fix.ok) return ReportError(run, path, fix.errorLine, fix.error);
  for (const RefusedFix& r : fix.refused) {
    WriteErr(EscapeForTerminal(path) + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) +
             ": not fixable: " + EscapeForTerminal(r.call) + ": " + EscapeForTerminal(r.why) + "\n");
  }
  run.notFixable += fix.refused.size();
  // With no call rewritten and no suppression removed, nothing is written and the file is not
  // counted as fixed.
  if (fix.fixed == 0 && fix.removed == 0) return;
  if (run.fix == FixMode::kDiff) {
    // The diff is refused on the same size limit a write would meet, so --diff never shows a
    // rewrite --fix could not write.
    if (const std::string tooLarge = WhyTooLargeToWrite(fix.text.size()); !tooLarge.empty())
      return ReportError(run, path, 0, tooLarge);
    WriteOut(UnifiedDiff(PathForPatch(path), source, fix.text));
  } else if (fromStdin) {
    // Standard input has no file to replace, so --fix reports it as an error, pointing to --diff.
    return ReportError(run, path, 0, "standard input cannot be rewritten: use --diff");
  } else {
    std::string error;
    // The file is read again just before the replacement; a file changed by another program since
    // it was read is left as it is.
    if (ChangedSinceRead(path, source))
      return ReportError(run, path, 0, "the file changed while it was being fixed; nothing was written, run again");
    const Replaced replaced = ReplaceFileAtomically(path, fix.text, &error);
    // A hard-linked file is counted for the summary and also reported as an error by the next
    // line, since it was not written.
    if (replaced == Replaced::kHardLinked) ++run.hardLinked;
    if (replaced != Replaced::kWritten) return ReportError(run, path, 0, error);
  }
  // Counts are added only after the diff was printed or the file was replaced.
  run.fixedCalls += fix.fixed;
  run.removedSuppressions += fix.removed;
  ++run.fixedFiles;
}

// The settings a script's named values come from: the modules it
// requires and the engine's constants its .skribargs names, each file read
// once per run; a constants file that cannot be read is reported once.
CheckSettings ValueSettings(CheckRun& run, const ResolvedNames& resolved) {
  CheckSettings settings;
  settings.names = &resolved.names;
  settings.evaluator = run.evaluator.get();
  // One set of constants per .skribargs path, built the first time a script under it is checked; a
  // script with no .skribargs shares the entry with the empty key.
  auto [constants, fresh] = run.constants.try_emplace(resolved.configPath);
  if (fresh) {
    std::vector<std::pair<std::string, std::string>> errors;
    constants->second = ConstantsFor(run.modules, resolved, settings, &errors);
    ForgetChangedConstants(run.modules, constants->second);
    for (const auto& [file, why] : errors) ReportError(run, file, 0, "the engine's constants: " + why);
  }
  // The pointer goes into run.constants, whose map nodes stay put, so KeptSurvey can compare it
  // from script to script.
  settings.globals = &constants->second;
  // The module hook captures run by reference, so these settings must not outlive the run; modules
  // are read with only the names and constants, with no evaluator or module hook of their own.
  settings.modules = [&run, search = SearchFor(resolved), names = settings.names,
                      globals = settings.globals](std::string_view name) {
    CheckSettings inModules;
    inModules.names = names;
    inModules.globals = globals;
    return RequireModule(run.modules, search, name, inModules);
  };
  return settings;
}

// A script's settings: its values' sources, and no engine constants in a
// file that defines them.
CheckSettings ScriptSettings(CheckRun& run, const ResolvedNames& resolved, const std::string& path) {
  CheckSettings settings = ValueSettings(run, resolved);
  // A constants file is checked without the engine's constants, so its own definitions are not
  // taken as values from elsewhere; standard input passes an empty path and is never one.
  if (!path.empty() && IsConstantsFile(resolved, path)) settings.globals = nullptr;
  return settings;
}

void CheckOne(CheckRun& run, const std::string& path) {
  const bool fromStdin = path == "-";
  // Standard input is shown under --stdin-filename when given, else as "<stdin>"; the real path
  // "-" is kept for reading.
  const std::string shown = fromStdin ? (run.stdinName.empty() ? "<stdin>" : run.stdinName) : path;
  ++run.totals.files;
  std::string source;
  std::string error;
  const bool read = fromStdin ? ReadStandardInput(kMaxFileBytes, &source, &error)
                              : ReadScriptFile(path, kMaxFileBytes, &source, &error);
  if (!read) return ReportError(run, shown, 0, error);
  // Without --stdin-filename, the .skribargs lookup uses the name "stdin" rather than the shown
  // "<stdin>".
  const std::string lookupPath = fromStdin && run.stdinName.empty() ? "stdin" : shown;
  const ResolvedNames& resolved = NamesForScript(run.config, lookupPath);
  if (!NamesAreRight(run, shown, resolved)) return;
  // The script's config codes come first, then the command line's; both were checked when read, so
  // the unknown-code message stays empty.
  std::vector<std::string> ignored = resolved.switches.ignored;
  ignored.insert(ignored.end(), run.ignored.begin(), run.ignored.end());
  std::string unknown;  // none: each code was checked as it was read
  CodesTurnedOff(ignored, run.only, &run.codesOff, &unknown);
  CheckSettings settings = ScriptSettings(run, resolved, fromStdin ? std::string() : path);
  settings.codesOff = run.codesOff;
  // Standard input is skipped by NoteModuleUsesOfAll, so its uses of modules are noted only now,
  // just before its own check.
  if (fromStdin) NoteModuleUses(run.modules, SearchFor(resolved), shown, source, settings);
  // A kept survey applies only if the file still has the same text and the same constants as when
  // it was surveyed; otherwise the check makes its own.
  const auto kept = fromStdin ? run.surveys.end() : run.surveys.find(path);
  if (kept != run.surveys.end() && kept->second.hash == std::hash<std::string>{}(source) &&
      kept->second.globals == settings.globals)
    settings.survey = &kept->second.survey;
  if (run.fix != FixMode::kNone)
    FixText(run, shown, source, settings, fromStdin);
  else
    CheckText(run, shown, source, settings);
  // The survey is dropped after its one use, so a path given twice is surveyed again the second
  // time.
  if (kept != run.surveys.end()) run.surveys.erase(kept);
}

// The files the operands name, in order: a directory's Lua files, as the
// walk takes them.
std::vector<std::string> FilesOf(CheckRun& run, const std::vector<std::string>& operands) {
  std::vector<std::string> files;
  for (const std::string& path : operands) {
    std::error_code ec;
    // "-" and anything that is not a directory pass through as given; a missing path is reported
    // when CheckOne fails to read it.
    if (path == "-" || !std::filesystem::is_directory(path, ec)) {
      files.push_back(path);
      continue;
    }
    // Unreadable directories are reported as errors and the walk goes on; WalkTakes applies
    // --include, --exclude and the .skribargs lines.
    const std::vector<std::string> under = LuaFilesUnder(
        path, [&run](const std::string& dir, const std::string& why) { ReportError(run, dir, 0, why); },
        [&run](const std::string& p, bool directory) { return WalkTakes(run.walk, p, directory); });
    files.insert(files.end(), under.begin(), under.end());
  }
  return files;
}

// Before any script is read for values, what each does to the modules it
// requires; a file that cannot be read is reported when it is checked.
// The pass before each scan made here is kept for the script's check, as
// long as the file still holds the same text then.
void NoteModuleUsesOfAll(CheckRun& run, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::string source;
    std::string error;
    // Standard input and unreadable files are skipped here; the read error is reported by
    // CheckOne, so it appears once.
    if (file == "-" || !ReadScriptFile(file, kMaxFileBytes, &source, &error)) continue;
    const ResolvedNames& resolved = NamesForScript(run.config, file);
    // Scripts with a wrong config are skipped; NamesAreRight reports them during their check.
    if (!resolved.ok) continue;
    const CheckSettings settings = ScriptSettings(run, resolved, file);
    KeptSurvey kept;
    kept.hash = std::hash<std::string>{}(source);
    kept.globals = settings.globals;
    // The survey is kept only when NoteModuleUses reports success, so a failed survey is made
    // again at check time.
    if (NoteModuleUses(run.modules, SearchFor(resolved), file, source, settings, &kept.survey))
      run.surveys.insert_or_assign(file, std::move(kept));
  }
  // Done once, after every script's module uses are known, for every set of constants built during
  // the pass.
  for (auto& [config, constants] : run.constants) ForgetChangedConstants(run.modules, constants);
}

// Writes the summary and picks the exit status: with --fix or --diff the summary counts rewrites,
// otherwise calls, warnings and errors.
int FinishCheck(CheckRun& run) {
  std::string summary;
  if (run.fix != FixMode::kNone) {
    summary = Counted(run.fixedCalls, "call", "calls") + " fixed in " + Counted(run.fixedFiles, "file", "files") +
              ", " + std::to_string(run.notFixable) + " not fixable";
    if (run.hardLinked > 0) summary += ", " + Counted(run.hardLinked, "file", "files") + " not written (hard links)";
    if (run.removedSuppressions > 0)
      summary += ", " + Counted(run.removedSuppressions, "unused suppression", "unused suppressions") + " removed";
    summary += "\n";
  } else {
    summary = FormatSummary(run.totals);
  }
  // --quiet prints no summary; the flush still runs so a write failure ends the run with status
  // 74.
  if (run.format.quiet) {
    FlushOut();
  } else if (run.format.format == OutputFormat::kText && run.fix != FixMode::kDiff) {
    WriteOut(summary);
    FlushOut();
  } else {
    FlushOut();  // a summary of output that could not be written would be false
    WriteErr(summary);
  }
  // Errors outrank warnings: one unreadable file makes the status 2 whatever the warnings.
  if (run.totals.errors > 0) return kSomeNotExplained;
  return run.totals.warnings > 0 ? kSomeWarnings : kAllExplained;
}

// Resolves the names as a script at FILE would see them and lists each with its reader and origin,
// then the names forgotten by "NAME = none" lines.
int ShowConfig(const std::vector<std::string>& calls, const std::string& file) {
  ConfigLookup lookup;
  lookup.calls = calls;
  const ResolvedNames& names = NamesForScript(lookup, file);
  if (!names.ok) {
    const std::string where = names.configPath.empty() ? "skribargs-explain" : names.configPath;
    WriteErr(FormatFileError({where, names.errorLine, 0, names.error}, {}));
    // A wrong config or --call gives status 2 here, as it does for checked scripts.
    return kSomeNotExplained;
  }
  std::string out = "call names for " + EscapeForTerminal(file) + " (" +
                    (names.configPath.empty() ? std::string("no .skribargs file applies")
                                              : "from " + EscapeForTerminal(names.configPath)) +
                    "):\n";
  for (const CallName& n : names.names.names)
    out +=
        "  " + EscapeForTerminal(n.name) + " = " + ReaderName(n.reader) + "  (" + EscapeForTerminal(n.origin) + ")\n";
  for (const ForgottenName& n : names.names.forgotten)
    out += "  " + EscapeForTerminal(n.name) + " = none  (" + EscapeForTerminal(n.origin) + ")\n";
  WriteOut(out);
  FlushOut();
  return kAllExplained;
}

/* }====================================================== */

struct Options {
  bool json = false;
  bool check = false;
  bool lsp = false;
  bool all = false;
  bool fix = false;
  bool diff = false;
  bool quiet = false;
  std::string format;
  std::string stdinName;
  std::string showConfig;
  std::vector<std::string> calls;
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  std::vector<std::string> ignored;
  std::vector<std::string> only;
  std::vector<std::string> operands;
};

// Flags are plain booleans and the repeatable options collect every use in order; Validate checks
// the combinations afterwards.
void DefineOptions(CLI::App& app, Options& o) {
  app.add_flag("--check", o.check, "Check script files (PATH ...; '-' reads standard input)");
  app.add_flag("--lsp", o.lsp, "Serve editors as a language server over standard input and output");
  app.add_flag("--all", o.all, "With --check: also list every call, skipped call and silenced warning");
  app.add_flag("--quiet", o.quiet, "Print the warnings and errors only: no records, no summary");
  app.add_flag("--json", o.json, "Write JSON (the same as --format json)");
  app.add_option("--format", o.format, "Output of --check: text, json (JSON Lines) or github (workflow commands)")
      ->check(CLI::IsMember({"text", "json", "github"}));
  app.add_option("--call", o.calls, "An engine call name: NAME=READER (repeatable)")
      ->allow_extra_args(false)  // one value each time: what follows is a path or a call
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Each repeatable option takes exactly one value per use, so a following operand is not
  // swallowed as a second glob or code.
  const auto repeatable = [&app](const char* name, std::vector<std::string>& into, const char* what) {
    app.add_option(name, into, what)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  repeatable("--include", o.includes, "With --check: walk only files matching GLOB (repeatable)");
  repeatable("--exclude", o.excludes, "With --check: do not walk paths matching GLOB (repeatable)");
  repeatable("--ignore", o.ignored, "With --check: turn CODE off (repeatable)");
  repeatable("--only", o.only, "With --check: turn every code but CODE off (repeatable)");
  app.add_flag("--fix", o.fix, "With --check: rewrite reversed calls in the forward order, in place");
  app.add_flag("--diff", o.diff, "With --check: print the --fix rewrite as a unified diff; write nothing");
  app.add_option("--stdin-filename", o.stdinName, "With --check -: the name standard input is shown and configured as");
  app.add_option("--show-config", o.showConfig, "Print the call names in force for FILE and where they come from");
  app.add_option("operands", o.operands, "CALL ... or, with --check, PATH ...");
  // The version line names Lua's release from LUA_RELEASE, since that Lua evaluates the arguments.
  app.set_version_flag("--version", std::string("skribargs-explain " SKRIBARGS_VERSION " (" LUA_RELEASE ")"),
                       "Print the version and the Lua that reads the calls");
}

std::string Validate(const Options& o) {
  // Each --call is tried alone against the built-in names, so the message names the faulty option;
  // the names built here are thrown away.
  for (const std::string& call : o.calls) {
    CallNames names = BuiltInCallNames();
    std::string error;
    if (!ApplyCallName(names, call, "--call", &error)) return std::string("--call ").append(call).append(": ") + error;
  }
  // A set --format, --stdin-filename or the three flags only mean something to --check, so any of
  // them without it is a usage error.
  const bool checkOnly = o.all || o.fix || o.diff || !o.format.empty() || !o.stdinName.empty();
  if (checkOnly && !o.check) return "--all, --fix, --diff, --format and --stdin-filename go with --check";
  const bool selects = !o.includes.empty() || !o.excludes.empty() || !o.ignored.empty() || !o.only.empty();
  if (selects && !o.check) return "--include, --exclude, --ignore and --only go with --check";
  for (const std::vector<std::string>* globs : {&o.includes, &o.excludes})
    if (std::find(globs->begin(), globs->end(), "") != globs->end()) return "--include and --exclude need a GLOB";
  std::vector<std::string> off;
  // Codes are checked once here, so the CodesTurnedOff calls made per script never meet an unknown
  // one.
  if (std::string error; !CodesTurnedOff(o.ignored, o.only, &off, &error)) return "--ignore, --only: " + error;
  if (o.fix && o.diff) return "--fix and --diff cannot be given together";
  if (o.quiet && o.all) return "--quiet and --all cannot be given together";
  if (o.json && !o.format.empty() && o.format != "json") return "--json and --format " + o.format + " disagree";
  if (o.check && o.operands.empty()) return "--check needs at least one PATH";
  // Counted for every mode; outside --check, "-" is just a call text, so only --check limits it to
  // one.
  const auto stdinCount = std::count(o.operands.begin(), o.operands.end(), "-");
  if (o.check && stdinCount > 1) return "'-' (standard input) may be given once";
  if (!o.stdinName.empty() && stdinCount == 0) return "--stdin-filename names standard input: give '-' as a PATH";
  // --lsp serves over standard input and output, so it takes no operands or other modes.
  if (o.lsp && (o.check || o.json || !o.showConfig.empty() || !o.operands.empty()))
    return "--lsp takes only --call options";
  if (!o.showConfig.empty() && (o.check || !o.operands.empty())) return "--show-config takes one FILE and nothing else";
  return {};
}

// Declared ahead because ExplainCalls below uses it.
OutputFormat FormatOf(const Options& o);

// Calls from the command line or standard input, with the names in force
// for a script in the current directory.
int ExplainCalls(const Options& o) {
  ConfigLookup lookup;
  lookup.calls = o.calls;
  // The names are looked up as for a script called "call", so the .skribargs search covers what a
  // script there would see.
  const ResolvedNames& names = NamesForScript(lookup, "call");
  if (!names.ok) {
    const std::string where = names.configPath.empty() ? "skribargs-explain" : names.configPath;
    WriteErr(FormatFileError({where, names.errorLine, 0, names.error}, {}));
    return kSomeNotExplained;
  }
  ExplainRun run;
  // --all is always off here: single calls print their record whether or not there is a warning.
  run.format = {FormatOf(o), false, o.quiet};
  run.names = names.names;
  bool allExplained = true;
  if (o.operands.empty()) {
    allExplained = ExplainStandardInput(run);
  } else {
    // As with standard input, ExplainOne is first in the && so every operand is explained even
    // after a failure.
    for (const std::string& call : o.operands) allExplained = ExplainOne(run, call, true) && allExplained;
  }
  FlushOut();
  if (!allExplained) return kSomeNotExplained;
  return run.anyWarning ? kSomeWarnings : kAllExplained;
}

OutputFormat FormatOf(const Options& o) {
  // --json and --format json mean the same; Validate already refused --json with another format.
  if (o.json || o.format == "json") return OutputFormat::kJson;
  if (o.format == "github") return OutputFormat::kGithub;
  return OutputFormat::kText;
}

// A closed pipe is a write error, reported like any other; and every line
// ends in one line feed on Windows too, where text mode would write "\r\n".
void PrepareStandardStreams() {
#ifdef SIGPIPE
  // With SIGPIPE ignored, a closed reader makes the write fail with an error that WriteOut turns
  // into status 74, instead of a silent kill.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
}

int Run(int argc, char** argv) {
  PrepareStandardStreams();
  CLI::App app(kAbout, "skribargs-explain");
  app.footer(kFooter);
  // A width of 30 leaves room for the longest option names before their help text.
  app.get_formatter()->column_width(30);
  Options o;
  DefineOptions(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    WriteOut(app.help());
    FlushOut();
    return kAllExplained;
  } catch (const CLI::CallForVersion& e) {
    WriteOut(std::string(e.what()) + "\n");
    FlushOut();
    return kAllExplained;
  } catch (const CLI::ParseError& e) {
    WriteErr("skribargs-explain: " + EscapeForTerminal(e.what()) + "\n" + kUsage);
    return kUsageError;
  }
  if (const std::string problem = Validate(o); !problem.empty()) {
    WriteErr("skribargs-explain: " + EscapeForTerminal(problem) + "\n");
    return kUsageError;
  }
  // Validate made the modes exclusive, so at most one of these branches can apply; explaining
  // calls is the fallback.
  if (!o.showConfig.empty()) return ShowConfig(o.calls, o.showConfig);
  if (o.lsp) return RunLanguageServer({o.calls});
  if (o.check) {
    CheckRun run;
    run.format = {FormatOf(o), o.all, o.quiet};
    run.fix = o.fix ? FixMode::kFix : o.diff ? FixMode::kDiff : FixMode::kNone;
    run.stdinName = o.stdinName;
    run.config.calls = o.calls;
    // The walk filter takes the globs, the current directory and the config lookup, so it can
    // apply .skribargs lines too.
    run.walk = {{o.includes, o.excludes}, std::filesystem::current_path().string(), &run.config};
    run.ignored = o.ignored;
    run.only = o.only;
    // Every module use is noted across all files before the first check, so a script's values
    // reflect what any other script in the run does to the modules it requires.
    const std::vector<std::string> files = FilesOf(run, o.operands);
    NoteModuleUsesOfAll(run, files);
    for (const std::string& file : files) CheckOne(run, file);
    return FinishCheck(run);
  }
  // Waiting silently for a person to type a call would look like a hang, so the usage is shown
  // instead.
  if (o.operands.empty() && StandardInputIsTerminal()) {
    WriteErr(kUsage);
    return kUsageError;
  }
  return ExplainCalls(o);
}

}  // namespace

// The libraries the command line uses may throw (option parsing, memory):
// whatever escapes is one line and a failure, never a crash.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skribargs-explain: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "skribargs-explain: unexpected failure\n");
  }
  // Reached only when an exception escaped Run.
  return kInternalError;
}
