// A script's locals, as Lua 5.4 scopes them: which name means which
// declaration at a point of the text. The checker's scan keeps one stack of
// them as it goes; before it, one cheap pass over the tokens finds what the
// single-pass scan cannot see coming: which locals are assigned after their
// declaration, whether `_ENV` is ever assigned, and where the script assigns
// a global that is an engine call's name. Memory holds the locals in scope,
// and the survey's answers.
#ifndef SKRIBARGS_LOCALS_H
#define SKRIBARGS_LOCALS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Check.h"
#include "Config.h"

// The names in scope, innermost declaration last. Names are views into the
// text being scanned, which outlives the stack.
template <typename Info>
struct ScopeStack {
  struct Entry {
    size_t depth = 0;  // the block it was declared in
    Info info;
  };
  std::unordered_map<std::string_view, std::vector<Entry>> bindings;
  std::vector<std::vector<std::string_view>> blocks{1};  // the names each open block declared
};

template <typename Info>
void OpenBlock(ScopeStack<Info>& s) {
  s.blocks.emplace_back();
}

template <typename Info>
void CloseBlock(ScopeStack<Info>& s) {
  if (s.blocks.size() <= 1) return;
  for (const std::string_view name : s.blocks.back()) {
    const auto it = s.bindings.find(name);
    if (it == s.bindings.end()) continue;
    it->second.pop_back();
    if (it->second.empty()) s.bindings.erase(it);
  }
  s.blocks.pop_back();
}

// A later local of the same name in the same block hides the earlier one
// for good: it takes its place, so a block holds each name once.
template <typename Info>
void Declare(ScopeStack<Info>& s, std::string_view name, Info info) {
  std::vector<typename ScopeStack<Info>::Entry>& entries = s.bindings[name];
  const size_t depth = s.blocks.size() - 1;
  if (!entries.empty() && entries.back().depth == depth) {
    entries.back().info = std::move(info);
    return;
  }
  entries.push_back({depth, std::move(info)});
  s.blocks.back().push_back(name);
}

// The innermost declaration of the name, or null for a global.
template <typename Info>
const Info* FindLocal(const ScopeStack<Info>& s, std::string_view name) {
  const auto it = s.bindings.find(name);
  return it == s.bindings.end() ? nullptr : &it->second.back().info;
}

// The code of the note on a script that assigns a global of an engine
// call's name.
constexpr const char* kReplacesEngineCall = "replaces-engine-call";

// The code of the note on a script that assigns a global the engine
// defines as a constant.
constexpr const char* kReplacesEngineConstant = "replaces-engine-constant";

// One use of a local that may hold a table: the fields it selects (each by
// KeyOf; an empty key for one Lua computes), and what becomes of the value
// it reaches.
struct TableUse {
  std::vector<std::string> path;
  int line = 0;
  bool iterated = false;  // the whole argument of pairs or ipairs
  bool returned = false;  // returned by the chunk itself
};

struct TableUses {
  int writeLine = 0;  // the first line that assigns into it (a field, an index, a function's name)
  std::vector<TableUse> uses;
};

// A module the script requires: `require "NAME"` or `require("NAME")`.
struct RequireUse {
  std::string module;
  int line = 0;
  size_t local = 0;        // the local it initialises, by its name's offset; 0: it is handed elsewhere
  bool discarded = false;  // a statement of its own: its table goes nowhere
};

struct AssignmentSurvey {
  std::unordered_map<size_t, int> assigned;           // a local's name offset -> the first line that assigns it
  int envLine = 0;                                    // the first line that assigns _ENV; 0: none does
  std::vector<Finding> replacements;                  // kReplacesEngineCall and kReplacesEngineConstant notes, in order
  std::unordered_map<std::string, int> replaced;      // each engine name or path so assigned -> its first line
  std::unordered_map<std::string, int> globals;       // each global the script assigns -> its first line
  std::unordered_map<std::string, int> globalsAgain;  // each global it assigns more than once -> the second line
  std::unordered_map<std::string, int> fields;        // each engine name assigned as a table's field -> its first line
  int writeLine = 0;  // the first line that may write any global: by a key Lua computes (_G[k] = v,
                      // rawset(_ENV, ...)), through _G or _ENV handed out, or by code Lua loads from text
  int mathLine = 0;   // the first line that assigns `math` or one of its fields
  // Locals initialised with a table constructor or a require, by their
  // name's offset: how the script uses them.
  std::unordered_map<size_t, TableUses> tables;
  std::vector<RequireUse> required;
  int earlyReturnLine = 0;      // the first `return` of the chunk itself inside a block: before its end
  int packageLine = 0;          // the first line that uses the global `package`, which can replace modules
  int computedRequireLine = 0;  // the first require of a name Lua computes, or `require` passed as a value
  int debugLine = 0;            // the first use of the global `debug`, which can change any local
};

struct ValueTable;  // Values.h

// Why a table a local holds may change while the script runs: written into,
// or handed out whole (or a table inside it), where a function may write
// into it; empty when it cannot. A chunk that returns it hands it to its
// `require`r, which `returnAllowed` accepts.
std::string WhyTableChanges(const TableUses& uses, const ValueTable& table, bool returnAllowed);

// The pass before the scan, over a text that compiles (a header already
// blanked). Its work is linear in the tokens.
// `constants`, when given, are the engine's: assigning one is noted.
AssignmentSurvey SurveyAssignments(std::string_view text, const CallNames& names,
                                   const GlobalValues* constants = nullptr);

#endif
