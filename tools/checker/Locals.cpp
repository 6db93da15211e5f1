#include "Locals.h"

#include <string>

#include "LuaLexer.h"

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
  Item item;
  bool declaring = false;  // after `local`: names are declared, and `=` assigns none of them
};

// Where a function's header stands.
enum class Header { kNone, kName, kParams };

struct Surveyor {
  std::string_view text;
  const CallNames* names = nullptr;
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
};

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

void ResetList(Level& level) {
  level.targets.clear();
  level.item = {};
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

void Note(Surveyor& s, const Target& target, const std::string& path, const std::string& replaced) {
  Finding f;
  f.code = kReplacesEngineCall;
  f.message.assign(1, '\'').append(path, 0, 80);
  f.message.append("' is assigned here: this replaces the engine's function for every script sharing the state");
  f.range = {target.first.offset, target.last.offset + target.last.text.size(),
             target.first.line,   target.first.column,
             target.last.endLine, target.last.endColumn};
  s.out.replacements.push_back(std::move(f));
  s.out.replaced.emplace(replaced, target.first.line);
}

// One name or path assigned at a line.
void Assigned(Surveyor& s, const Target& target) {
  const int line = target.first.line;
  const std::string path = PathOf(s.text, target);
  const size_t dot = path.find('.');
  const std::string_view root = target.first.text;
  const size_t* local = FindLocal(s.scopes, root);
  if (dot == std::string::npos) {
    if (root == "_ENV" && s.out.envLine == 0) s.out.envLine = line;
    if (local != nullptr) {
      s.out.assigned.emplace(*local, line);
      return;
    }
  }
  if (local != nullptr || FindLocal(s.scopes, std::string_view("_ENV")) != nullptr) return;
  const std::string_view rest = dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot + 1);
  const bool math = root == "math" || (IsGlobalsTable(s, root) && rest.substr(0, rest.find('.')) == "math");
  if (math && s.out.mathLine == 0) s.out.mathLine = line;
  if (dot == std::string::npos) s.out.globals.emplace(path, line);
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
  if (item.tokens == 0 || !IsGlobalsTable(s, item.target.first.text)) return;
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
  for (const Target& t : level.targets) Assigned(s, t);
  ResetList(level);
}

void Comma(Surveyor& s, Level& level) {
  if (ItemIsTarget(s, level)) level.targets.push_back(level.item.target);
  level.item = {};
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
      Declare(s.scopes, t.text, t.offset);
      return;
    }
    if (IsSymbol(s.prev, "<")) return;  // an attribute
    level.declaring = false;
    ResetList(level);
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
    ResetList(level);
    return StartItem(level, t);
  }
  ++item.tokens;
  item.path = false;
}

void Other(Surveyor& s, Level& level, const Token& t) {
  if (level.declaring && (IsSymbol(t, "<") || IsSymbol(t, ">") || IsSymbol(t, ","))) return;
  level.declaring = false;
  if (IsSymbol(t, ";")) return ResetList(level);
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
  ResetList(level);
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
    for (const Token& n : s.pendingFor) Declare(s.scopes, n.text, n.offset);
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
        Declare(s.scopes, t.text, t.offset);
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
    if (s.method) Declare(s.scopes, std::string_view("self"), t.offset);
    s.header = Header::kParams;
    return true;
  }
  if (t.kind == TokenKind::kName) Declare(s.scopes, t.text, t.offset);
  if (IsSymbol(t, ")")) s.header = Header::kNone;
  return true;
}

// rawset(_ENV, ...) and rawset(_G, ...) write a global by a key Lua computes.
void NoteRawset(Surveyor& s, const Token& t) {
  if (t.kind == TokenKind::kName && IsSymbol(s.prev, "(") && s.beforePrev.kind == TokenKind::kName &&
      s.beforePrev.text == "rawset" && IsGlobalsTable(s, t.text) && s.out.writeLine == 0)
    s.out.writeLine = t.line;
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
    s.levels.push_back({t.text[0], {}, {}, false});
  } else if (ClosesBracket(t)) {
    if (!statements) s.levels.pop_back();
    if (s.levels.back().kind == 's') Other(s, s.levels.back(), t);
  } else if (!statements) {
    return;
  } else if (IsSymbol(t, "=")) {
    if (s.forNames || level.declaring) {
      s.forNames = false;
      level.declaring = false;
      ResetList(level);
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

}  // namespace

AssignmentSurvey SurveyAssignments(std::string_view text, const CallNames& names) {
  Surveyor s;
  s.text = text;
  s.names = &names;
  LuaLexer lexer = MakeLuaLexer(text, false);
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd && t.kind != TokenKind::kError; t = NextToken(lexer)) {
    SurveyToken(s, t);
    s.beforePrev = s.prev;
    s.prev = t;
  }
  return std::move(s.out);
}
