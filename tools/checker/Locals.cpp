#include "Locals.h"

#include <optional>
#include <string>

#include "LuaLexer.h"
#include "Values.h"

namespace {

// An assignment target made of names and dots: `x`, `engine.get_party_items`.
struct Target {
  Token first;
  Token last;
};

// The expression being read in a list at statement level.
struct Item {
  size_t tokens = 0;
  bool path = false;  // names joined by dots so far
  Target target;
};

// One statement list (the chunk, a function's body) or one bracket.
struct Level {
  char kind = 's';              // 's' for statements, else the bracket
  std::vector<Target> targets;  // the earlier items of a list that may be assigned
  std::vector<Item> indexed;    // the earlier items that are no path: an index may be assigned
  Item item;
  bool declaring = false;    // after `local`: names are declared, and `=` assigns none of them
  std::vector<Token> names;  // the names a local statement declares, in scope once it ends
  size_t value = 0;          // which of its values is being read
  bool valueStart = false;   // the next token starts that value
};

// A use of a local that may hold a table, while its fields are read.
enum class UseState { kAfterValue, kAfterDot, kAfterOpen, kAfterKey };

struct PendingUse {
  size_t local = 0;
  TableUse use;
  UseState state = UseState::kAfterValue;
  bool afterPairs = false;   // it follows `pairs(` or `ipairs(`
  bool inBraces = false;     // it stands in a table constructor, where NAME = is a key
  bool afterReturn = false;  // it follows `return`
};

// `require` followed by its one string, as far as read.
enum class RequireState { kNone, kName, kOpen, kString, kDone };

// Where a function's header stands.
enum class Header { kNone, kName, kParams };

struct Surveyor {
  std::string_view text;
  const CallNames* names = nullptr;
  const GlobalValues* constants = nullptr;
  ScopeStack<size_t> scopes;         // each local's name offset
  std::vector<bool> functionBlocks;  // per open block after the chunk's: a function's body
  std::vector<Level> levels{1};
  Header header = Header::kNone;
  bool localFunction = false;
  bool method = false;
  Target function;  // the name a function statement assigns
  bool functionNamed = false;
  bool forNames = false;
  std::vector<Token> pendingFor;
  Token prev;
  Token beforePrev;
  AssignmentSurvey out;
  bool declaredNow = false;  // the current token was declared
  std::optional<PendingUse> use;
  RequireState require = RequireState::kNone;
  RequireUse pendingRequire;
  size_t requireLocal = 0;  // the local whose value starts with the require being read
  int bareGlobalsLine = 0;  // the line of a _G or _ENV just read, until the next token says how it is used
};

void DeclareName(Surveyor& s, std::string_view name, size_t offset) {
  Declare(s.scopes, name, offset);
  s.declaredNow = true;
}

bool IsFieldDot(const Token& t) { return IsSymbol(t, "."); }

void Open(Surveyor& s, bool function) {
  OpenBlock(s.scopes);
  s.functionBlocks.push_back(function);
}

void Close(Surveyor& s) {
  if (s.functionBlocks.empty()) return;
  if (s.functionBlocks.back()) {
    while (s.levels.size() > 1 && s.levels.back().kind != 's') s.levels.pop_back();
    if (s.levels.size() > 1) s.levels.pop_back();
  }
  s.functionBlocks.pop_back();
  CloseBlock(s.scopes);
}

// A statement ends: the names a local statement declares come into scope
// (its values still saw the names as they were before it).
void ResetList(Surveyor& s, Level& level) {
  for (const Token& name : level.names) Declare(s.scopes, name.text, name.offset);  // not the current token
  level.targets.clear();
  level.indexed.clear();
  level.item = {};
  level.names.clear();
  level.valueStart = false;
}

void StartItem(Level& level, const Token& t) { level.item = {1, true, {t, t}}; }

// The target's names joined by dots, as a configuration names a path.
std::string PathOf(std::string_view text, const Target& target) {
  std::string path;
  LuaLexer lexer = MakeLuaLexer(text.substr(0, target.last.offset + target.last.text.size()), false);
  lexer.pos = target.first.offset;
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd && t.kind != TokenKind::kError; t = NextToken(lexer))
    if (t.kind == TokenKind::kName) path.append(path.empty() ? "" : ".").append(t.text);
  return path;
}

// `_ENV` and `_G` name the globals' table (unless a local shadows them).
bool IsGlobalsTable(const Surveyor& s, std::string_view name) {
  return (name == "_ENV" || name == "_G") && FindLocal(s.scopes, name) == nullptr;
}

Finding NoteAt(const Target& target, const char* code, std::string message) {
  Finding f;
  f.code = code;
  f.message = std::move(message);
  f.range = {target.first.offset, target.last.offset + target.last.text.size(),
             target.first.line,   target.first.column,
             target.last.endLine, target.last.endColumn};
  return f;
}

void Note(Surveyor& s, const Target& target, const std::string& path, const std::string& replaced) {
  std::string message = std::string(1, '\'').append(path, 0, 80);
  message.append("' is assigned here: this replaces the engine's function for every script sharing the state");
  s.out.replacements.push_back(NoteAt(target, kReplacesEngineCall, std::move(message)));
  s.out.replaced.emplace(replaced, target.first.line);
}

// A global the engine defines as a constant is assigned.
void NoteConstant(Surveyor& s, const Target& target, const std::string& name) {
  if (s.constants == nullptr) return;
  const auto it = s.constants->find(name);
  if (it == s.constants->end()) return;
  std::string message = std::string(1, '\'').append(name, 0, 80);
  message.append("' is a constant the engine defines (").append(OriginText(it->second));
  message.append("): assigning it changes it for every script sharing the state");
  s.out.replacements.push_back(NoteAt(target, kReplacesEngineConstant, std::move(message)));
}

// A field of a local's table is assigned.
void NoteWrite(Surveyor& s, size_t local, int line) {
  const auto it = s.out.tables.find(local);
  if (it != s.out.tables.end() && it->second.writeLine == 0) it->second.writeLine = line;
}

// One name or path assigned at a line.
void Assigned(Surveyor& s, const Target& target) {
  const int line = target.first.line;
  const std::string path = PathOf(s.text, target);
  const size_t dot = path.find('.');
  const std::string_view root = target.first.text;
  const size_t* local = FindLocal(s.scopes, root);
  if (local != nullptr && dot != std::string::npos) NoteWrite(s, *local, line);
  if (dot == std::string::npos) {
    if (root == "_ENV" && s.out.envLine == 0) s.out.envLine = line;
    if (local != nullptr) {
      s.out.assigned.emplace(*local, line);
      return;
    }
  }
  if (local != nullptr || FindLocal(s.scopes, std::string_view("_ENV")) != nullptr) return;
  const std::string_view rest = dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot + 1);
  if (dot != std::string::npos && IsGlobalsTable(s, root) && rest.find('.') == std::string_view::npos) {
    const std::string name(rest);  // _G.NAME = v assigns the global NAME
    if (!s.out.globals.emplace(name, line).second) s.out.globalsAgain.try_emplace(name, line);
    NoteConstant(s, target, name);
  }
  const bool math = root == "math" || (IsGlobalsTable(s, root) && rest.substr(0, rest.find('.')) == "math");
  if (math && s.out.mathLine == 0) s.out.mathLine = line;
  if (dot == std::string::npos) {
    if (!s.out.globals.emplace(path, line).second) s.out.globalsAgain.try_emplace(path, line);
    NoteConstant(s, target, path);
  }
  Reader reader = Reader::kPartyItems;
  const bool engine =
      dot == std::string::npos ? FindCallName(*s.names, path, &reader) : FindCallPath(*s.names, path, &reader);
  if (engine) return Note(s, target, path, path);
  if (dot == std::string::npos) return;
  // _ENV.party_items = f is party_items = f; any other field of that name
  // may be what a field call by its last name reaches.
  const std::string last = path.substr(path.rfind('.') + 1);
  if (!FindCallName(*s.names, last, &reader)) return;
  if (IsGlobalsTable(s, root) && rest == last) return Note(s, target, path, last);
  s.out.fields.emplace(last, line);
}

// An assignment whose target is no plain path: one that indexes the
// globals' table (_ENV[k] = v, _G.x[k] = v) may write any global.
void AssignedByIndex(Surveyor& s, const Item& item) {
  if (item.tokens == 0) return;
  if (const size_t* local = FindLocal(s.scopes, item.target.first.text)) NoteWrite(s, *local, item.target.first.line);
  if (!IsGlobalsTable(s, item.target.first.text)) return;
  if (s.out.writeLine == 0) s.out.writeLine = item.target.first.line;
}

bool ItemIsTarget(const Surveyor& s, const Level& level) {
  return level.item.tokens > 0 && level.item.path && s.prev.kind == TokenKind::kName;
}

void Assign(Surveyor& s, Level& level) {
  if (ItemIsTarget(s, level))
    level.targets.push_back(level.item.target);
  else
    AssignedByIndex(s, level.item);
  for (const Item& item : level.indexed) AssignedByIndex(s, item);
  for (const Target& t : level.targets) Assigned(s, t);
  ResetList(s, level);
}

void Comma(Surveyor& s, Level& level) {
  if (ItemIsTarget(s, level))
    level.targets.push_back(level.item.target);
  else if (level.item.tokens > 0 && level.item.target.first.kind == TokenKind::kName)
    level.indexed.push_back(level.item);
  level.item = {};
  if (!level.names.empty()) {
    ++level.value;
    level.valueStart = true;
  }
}

// A name at statement level: declared, the start of an item or of a new
// statement, or part of an item.
void Name(Surveyor& s, Level& level, const Token& t) {
  if (s.forNames) {
    s.pendingFor.push_back(t);
    return;
  }
  if (level.declaring) {
    if (IsKeyword(s.prev, "local") || IsSymbol(s.prev, ",")) {
      level.names.push_back(t);
      s.declaredNow = true;
      return;
    }
    if (IsSymbol(s.prev, "<")) return;  // an attribute
    level.declaring = false;
    ResetList(s, level);
    StartItem(level, t);
    return;
  }
  Item& item = level.item;
  if (item.tokens == 0) return StartItem(level, t);
  if (IsFieldDot(s.prev) && item.path) {
    item.target.last = t;
    ++item.tokens;
    return;
  }
  if (EndsValue(s.prev)) {  // a name after a whole value starts a statement
    ResetList(s, level);
    return StartItem(level, t);
  }
  ++item.tokens;
  item.path = false;
}

void Other(Surveyor& s, Level& level, const Token& t) {
  if (level.declaring && (IsSymbol(t, "<") || IsSymbol(t, ">") || IsSymbol(t, ","))) return;
  level.declaring = false;
  if (IsSymbol(t, ";")) return ResetList(s, level);
  ++level.item.tokens;
  if (!(IsFieldDot(t) && s.prev.kind == TokenKind::kName)) level.item.path = false;
}

void Keyword(Surveyor& s, Level& level, const Token& t) {
  const std::string_view w = t.text;
  if (w == "true" || w == "false" || w == "nil" || w == "and" || w == "or" || w == "not") {
    ++level.item.tokens;
    level.item.path = false;
    return;
  }
  if (w == "function" && !level.names.empty() && !level.declaring && !EndsValue(s.prev)) {  // a local's value
    level.item = {};
  } else {
    ResetList(s, level);
  }
  level.declaring = false;
  if (w == "local") {
    level.declaring = true;
  } else if (w == "function") {
    s.header = Header::kName;
    s.localFunction = IsKeyword(s.prev, "local");
    s.method = false;
    s.functionNamed = false;
  } else if (w == "for") {
    s.forNames = true;
    s.pendingFor.clear();
  } else if (w == "in") {
    s.forNames = false;
  } else if (w == "do") {
    Open(s, false);
    for (const Token& n : s.pendingFor) DeclareName(s, n.text, n.offset);
    s.pendingFor.clear();
  } else if (w == "then" || w == "repeat") {
    Open(s, false);
  } else if (w == "else") {
    Close(s);
    Open(s, false);
  } else if (w == "elseif" || w == "end" || w == "until") {
    Close(s);  // until: its condition sees the body's locals, but assigns none of them
  }
}

// Between `function` and the end of its parameters; true when the token
// was the header's.
bool FunctionHeader(Surveyor& s, const Token& t) {
  if (s.header == Header::kName) {
    if (t.kind == TokenKind::kName) {
      if (s.localFunction) {
        DeclareName(s, t.text, t.offset);
      } else if (!s.functionNamed) {
        s.function = {t, t};
        s.functionNamed = true;
      } else {
        s.function.last = t;
      }
      return true;
    }
    if (IsSymbol(t, ".") || IsSymbol(t, ":")) {
      s.method = s.method || IsSymbol(t, ":");
      return true;
    }
    if (!IsSymbol(t, "(")) {
      s.header = Header::kNone;
      return false;
    }
    if (!s.localFunction && s.functionNamed) Assigned(s, s.function);
    Open(s, true);
    s.levels.emplace_back();
    if (s.method) DeclareName(s, std::string_view("self"), t.offset);
    s.header = Header::kParams;
    return true;
  }
  if (t.kind == TokenKind::kName) DeclareName(s, t.text, t.offset);
  if (IsSymbol(t, ")")) s.header = Header::kNone;
  return true;
}

// rawset(_ENV, ...) and rawset(_G, ...) write a global by a key Lua computes.
void NoteRawset(Surveyor& s, const Token& t) {
  if (t.kind == TokenKind::kName && IsSymbol(s.prev, "(") && s.beforePrev.kind == TokenKind::kName &&
      s.beforePrev.text == "rawset" && IsGlobalsTable(s, t.text) && s.out.writeLine == 0)
    s.out.writeLine = t.line;
}

// A local statement's value starts: a table constructor or a require makes
// its local one whose uses are followed.
void NoteValueStart(Surveyor& s, const Token& t) {
  Level& level = s.levels.back();
  if (level.kind != 's' || !level.valueStart) return;
  level.valueStart = false;
  if (level.value >= level.names.size()) return;
  const size_t local = level.names[level.value].offset;
  if (IsSymbol(t, "{")) s.out.tables.try_emplace(local);
  if (t.kind == TokenKind::kName && t.text == "require") {
    s.out.tables.try_emplace(local);
    s.requireLocal = local;
  }
}

void SurveyToken(Surveyor& s, const Token& t) {
  NoteRawset(s, t);
  if (s.header != Header::kNone && FunctionHeader(s, t)) return;
  Level& level = s.levels.back();
  const bool statements = level.kind == 's';
  if (t.kind == TokenKind::kKeyword) {
    Keyword(s, level, t);
  } else if (OpensBracket(t)) {
    if (statements) Other(s, level, t);
    Level inner;
    inner.kind = t.text[0];
    s.levels.push_back(std::move(inner));
  } else if (ClosesBracket(t)) {
    if (!statements) s.levels.pop_back();
    if (s.levels.back().kind == 's') Other(s, s.levels.back(), t);
  } else if (!statements) {
    return;
  } else if (IsSymbol(t, "=")) {
    if (s.forNames || level.declaring) {
      std::vector<Token> names = s.forNames ? std::vector<Token>() : std::move(level.names);
      level.names.clear();
      s.forNames = false;
      level.declaring = false;
      ResetList(s, level);
      level.names = std::move(names);
      level.value = 0;
      level.valueStart = !level.names.empty();
    } else {
      Assign(s, level);
    }
  } else if (IsSymbol(t, ",") && !level.declaring && !s.forNames) {
    Comma(s, level);
  } else if (t.kind == TokenKind::kName) {
    Name(s, level, t);
  } else {
    Other(s, level, t);
  }
}

/* Requires */

// After a whole require, whether the token goes on with the same
// expression, so that the module's table is not what the value is.
bool ContinuesValue(const Token& t) {
  if (t.kind == TokenKind::kString) return true;
  if (t.kind == TokenKind::kKeyword) return t.text == "and" || t.text == "or";
  return t.kind == TokenKind::kSymbol && !IsSymbol(t, ",") && !IsSymbol(t, ";") && !IsSymbol(t, ")") &&
         !IsSymbol(t, "]") && !IsSymbol(t, "}") && !IsSymbol(t, "=");
}

// Whether a statement may start at the next token.
bool AtStatementStart(const Surveyor& s) {
  const Level& level = s.levels.back();
  if (level.kind != 's' || level.item.tokens > 0) return false;
  const Token& p = s.prev;
  if (p.text.empty() || IsSymbol(p, ";")) return true;
  if (p.kind == TokenKind::kKeyword)
    return p.text == "do" || p.text == "then" || p.text == "else" || p.text == "end" || p.text == "repeat" ||
           p.text == "break";
  return EndsValue(p);
}

void EndRequire(Surveyor& s, const Token* next) {
  if (next != nullptr && ContinuesValue(*next)) {
    s.pendingRequire.local = 0;
    s.pendingRequire.discarded = false;
  }
  s.out.required.push_back(std::move(s.pendingRequire));
  s.pendingRequire = {};
  s.require = RequireState::kNone;
}

// `require "NAME"`, `require("NAME")`: which module, and whether a local
// holds its table alone.
void FollowRequire(Surveyor& s, const Token& t) {
  std::string_view name;
  if (s.require == RequireState::kDone) EndRequire(s, &t);  // the token may start the next require
  switch (s.require) {
    case RequireState::kNone:
      if (t.kind != TokenKind::kName || t.text != "require" || FindLocal(s.scopes, t.text) != nullptr ||
          IsSymbol(s.prev, ".") || IsSymbol(s.prev, ":"))
        return;
      s.require = RequireState::kName;
      s.pendingRequire = {{}, t.line, s.requireLocal, AtStatementStart(s)};
      s.requireLocal = 0;
      return;
    case RequireState::kName:
      if (IsSymbol(t, "(")) {
        s.require = RequireState::kOpen;
        return;
      }
      [[fallthrough]];
    case RequireState::kOpen:
      if (t.kind == TokenKind::kString && PlainStringValue(t.text, &name)) {
        s.pendingRequire.module.assign(name);
        s.require = s.require == RequireState::kOpen ? RequireState::kString : RequireState::kDone;
        return;
      }
      break;
    case RequireState::kString:
      if (IsSymbol(t, ")")) {
        s.require = RequireState::kDone;
        return;
      }
      break;
    case RequireState::kDone: return;
  }
  // `require` with anything but one plain string, or as a value: the module
  // it gives cannot be told.
  if (s.out.computedRequireLine == 0) s.out.computedRequireLine = s.pendingRequire.line;
  s.require = RequireState::kNone;
  s.pendingRequire = {};
}

/* Uses of locals that may hold a table */

// The key of `[LITERAL]`: a plain string or a decimal integer; empty for
// any other.
std::string LiteralKey(const Token& t) {
  std::string_view plain;
  if (t.kind == TokenKind::kString && PlainStringValue(t.text, &plain)) return std::string(1, 's').append(plain);
  if (t.kind != TokenKind::kNumber) return {};
  for (const char c : t.text)
    if (c < '0' || c > '9') return {};
  return t.text.size() > 18 ? std::string()
                            : std::string(1, 'i').append(std::to_string(std::stoll(std::string(t.text))));
}

void FinishUse(Surveyor& s, const Token* follower) {
  PendingUse u = std::move(*s.use);
  s.use.reset();
  if (u.inBraces && u.use.path.empty() && follower != nullptr && IsSymbol(*follower, "=")) return;  // a key
  u.use.iterated = u.afterPairs && u.use.path.empty() && follower != nullptr && IsSymbol(*follower, ")");
  u.use.returned = u.afterReturn && s.functionBlocks.empty() && (follower == nullptr || IsSymbol(*follower, ";"));
  s.out.tables[u.local].uses.push_back(std::move(u.use));
}

// The fields after a use: true while the token selects one.
bool FollowUse(Surveyor& s, const Token& t) {
  PendingUse& u = *s.use;
  switch (u.state) {
    case UseState::kAfterValue:
      if (IsSymbol(t, ".")) u.state = UseState::kAfterDot;
      if (IsSymbol(t, "[")) u.state = UseState::kAfterOpen;
      if (u.state != UseState::kAfterValue) return true;
      break;
    case UseState::kAfterDot:
      if (t.kind != TokenKind::kName) break;
      u.use.path.push_back(std::string(1, 's').append(t.text));
      u.state = UseState::kAfterValue;
      return true;
    case UseState::kAfterOpen:
      u.use.path.push_back(LiteralKey(t));
      if (u.use.path.back().empty()) break;
      u.state = UseState::kAfterKey;
      return true;
    case UseState::kAfterKey:
      if (IsSymbol(t, "]")) {
        u.state = UseState::kAfterValue;
        return true;
      }
      u.use.path.back().clear();  // `T["a" .. b]`: a key Lua computes
      break;
  }
  FinishUse(s, &t);
  return false;
}

bool IsIterator(const Surveyor& s, const Token& t) {
  return t.kind == TokenKind::kName && (t.text == "pairs" || t.text == "ipairs") &&
         FindLocal(s.scopes, t.text) == nullptr;
}

// A name that reads a followed local starts a use of it.
void StartUse(Surveyor& s, const Token& t) {
  if (IsSymbol(s.prev, ".") || IsSymbol(s.prev, ":") || IsSymbol(s.prev, "::") || IsKeyword(s.prev, "goto")) return;
  const size_t* local = FindLocal(s.scopes, t.text);
  if (local == nullptr || !s.out.tables.contains(*local)) return;
  PendingUse u;
  u.local = *local;
  u.use.line = t.line;
  u.afterPairs = IsSymbol(s.prev, "(") && IsIterator(s, s.beforePrev);
  u.inBraces = s.levels.back().kind == '{';
  u.afterReturn = IsKeyword(s.prev, "return");
  s.use = std::move(u);
}

// Names that are declared, or part of a function's header, are no uses.
bool DeclaresNames(const Surveyor& s) {
  const Level& level = s.levels.back();
  return s.header != Header::kNone || s.forNames ||
         (level.declaring && (IsKeyword(s.prev, "local") || IsSymbol(s.prev, ",") || IsSymbol(s.prev, "<")));
}

// `_G` or `_ENV` used other than by a field or an index (handed to a
// local, a function, a metatable) may write any global; so may `package`,
// which can replace any module, for what modules give.
void FollowGlobalTables(Surveyor& s, const Token& t) {
  if (s.bareGlobalsLine > 0 && !IsSymbol(t, ".") && !IsSymbol(t, "[") && s.out.writeLine == 0)
    s.out.writeLine = s.bareGlobalsLine;
  s.bareGlobalsLine = 0;
  if (t.kind != TokenKind::kName || DeclaresNames(s)) return;
  if (IsSymbol(s.prev, ".") || IsSymbol(s.prev, ":")) {  // _G.require "x": a require not seen as one
    if (t.text == "require" && s.out.computedRequireLine == 0) s.out.computedRequireLine = t.line;
    return;
  }
  if (IsGlobalsTable(s, t.text)) s.bareGlobalsLine = t.line;
  if (FindLocal(s.scopes, t.text) != nullptr) return;
  if (t.text == "package" && s.out.packageLine == 0) s.out.packageLine = t.line;
  if (t.text == "debug" && s.out.debugLine == 0) s.out.debugLine = t.line;
  const bool loads = t.text == "load" || t.text == "loadstring" || t.text == "dofile" || t.text == "loadfile";
  if (loads && s.out.writeLine == 0) s.out.writeLine = t.line;  // the code it runs may write any global
}

// A `return` of the chunk itself inside a block, before its end.
void FollowReturns(Surveyor& s, const Token& t) {
  if (!IsKeyword(t, "return") || s.functionBlocks.empty() || s.out.earlyReturnLine != 0) return;
  for (const bool function : s.functionBlocks)
    if (function) return;
  s.out.earlyReturnLine = t.line;
}

void Survey(Surveyor& s, const Token& t) {
  FollowGlobalTables(s, t);
  FollowReturns(s, t);
  const bool inUse = s.use && FollowUse(s, t);
  NoteValueStart(s, t);
  FollowRequire(s, t);
  const bool declaring = DeclaresNames(s);
  s.declaredNow = false;
  SurveyToken(s, t);
  if (t.kind == TokenKind::kName && !inUse && !declaring && !s.declaredNow) StartUse(s, t);
}

}  // namespace

std::string WhyTableChanges(const TableUses& uses, const ValueTable& table, bool returnAllowed) {
  if (uses.writeLine > 0) return "written into on line " + std::to_string(uses.writeLine);
  for (const TableUse& u : uses.uses) {
    const ValueTable* node = &table;
    bool whole = true;  // the use reaches a table, not one of its values
    for (const std::string& key : u.path) {
      if (key.empty()) {
        if (HoldsTables(*node)) return "indexed on line " + std::to_string(u.line) + " by a key Lua computes";
        whole = false;
        break;
      }
      const auto it = node->fields.find(key);
      if (it == node->fields.end() || it->second.table == nullptr) {
        whole = false;
        break;
      }
      node = it->second.table.get();
    }
    if (!whole || (u.returned && returnAllowed) || (u.iterated && !HoldsTables(*node))) continue;
    return "handed out whole on line " + std::to_string(u.line) + ", where a function may write into it";
  }
  return {};
}

AssignmentSurvey SurveyAssignments(std::string_view text, const CallNames& names, const GlobalValues* constants) {
  Surveyor s;
  s.text = text;
  s.names = &names;
  s.constants = constants;
  LuaLexer lexer = MakeLuaLexer(text, false);
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd && t.kind != TokenKind::kError; t = NextToken(lexer)) {
    Survey(s, t);
    s.beforePrev = s.prev;
    s.prev = t;
  }
  if (s.use) FinishUse(s, nullptr);
  if (s.require == RequireState::kDone) EndRequire(s, nullptr);
  return std::move(s.out);
}
