// The checker's findings rendered for their readers: a terminal (text),
// tools (JSON Lines) and CI annotations (GitHub workflow commands). Each
// formatter renders what the findings carry and decides nothing.
#ifndef SKRIBARGS_FORMAT_H
#define SKRIBARGS_FORMAT_H

#include <cstddef>
#include <string>

#include "Check.h"

enum class OutputFormat { kText, kJson, kGithub };

struct FormatOptions {
  OutputFormat format = OutputFormat::kText;
  bool all = false;  // text: also each call's record, skipped calls and silenced findings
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

// The lines for one call, each ended by a line feed; may be empty.
std::string FormatCall(const std::string& path, const CheckedCall& call, const FormatOptions& options);

// A warning about a suppression comment.
std::string FormatNote(const std::string& path, const Finding& note, const FormatOptions& options);

// A file that cannot be read or compiled (line 0: no line); text and JSON
// go to standard error, a GitHub annotation to standard output.
std::string FormatFileError(const std::string& path, int line, const std::string& error, const FormatOptions& options);

// "N calls in M files: W warnings, S skipped", with ", K silenced" when any.
std::string FormatSummary(const CheckTotals& totals);

#endif
