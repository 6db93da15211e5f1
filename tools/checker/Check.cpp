#include "Check.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "Fix.h"
#include "Locals.h"
#include "SkribArgsLua.h"
#include "Suppression.h"
#include "Text.h"

// A line starting with '#' ends at its first line feed.
std::string BlankFileHeader(std::string_view source) {
  std::string text(source);
  size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.replace(0, 3, "   ");
    start = 3;
  }
  if (start < text.size() && text[start] == '#') {
    for (size_t i = start; i < text.size() && text[i] != '\n'; ++i) text[i] = ' ';
  }
  return text;
}

namespace {

constexpr size_t kShownBytes = 200;
constexpr size_t kMaxValueBytes = size_t{1} << 18;  // a local's values, or a module's return, read as values
constexpr int kMaxTableDepth = 16;

/*
** {======================================================
** The file as Lua reads it
** =======================================================
*/

// A line as Lua counts lines: "\n", "\r", "\r\n" and "\n\r" each end one.
struct LineSpan {
  size_t begin = 0;
  size_t end = 0;  // before its line break
  bool found = false;
};

LineSpan FindLine(std::string_view text, int line) {
  LineSpan span;
  int current = 1;
  size_t i = 0;
  while (current < line && i < text.size()) {
    const char c = text[i++];
    if (c != '\n' && c != '\r') continue;
    if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != c) ++i;
    ++current;
  }
  if (current != line) return span;
  span.begin = i;
  span.end = text.find_first_of("\r\n", i);
  if (span.end == std::string_view::npos) span.end = text.size();
  span.found = true;
  return span;
}

// Lua's message for a chunk named "=file" starts with "file:LINE: ".
void SplitCompileError(std::string_view message, FileCheck& out) {
  constexpr std::string_view kPrefix = "file:";
  out.error = std::string(message);
  if (message.substr(0, kPrefix.size()) != kPrefix) return;
  const size_t colon = message.find(": ", kPrefix.size());
  if (colon == std::string_view::npos) return;
  const std::string_view digits = message.substr(kPrefix.size(), colon - kPrefix.size());
  int line = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
  if (ec != std::errc() || end != digits.data() + digits.size() || line <= 0) return;
  out.errorLine = line;
  out.error = std::string(message.substr(colon + 2));
}

// Parsing is linear in the text and holds no more than Lua's own limits on
// nesting allow, so the file's size bounds it.
// `into` is a state to load in and empty after, or null for one of its own.
bool Compiles(const std::string& text, FileCheck& out, lua_State* into = nullptr) {
  lua_State* L = into != nullptr ? into : luaL_newstate();
  if (L == nullptr) {
    out.error = "cannot create an interpreter state";
    return false;
  }
  const int status = luaL_loadbufferx(L, text.data(), text.size(), "=file", "t");
  if (status != LUA_OK) {
    size_t len = 0;
    const char* msg = lua_tolstring(L, -1, &len);
    SplitCompileError(msg != nullptr ? std::string_view(msg, len) : "cannot compile", out);
    if (out.errorLine > 0) {
      const LineSpan span = FindLine(text, out.errorLine);
      out.errorOffset = span.found ? span.begin : text.size();  // past the last line: the end
    }
  }
  if (into != nullptr)
    lua_settop(L, 0);
  else
    lua_close(L);
  return status == LUA_OK;
}

/* }====================================================== */

/*
** {======================================================
** Token helpers
** =======================================================
*/

SourceRange RangeOf(const Token& first, const Token& last) {
  return {first.offset, last.offset + last.text.size(), first.line, first.column, last.endLine, last.endColumn};
}

SourceRange RangeOf(const Token& t) { return RangeOf(t, t); }

// A token after which '(' , '{' , '[' or a string continues an expression:
// a call or an index. A name being declared is no such token.
bool EndsPrefix(const Token& t) {
  if (t.kind == TokenKind::kName || t.kind == TokenKind::kString) return true;
  return IsSymbol(t, ")") || IsSymbol(t, "]") || IsSymbol(t, "}");
}

bool IsBinaryOperator(const Token& t) {
  static constexpr std::string_view kOperators[] = {
      "+", "-", "*", "/", "//", "%", "^", "..", "==", "~=", "<", "<=", ">", ">=", "&", "|", "~", "<<", ">>"};
  if (IsKeyword(t, "and") || IsKeyword(t, "or")) return true;
  if (t.kind != TokenKind::kSymbol) return false;
  return std::find(std::begin(kOperators), std::end(kOperators), t.text) != std::end(kOperators);
}

// After a value, whether this token goes on with the same expression list.
bool ContinuesExpression(const Token& t) {
  return IsBinaryOperator(t) || IsSymbol(t, ".") || IsSymbol(t, ":") || IsSymbol(t, "[") || IsSymbol(t, "(") ||
         IsSymbol(t, "{") || IsSymbol(t, ",") || t.kind == TokenKind::kString;
}

std::string Where(const Token& t) { return "line " + std::to_string(t.line) + ", column " + std::to_string(t.column); }

/* }====================================================== */

/*
** {======================================================
** Locals: which names are <const> with a constant value, and which shadow
** =======================================================
*/

// What a local is, for saying why a call through it is the script's own.
enum class LocalKind { kLocal, kLocalFunction, kParameter, kForVariable, kSelf };

struct Binding {
  NamedValue named;  // what it holds, when that is known and never changes, or why not
  LocalKind kind = LocalKind::kLocal;
  int line = 0;                 // where it is declared
  std::optional<Reader> alias;  // initialised from an engine call and never assigned again
  std::string aliasOf;          // that call's name or path
  int assignedLine = 0;         // initialised from an engine call, but assigned again on this line
  bool ownTable = false;        // initialised with a table constructor
};

// Every local in scope is kept: any may shadow a call's name.
struct Scopes : ScopeStack<Binding> {
  bool anyAlias = false;  // once a local aliases an engine call, every called name is looked up
  bool anyEnv = false;    // once a local _ENV is declared, every global is asked about it
};

NameBinding Lookup(const Scopes& s, std::string_view name) {
  const Binding* b = FindLocal(s, name);
  if (b == nullptr) return {};
  NameBinding out;
  out.local = true;
  if (b->named.value || b->named.table != nullptr || !b->named.why.empty()) out.named = &b->named;
  if (b->named.value) out.constant = &*b->named.value;
  return out;
}

void DeclareLocal(Scopes& s, std::string_view name, Binding b) {
  s.anyAlias = s.anyAlias || b.alias;
  s.anyEnv = s.anyEnv || name == "_ENV";
  Declare(s, name, std::move(b));
}

Binding LocalOf(LocalKind kind, int line, NamedValue named = {}) {
  Binding b;
  b.named = std::move(named);
  b.kind = kind;
  b.line = line;
  return b;
}

void DeclarePlain(Scopes& s, const Token& name, LocalKind kind) {
  DeclareLocal(s, name.text, LocalOf(kind, name.line));
}

/* }====================================================== */

/*
** {======================================================
** Finding the calls
** =======================================================
*/

// A name that may be called: the engine call it names.
struct Callee {
  Token name;  // the name token, or the indexing string
  std::string text;
  Reader reader = Reader::kPartyItems;
  bool method = false;
  const char* skip = nullptr;  // known at its name not to be the engine's: script-local or env-rebound
  std::string why;             // why, when skipped
};

Callee CalleeOf(const Token& name, std::string text, Reader reader, bool method) {
  Callee c;
  c.name = name;
  c.text = std::move(text);
  c.reader = reader;
  c.method = method;
  return c;
}

// The skip codes of calls whose name is no engine call's where it stands.
constexpr const char* kScriptLocal = "script-local";
constexpr const char* kEnvRebound = "env-rebound";
constexpr const char* kReplacedHere = "replaced-here";

// A call whose opening bracket has been seen and whose closing one has not.
struct OpenCall {
  Callee callee;
  size_t open = 0;  // the absolute index of its opening bracket
  int depth = 0;    // the bracket depth inside it
  bool commentInside = false;
};

// An open bracket, and what the scan needs to know of it when it closes.
struct Bracket {
  char kind = '(';
  bool group = false;           // a '(' that is no call: a parenthesised expression
  bool params = false;          // a function's parameter list
  bool index = false;           // a '[' that indexes
  size_t tokens = 0;            // tokens inside it so far
  std::optional<Callee> inner;  // for a group: the callee it holds alone (a.b.name, or a group of one)
  bool onlyName = true;         // for a group: nothing but names and dots, or one group, so far
  std::optional<Token> string;  // for an index: its one string
  bool chainOk = false;         // for an index: names and dots alone stand before it
  std::string chain;            // those, joined, when paths are configured
  Token chainRoot;              // and the first of them
};

// What the names after certain keywords are: declared, not called.
enum class Declaring { kNothing, kLocalNames, kLocalFunction, kForNames, kLabel, kLabelEnd, kGoto };

struct PendingLocal {
  Token name;
  bool isConst = false;
};

// One value of a local statement as far as aliases go: names joined by
// dots, or a table constructor.
struct ValueShape {
  std::string path;
  bool isPath = true;
  bool table = false;
  size_t tokens = 0;
};

// A local statement whose values are still being read.
struct LocalStatement {
  bool global = false;  // a global assigned at the top of a file of the engine's constants
  std::vector<PendingLocal> names;
  bool capturing = false;  // after '=': the values' tokens
  bool constant = true;    // false once the values cannot be constant
  std::vector<Token> values;
  std::optional<Token> last;  // the last token of the values, kept or not
  int depth = 0;
  size_t bytes = 0;
  std::vector<ValueShape> shapes;  // each value's, up to a function
  bool functionValue = false;      // the values reached a function's body
};

// Locals whose value is a function are in scope after it: the function's
// own body sees the names as they were.
struct Deferred {
  size_t blocks = 0;  // the scope's block count when the body has closed
  std::vector<std::pair<std::string_view, Binding>> locals;
};

// Calls and notes wait here until nothing before them can still come.
struct Event {
  size_t offset = 0;
  int line = 0;
  std::optional<CheckedCall> call;
  std::optional<Finding> note;
};

struct Scanner {
  std::string_view text;
  const CheckSettings* settings = nullptr;
  const CallNames* names = nullptr;
  const CheckOutput* output = nullptr;
  EvaluatorPtr ownEvaluator;
  Evaluator* evaluator = nullptr;  // the settings' one, or the own one
  Scopes scopes;
  NameResolver resolver;
  AssignmentSurvey ownSurvey;
  const AssignmentSurvey* survey = &ownSurvey;  // the own one, or the one the settings bring
  size_t nextNote = 0;                          // the survey's next note to join the events
  std::vector<Deferred> deferred;
  std::string envWhy;  // why globals are unknown here, for the resolver's answer
  // The names and dots before the current token, when nothing else: a
  // field call's path, and the root it starts from.
  std::string chain;
  bool chainOk = false;
  Token chainRoot;

  std::vector<Token> window;  // the tokens from absolute index `base` on, while a call is open
  size_t base = 0;
  size_t count = 0;  // tokens seen
  std::vector<OpenCall> open;
  std::vector<Bracket> brackets;
  std::optional<Callee> pending;  // called if the next token opens arguments
  Token prev;
  bool havePrev = false;
  bool prevDeclared = false;  // prev is a name being declared
  bool declared = false;      // the current token is

  Declaring declaring = Declaring::kNothing;
  bool inFunctionName = false;  // between 'function' and its '('
  bool methodName = false;      // that name has a ':': the body has a `self`
  std::vector<Token> forNames;
  std::optional<LocalStatement> local;
  // After `until`: the condition still sees the loop body's locals, so the
  // body's block closes where the condition ends.
  bool inUntil = false;
  int untilDepth = 0;
  std::optional<Token> untilLast;

  NamedValue globalWhy;                // why an engine constant is none here, for the resolver's answer
  std::string originFile;              // the file named in the origins of its values: empty for the script itself
  GlobalValues* globalsOut = nullptr;  // read as the engine's constants: the globals assigned at the top
  Token beforePrev;
  std::vector<Token> returned;  // after the chunk's own `return`, when read as a module
  size_t returnedBytes = 0;
  bool moduleExport = false;  // read as a module: what the chunk returns at its end is kept
  bool returning = false;     // after the chunk's own `return`

  SuppressionState suppressions;
  int lastCodeLine = 0;                        // the line of the last token that is no comment
  std::vector<std::unique_ptr<Event>> events;  // in the text's order
};

/* Output, in the text's order */

void Emit(Scanner& sc, Event& e) {
  if (e.call) {
    for (Finding& f : e.call->findings) SilenceFinding(sc.suppressions, f, e.call->site.nameRange.line);
    if (sc.output->call) sc.output->call(std::move(*e.call));
  } else if (e.note) {
    SilenceFinding(sc.suppressions, *e.note, e.line);
    if (sc.output->note) sc.output->note(*e.note);
  }
}

void EmitUnused(Scanner& sc, const std::vector<Finding>& unused) {
  if (sc.output->note)
    for (const Finding& note : unused) sc.output->note(note);
}

// Emits the events that nothing can precede any more: none of the open
// calls starts before them, and their line is over, so no comment can still
// silence them.
void Flush(Scanner& sc, int currentLine) {
  if (sc.events.empty()) return;
  const size_t limit = sc.open.empty() ? std::numeric_limits<size_t>::max() : sc.open.front().callee.name.offset;
  size_t n = 0;
  while (n < sc.events.size() && sc.events[n]->offset < limit && sc.events[n]->line < currentLine)
    Emit(sc, *sc.events[n++]);
  sc.events.erase(sc.events.begin(), sc.events.begin() + static_cast<std::ptrdiff_t>(n));
  if (sc.open.empty() && sc.events.empty() && !sc.pending && !sc.suppressions.lines.empty()) {
    std::vector<Finding> unused;
    FinishSuppressedLines(sc.suppressions, currentLine, unused);
    EmitUnused(sc, unused);
  }
}

// Inner calls close before the calls around them: each event goes to its
// place in the text's order.
void AddEvent(Scanner& sc, std::unique_ptr<Event> e) {
  auto at = sc.events.end();
  while (at != sc.events.begin() && (*std::prev(at))->offset > e->offset) --at;
  sc.events.insert(at, std::move(e));
}

// The survey's notes that stand before `offset` join the events.
void JoinNotes(Scanner& sc, size_t offset) {
  const std::vector<Finding>& notes = sc.survey->replacements;
  for (; sc.nextNote < notes.size() && notes[sc.nextNote].range.begin < offset; ++sc.nextNote) {
    auto e = std::make_unique<Event>();
    e->offset = notes[sc.nextNote].range.begin;
    e->line = notes[sc.nextNote].range.line;
    e->note = notes[sc.nextNote];
    AddEvent(sc, std::move(e));
  }
}

/* Reading a call */

CallSite SiteOf(const Callee& callee, std::span<const Token> tokens, bool commentInside) {
  CallSite site;
  site.name = callee.text;
  site.reader = callee.reader;
  site.nameRange = RangeOf(callee.name);
  site.callRange = RangeOf(callee.name, tokens.back());
  site.parenthesised = IsSymbol(tokens[0], "(");
  site.commentInside = commentInside;
  const std::span<const Token> args = site.parenthesised ? tokens.subspan(1, tokens.size() - 2) : tokens;
  if (args.empty()) {
    const Token& close = tokens.back();
    site.argsRange = {close.offset, close.offset, close.line, close.column, close.line, close.column};
    return site;
  }
  site.argsRange = RangeOf(args.front(), args.back());
  return site;
}

// Each argument's range, and the call on one line: what output shows.
void Describe(CheckedCall& call, const Callee& callee, std::span<const Token> tokens) {
  const std::span<const Token> args = call.site.parenthesised ? tokens.subspan(1, tokens.size() - 2) : tokens;
  call.site.arguments.clear();
  ForEachExpression(args, [&call](std::span<const Token> arg) {
    if (!arg.empty()) call.site.arguments.push_back(RangeOf(arg.front(), arg.back()));
    return true;
  });
  call.input = TokensOnOneLine(tokens, kMaxCallBytes, callee.text);
}

void Skip(CheckedCall& call, const char* code, std::string reason) {
  call.skipped = code;
  call.reason = std::move(reason);
  if (call.input.size() > kShownBytes) {
    call.input.resize(kShownBytes);
    call.input += "...";
  }
}

std::vector<Finding> FindingsOf(const CallSite& site, const Explained& reading) {
  std::vector<Finding> out;
  for (const SkribFinding& f : reading.findings) {
    Finding finding;
    finding.code = SkribHazardCode(f.hazard);
    finding.message = f.message;
    finding.argument = f.argument;
    const bool onArgument = f.argument > 0 && static_cast<size_t>(f.argument) <= site.arguments.size();
    finding.range = onArgument ? site.arguments[static_cast<size_t>(f.argument) - 1] : site.nameRange;
    out.push_back(std::move(finding));
  }
  return out;
}

// The argument text of a planned fix, read in the call's own scope.
Explained Reread(Scanner& sc, Reader reader, std::string_view args) {
  std::vector<Token> tokens;
  LuaLexer lexer = MakeLuaLexer(args, false);
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd; t = NextToken(lexer)) {
    if (t.kind == TokenKind::kError) return Explained{};
    tokens.push_back(t);
  }
  if (FirstNonConstant(tokens, sc.resolver, nullptr) != nullptr) return Explained{};
  return ReadArguments(*sc.evaluator, reader, tokens, sc.resolver, nullptr);
}

// tokens: from the opening bracket to the closing one, or the one string
// or table constructor of NAME "s" and NAME {...}.
// A run that shows only findings describes only the calls that have one
// or are skipped: in a file of clean calls most are never shown.
void ReadCall(Scanner& sc, const Callee& callee, std::span<const Token> tokens, bool commentInside, CheckedCall& call) {
  call.site = SiteOf(callee, tokens, commentInside);
  const auto skip = [&](const char* code, std::string reason) {
    Describe(call, callee, tokens);
    Skip(call, code, std::move(reason));
  };
  if (callee.method) return skip("method-call", "a method call passes its receiver as the first argument");
  if (callee.skip != nullptr) return skip(callee.skip, callee.why);
  if (tokens.back().offset + tokens.back().text.size() - callee.name.offset > kMaxCallBytes)
    return skip("too-long", "the call is longer than " + std::to_string(kMaxCallBytes) + " bytes, the limit");
  const std::span<const Token> args = call.site.parenthesised ? tokens.subspan(1, tokens.size() - 2) : tokens;
  std::string why;
  if (const Token* bad = FirstNonConstant(args, sc.resolver, &why)) {
    const std::string shown(bad->text.substr(0, 40));
    return skip("not-constant",
                "'" + shown + (bad->text.size() > 40 ? "...'" : "'") + " at " + Where(*bad) + " is " + why);
  }
  call.reading = ReadArguments(*sc.evaluator, callee.reader, args, sc.resolver, &call.constants);
  if (!call.reading.ok) return skip("not-evaluated", call.reading.error);
  const CheckSettings& settings = *sc.settings;
  if (settings.everyCall || settings.planFixes || !call.reading.findings.empty()) Describe(call, callee, tokens);
  call.findings = FindingsOf(call.site, call.reading);
  if (settings.planFixes && call.reading.reversed) {
    const Reader reader = callee.reader;
    call.fix = PlanFix(call, sc.text, [&sc, reader](std::string_view text) { return Reread(sc, reader, text); });
  }
}

// A new event for the call named at `name`, read in place.
CheckedCall& NewCall(Scanner& sc, const Token& name) {
  auto e = std::make_unique<Event>();
  e->offset = name.offset;
  e->line = name.line;
  CheckedCall& call = e->call.emplace();
  AddEvent(sc, std::move(e));
  return call;
}

/* The window of kept tokens */

std::span<const Token> WindowFrom(const Scanner& sc, size_t first) {
  return std::span<const Token>(sc.window).subspan(first - sc.base);
}

void TrimWindow(Scanner& sc) {
  if (sc.open.empty()) {
    sc.window.clear();
    return;
  }
  const size_t keepFrom = sc.open.front().open;
  sc.window.erase(sc.window.begin(), sc.window.begin() + static_cast<std::ptrdiff_t>(keepFrom - sc.base));
  sc.base = keepFrom;
}

void Keep(Scanner& sc, const Token& t, size_t index) {
  if (sc.window.empty()) sc.base = index;
  sc.window.push_back(t);
}

// A call that grows past the limit is skipped at once, so the kept tokens
// span at most that many bytes; the calls inside it are still read.
void SkipCallsTooLong(Scanner& sc, const Token& t) {
  bool dropped = false;
  while (!sc.open.empty()) {
    const OpenCall& call = sc.open.front();
    if (t.offset + t.text.size() - call.callee.name.offset <= kMaxCallBytes) break;
    const std::span<const Token> kept = WindowFrom(sc, call.open);
    CheckedCall& skipped = NewCall(sc, call.callee.name);
    skipped.site = SiteOf(call.callee, kept.first(1), call.commentInside);
    skipped.input = TokensOnOneLine(kept, kShownBytes, call.callee.text);
    if (skipped.input.size() <= kShownBytes) skipped.input += "...";  // the call goes on past what was kept
    Skip(skipped, "too-long", "the call is longer than " + std::to_string(kMaxCallBytes) + " bytes, the limit");
    sc.open.erase(sc.open.begin());
    dropped = true;
  }
  if (dropped) TrimWindow(sc);
}

void CloseCall(Scanner& sc) {
  const OpenCall call = std::move(sc.open.back());
  sc.open.pop_back();
  ReadCall(sc, call.callee, WindowFrom(sc, call.open), call.commentInside, NewCall(sc, call.callee.name));
  if (sc.open.empty()) TrimWindow(sc);
}

// A callee followed by '(' , '{' or a string is called; true when the
// token opened a call, and was kept.
bool StartCall(Scanner& sc, const Token& t) {
  Callee callee = std::move(*sc.pending);
  sc.pending.reset();
  if (IsSymbol(t, "(") || IsSymbol(t, "{")) {
    Keep(sc, t, sc.count);
    sc.open.push_back({std::move(callee), sc.count, static_cast<int>(sc.brackets.size()) + 1, false});
    return true;
  }
  if (t.kind == TokenKind::kString) {
    const Token one[] = {t};
    ReadCall(sc, callee, one, false, NewCall(sc, callee.name));
  }
  return false;
}

/* What a name means where it stands */

// Why globals are not known here: a local _ENV, or an assignment to _ENV
// anywhere in the file (a loop may run it before any line); empty when
// they are.
std::string EnvRebound(const Scanner& sc) {
  if (sc.scopes.anyEnv) {
    if (const Binding* env = FindLocal(sc.scopes, std::string_view("_ENV")))
      return "_ENV is rebound: a local _ENV is declared on line " + std::to_string(env->line);
  }
  if (sc.survey->envLine > 0) return "_ENV is rebound: it is assigned on line " + std::to_string(sc.survey->envLine);
  if (sc.survey->writeLine > 0)
    return "globals may be written on line " + std::to_string(sc.survey->writeLine) +
           ", by a key Lua computes, through _G or _ENV handed out, or by code Lua loads";
  return {};
}

// "the local function declared on line 3", for a skipped call's reason.
std::string Described(const Binding& b) {
  const std::string line = std::to_string(b.line);
  switch (b.kind) {
    case LocalKind::kLocalFunction: return "the local function declared on line " + line;
    case LocalKind::kParameter: return "a parameter declared on line " + line;
    case LocalKind::kForVariable: return "a for variable declared on line " + line;
    case LocalKind::kSelf: return "the method's own self, from line " + line;
    case LocalKind::kLocal: break;
  }
  if (b.assignedLine > 0)
    return "a local declared on line " + line + " and assigned again on line " + std::to_string(b.assignedLine);
  return std::string(b.ownTable ? "a table the script builds itself, " : "a local ") + "declared on line " + line;
}

std::string ScriptOwn(std::string_view name, const Binding& b) {
  return "'" + std::string(name.substr(0, 40)) + "' is the script's own here: " + Described(b);
}

// The engine call that a value of names joined by dots holds where it
// stands, as a call through it would be read.
std::optional<Reader> EngineCallIn(const Scanner& sc, const ValueShape& v) {
  if (!v.isPath || v.path.empty() || v.path.back() == '.') return std::nullopt;
  const size_t dot = v.path.find('.');
  const std::string_view root = std::string_view(v.path).substr(0, dot);
  const Binding* local = FindLocal(sc.scopes, root);
  Reader reader = Reader::kPartyItems;
  if (dot == std::string::npos) {
    if (local != nullptr) return local->alias;
    if (!FindCallName(*sc.names, root, &reader) || !EnvRebound(sc).empty() || sc.survey->replaced.contains(v.path))
      return std::nullopt;
    return reader;
  }
  const std::string_view last = std::string_view(v.path).substr(v.path.rfind('.') + 1);
  if (local != nullptr) {
    if (local->ownTable || !FindCallName(*sc.names, last, &reader)) return std::nullopt;
    return reader;
  }
  if (!EnvRebound(sc).empty() || sc.survey->replaced.contains(v.path)) return std::nullopt;
  if (FindCallPath(*sc.names, v.path, &reader) || FindCallName(*sc.names, last, &reader)) return reader;
  return std::nullopt;
}

// A local initialised from an engine call is an alias of it, unless the
// script assigns it again anywhere in its scope.
void TakeShape(const Scanner& sc, const Token& name, const ValueShape& v, Binding& b) {
  b.ownTable = v.table;
  const std::optional<Reader> reader = EngineCallIn(sc, v);
  if (!reader) return;
  const auto assigned = sc.survey->assigned.find(name.offset);
  if (assigned != sc.survey->assigned.end()) {
    b.assignedLine = assigned->second;
    return;
  }
  b.alias = reader;
  b.aliasOf = v.path;
}

/* Declarations and blocks */

/* Named values */

// The tokens from `{` to its matching `}` are the whole of them.
bool IsOneConstructor(std::span<const Token> tokens) {
  if (tokens.empty() || !IsSymbol(tokens.front(), "{") || !IsSymbol(tokens.back(), "}")) return false;
  int depth = 0;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (OpensBracket(tokens[i])) ++depth;
    if (ClosesBracket(tokens[i])) --depth;
    if (depth == 0) return false;
  }
  return true;
}

// The entries of a constructor (its braces excluded), split at the commas
// and semicolons outside brackets.
std::vector<std::span<const Token>> EntriesOf(std::span<const Token> inside) {
  std::vector<std::span<const Token>> entries;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < inside.size(); ++i) {
    if (OpensBracket(inside[i])) ++depth;
    if (ClosesBracket(inside[i])) --depth;
    if (depth == 0 && (IsSymbol(inside[i], ",") || IsSymbol(inside[i], ";"))) {
      entries.push_back(inside.subspan(start, i - start));
      start = i + 1;
    }
  }
  if (start < inside.size()) entries.push_back(inside.subspan(start));
  return entries;
}

// The index of the `]` that closes the `[` at tokens[0], or 0.
size_t ClosingBracket(std::span<const Token> tokens) {
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (OpensBracket(tokens[i])) ++depth;
    if (ClosesBracket(tokens[i]) && --depth == 0) return i;
  }
  return 0;
}

NamedValue Located(const Scanner& sc, int line) {
  NamedValue v;
  v.file = sc.originFile;
  v.line = line;
  return v;
}

std::shared_ptr<ValueTable> ReadTable(Scanner& sc, std::span<const Token> ctor, int depth, std::string* why);

// A reason that holds another keeps only the innermost: a chain of modules
// would repeat one clause for each.
std::string Innermost(const std::string& why) {
  constexpr std::string_view kMark = "no constant at ";
  const size_t at = why.rfind(kMark);
  return at == 0 || at == std::string::npos ? why : why.substr(at);
}

// One expression's value as Lua computes it, or why it has none.
void ReadValue(Scanner& sc, std::span<const Token> expr, int depth, NamedValue& v) {
  if (expr.empty()) return;  // only in a text that does not compile, which an editor may scan
  if (IsOneConstructor(expr)) {
    if (depth >= kMaxTableDepth) {
      v.why = "a table nested deeper than " + std::to_string(kMaxTableDepth) + " tables";
      return;
    }
    std::string why;
    v.table = ReadTable(sc, expr, depth + 1, &why);
    if (v.table == nullptr) v.why = "a table " + why;
    return;
  }
  std::string why;
  if (const Token* bad = FirstNonConstant(expr, sc.resolver, depth > 0 ? &why : nullptr)) {
    if (depth > 0)  // a local's own value needs no why: the name says it is no constant
      v.why = Innermost("no constant at " + OriginText(v) + ": '" + std::string(bad->text.substr(0, 40)) + "' at " +
                        Where(*bad) + " is " + why);
    return;
  }
  LuaValue value;
  if (EvaluateConstant(*sc.evaluator, expr, sc.resolver, &value))
    v.value = std::move(value);
  else
    v.why = "a value Lua cannot compute here (line " + std::to_string(expr.front().line) + ")";
}

// The key of a `[KEY] = VALUE` entry, or empty when Lua computes it at run
// time.
std::string KeyOfEntry(Scanner& sc, std::span<const Token> key) {
  LuaValue v;
  if (key.empty() || FirstNonConstant(key, sc.resolver, nullptr) != nullptr ||
      !EvaluateConstant(*sc.evaluator, key, sc.resolver, &v))
    return {};
  return KeyOf(v);
}

// A table constructor read field by field: each field a constant, a table
// of them, or unknown with why. Null, with why, when a key is computed at
// run time: it may be any field's.
std::shared_ptr<ValueTable> ReadTable(Scanner& sc, std::span<const Token> ctor, int depth, std::string* why) {
  auto table = std::make_shared<ValueTable>();
  table->file = sc.originFile;
  table->line = ctor.front().line;
  int64_t position = 0;
  bool lastPositionalKnown = true;
  for (const std::span<const Token> entry : EntriesOf(ctor.subspan(1, ctor.size() - 2))) {
    if (entry.empty()) continue;  // `{1,,2}`: a text that does not compile
    std::string key;
    std::span<const Token> expr = entry;
    const size_t close = IsSymbol(entry[0], "[") ? ClosingBracket(entry) : 0;
    if (entry.size() > 2 && entry[0].kind == TokenKind::kName && IsSymbol(entry[1], "=")) {
      key = "s" + std::string(entry[0].text);
      expr = entry.subspan(2);
    } else if (close > 0 && close + 2 < entry.size() && IsSymbol(entry[close + 1], "=")) {
      key = KeyOfEntry(sc, entry.subspan(1, close - 1));
      if (key.empty()) {
        *why = "with a key Lua computes at run time, on line " + std::to_string(entry[0].line);
        return nullptr;
      }
      expr = entry.subspan(close + 2);
    } else {
      key = "i" + std::to_string(++position);
    }
    NamedValue field = Located(sc, entry[0].line);
    ReadValue(sc, expr, depth, field);
    if (entry.data() == expr.data()) lastPositionalKnown = field.value || field.table != nullptr;
    if (table->fields.contains(key)) {
      field = Located(sc, entry[0].line);
      field.why = "a field the table constructor sets more than once";
    }
    table->fields.insert_or_assign(std::move(key), std::move(field));
  }
  // A last positional value Lua computes may give many values.
  if (!lastPositionalKnown) table->unknownFrom = position;
  return table;
}

bool IsGlobalRequire(const Scanner& sc, const Token& t) {
  return t.kind == TokenKind::kName && t.text == "require" && FindLocal(sc.scopes, t.text) == nullptr &&
         EnvRebound(sc).empty() && !sc.survey->globals.contains("require");
}

// `require "NAME"` or `require("NAME")` alone: the module's name.
std::optional<std::string> RequiredModule(const Scanner& sc, std::span<const Token> expr) {
  std::string_view name;
  const bool plain = expr.size() == 2 || (expr.size() == 4 && IsSymbol(expr[1], "(") && IsSymbol(expr[3], ")"));
  if (!plain || !IsGlobalRequire(sc, expr[0])) return std::nullopt;
  const Token& s = expr.size() == 2 ? expr[1] : expr[2];
  if (s.kind != TokenKind::kString || !PlainStringValue(s.text, &name)) return std::nullopt;
  return std::string(name);
}

// A table the local holds is known only while nothing can write into it.
void KeepIfUnchanged(const Scanner& sc, const Token& name, NamedValue& v) {
  if (v.table == nullptr) return;
  const auto uses = sc.survey->tables.find(name.offset);
  if (uses == sc.survey->tables.end()) return;
  const std::string why = WhyTableChanges(uses->second, *v.table, sc.moduleExport);
  if (why.empty()) return;
  v.table.reset();
  v.why = "a table " + why;
}

// Why a local statement's values are not read at all.
std::string WhyNoValues(const LocalStatement& st, size_t i) {
  if (!st.functionValue) return "a local whose value is longer than " + std::to_string(kMaxValueBytes) + " bytes";
  const bool table = !st.values.empty() && IsSymbol(st.values.front(), "{");
  if (table && i == 0) return "a table that holds a function (line " + std::to_string(st.values.front().line) + ")";
  return "a local declared with a function among its values";
}

// What the i-th name of a local statement holds for good, or why not.
NamedValue ValueOfLocal(Scanner& sc, const LocalStatement& st, std::span<const std::span<const Token>> values,
                        size_t i) {
  const Token& name = st.names[i].name;
  NamedValue v = Located(sc, name.line);
  if (const auto it = sc.survey->assigned.find(name.offset); it != sc.survey->assigned.end() && !st.global) {
    v.why = "a local assigned again on line " + std::to_string(it->second);
    return v;
  }
  if (const std::string env = EnvRebound(sc); st.global && !env.empty()) {
    v.why = "an engine constant, but in " + sc.originFile + " " + env;
    return v;
  }
  if (sc.survey->debugLine > 0 && !st.global) {
    v.why = "a local, but the script uses debug on line " + std::to_string(sc.survey->debugLine) +
            ", which can change any local";
    return v;
  }
  if (const auto it = sc.survey->globalsAgain.find(std::string(name.text));
      it != sc.survey->globalsAgain.end() && st.global) {
    v.why = "assigned again at " + OriginText(Located(sc, it->second));
    return v;
  }
  if (!st.constant) {
    v.why = WhyNoValues(st, i);
    return v;
  }
  if (i >= values.size()) {
    // Past the values: nil, unless the last one may give many.
    if (values.empty() || FirstNonConstant(values.back(), sc.resolver, nullptr) == nullptr) v.value = LuaValue{};
    return v;
  }
  if (const std::optional<std::string> module = RequiredModule(sc, values[i])) {
    if (!sc.settings->modules) {
      v.why = "a module's table, and modules are not read here";
      return v;
    }
    ModuleAnswer answer = sc.settings->modules(*module);
    if (answer.table == nullptr) {
      v.why = "the table of module '" + module->substr(0, 80) + "', which " + answer.why;
      return v;
    }
    v.table = std::move(answer.table);
    v.file = v.table->file;
    v.line = v.table->line;
  } else {
    ReadValue(sc, values[i], 0, v);
  }
  KeepIfUnchanged(sc, name, v);
  return v;
}

void FinishLocal(Scanner& sc) {
  LocalStatement st = std::move(*sc.local);
  sc.local.reset();
  std::vector<std::span<const Token>> values;
  ForEachExpression(st.values, [&values](std::span<const Token> value) {
    values.push_back(value);
    return true;
  });
  // Every value is read before any of the new names is in scope.
  if (st.global) {
    sc.globalsOut->insert_or_assign(std::string(st.names[0].name.text), ValueOfLocal(sc, st, values, 0));
    return;
  }
  std::vector<Binding> bindings(st.names.size());
  for (size_t i = 0; i < st.names.size(); ++i) {
    bindings[i] = LocalOf(LocalKind::kLocal, st.names[i].name.line, ValueOfLocal(sc, st, values, i));
    if (i < st.shapes.size()) TakeShape(sc, st.names[i].name, st.shapes[i], bindings[i]);
  }
  if (st.functionValue) {  // in scope once the function's body has closed
    Deferred d{sc.scopes.blocks.size(), {}};
    for (size_t i = 0; i < st.names.size(); ++i) d.locals.emplace_back(st.names[i].name.text, std::move(bindings[i]));
    sc.deferred.push_back(std::move(d));
    return;
  }
  for (size_t i = 0; i < st.names.size(); ++i) DeclareLocal(sc.scopes, st.names[i].name.text, std::move(bindings[i]));
}

void CloseScope(Scanner& sc) {
  CloseBlock(sc.scopes);
  while (!sc.deferred.empty() && sc.deferred.back().blocks == sc.scopes.blocks.size()) {
    for (auto& [name, binding] : sc.deferred.back().locals) DeclareLocal(sc.scopes, name, std::move(binding));
    sc.deferred.pop_back();
  }
}

// Follows a value's tokens at its own depth: names joined by dots, or a
// table constructor.
void TrackShape(ValueShape& v, const Token& t) {
  constexpr size_t kLongestPath = 256;
  const bool first = v.tokens++ == 0;
  if (first && IsSymbol(t, "{")) v.table = true;
  if (!v.isPath) return;
  const bool nameTurn = first || v.path.back() == '.';
  if (nameTurn && t.kind == TokenKind::kName && v.path.size() < kLongestPath)
    v.path.append(t.text);
  else if (!nameTurn && IsSymbol(t, "."))
    v.path += '.';
  else
    v.isPath = false;
}

// Takes a token into the local statement's values; false when the
// statement ended before it.
bool CaptureLocalValue(Scanner& sc, const Token& t) {
  LocalStatement& st = *sc.local;
  if (st.depth == 0 && (IsSymbol(t, ";") || (st.last && EndsValue(*st.last) && !ContinuesExpression(t)))) return false;
  if (IsKeyword(t, "function")) {  // a function is no constant, and its body is no value to read
    st.constant = false;
    st.functionValue = true;
    return false;
  }
  if (st.depth == 0 && IsSymbol(t, ","))
    st.shapes.emplace_back();
  else if (!st.shapes.empty())
    TrackShape(st.shapes.back(), t);
  if (OpensBracket(t)) ++st.depth;
  if (ClosesBracket(t)) --st.depth;
  st.bytes += t.text.size();
  if (st.bytes > kMaxValueBytes) st.constant = false;
  if (st.constant) st.values.push_back(t);
  st.last = t;
  return true;
}

// The names of `local a <const>, b`, up to '=' or the statement's end;
// false when the token is past them.
bool ReadLocalNames(Scanner& sc, const Token& t) {
  LocalStatement& st = *sc.local;
  const bool afterLocal = IsKeyword(sc.prev, "local") || IsSymbol(sc.prev, ",");
  if (t.kind == TokenKind::kName && afterLocal) {
    st.names.push_back({t, false});
    sc.declared = true;
    return true;
  }
  if (t.kind == TokenKind::kName && IsSymbol(sc.prev, "<")) {  // an attribute
    if (!st.names.empty()) st.names.back().isConst = t.text == "const";
    return true;
  }
  if (IsSymbol(t, "<") || IsSymbol(t, ">") || IsSymbol(t, ",")) return true;
  sc.declaring = Declaring::kNothing;
  if (IsSymbol(t, "=")) {
    st.capturing = true;
    st.shapes.emplace_back();
    return true;
  }
  FinishLocal(sc);
  return false;
}

// Keywords that open and close blocks, and those after which names are
// declared.
void TrackKeyword(Scanner& sc, const Token& t) {
  const std::string_view w = t.text;
  if (w == "local") {
    sc.declaring = Declaring::kLocalNames;
    sc.local = LocalStatement{};
  } else if (w == "function") {
    if (sc.declaring == Declaring::kLocalNames && sc.local && sc.local->names.empty()) {
      sc.local.reset();
      sc.declaring = Declaring::kLocalFunction;
    }
    sc.inFunctionName = true;
    sc.methodName = false;
  } else if (w == "for") {
    sc.declaring = Declaring::kForNames;
    sc.forNames.clear();
  } else if (w == "goto") {
    sc.declaring = Declaring::kGoto;
  } else if (w == "do") {
    OpenBlock(sc.scopes);
    for (const Token& name : sc.forNames) DeclarePlain(sc.scopes, name, LocalKind::kForVariable);
    sc.forNames.clear();
  } else if (w == "then" || w == "repeat") {
    OpenBlock(sc.scopes);
  } else if (w == "until") {
    sc.inUntil = true;
    sc.untilDepth = 0;
    sc.untilLast.reset();
  } else if (w == "elseif") {
    CloseBlock(sc.scopes);
  } else if (w == "end") {
    CloseScope(sc);
  } else if (w == "else") {
    CloseBlock(sc.scopes);
    OpenBlock(sc.scopes);
  } else if (w == "in" && sc.declaring == Declaring::kForNames) {
    sc.declaring = Declaring::kNothing;
  }
}

// A name is declared here, not used: false when it is used.
bool DeclareName(Scanner& sc, const Token& t) {
  switch (sc.declaring) {
    case Declaring::kLocalFunction:
      DeclarePlain(sc.scopes, t, LocalKind::kLocalFunction);
      sc.declaring = Declaring::kNothing;
      return true;
    case Declaring::kForNames: sc.forNames.push_back(t); return true;
    case Declaring::kLabel: sc.declaring = Declaring::kLabelEnd; return true;
    case Declaring::kGoto: sc.declaring = Declaring::kNothing; return true;
    default: break;
  }
  if (!sc.brackets.empty() && sc.brackets.back().params) {
    DeclarePlain(sc.scopes, t, LocalKind::kParameter);
    return true;
  }
  return sc.inFunctionName;  // a function's own name is defined, not called
}

// A call through a global may not reach the engine's function: the script
// replaces it somewhere (it runs before or after, which a scan cannot
// tell), or _ENV is rebound.
void SkipUnknownGlobal(const Scanner& sc, Callee& callee, std::string_view root) {
  if (const auto it = sc.survey->replaced.find(callee.text); it != sc.survey->replaced.end()) {
    callee.skip = kReplacedHere;
    callee.why = "'" + callee.text + "' is assigned by this script on line " + std::to_string(it->second) +
                 ": it may not be the engine's call";
  } else if (std::string env = EnvRebound(sc); !env.empty()) {
    callee.skip = kEnvRebound;
    callee.why = "'" + std::string(root.substr(0, 40)) + "' is a global, and " + env + ": it may not be the engine's";
  }
}

// A field of a global table the script assigns (mylib = {...}) may be the
// script's own function.
// So may a field of the call's name that the script assigns elsewhere.
void SkipAssignedRoot(const Scanner& sc, Callee& callee, std::string_view root) {
  if (const auto it = sc.survey->globals.find(std::string(root)); it != sc.survey->globals.end()) {
    callee.skip = kReplacedHere;
    callee.why = "'" + std::string(root.substr(0, 40)) + "' is a global this script assigns on line " +
                 std::to_string(it->second) + ": its '" + callee.text + "' may not be the engine's call";
  } else if (const auto field = sc.survey->fields.find(callee.text); field != sc.survey->fields.end()) {
    callee.skip = kReplacedHere;
    callee.why = "a field '" + callee.text + "' is assigned by this script on line " + std::to_string(field->second) +
                 ": it may not be the engine's call";
  }
}

// A field called: through a configured path from a global root, or by its
// last name. A field of a table the script builds itself is its own, and
// so is a path whose root is a local.
void ScanField(Scanner& sc, const Token& name, std::string_view last, bool chainOk, const std::string& chain,
               const Token& root) {
  Reader reader = Reader::kPartyItems;
  const bool byPath = chainOk && !sc.names->paths.empty() && FindCallPath(*sc.names, chain, &reader);
  if (!byPath && !FindCallName(*sc.names, last, &reader)) return;
  Callee callee = CalleeOf(name, byPath ? chain : std::string(last), reader, false);
  const Binding* local = chainOk ? FindLocal(sc.scopes, root.text) : nullptr;
  if (local != nullptr && (byPath || local->ownTable)) {
    callee.skip = kScriptLocal;
    callee.why = ScriptOwn(root.text, *local);
  } else if (byPath || local == nullptr) {
    SkipUnknownGlobal(sc, callee, root.text);
    if (callee.skip == nullptr) SkipAssignedRoot(sc, callee, chainOk ? root.text : std::string_view());
  }
  sc.pending = std::move(callee);
}

/* Brackets */

void OpenBracket(Scanner& sc, const Token& t) {
  Bracket b;
  b.kind = t.text[0];
  const bool afterPrefix = sc.havePrev && !sc.prevDeclared && EndsPrefix(sc.prev);  // then '(' calls, '[' indexes
  if (b.kind == '(' && sc.inFunctionName) {
    b.params = true;
    sc.inFunctionName = false;
    OpenBlock(sc.scopes);
    if (sc.methodName) DeclareLocal(sc.scopes, "self", LocalOf(LocalKind::kSelf, t.line));
    sc.methodName = false;
  } else if (b.kind == '(') {
    b.group = !afterPrefix;
  } else if (b.kind == '[') {
    b.index = afterPrefix;
    b.chainOk = afterPrefix && sc.chainOk;
    if (b.chainOk) {
      b.chain = sc.chain;
      b.chainRoot = sc.chainRoot;
    }
  }
  sc.brackets.push_back(std::move(b));
}

// Notes what a group or an index holds, for when it closes.
void NoteInsideBracket(Scanner& sc, const Token& t) {
  if (sc.brackets.empty()) return;
  Bracket& b = sc.brackets.back();
  ++b.tokens;
  if (b.group) {
    const bool innerGroup = b.tokens == 1 && IsSymbol(t, "(");  // ((party_items))
    b.onlyName = b.onlyName && (t.kind == TokenKind::kName || IsSymbol(t, ".") || innerGroup);
    if (b.onlyName && t.kind == TokenKind::kName)
      b.inner = sc.pending;
    else
      b.inner.reset();
  }
  if (b.index && b.tokens == 1 && t.kind == TokenKind::kString) b.string = t;
}

// `(engine.party_items)` and `engine["party_items"]` are callees too.
void CloseBracket(Scanner& sc) {
  if (sc.brackets.empty()) return;
  Bracket b = std::move(sc.brackets.back());
  sc.brackets.pop_back();
  if (b.params) return;
  const bool callee = b.group && b.onlyName && b.inner && !b.inner->method;
  if (callee) sc.pending = b.inner;
  if (!sc.brackets.empty() && sc.brackets.back().group) {  // the group around this one holds what it held
    Bracket& outer = sc.brackets.back();
    outer.inner = callee ? b.inner : std::nullopt;
    outer.onlyName = outer.onlyName && callee;
  }
  std::string_view s;
  if (b.index && b.tokens == 1 && b.string && PlainStringValue(b.string->text, &s)) {
    if (b.chainOk && !sc.names->paths.empty()) b.chain.append(".").append(s);
    ScanField(sc, *b.string, s, b.chainOk, b.chain, b.chainRoot);
  }
}

/* Comments */

void ScanComment(Scanner& sc, const Token& t) {
  for (OpenCall& call : sc.open) call.commentInside = true;
  std::string problem;
  const std::optional<Suppression> s = ParseSuppression(t.text, &problem);
  if (!s) return;
  std::vector<std::string> problems =
      TakeSuppression(sc.suppressions, sc.text, RangeOf(t), *s, sc.lastCodeLine == t.line);
  if (!problem.empty()) problems.insert(problems.begin(), problem);
  for (std::string& why : problems) {
    auto e = std::make_unique<Event>();
    e->offset = t.offset;
    e->line = t.line;
    e->note = Finding{kBadSuppression, std::move(why), 0, RangeOf(t), false, {}, {}};
    AddEvent(sc, std::move(e));
  }
}

/* One token */

// The names and dots a field call goes through, from its root.
void FollowChain(Scanner& sc, const Token& t) {
  const bool paths = !sc.names->paths.empty();
  if (!sc.havePrev || !IsSymbol(sc.prev, ".")) {
    sc.chainOk = !(sc.havePrev && IsSymbol(sc.prev, ":"));
    sc.chainRoot = t;
    if (paths) sc.chain.assign(t.text);
  } else if (sc.chainOk && paths) {
    sc.chain.append(".").append(t.text);
  }
}

// A name called by itself: the engine's call, unless a local of the
// script, or an alias of an engine call, or a global under a rebound _ENV.
void ScanCalledName(Scanner& sc, const Token& t) {
  Reader reader = Reader::kPartyItems;
  const bool engine = FindCallName(*sc.names, t.text, &reader);
  if (!engine && !sc.scopes.anyAlias) return;
  if (const Binding* local = FindLocal(sc.scopes, t.text)) {
    if (local->alias)
      sc.pending = CalleeOf(t, std::string(t.text), *local->alias, false);
    else if (engine) {
      sc.pending = CalleeOf(t, std::string(t.text), reader, false);
      sc.pending->skip = kScriptLocal;
      sc.pending->why = ScriptOwn(t.text, *local);
    }
    return;
  }
  if (!engine) return;
  Callee callee = CalleeOf(t, std::string(t.text), reader, false);
  SkipUnknownGlobal(sc, callee, t.text);
  sc.pending = std::move(callee);
}

void ScanName(Scanner& sc, const Token& t) {
  FollowChain(sc, t);
  if (DeclareName(sc, t)) {
    sc.declared = true;
    return;
  }
  if (!sc.havePrev || (!IsSymbol(sc.prev, ".") && !IsSymbol(sc.prev, ":"))) return ScanCalledName(sc, t);
  Reader reader = Reader::kPartyItems;
  if (IsSymbol(sc.prev, ":")) {
    if (FindCallName(*sc.names, t.text, &reader)) sc.pending = CalleeOf(t, std::string(t.text), reader, true);
    return;
  }
  ScanField(sc, t, t.text, sc.chainOk, sc.chain, sc.chainRoot);
}

// Labels (::name::), goto and for name what they declare.
void TrackDeclaringSymbols(Scanner& sc, const Token& t) {
  if (IsSymbol(t, "::")) sc.declaring = sc.declaring == Declaring::kLabelEnd ? Declaring::kNothing : Declaring::kLabel;
  if (sc.declaring == Declaring::kForNames && IsSymbol(t, "=")) sc.declaring = Declaring::kNothing;
}

// Closes a repeat's block once its condition has ended before t.
void FollowUntilCondition(Scanner& sc, const Token& t) {
  if (sc.untilDepth == 0 && sc.untilLast && EndsValue(*sc.untilLast) && !ContinuesExpression(t)) {
    sc.inUntil = false;
    CloseBlock(sc.scopes);
    return;
  }
  if (OpensBracket(t)) ++sc.untilDepth;
  if (ClosesBracket(t)) --sc.untilDepth;
  sc.untilLast = t;
}

// A module's chunk ends in `return`: what follows is what `require` gives.
void FollowReturn(Scanner& sc, const Token& t) {
  if (sc.returning) {
    sc.returnedBytes += t.text.size();
    if (sc.returnedBytes <= kMaxValueBytes) sc.returned.push_back(t);
  } else if (IsKeyword(t, "return") && sc.scopes.blocks.size() == 1 && sc.brackets.empty() && sc.deferred.empty()) {
    sc.returning = true;
  }
}

// In a file of the engine's constants, `NAME = VALUE` at the top level is
// read as a local statement's value is.
void FollowGlobalAssignment(Scanner& sc, const Token& t) {
  if (!IsSymbol(t, "=") || sc.local || sc.scopes.blocks.size() != 1 || !sc.brackets.empty() ||
      sc.prev.kind != TokenKind::kName || sc.prevDeclared || FindLocal(sc.scopes, sc.prev.text) != nullptr ||
      FindLocal(sc.scopes, std::string_view("_ENV")) != nullptr)
    return;
  const Token& b = sc.beforePrev;
  if (IsSymbol(b, ",") || IsSymbol(b, ".") || IsSymbol(b, ":") || IsSymbol(b, "::") || IsKeyword(b, "local") ||
      IsKeyword(b, "function") || IsKeyword(b, "goto"))
    return;
  LocalStatement st;
  st.global = true;
  st.names.push_back({sc.prev, false});
  st.capturing = true;
  st.shapes.emplace_back();
  sc.local = std::move(st);
}

void ScanToken(Scanner& sc, const Token& t) {
  if (sc.moduleExport) FollowReturn(sc, t);
  if (sc.inUntil) FollowUntilCondition(sc, t);
  if (sc.local && sc.local->capturing && !CaptureLocalValue(sc, t)) FinishLocal(sc);
  const bool opened = sc.pending && StartCall(sc, t);
  if (!opened && !sc.open.empty()) Keep(sc, t, sc.count);
  sc.declared = false;
  const bool inLocalNames = sc.declaring == Declaring::kLocalNames && sc.local && !sc.local->capturing;
  const bool localFunction = IsKeyword(t, "function") && inLocalNames && sc.local->names.empty();
  const bool consumed = inLocalNames && !localFunction && ReadLocalNames(sc, t);
  if (t.kind == TokenKind::kKeyword) TrackKeyword(sc, t);
  TrackDeclaringSymbols(sc, t);
  if (!consumed && t.kind == TokenKind::kName) ScanName(sc, t);
  if (ClosesBracket(t)) {
    if (!sc.open.empty() && sc.open.back().depth == static_cast<int>(sc.brackets.size())) CloseCall(sc);
    CloseBracket(sc);
  } else {
    NoteInsideBracket(sc, t);
    if (OpensBracket(t)) OpenBracket(sc, t);
  }
  if (!sc.open.empty()) SkipCallsTooLong(sc, t);
  if (sc.inFunctionName && IsSymbol(t, ":")) sc.methodName = true;
  if (t.kind != TokenKind::kName && !IsSymbol(t, ".")) sc.chainOk = false;
  if (sc.globalsOut != nullptr) FollowGlobalAssignment(sc, t);
  sc.beforePrev = sc.prev;
  sc.prev = t;
  sc.havePrev = true;
  sc.prevDeclared = sc.declared;
  sc.lastCodeLine = t.endLine;
  ++sc.count;
}

/* Writing a suppression */

// The break that ends a line, as the file writes it ("\n", "\r\n", "\r"
// or "\n\r"); for a last line with none, the line before's; "\n" for a
// file of one line.
std::string LineBreakOf(std::string_view text, LineSpan span, int line) {
  if (span.end >= text.size() && line > 1) span = FindLine(text, line - 1);
  if (span.end >= text.size()) return "\n";
  const char c = text[span.end];
  const bool pair = span.end + 1 < text.size() && (text[span.end + 1] == '\n' || text[span.end + 1] == '\r') &&
                    text[span.end + 1] != c;
  return std::string(text.substr(span.end, pair ? 2 : 1));
}

// An empty range: where an edit inserts its text.
SourceRange PointAt(size_t offset, int line, int column) { return {offset, offset, line, column, line, column}; }

// The edit that adds CODE to a suppression comment: none when the comment
// is no suppression, an empty text when it already names CODE.
std::optional<TextEdit> JoinSuppression(const Token& comment, const LineSpan& span, int line, std::string_view code) {
  std::string problem;
  const std::optional<Suppression> s = ParseSuppression(comment.text, &problem);
  if (!s || !problem.empty() || s->kind != SuppressionKind::kLine) return std::nullopt;
  const size_t end = comment.offset + s->listEnd;  // before the reason, if it gives one
  const int column = static_cast<int>(end - span.begin) + 1;
  if (Silences(*s, code)) return TextEdit{PointAt(end, line, column), ""};
  return TextEdit{PointAt(end, line, column), (s->codes.empty() ? " " : ", ") + std::string(code)};
}

}  // namespace

TextEdit SuppressionEdit(std::string_view source, int line, std::string_view code) {
  const std::string text = BlankFileHeader(source);
  const LineSpan span = FindLine(text, line);
  if (!span.found) return {};
  const int endColumn = static_cast<int>(span.end - span.begin) + 1;
  LuaLexer lexer = MakeLuaLexer(text, false);
  lexer.keepComments = true;
  std::optional<Token> last;   // the last token that starts on the line
  bool spansEnd = false;       // a token runs past the line's end
  bool opensInside = false;    // the line starts inside a string or comment
  std::optional<Token> above;  // the line above, when it holds one comment and nothing else
  bool aboveHoldsMore = false;
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd && t.kind != TokenKind::kError && t.line <= line;
       t = NextToken(lexer)) {
    if (t.offset + t.text.size() > span.end && t.offset < span.end) spansEnd = true;
    if (t.offset < span.begin && t.offset + t.text.size() > span.begin) opensInside = true;
    if (t.line == line) last = t;
    if (t.line == line - 1 && t.kind == TokenKind::kComment && !above && !aboveHoldsMore)
      above = t;
    else if (t.line == line - 1 || (t.line < line - 1 && t.endLine >= line - 1))
      aboveHoldsMore = true;
  }
  if (last && last->kind == TokenKind::kComment && !spansEnd) {
    if (const std::optional<TextEdit> join = JoinSuppression(*last, span, line, code)) return *join;
  }
  if (!spansEnd && !(last && last->kind == TokenKind::kComment))
    return {PointAt(span.end, line, endColumn), " -- skribargs: ignore " + std::string(code)};
  // A comment line of its own goes above. Inside a string or a comment it
  // would change the text's meaning: there is no place for it then.
  if (opensInside) return {};
  // A suppression line above already applies to this line: the code joins
  // it, as a line put between them would take it over.
  if (above && !aboveHoldsMore) {
    if (const std::optional<TextEdit> join = JoinSuppression(*above, FindLine(text, line - 1), line - 1, code))
      return *join;
  }
  // After a byte order mark, which must stay the file's first bytes.
  const size_t begin = line == 1 && source.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : span.begin;
  const size_t indent = text.find_first_not_of(" \t", begin) - begin;
  return {PointAt(begin, line, static_cast<int>(begin - span.begin) + 1),
          std::string(text.substr(begin, indent)) + "-- skribargs: ignore " + std::string(code) +
              LineBreakOf(text, span, line)};
}

std::optional<TypedCall> CallBeingTyped(std::string_view text, const CallNames& names, size_t offset) {
  struct Open {
    bool call = false;
    TypedCall typed;
  };
  std::vector<Open> open;
  LuaLexer lexer = MakeLuaLexer(text.substr(0, std::min(offset, text.size())), true);
  Token prev;
  Token beforePrev;
  bool inFunctionName = false;  // a function's name and parameters are no call
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd && t.kind != TokenKind::kError; t = NextToken(lexer)) {
    if (IsKeyword(t, "function")) inFunctionName = true;
    if (OpensBracket(t)) {
      Open o;
      o.call = IsSymbol(t, "(") && !inFunctionName && prev.kind == TokenKind::kName && !IsSymbol(beforePrev, ":") &&
               FindCallName(names, prev.text, &o.typed.reader);
      o.typed.name = std::string(prev.text);
      open.push_back(std::move(o));
      if (IsSymbol(t, "(")) inFunctionName = false;
    } else if (ClosesBracket(t) && !open.empty()) {
      open.pop_back();
    } else if (IsSymbol(t, ",") && !open.empty()) {
      ++open.back().typed.argument;
    }
    beforePrev = prev;
    prev = t;
  }
  if (open.empty() || !open.back().call) return std::nullopt;
  return open.back().typed;
}

namespace {

// A global that the engine defines as a constant: what it holds, unless
// this script assigns it.
NameBinding EngineConstant(Scanner& sc, std::string_view name, NameBinding b) {
  if (sc.settings->globals == nullptr) return b;
  const auto it = sc.settings->globals->find(name);
  if (it == sc.settings->globals->end()) return b;
  const auto assigned = sc.survey->globals.find(std::string(name));
  if (assigned != sc.survey->globals.end() && sc.globalsOut == nullptr) {
    sc.globalWhy = it->second;
    sc.globalWhy.value.reset();
    sc.globalWhy.table.reset();
    sc.globalWhy.why = "a constant the engine defines (" + OriginText(it->second) +
                       "), but this script assigns it on line " + std::to_string(assigned->second);
    b.named = &sc.globalWhy;
    return b;
  }
  b.named = &it->second;
  if (it->second.value) b.constant = &*it->second.value;
  return b;
}

NameBinding Resolve(Scanner& sc, std::string_view name) {
  NameBinding b = Lookup(sc.scopes, name);
  if (!b.local && name == "math" && sc.survey->mathLine > 0) {
    sc.envWhy = "a global this script assigns: math or a field of it, on line " + std::to_string(sc.survey->mathLine);
    b.global = sc.envWhy.c_str();
    return b;
  }
  if (b.local) return b;
  if (!sc.scopes.anyEnv && sc.survey->envLine == 0 && sc.survey->writeLine == 0) return EngineConstant(sc, name, b);
  const std::string env = EnvRebound(sc);
  if (env.empty()) return EngineConstant(sc, name, b);
  sc.envWhy = "a global, and " + env;
  b.global = sc.envWhy.c_str();
  return b;
}

void UseEvaluator(Scanner& sc, const CheckSettings& settings) {
  if (sc.evaluator != nullptr) return;
  if (settings.evaluator == nullptr) sc.ownEvaluator = MakeEvaluator(settings.limits);
  sc.evaluator = settings.evaluator != nullptr ? settings.evaluator : sc.ownEvaluator.get();
}

void PrepareScan(Scanner& sc, const std::string& text, const CheckSettings& settings, const CheckOutput& out) {
  static const CallNames kBuiltIn = BuiltInCallNames();
  sc.text = text;
  sc.settings = &settings;
  sc.names = settings.names != nullptr ? settings.names : &kBuiltIn;
  sc.output = &out;
  sc.suppressions.off = settings.codesOff;
  UseEvaluator(sc, settings);
  SetRecordText(*sc.evaluator, settings.everyCall);
  if (settings.survey != nullptr)
    sc.survey = settings.survey;
  else
    sc.ownSurvey = SurveyAssignments(text, *sc.names, settings.globals);
  sc.resolver = [&sc](std::string_view name) { return Resolve(sc, name); };
}

// Finds and reads every call of a text that compiles.
FileCheck Scan(Scanner& sc) {
  FileCheck status;
  LuaLexer lexer = MakeLuaLexer(sc.text, false);
  lexer.keepComments = true;
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd; t = NextToken(lexer)) {
    if (t.kind == TokenKind::kError) {
      status.errorLine = t.line;
      status.errorOffset = t.offset - static_cast<size_t>(t.column - 1);
      status.error = "cannot scan: " + std::string(t.error) + " at column " + std::to_string(t.column);
      return status;
    }
    if (sc.nextNote < sc.survey->replacements.size()) JoinNotes(sc, t.offset);
    Flush(sc, t.line);
    if (t.kind == TokenKind::kComment)
      ScanComment(sc, t);
    else
      ScanToken(sc, t);
  }
  if (sc.local && sc.local->capturing) FinishLocal(sc);
  if (sc.inUntil) CloseBlock(sc.scopes);
  JoinNotes(sc, std::numeric_limits<size_t>::max());
  Flush(sc, std::numeric_limits<int>::max());
  std::vector<Finding> unused;
  FinishSuppressions(sc.suppressions, unused);
  EmitUnused(sc, unused);
  status.ok = true;
  return status;
}

FileCheck ScanSource(const std::string& text, const CheckSettings& settings, const CheckOutput& out) {
  Scanner sc;
  PrepareScan(sc, text, settings, out);
  return Scan(sc);
}

// What a module's chunk returns at its end, as a table of named values.
ModuleAnswer ReturnedTable(Scanner& sc) {
  std::span<const Token> r = sc.returned;
  if (!r.empty() && IsSymbol(r.back(), ";")) r = r.first(r.size() - 1);
  ModuleAnswer answer;
  if (sc.survey->earlyReturnLine > 0) {
    answer.why = "returns from line " + std::to_string(sc.survey->earlyReturnLine) + " before its end";
  } else if (!sc.returning) {
    answer.why = "returns nothing at its end";
  } else if (sc.returnedBytes > kMaxValueBytes) {
    answer.why = "returns more than " + std::to_string(kMaxValueBytes) + " bytes of text";
  } else if (r.size() == 1 && r[0].kind == TokenKind::kName) {
    const Binding* b = FindLocal(sc.scopes, r[0].text);
    if (b != nullptr && b->named.table != nullptr)
      answer.table = b->named.table;
    else if (b != nullptr && !b->named.why.empty())
      answer.why = "returns '" + std::string(r[0].text.substr(0, 40)) + "', " + b->named.why;
    else
      answer.why = "returns '" + std::string(r[0].text.substr(0, 40)) + "', which is no local table of constants";
  } else if (IsOneConstructor(r)) {
    std::string why;
    answer.table = ReadTable(sc, r, 1, &why);
    if (answer.table == nullptr) answer.why = "returns a table " + why;
  } else {
    answer.why = "returns something other than a table";
  }
  return answer;
}

}  // namespace

namespace {

// A file read for the values it gives, not for its calls: quiet settings
// with states of its own (a module is read while a script's call may be),
// and no output.
struct ValueScan {
  CheckSettings settings;
  CheckOutput out;
  Scanner sc;
};

// Compiles the text and readies its scan, the engine's constants as
// `globals`; why not, when it does not compile.
std::string PrepareValueScan(ValueScan& v, const std::string& text, const std::string& file,
                             const CheckSettings& settings, const GlobalValues* globals) {
  FileCheck status;
  if (!Compiles(text, status))
    return "does not compile: line " + std::to_string(status.errorLine) + ": " + status.error;
  v.settings = settings;
  v.settings.everyCall = false;
  v.settings.planFixes = false;
  v.settings.survey = nullptr;
  v.settings.evaluator = nullptr;
  v.settings.globals = globals;
  v.out.call = [](CheckedCall&&) {};
  v.out.note = [](const Finding&) {};
  PrepareScan(v.sc, text, v.settings, v.out);
  v.sc.originFile = file;
  return {};
}

}  // namespace

ModuleAnswer ReadModuleTable(std::string_view source, const std::string& file, const CheckSettings& settings) {
  const std::string text = BlankFileHeader(source);
  ValueScan v;
  if (std::string why = PrepareValueScan(v, text, file, settings, settings.globals); !why.empty())
    return {nullptr, std::move(why)};
  v.sc.moduleExport = true;
  const FileCheck status = Scan(v.sc);
  if (!status.ok) return {nullptr, "cannot be read: " + status.error};
  return ReturnedTable(v.sc);
}

bool ReadGlobalConstants(std::string_view source, const std::string& file, const CheckSettings& settings,
                         GlobalValues* out, std::string* error) {
  const std::string text = BlankFileHeader(source);
  ValueScan v;
  *error = PrepareValueScan(v, text, file, settings, out);  // each global is known from its assignment on
  if (!error->empty()) return false;
  v.sc.globalsOut = out;
  const FileCheck status = Scan(v.sc);
  if (!status.ok) *error = "cannot be read: " + status.error;
  // A global it assigns only elsewhere than at its top (in a function, a
  // block): no constant, and it changes one another file may define.
  for (const auto& [name, line] : v.sc.survey->globals) {
    if (out->contains(name)) continue;
    NamedValue changed = Located(v.sc, line);
    changed.why = "assigned at " + OriginText(changed) + " other than at its top level";
    out->emplace(name, std::move(changed));
  }
  return status.ok;
}

// Lua compiles the text in the state that then reads the calls: one state
// fewer to make for each file.
FileCheck CheckSource(std::string_view source, const CheckSettings& settings, const CheckOutput& out) {
  const std::string text = BlankFileHeader(source);
  Scanner sc;
  UseEvaluator(sc, settings);
  FileCheck status;
  if (!Compiles(text, status, PlainState(*sc.evaluator))) return status;
  PrepareScan(sc, text, settings, out);
  return Scan(sc);
}

// Nothing leaves before the end here, so Lua compiles the text on a second
// thread while the calls are read: an editor's wait after a keystroke is
// the longer of the two, not their sum. A text that does not compile keeps
// only Lua's error, as CheckSource gives it.
CheckedFile CheckSourceAll(std::string_view source, const CheckSettings& settings) {
  const std::string text = BlankFileHeader(source);
  FileCheck compiled;
  bool compiles = false;
  std::optional<std::jthread> compiling;
  try {
    compiling.emplace([&] { compiles = Compiles(text, compiled); });
  } catch (const std::system_error&) {
    compiles = Compiles(text, compiled);  // no thread to be had: one after the other
  }
  CheckedFile file;
  CheckOutput out;
  out.call = [&file](CheckedCall&& c) { file.calls.push_back(std::move(c)); };
  out.note = [&file](const Finding& f) { file.notes.push_back(f); };
  file.status = ScanSource(text, settings, out);
  compiling.reset();
  if (!compiles) return CheckedFile{compiled, {}, {}};
  return file;
}
