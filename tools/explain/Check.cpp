#include "Check.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "SkribArgsLua.h"

namespace {

constexpr size_t kShownBytes = 200;

// Blanks out what Lua skips at the start of a file, keeping every offset,
// line and column: a UTF-8 byte order mark, then a line starting with '#'.
std::string BlankFileHeader(std::string_view source) {
  std::string text(source);
  size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.replace(0, 3, "   ");
    start = 3;
  }
  if (start < text.size() && text[start] == '#') {
    for (size_t i = start; i < text.size() && text[i] != '\n' && text[i] != '\r'; ++i) text[i] = ' ';
  }
  return text;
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
bool Compiles(const std::string& text, FileCheck& out) {
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    out.error = "cannot create an interpreter state";
    return false;
  }
  const int status = luaL_loadbufferx(L, text.data(), text.size(), "=file", "t");
  if (status != LUA_OK) {
    size_t len = 0;
    const char* msg = lua_tolstring(L, -1, &len);
    SplitCompileError(msg != nullptr ? std::string_view(msg, len) : "cannot compile", out);
  }
  lua_close(L);
  return status == LUA_OK;
}

// The tokens on one line, one blank wherever the source had blanks or
// comments between two of them; past `limit` bytes it is cut, with "...".
std::string OneLine(std::span<const Token> tokens, size_t limit) {
  std::string out;
  for (size_t i = 0; i < tokens.size() && out.size() <= limit; ++i) {
    if (i > 0 && tokens[i].offset > tokens[i - 1].offset + tokens[i - 1].text.size()) out += ' ';
    out.append(tokens[i].text.substr(0, limit + 1 - std::min(out.size(), limit)));
  }
  if (out.size() > limit) {
    out.resize(limit);
    out += "...";
  }
  return out;
}

std::string Where(const Token& t) { return "line " + std::to_string(t.line) + ", column " + std::to_string(t.column); }

CheckedCall Skipped(std::span<const Token> tokens, const char* code, std::string reason) {
  CheckedCall call;
  call.line = tokens[0].line;
  call.column = tokens[0].column;
  call.name = std::string(tokens[0].text);
  call.input = OneLine(tokens, kShownBytes);
  call.skipped = code;
  call.reason = std::move(reason);
  return call;
}

// One whole call: its name, then '(' ARGS ')', or the one string or table
// of NAME "..." and NAME {...}.
CheckedCall ReadCall(std::string_view text, std::span<const Token> tokens, bool method, const ExplainLimits& limits) {
  if (method) return Skipped(tokens, "method-call", "a method call passes its receiver as the first argument");
  const bool parenthesised = IsSymbol(tokens[1], "(");
  const std::span<const Token> args = parenthesised ? tokens.subspan(2, tokens.size() - 3) : tokens.subspan(1);
  const char* why = nullptr;
  if (const Token* bad = FirstNonConstant(args, &why)) {
    const std::string shown(bad->text.substr(0, 40));
    return Skipped(tokens, "not-constant",
                   "'" + shown + (bad->text.size() > 40 ? "...'" : "'") + " at " + Where(*bad) + " is " + why);
  }
  const Token& last = tokens.back();
  const size_t argsBegin = parenthesised ? tokens[1].offset + 1 : tokens[1].offset;
  const size_t argsEnd = parenthesised ? last.offset : last.offset + last.text.size();
  CheckedCall call;
  call.line = tokens[0].line;
  call.column = tokens[0].column;
  call.name = std::string(tokens[0].text);
  call.input = OneLine(tokens, kMaxCallBytes);
  call.reading = ExplainArguments(call.name, text.substr(argsBegin, argsEnd - argsBegin), limits);
  if (!call.reading.ok) {
    call.skipped = "not-evaluated";
    call.reason = call.reading.error;
  }
  return call;
}

// A call whose opening bracket has been seen and whose closing one has not.
struct OpenCall {
  size_t name;  // the absolute index of its name token
  int depth;    // the bracket depth inside its opening bracket
  bool method;
};

// The calls are found in one pass. Tokens are kept only while a call is
// open, and only back to the earliest open call's name; a call that grows
// past kMaxCallBytes is skipped at once, so the kept tokens span at most
// that many bytes.
struct CallScanner {
  std::string_view text;
  const ExplainLimits* limits = nullptr;
  std::vector<Token> window;  // the tokens from absolute index `base` on
  size_t base = 0;
  size_t count = 0;  // tokens seen
  std::vector<OpenCall> open;
  int depth = 0;
  bool inFunctionName = false;  // between 'function' and its '(': names there are defined, not called
  Token prev;                   // the token before the current one
  bool pending = false;         // the previous token is an engine call's name
  Token pendingName;
  bool pendingMethod = false;
  std::vector<CheckedCall> calls;
};

std::span<const Token> WindowFrom(const CallScanner& sc, size_t first) {
  return std::span<const Token>(sc.window).subspan(first - sc.base);
}

void TrimWindow(CallScanner& sc) {
  if (sc.open.empty()) {
    sc.window.clear();
    return;
  }
  const size_t keepFrom = sc.open.front().name;
  sc.window.erase(sc.window.begin(), sc.window.begin() + static_cast<std::ptrdiff_t>(keepFrom - sc.base));
  sc.base = keepFrom;
}

void Keep(CallScanner& sc, const Token& t, size_t index) {
  if (sc.window.empty()) sc.base = index;
  sc.window.push_back(t);
}

void SkipCallsTooLong(CallScanner& sc, const Token& t) {
  bool dropped = false;
  while (!sc.open.empty()) {
    const Token& name = sc.window[sc.open.front().name - sc.base];
    if (t.offset + t.text.size() - name.offset <= kMaxCallBytes) break;
    sc.calls.push_back(Skipped(WindowFrom(sc, sc.open.front().name), "too-long",
                               "the call is longer than " + std::to_string(kMaxCallBytes) + " bytes, the limit"));
    sc.open.erase(sc.open.begin());
    dropped = true;
  }
  if (dropped) TrimWindow(sc);
}

void CloseCall(CallScanner& sc) {
  const OpenCall call = sc.open.back();
  sc.open.pop_back();
  sc.calls.push_back(ReadCall(sc.text, WindowFrom(sc, call.name), call.method, *sc.limits));
  if (sc.open.empty()) TrimWindow(sc);
}

// A name followed by '(' , '{' or a string is called; the next token
// decides, so the name waits one token.
void StartCall(CallScanner& sc, const Token& t) {
  sc.pending = false;
  if (IsSymbol(t, "(") || IsSymbol(t, "{")) {
    const size_t name = sc.count - 1;
    if (sc.window.empty() || sc.base + sc.window.size() <= name) Keep(sc, sc.pendingName, name);  // not kept yet
    sc.open.push_back({name, sc.depth + 1, sc.pendingMethod});
  } else if (t.kind == TokenKind::kString) {
    const Token call[] = {sc.pendingName, t};
    sc.calls.push_back(ReadCall(sc.text, call, sc.pendingMethod, *sc.limits));
  }
}

void ScanToken(CallScanner& sc, const Token& t) {
  if (sc.pending) StartCall(sc, t);
  if (!sc.open.empty()) Keep(sc, t, sc.count);
  if (OpensBracket(t)) ++sc.depth;
  if (ClosesBracket(t)) {
    if (!sc.open.empty() && sc.open.back().depth == sc.depth) CloseCall(sc);
    --sc.depth;
  }
  if (t.kind == TokenKind::kKeyword && t.text == "function") sc.inFunctionName = true;
  if (IsSymbol(t, "(")) sc.inFunctionName = false;
  if (t.kind == TokenKind::kName && !sc.inFunctionName && IsEngineCall(t.text)) {
    sc.pending = true;
    sc.pendingName = t;
    sc.pendingMethod = IsSymbol(sc.prev, ":");
  }
  if (!sc.open.empty()) SkipCallsTooLong(sc, t);
  sc.prev = t;
  ++sc.count;
}

}  // namespace

FileCheck CheckSource(std::string_view source, const ExplainLimits& limits) {
  FileCheck out;
  const std::string text = BlankFileHeader(source);
  if (!Compiles(text, out)) return out;
  CallScanner sc;
  sc.text = text;
  sc.limits = &limits;
  LuaLexer lexer = MakeLuaLexer(text, false);
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd; t = NextToken(lexer)) {
    if (t.kind == TokenKind::kError) {
      out.errorLine = t.line;
      out.error = "cannot scan: " + std::string(t.error) + " at column " + std::to_string(t.column);
      return out;
    }
    ScanToken(sc, t);
  }
  // Inner calls close first, and calls too long are skipped early: back to the text's order.
  std::sort(sc.calls.begin(), sc.calls.end(), [](const CheckedCall& a, const CheckedCall& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  out.calls = std::move(sc.calls);
  out.ok = true;
  return out;
}
