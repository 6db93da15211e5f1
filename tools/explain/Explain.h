// How the engine reads one script call. A call's arguments must be constant
// expressions, checked on the token stream of a Lua lexer; Lua then
// evaluates them in a fresh state with no library opened, and the values go
// to the matching reader. The work is bounded by the call's length.
#ifndef SKRIBARGS_EXPLAIN_H
#define SKRIBARGS_EXPLAIN_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DrovanSkribArgs.h"
#include "LuaLexer.h"

// The longest call, in bytes, that skribargs-explain takes.
constexpr size_t kMaxCallBytes = 65536;

struct ExplainLimits {
  size_t memoryBytes = size_t{8} << 20;  // all the evaluating state may allocate
  double seconds = 1.0;                  // wall-clock deadline per call, a second line of defence
};

struct Explained {
  bool ok = false;
  std::string text;    // the record's text form
  std::string fields;  // the record's fields as JSON members: "count":1,...,"reversed":false
  std::string json;    // from ExplainCall: one object with "call", "input", the fields and "order"
  bool reversed = false;
  std::vector<SkribFinding> findings;  // where the reading may not be what the script meant
  std::string error;                   // what went wrong, when !ok
};

// The engine calls that can be explained.
bool IsEngineCall(std::string_view name);
const char* ExplainCallNames();

// One call as a script writes it, e.g. "find_nearby(0, 20, 377, 204118)".
Explained ExplainCall(std::string_view input, const ExplainLimits& limits = {});

// The tokens between a call's parentheses: null when each is part of a
// constant expression, else the first that is not, with why in *why.
const Token* FirstNonConstant(std::span<const Token> args, const char** why);

// Evaluates argument text that FirstNonConstant accepted and reads it with
// the reader of the call `name`.
Explained ExplainArguments(std::string_view name, std::string_view args, const ExplainLimits& limits = {});

// Text safe for a terminal on one line: control characters, NUL and bytes
// that are not UTF-8 escaped as \n, \0, \x1b and so on.
std::string EscapeForTerminal(std::string_view s);

// A JSON string of valid UTF-8: each byte that is not part of a valid UTF-8
// sequence becomes U+FFFD.
std::string JsonString(std::string_view s);

#endif
