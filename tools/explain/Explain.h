// How the engine reads one script call: the call text is evaluated in a
// sandboxed Lua state and its values are handed to the matching reader.
#ifndef SKRIBARGS_EXPLAIN_H
#define SKRIBARGS_EXPLAIN_H

#include <cstddef>
#include <string>

struct ExplainLimits {
  size_t memoryBytes = size_t{8} << 20;  // all the state may allocate
  int instructions = 1000000;            // Lua VM instructions per call
};

struct Explained {
  bool ok = false;
  std::string text;   // the record's text form
  std::string json;   // one JSON object: call, input, every field, order
  std::string error;  // what went wrong, when !ok
};

// input: one call as a script would write it, e.g. "find_nearby(0, 20, 377, 204118)".
Explained ExplainCall(const std::string& input, const ExplainLimits& limits = {});

// The call names ExplainCall knows, comma separated.
const char* ExplainCallNames();

#endif
