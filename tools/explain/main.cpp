// skribargs-explain: how will the engine read this call?
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Explain.h"

namespace {

constexpr int kAllExplained = 0;
constexpr int kSomeNotExplained = 2;
constexpr int kUsageError = 64;
constexpr int kIoError = 74;

const char* const kUsage = "usage: skribargs-explain [--json] [CALL ...]\n";

const char* const kHelp = R"(usage: skribargs-explain [--json] [CALL ...]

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

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported like any other
  bool json = false;
  std::vector<std::string> calls;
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
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "skribargs-explain: unknown option '%s'\n%s", EscapeForTerminal(arg).c_str(), kUsage);
      return kUsageError;
    } else {
      calls.push_back(arg);
    }
  }
  bool allExplained = true;
  if (calls.empty()) {
    allExplained = ExplainStandardInput(json);
  } else {
    for (const std::string& call : calls) allExplained = ExplainOne(call, json) && allExplained;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) FailOutput();
  return allExplained ? kAllExplained : kSomeNotExplained;
}
