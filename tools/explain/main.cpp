// skribargs-explain: how will the engine read this call?
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Check.h"
#include "Explain.h"

namespace {

constexpr int kAllExplained = 0;
constexpr int kSomeWarnings = 1;
constexpr int kSomeNotExplained = 2;
constexpr int kUsageError = 64;
constexpr int kIoError = 74;

const char* const kUsage =
    "usage: skribargs-explain [--json] [CALL ...]\n"
    "       skribargs-explain --check [--all] [--json] PATH ...\n";

const char* const kHelp = R"(usage: skribargs-explain [--json] [CALL ...]
       skribargs-explain --check [--all] [--json] PATH ...

Shows how the engine reads a script's call: which argument order it detects
and the record it hands on. Each CALL is one call as a script writes it; with
no CALL, one call is read from each line of standard input (blank lines are
skipped, a trailing carriage return is dropped).

  skribargs-explain 'find_nearby(0, 20, 377, 204118)'
  ref=204118 shape=377 dist=20 mask=0 [reversed]

Calls and their two orders (the reader decides by the values' ranges):
  party_items   count, shape, quality, frame
                flag, frame, quality, shape, count   (flag: a boolean or a
                number <= 1; count 1 to 255)
  cont_items    container, shape, quality, frame
  find_object   frame, quality, shape, container
                frame, shape, container              (quality becomes any)
  find_nearby   ref, shape, distance, mask
                mask, distance, shape, ref           (mask 0, or a mask 1 to
                255 with a shape of 100 to 1023)

The wildcard -359 means any shape, quality or frame; 359, 65177 (0xFE99) and
65113 (0xFE59) are read as -359, and 32768..65535 as 16-bit negative values.
-1 and 65535 also count as any, and so does shape 0 for find_nearby.

The arguments are constant expressions: numerals, strings, true, false, nil,
tables of constants, parentheses, Lua's operators, and math.huge,
math.maxinteger, math.mininteger and math.pi. Lua 5.4 evaluates them in a
fresh state with no library opened. A call is at most 65536 bytes.

Output: the record's one-line text form, ending in [reversed] for the
reversed order or [kavix] for the forward one. With --json, one JSON object
per call: "call", "input", every field of the record (anyShape included for
find_nearby), and "order" ("reversed" or "kavix"). Bytes of the input that
are not UTF-8 appear in JSON as U+FFFD.

Exit status: 0 when every call was explained, 2 when any was not (each gets
one line on standard error), 64 for a usage error, 74 when standard output
cannot be written or standard input cannot be read.

--check PATH ...: checks script files, and every *.lua file under each
directory. Each file is compiled by Lua 5.4 (not run); every call of the
four is found, outside comments and strings, and one with constant arguments
is read as the engine reads it. One line per warning:

  PATH:LINE:COLUMN: CODE: CALL: MESSAGE

  reversed-missed   read forward, though it opens like the reversed order,
                    and the forward reading is implausible
  implausible       read forward, and a field lies outside its range
  ambiguous         read reversed, though the forward reading is plausible
  not-integer       a value is no integer and reads as 0 or a fallback
  narrowed          an integer outside 32 bits is read by its low 32 bits
  adjusted          a count <= 0 is made 1, a negative distance 0
  ignored-argument  an argument the order does not read

Calls whose arguments are not constant, method calls (x:party_items(...)),
and calls longer than 65536 bytes are skipped. A summary line ends the
output: "N calls in M files: W warnings, S skipped". --all also lists each
call with its record ("call:") and each skipped call ("skipped:"). With
--json, one JSON object per call on standard output ("file", "line",
"column", "call", "input", the record's fields and "warnings", or "skipped"
and "reason"), and the summary on standard error.

Exit status of --check: 0 when no call has a warning, 1 when any has, 2 when
a path cannot be read or a file does not compile (one line each on standard
error, "PATH:LINE: error: MESSAGE"), 64 and 74 as above.
)";

// Output that cannot be written ends the run: nothing is lost silently.
[[noreturn]] void FailOutput() {
  const int err = errno;
  std::fprintf(stderr, "skribargs-explain: cannot write standard output: %s\n", std::strerror(err));
  std::_Exit(kIoError);
}

void WriteOut(const std::string& s) {
  if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) FailOutput();
}

void ReportBad(std::string_view input, const std::string& error) {
  std::fprintf(stderr, "skribargs-explain: %s: %s\n", EscapeForTerminal(input).c_str(),
               EscapeForTerminal(error).c_str());
}

bool ExplainOne(std::string_view input, bool json) {
  const Explained e = ExplainCall(input);
  if (!e.ok) {
    ReportBad(input, e.error);
    return false;
  }
  WriteOut((json ? e.json : e.text) + "\n");
  return true;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// One line of standard input, at most kMaxCallBytes + 1 bytes kept (the
// rest of a longer line is read and dropped); false at the end of input.
bool ReadLine(std::string& line, size_t& length) {
  line.clear();
  length = 0;
  int c = 0;
  while ((c = std::getc(stdin)) != EOF && c != '\n') {
    if (length++ <= kMaxCallBytes) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r' && length <= kMaxCallBytes + 1) {
    line.pop_back();
    --length;
  }
  return c != EOF || length > 0;
}

bool ExplainStandardInput(bool json) {
  bool allExplained = true;
  std::string line;
  size_t length = 0;
  while (ReadLine(line, length)) {
    if (length > kMaxCallBytes) {
      ReportBad(line.substr(0, 60) + "...",
                "the call is " + std::to_string(length) + " bytes long; the limit is " + std::to_string(kMaxCallBytes));
      allExplained = false;
    } else if (!IsBlank(line)) {
      allExplained = ExplainOne(line, json) && allExplained;
    }
  }
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "skribargs-explain: cannot read standard input: %s\n", std::strerror(errno));
    std::fflush(stdout);
    std::_Exit(kIoError);
  }
  return allExplained;
}

/*
** {======================================================
** Checking script files
** =======================================================
*/

struct CheckTotals {
  size_t calls = 0;
  size_t files = 0;
  size_t warnings = 0;
  size_t skipped = 0;
  size_t errors = 0;
};

struct CheckOptions {
  bool json = false;
  bool all = false;
};

void ReportFileError(const std::string& path, int line, const std::string& error, CheckTotals& totals) {
  if (line > 0)
    std::fprintf(stderr, "%s:%d: error: %s\n", EscapeForTerminal(path).c_str(), line, EscapeForTerminal(error).c_str());
  else
    std::fprintf(stderr, "%s: error: %s\n", EscapeForTerminal(path).c_str(), EscapeForTerminal(error).c_str());
  ++totals.errors;
}

// The whole file, or false with why: at most kMaxFileBytes are read.
bool ReadFile(const std::string& path, std::string& data, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  data.clear();
  char buf[65536];
  size_t got = 0;
  while (data.size() <= kMaxFileBytes && (got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) {
    error = std::string("cannot read: ") + std::strerror(err);
    return false;
  }
  if (data.size() > kMaxFileBytes) {
    error = "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes, the limit";
    return false;
  }
  return true;
}

std::string Position(const std::string& path, const CheckedCall& call) {
  return EscapeForTerminal(path) + ":" + std::to_string(call.line) + ":" + std::to_string(call.column) + ": ";
}

void WriteCallText(const std::string& path, const CheckedCall& call, const CheckOptions& options) {
  const std::string where = Position(path, call);
  const std::string input = EscapeForTerminal(call.input);
  if (call.skipped != nullptr) {
    if (options.all)
      WriteOut(where + "skipped: " + call.skipped + ": " + input + ": " + EscapeForTerminal(call.reason) + "\n");
    return;
  }
  if (options.all) WriteOut(where + "call: " + input + ": " + call.reading.text + "\n");
  for (const SkribFinding& f : call.reading.findings) {
    std::string line = where;
    line.append(SkribHazardCode(f.hazard)).append(": ").append(input).append(": ");
    line.append(EscapeForTerminal(f.message)).append("\n");
    WriteOut(line);
  }
}

void WriteCallJson(const std::string& path, const CheckedCall& call) {
  std::string out = "{\"file\":" + JsonString(path) + ",\"line\":" + std::to_string(call.line) +
                    ",\"column\":" + std::to_string(call.column) + ",\"call\":" + JsonString(call.name) +
                    ",\"input\":" + JsonString(call.input);
  if (call.skipped != nullptr) {
    out += ",\"skipped\":" + JsonString(call.skipped) + ",\"reason\":" + JsonString(call.reason) + "}\n";
  } else {
    out += "," + call.reading.fields + ",\"warnings\":[";
    for (size_t i = 0; i < call.reading.findings.size(); ++i) {
      const SkribFinding& f = call.reading.findings[i];
      out += std::string(i > 0 ? "," : "") + "{\"code\":" + JsonString(SkribHazardCode(f.hazard)) +
             ",\"message\":" + JsonString(f.message) + "}";
    }
    out += "]}\n";
  }
  WriteOut(out);
}

void CheckFile(const std::string& path, const CheckOptions& options, CheckTotals& totals) {
  std::string source;
  std::string error;
  ++totals.files;
  if (!ReadFile(path, source, error)) return ReportFileError(path, 0, error, totals);
  const FileCheck file = CheckSource(source);
  if (!file.ok) return ReportFileError(path, file.errorLine, file.error, totals);
  for (const CheckedCall& call : file.calls) {
    ++totals.calls;
    if (call.skipped != nullptr)
      ++totals.skipped;
    else
      totals.warnings += call.reading.findings.size();
    if (options.json)
      WriteCallJson(path, call);
    else
      WriteCallText(path, call, options);
  }
}

// Every *.lua file under a directory, in a stable order. Symbolic links to
// directories are not followed, so a link cycle cannot loop.
bool LuaFilesUnder(const std::string& dir, std::vector<std::string>& files, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->path().extension() == ".lua" && it->is_regular_file(typeError)) files.push_back(it->path().string());
  }
  if (ec) {
    error = "cannot read directory: " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

int CheckPaths(const std::vector<std::string>& paths, const CheckOptions& options) {
  CheckTotals totals;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
      CheckFile(path, options, totals);
      continue;
    }
    std::vector<std::string> files;
    std::string error;
    if (!LuaFilesUnder(path, files, error)) ReportFileError(path, 0, error, totals);
    for (const std::string& file : files) CheckFile(file, options, totals);
  }
  const std::string summary = std::to_string(totals.calls) + " calls in " + std::to_string(totals.files) +
                              " files: " + std::to_string(totals.warnings) + " warnings, " +
                              std::to_string(totals.skipped) + " skipped\n";
  if (options.json)
    std::fputs(summary.c_str(), stderr);
  else
    WriteOut(summary);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) FailOutput();
  if (totals.errors > 0) return kSomeNotExplained;
  return totals.warnings > 0 ? kSomeWarnings : kAllExplained;
}

/* }====================================================== */

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported like any other
  bool json = false;
  bool check = false;
  bool all = false;
  std::vector<std::string> operands;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
      WriteOut(kHelp);
      if (std::fflush(stdout) != 0) FailOutput();
      return kAllExplained;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && arg == "--check") {
      check = true;
    } else if (!optionsDone && arg == "--all") {
      all = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "skribargs-explain: unknown option '%s'\n%s", EscapeForTerminal(arg).c_str(), kUsage);
      return kUsageError;
    } else {
      operands.push_back(arg);
    }
  }
  if (check && operands.empty()) {
    std::fprintf(stderr, "skribargs-explain: --check needs at least one PATH\n%s", kUsage);
    return kUsageError;
  }
  if (all && !check) {
    std::fprintf(stderr, "skribargs-explain: --all goes with --check\n%s", kUsage);
    return kUsageError;
  }
  if (check) return CheckPaths(operands, CheckOptions{json, all});
  bool allExplained = true;
  if (operands.empty()) {
    allExplained = ExplainStandardInput(json);
  } else {
    for (const std::string& call : operands) allExplained = ExplainOne(call, json) && allExplained;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) FailOutput();
  return allExplained ? kAllExplained : kSomeNotExplained;
}
