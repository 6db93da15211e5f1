#include "Check.h"

#include <algorithm>
#include <cstdlib>

#include "SkribArgsLua.h"

namespace {

constexpr size_t kShownBytes = 200;

bool IsSymbol(const Token& t, std::string_view s) { return IsToken(t, TokenKind::kSymbol, s); }

bool Opens(const Token& t) { return IsSymbol(t, "(") || IsSymbol(t, "{") || IsSymbol(t, "["); }

bool Closes(const Token& t) { return IsSymbol(t, ")") || IsSymbol(t, "}") || IsSymbol(t, "]"); }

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
  const std::string digits(message.substr(kPrefix.size(), colon - kPrefix.size()));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return;
  out.errorLine = std::atoi(digits.c_str());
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

bool Tokenize(std::string_view text, std::vector<Token>& tokens, FileCheck& out) {
  LuaLexer lexer = MakeLuaLexer(text, false);
  for (Token t = NextToken(lexer); t.kind != TokenKind::kEnd; t = NextToken(lexer)) {
    if (t.kind == TokenKind::kError) {
      out.errorLine = t.line;
      out.error = "cannot scan: " + std::string(t.error) + " at column " + std::to_string(t.column);
      return false;
    }
    tokens.push_back(t);
  }
  return true;
}

// For each opening bracket, the index of the one that closes it (or the
// token count when none does), in one pass.
std::vector<size_t> MatchBrackets(const std::vector<Token>& tokens) {
  std::vector<size_t> match(tokens.size(), tokens.size());
  std::vector<size_t> open;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (Opens(tokens[i])) {
      open.push_back(i);
    } else if (Closes(tokens[i]) && !open.empty()) {
      match[open.back()] = i;
      open.pop_back();
    }
  }
  return match;
}

// Tokens first..last on one line, one blank wherever the source had blanks
// or comments between two tokens; past `limit` bytes it is cut, with "...".
std::string OneLine(const std::vector<Token>& tokens, size_t first, size_t last, size_t limit) {
  std::string out;
  for (size_t i = first; i <= last && out.size() <= limit; ++i) {
    if (i > first && tokens[i].offset > tokens[i - 1].offset + tokens[i - 1].text.size()) out += ' ';
    out.append(tokens[i].text.substr(0, limit + 1 - std::min(out.size(), limit)));
  }
  if (out.size() > limit) {
    out.resize(limit);
    out += "...";
  }
  return out;
}

std::string Where(const Token& t) { return "line " + std::to_string(t.line) + ", column " + std::to_string(t.column); }

void Skip(CheckedCall& call, const char* code, std::string reason) {
  call.skipped = code;
  call.reason = std::move(reason);
}

// Reads one call whose name is tokens[at]; its arguments are the tokens
// strictly between `open` and `close` for NAME(...), or the one string or
// table for NAME "..." and NAME {...}.
CheckedCall ReadCall(std::string_view text, const std::vector<Token>& tokens, size_t at, size_t open, size_t close,
                     bool method, const ExplainLimits& limits) {
  const Token& name = tokens[at];
  CheckedCall call;
  call.line = name.line;
  call.column = name.column;
  call.name = std::string(name.text);
  const bool parenthesised = IsSymbol(tokens[open], "(");
  const size_t argsBegin = parenthesised ? tokens[open].offset + 1 : tokens[open].offset;
  const size_t argsEnd = parenthesised ? tokens[close].offset : tokens[close].offset + tokens[close].text.size();
  const size_t callBytes = tokens[close].offset + tokens[close].text.size() - name.offset;
  if (method) {
    call.input = OneLine(tokens, at, close, kShownBytes);
    Skip(call, "method-call", "a method call passes its receiver as the first argument");
    return call;
  }
  if (callBytes > kMaxCallBytes) {
    call.input = OneLine(tokens, at, close, kShownBytes);
    Skip(call, "too-long",
         "the call is " + std::to_string(callBytes) + " bytes long; the limit is " + std::to_string(kMaxCallBytes));
    return call;
  }
  const std::span<const Token> args(tokens.data() + (parenthesised ? open + 1 : open),
                                    tokens.data() + (parenthesised ? close : close + 1));
  const char* why = nullptr;
  if (const Token* bad = FirstNonConstant(args, &why)) {
    call.input = OneLine(tokens, at, close, kShownBytes);
    std::string shown(bad->text.substr(0, 40));
    Skip(call, "not-constant",
         "'" + shown + (bad->text.size() > 40 ? "...'" : "'") + " at " + Where(*bad) + " is " + why);
    return call;
  }
  call.input = OneLine(tokens, at, close, kMaxCallBytes);
  call.reading = ExplainArguments(name.text, text.substr(argsBegin, argsEnd - argsBegin), limits);
  if (!call.reading.ok) Skip(call, "not-evaluated", call.reading.error);
  return call;
}

}  // namespace

FileCheck CheckSource(std::string_view source, const ExplainLimits& limits) {
  FileCheck out;
  const std::string text = BlankFileHeader(source);
  std::vector<Token> tokens;
  if (!Compiles(text, out) || !Tokenize(text, tokens, out)) return out;
  const std::vector<size_t> match = MatchBrackets(tokens);
  bool inFunctionName = false;  // between 'function' and its '(': names there are defined, not called
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::kKeyword && t.text == "function") inFunctionName = true;
    if (IsSymbol(t, "(")) inFunctionName = false;
    if (t.kind != TokenKind::kName || inFunctionName || !IsEngineCall(t.text) || i + 1 >= tokens.size()) continue;
    const Token& next = tokens[i + 1];
    size_t close = 0;
    if (IsSymbol(next, "(") || IsSymbol(next, "{"))
      close = match[i + 1];
    else if (next.kind == TokenKind::kString)
      close = i + 1;
    else
      continue;
    if (close >= tokens.size()) continue;  // Lua compiled it, so every bracket is closed
    const bool method = i > 0 && IsSymbol(tokens[i - 1], ":");
    out.calls.push_back(ReadCall(text, tokens, i, i + 1, close, method, limits));
  }
  out.ok = true;
  return out;
}
