// The checker's findings rendered for their readers: a terminal (text),
// tools (JSON Lines) and CI annotations (GitHub workflow commands). Each
// formatter renders what the findings carry; what an author can do about a
// finding (FindingHint) is said here once, for every format.
#ifndef SKRIBARGS_FORMAT_H
#define SKRIBARGS_FORMAT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "Check.h"

enum class OutputFormat { kText, kJson, kGithub };

struct FormatOptions {
  OutputFormat format = OutputFormat::kText;
  bool all = false;    // text: also each call's record, skipped calls and silenced findings
  bool quiet = false;  // findings and errors only: no records, and JSON only for calls with a finding
};

struct CheckTotals {
  size_t calls = 0;
  size_t files = 0;
  size_t warnings = 0;  // not silenced, suppression comment warnings included
  size_t silenced = 0;
  size_t skipped = 0;
  size_t errors = 0;
};

void CountCall(const CheckedCall& call, CheckTotals& totals);

// What the author can do about a finding that is not silenced: the call
// `--fix` writes when its rewrite mends the finding, else how to mend it by
// hand, or to silence it with a reason.
std::string FindingHint(const CheckedCall& call, const Finding& f);

// The same for a warning about a suppression comment.
std::string NoteHint(const Finding& note);

// The lines for one call, each ended by a line feed; may be empty.
std::string FormatCall(const std::string& path, const CheckedCall& call, const FormatOptions& options);

// A warning about a suppression comment.
std::string FormatNote(const std::string& path, const Finding& note, const FormatOptions& options);

// Something that stops a script from being checked: it cannot be read or
// compiled, or the call names that govern it are wrong. Line and column 0:
// none known.
struct FileError {
  std::string path;
  int line = 0;
  int column = 0;
  std::string error;
};
std::string FormatFileError(const FileError& e, const FormatOptions& options);

// The column of the token a compile error names ("... near 'local'"), the
// first such token on the error's line; 0 when the message names none or
// the line holds none.
int CompileErrorColumn(std::string_view source, int line, std::string_view error);

// "N calls in M files: W warnings, S skipped", with ", K silenced" and
// ", E errors" when there are any; "1 call", "1 file" and so on for one.
std::string FormatSummary(const CheckTotals& totals);

// One call explained outside any script: text, its record and then a line
// per warning ("CODE: MESSAGE; HINT"), only the warnings when quiet; JSON,
// the object --check writes for the call, without the file and position.
std::string FormatExplained(const CheckedCall& call, const FormatOptions& options);

#endif
