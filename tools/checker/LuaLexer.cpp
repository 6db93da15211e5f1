#include "LuaLexer.h"

#include <array>

namespace {

// Character classes as Lua's lexer has them in the C locale, one table
// lookup each: the lexer asks for every byte of the text.
enum : unsigned char { kDigit = 1, kHex = 2, kNameStart = 4, kBlank = 8, kNewline = 16 };

constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<size_t>(c)] = kDigit | kHex;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<size_t>(c)] = kNameStart;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<size_t>(c)] = kNameStart;
  for (int c = 'a'; c <= 'f'; ++c) classes[static_cast<size_t>(c)] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) classes[static_cast<size_t>(c)] |= kHex;
  classes['_'] = kNameStart;
  for (const unsigned char c : {' ', '\t', '\v', '\f'}) classes[c] = kBlank;
  classes['\n'] = classes['\r'] = kNewline;
  return classes;
}();

bool Is(char c, unsigned char classes) { return (kClasses[static_cast<unsigned char>(c)] & classes) != 0; }
bool IsDigit(char c) { return Is(c, kDigit); }
bool IsHexDigit(char c) { return Is(c, kHex); }
bool IsNameStart(char c) { return Is(c, kNameStart); }
bool IsNameChar(char c) { return Is(c, kNameStart | kDigit); }
bool IsNewline(char c) { return Is(c, kNewline); }
bool IsBlank(char c) { return Is(c, kBlank); }

constexpr std::array<std::string_view, 22> kKeywords = {
    "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto",  "if",
    "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};

// Longest first, so "..." wins over ".." and "." .
constexpr std::array<std::string_view, 10> kLongSymbols = {"...", "..", "==", "~=", "<=", ">=", "<<", ">>", "//", "::"};
constexpr std::string_view kShortSymbols = "+-*/%^#&~|<>=(){}[];:,.";

bool AtEnd(const LuaLexer& lx) { return lx.pos >= lx.source.size(); }
char Peek(const LuaLexer& lx, size_t ahead = 0) {
  return lx.pos + ahead < lx.source.size() ? lx.source[lx.pos + ahead] : '\0';
}

// One line break: \n, \r, \r\n or \n\r, as Lua counts them.
void SkipNewline(LuaLexer& lx) {
  const char first = Peek(lx);
  ++lx.pos;
  if (IsNewline(Peek(lx)) && Peek(lx) != first) ++lx.pos;
  ++lx.line;
  lx.lineStart = lx.pos;
}

// At '[': the level of a long bracket "[==[" (2 here), or -1 when this is
// no long bracket opening.
int LongBracketLevel(const LuaLexer& lx) {
  size_t i = 1;
  while (Peek(lx, i) == '=') ++i;
  return Peek(lx, i) == '[' ? static_cast<int>(i - 1) : -1;
}

// Skips a long bracket of the given level, opening included; false when the
// text ends before its closing bracket.
bool SkipLongBracket(LuaLexer& lx, int level) {
  lx.pos += static_cast<size_t>(level) + 2;
  while (!AtEnd(lx)) {
    const char c = Peek(lx);
    if (IsNewline(c)) {
      SkipNewline(lx);
    } else if (c == ']') {
      size_t i = 1;
      while (Peek(lx, i) == '=') ++i;
      if (Peek(lx, i) == ']' && static_cast<int>(i - 1) == level) {
        lx.pos += i + 1;
        return true;
      }
      lx.pos += i;
    } else {
      ++lx.pos;
    }
  }
  return false;
}

// The offset of the first line break at or after `from`, or the text's size.
size_t LineEnd(std::string_view s, size_t from) {
  const size_t lf = s.find('\n', from);
  const size_t end = lf == std::string_view::npos ? s.size() : lf;
  const size_t cr = s.substr(0, end).find('\r', from);
  return cr == std::string_view::npos ? end : cr;
}

bool AtComment(const LuaLexer& lx) { return Peek(lx) == '-' && Peek(lx, 1) == '-'; }

// Skips one comment, its "--" included; the error of an unfinished long
// comment, or null.
const char* SkipComment(LuaLexer& lx) {
  lx.pos += 2;
  const int level = Peek(lx) == '[' ? LongBracketLevel(lx) : -1;
  if (level >= 0) return SkipLongBracket(lx, level) ? nullptr : "unfinished long comment";
  lx.pos = LineEnd(lx.source, lx.pos);
  return nullptr;
}

// Skips blanks, newlines and, unless they are kept, comments; the error of
// an unfinished long comment, or null.
const char* SkipSpaceAndComments(LuaLexer& lx) {
  while (!AtEnd(lx)) {
    const char c = Peek(lx);
    if (IsBlank(c)) {
      ++lx.pos;
    } else if (IsNewline(c)) {
      SkipNewline(lx);
    } else if (AtComment(lx) && !lx.keepComments) {
      if (const char* error = SkipComment(lx)) return error;
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

// One escape sequence after the backslash; the error, or null.
const char* SkipEscape(LuaLexer& lx) {
  const char c = Peek(lx);
  if (AtEnd(lx)) return "unfinished string";
  if (IsNewline(c)) {
    SkipNewline(lx);
    return nullptr;
  }
  if (std::string_view("abfnrtv\\\"'").find(c) != std::string_view::npos) {
    ++lx.pos;
    return nullptr;
  }
  if (c == 'x') {
    if (!IsHexDigit(Peek(lx, 1)) || !IsHexDigit(Peek(lx, 2))) return "hexadecimal digit expected";
    lx.pos += 3;
    return nullptr;
  }
  if (c == 'z') {
    ++lx.pos;
    while (!AtEnd(lx) && (IsBlank(Peek(lx)) || IsNewline(Peek(lx)))) {
      if (IsNewline(Peek(lx)))
        SkipNewline(lx);
      else
        ++lx.pos;
    }
    return nullptr;
  }
  if (c == 'u') {
    if (Peek(lx, 1) != '{') return "missing '{' in \\u{xxxx}";
    lx.pos += 2;
    unsigned long value = 0;
    if (!IsHexDigit(Peek(lx))) return "hexadecimal digit expected";
    for (; IsHexDigit(Peek(lx)); ++lx.pos) {
      const char h = Peek(lx);
      value = value * 16 + static_cast<unsigned long>(IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
      if (value > 0x7FFFFFFFUL) return "UTF-8 value too large";
    }
    if (Peek(lx) != '}') return "missing '}' in \\u{xxxx}";
    ++lx.pos;
    return nullptr;
  }
  if (IsDigit(c)) {
    int value = 0;
    for (int i = 0; i < 3 && IsDigit(Peek(lx)); ++i, ++lx.pos) value = value * 10 + (Peek(lx) - '0');
    return value > 255 ? "decimal escape too large" : nullptr;
  }
  return "invalid escape sequence";
}

const char* SkipShortString(LuaLexer& lx) {
  const char quote = Peek(lx);
  ++lx.pos;
  while (!AtEnd(lx)) {
    const char c = Peek(lx);
    if (c == quote) {
      ++lx.pos;
      return nullptr;
    }
    if (IsNewline(c)) return "unfinished string";
    ++lx.pos;
    if (c == '\\') {
      const char* error = SkipEscape(lx);
      if (error != nullptr) return error;
    }
  }
  return "unfinished string";
}

size_t SkipDigits(std::string_view s, size_t i, bool hex) {
  while (i < s.size() && (hex ? IsHexDigit(s[i]) : IsDigit(s[i]))) ++i;
  return i;
}

// Whether the characters Lua's reader takes as one numeral form a valid one:
// digits with an optional fraction and exponent, decimal or hexadecimal.
bool IsValidNumeral(std::string_view s) {
  const bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  size_t i = hex ? 2 : 0;
  const size_t intEnd = SkipDigits(s, i, hex);
  size_t digits = intEnd - i;
  i = intEnd;
  if (i < s.size() && s[i] == '.') {
    const size_t fracEnd = SkipDigits(s, i + 1, hex);
    digits += fracEnd - i - 1;
    i = fracEnd;
  }
  if (digits == 0) return false;
  const char expo = hex ? 'p' : 'e';
  if (i < s.size() && (s[i] | 0x20) == expo) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t expEnd = SkipDigits(s, i, false);
    if (expEnd == i) return false;
    i = expEnd;
  }
  return i == s.size();
}

// Takes what Lua's numeral reader takes: digits, hex digits, '.', and an
// exponent mark with its sign; then a letter touching it makes it malformed.
const char* SkipNumeral(LuaLexer& lx) {
  const size_t start = lx.pos;
  const bool hex = Peek(lx) == '0' && (Peek(lx, 1) == 'x' || Peek(lx, 1) == 'X');
  const char expo = hex ? 'p' : 'e';
  if (hex) lx.pos += 2;
  while (!AtEnd(lx)) {
    const char c = Peek(lx);
    if ((c | 0x20) == expo) {
      ++lx.pos;
      if (Peek(lx) == '+' || Peek(lx) == '-') ++lx.pos;
    } else if (IsHexDigit(c) || c == '.') {
      ++lx.pos;
    } else {
      break;
    }
  }
  if (IsNameChar(Peek(lx))) {
    ++lx.pos;
    return "malformed number";
  }
  return IsValidNumeral(lx.source.substr(start, lx.pos - start)) ? nullptr : "malformed number";
}

// Keywords are 2 to 8 letters, and their first, second and last letters
// with their length tell the 22 apart: one comparison settles a name.
constexpr size_t KeywordSlot(std::string_view w) {
  const auto at = [w](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(w[i])); };
  return (at(0) + 8 * at(1) + at(w.size() - 1) + w.size()) % 64;
}

constexpr std::array<std::string_view, 64> kKeywordSlots = [] {
  std::array<std::string_view, 64> slots{};
  for (const std::string_view k : kKeywords) {
    if (!slots[KeywordSlot(k)].empty()) throw "two keywords in one slot";  // fails to compile
    slots[KeywordSlot(k)] = k;
  }
  return slots;
}();

TokenKind NameKind(std::string_view name) {
  if (name.size() < 2 || name.size() > 8) return TokenKind::kName;
  return kKeywordSlots[KeywordSlot(name)] == name ? TokenKind::kKeyword : TokenKind::kName;
}

size_t SymbolLength(const LuaLexer& lx) {
  const std::string_view rest = lx.source.substr(lx.pos);
  if (std::string_view(".=~<>/:").find(rest[0]) == std::string_view::npos)  // no longer symbol starts otherwise
    return kShortSymbols.find(rest[0]) != std::string_view::npos ? 1 : 0;
  for (std::string_view s : kLongSymbols)
    if (rest.substr(0, s.size()) == s) return s.size();
  return kShortSymbols.find(rest[0]) != std::string_view::npos ? 1 : 0;
}

}  // namespace

bool IsLuaKeyword(std::string_view name) { return NameKind(name) == TokenKind::kKeyword; }

LuaLexer MakeLuaLexer(std::string_view source, bool skipShebang) {
  LuaLexer lx{source};
  if (skipShebang && Peek(lx) == '#')
    while (!AtEnd(lx) && Peek(lx) != '\n') ++lx.pos;
  return lx;
}

Token NextToken(LuaLexer& lx) {
  Token t;
  const char* error = SkipSpaceAndComments(lx);
  t.offset = lx.pos;
  t.line = lx.line;
  t.column = static_cast<int>(lx.pos - lx.lineStart) + 1;
  if (error == nullptr && !AtEnd(lx)) {
    const char c = Peek(lx);
    if (AtComment(lx)) {
      t.kind = TokenKind::kComment;
      error = SkipComment(lx);
    } else if (IsNameStart(c)) {
      while (lx.pos < lx.source.size() && IsNameChar(lx.source[lx.pos])) ++lx.pos;
      t.kind = NameKind(lx.source.substr(t.offset, lx.pos - t.offset));
    } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(lx, 1)))) {
      t.kind = TokenKind::kNumber;
      error = SkipNumeral(lx);
    } else if (c == '"' || c == '\'') {
      t.kind = TokenKind::kString;
      error = SkipShortString(lx);
    } else if (c == '[' && LongBracketLevel(lx) >= 0) {
      t.kind = TokenKind::kString;
      if (!SkipLongBracket(lx, LongBracketLevel(lx))) error = "unfinished long string";
    } else if (c == '[' && Peek(lx, 1) == '=') {
      error = "invalid long string delimiter";
    } else if (const size_t n = SymbolLength(lx); n > 0) {
      t.kind = TokenKind::kSymbol;
      lx.pos += n;
    } else {
      ++lx.pos;
      error = "unexpected symbol";
    }
  } else if (error == nullptr) {
    t.kind = TokenKind::kEnd;
  }
  if (error != nullptr) {
    t.kind = TokenKind::kError;
    t.error = error;
    lx.pos = lx.source.size();  // nothing after an error is read
  }
  t.text = lx.source.substr(t.offset, lx.pos - t.offset);
  t.endLine = lx.line;
  t.endColumn = static_cast<int>(lx.pos - lx.lineStart) + 1;
  return t;
}

bool EndsValue(const Token& t) {
  switch (t.kind) {
    case TokenKind::kName:
    case TokenKind::kString:
    case TokenKind::kNumber: return true;
    case TokenKind::kKeyword: return IsKeyword(t, "true") || IsKeyword(t, "false") || IsKeyword(t, "nil");
    default: return ClosesBracket(t) || IsSymbol(t, "...");
  }
}

bool PlainStringValue(std::string_view token, std::string_view* value) {
  if (token.size() < 2) return false;
  if (token[0] == '"' || token[0] == '\'') {
    if (token.find('\\') != std::string_view::npos) return false;
    *value = token.substr(1, token.size() - 2);
    return true;
  }
  const size_t open = token.find('[', 1) + 1;  // after "[==["
  const size_t level = open - 2;
  std::string_view body = token.substr(open, token.size() - open - level - 2);
  if (body.find('\r') != std::string_view::npos) return false;
  if (!body.empty() && body[0] == '\n') body.remove_prefix(1);
  *value = body;
  return true;
}
