// Checking whole script files: every engine call found on the token
// stream, each call with constant arguments read as the engine will, and
// what may not be what the script meant. The work grows with the file's
// size: calls are found in one pass that keeps tokens only inside an open
// call, and a call's arguments are evaluated only when they are constant,
// so no two evaluated calls overlap.
#ifndef SKRIBARGS_CHECK_H
#define SKRIBARGS_CHECK_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Explain.h"

// The largest file --check reads.
constexpr size_t kMaxFileBytes = size_t{16} << 20;

struct CheckedCall {
  int line = 0;                   // 1-based, of the call's name
  int column = 0;                 // 1-based byte column of the call's name
  std::string name;               // party_items, cont_items, find_object or find_nearby
  std::string input;              // the call on one line; a skipped call's is cut at 200 bytes
  const char* skipped = nullptr;  // not-constant, method-call, not-evaluated or too-long; null when read
  std::string reason;             // why it was skipped
  Explained reading;              // the record and its findings, when it was read
};

struct FileCheck {
  bool ok = false;  // compiled and scanned
  int errorLine = 0;
  std::string error;  // Lua's own message, without its chunk name and line
  std::vector<CheckedCall> calls;
};

// Compiles the source with Lua 5.4 (it is not run), then finds and reads
// every call. A UTF-8 byte order mark and a first line starting with '#'
// are skipped, as Lua skips them in a file.
FileCheck CheckSource(std::string_view source, const ExplainLimits& limits = {});

#endif
