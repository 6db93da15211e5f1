// skribargs-explain: how will the engine read this call?
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Explain.h"

namespace {

constexpr int kAllExplained = 0;
constexpr int kSomeNotExplained = 2;
constexpr int kUsageError = 64;

const char* const kHelp = R"(usage: skribargs-explain [--json] [CALL ...]

Shows how the engine reads a script's call: which argument order it detects
and the record it hands on. Each CALL is one call as a script writes it; with
no CALL, one call is read from each line of standard input (blank lines are
skipped).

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

Output: the record's one-line text form, ending in [reversed] for the
reversed order or [kavix] for the forward one. With --json, one JSON object
per call: "call", "input", every field of the record (anyShape included for
find_nearby), and "order" ("reversed" or "kavix").

The arguments are Lua expressions (true, nil, 2.5, "7", 0xFE99, -359),
evaluated in a sandbox: no files, processes, environment or code loading,
with bounds on instructions and memory.

Exit status: 0 when every call was explained, 2 when any was not (each one
gets a line on standard error), 64 for a usage error.
)";

bool ExplainOne(const std::string& input, bool json) {
  const Explained e = ExplainCall(input);
  if (!e.ok) {
    std::cerr << "skribargs-explain: " << input << ": " << e.error << "\n";
    return false;
  }
  std::cout << (json ? e.json : e.text) << "\n";
  return true;
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  std::vector<std::string> calls;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
      std::cout << kHelp;
      return kAllExplained;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "skribargs-explain: unknown option '" << arg << "'\nusage: skribargs-explain [--json] [CALL ...]\n";
      return kUsageError;
    } else {
      calls.push_back(arg);
    }
  }
  bool allExplained = true;
  if (calls.empty()) {
    for (std::string line; std::getline(std::cin, line);)
      if (!IsBlank(line)) allExplained = ExplainOne(line, json) && allExplained;
  } else {
    for (const std::string& call : calls) allExplained = ExplainOne(call, json) && allExplained;
  }
  return allExplained ? kAllExplained : kSomeNotExplained;
}
