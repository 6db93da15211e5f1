// A Lua 5.4 lexer: the token stream of script text, with every comment and
// string form (escapes, \z, long brackets of any level) and every numeral.
// It never recurses and never looks back, so its work grows with the text's
// size, whatever the text holds.
#ifndef SKRIBARGS_LUA_LEXER_H
#define SKRIBARGS_LUA_LEXER_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

enum class TokenKind {
  kName,     // an identifier that is no keyword
  kKeyword,  // and, break, do, ... while
  kNumber,
  kString,   // short or long; the token spans its quotes or brackets
  kSymbol,   // an operator or punctuation: + - == ... ( ) { } [ ] ; : , . .. ...
  kEnd,      // end of the text
  kError,    // malformed text: an unfinished string or comment, a bad numeral or escape
  kComment,  // only from a lexer that keeps comments; the token spans the comment, "--" included
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;        // the token's bytes in the source
  size_t offset = 0;            // of its first byte
  int line = 1;                 // 1-based, of its first byte
  int column = 1;               // 1-based byte column of its first byte
  int endLine = 1;              // of the byte after it
  int endColumn = 1;            // 1-based byte column of the byte after it
  const char* error = nullptr;  // what is wrong, for kError
};

struct LuaLexer {
  std::string_view source;
  size_t pos = 0;
  int line = 1;
  size_t lineStart = 0;  // offset of the current line's first byte
  bool keepComments = false;
};

// A lexer over text; with skipShebang, a first line that starts with '#' is
// skipped as Lua skips it in a file: up to its first line feed.
LuaLexer MakeLuaLexer(std::string_view source, bool skipShebang);

// The next token; blanks are skipped, and so are comments unless the lexer
// keeps them. After kEnd, and after
// kError, which leaves the lexer at the end of the text, it returns kEnd.
Token NextToken(LuaLexer& lexer);

// Whether a token's text is `text`; the first byte settles most tokens, so
// the scanner's many questions per token stay cheap.
inline bool TextIs(const Token& t, std::string_view text) {
  return t.text.size() == text.size() && !text.empty() && t.text[0] == text[0] && t.text == text;
}
inline bool IsSymbol(const Token& t, std::string_view text) { return t.kind == TokenKind::kSymbol && TextIs(t, text); }
inline bool IsKeyword(const Token& t, std::string_view word) {
  return t.kind == TokenKind::kKeyword && TextIs(t, word);
}

// '(' , '{' or '[', and the three that close them.
inline bool OpensBracket(const Token& t) {
  return t.kind == TokenKind::kSymbol && t.text.size() == 1 &&
         (t.text[0] == '(' || t.text[0] == '{' || t.text[0] == '[');
}
inline bool ClosesBracket(const Token& t) {
  return t.kind == TokenKind::kSymbol && t.text.size() == 1 &&
         (t.text[0] == ')' || t.text[0] == '}' || t.text[0] == ']');
}

// A token after which '(' , '{' , '[' or a string would go on with the same
// expression, and after which an expression may end: a name, a string, a
// numeral, true, false, nil, '...' or a closing bracket.
bool EndsValue(const Token& t);

// One of Lua's 22 reserved words.
bool IsLuaKeyword(std::string_view name);

// A string token's value when it needs no decoding: a quoted string with no
// escape, or a long string with no carriage return (its first line feed
// dropped, as Lua drops it). False otherwise.
bool PlainStringValue(std::string_view token, std::string_view* value);

// Calls visit(expression) for each expression of a list (a call's
// arguments, a local statement's values), split at the commas outside
// brackets; stops when visit returns false. An empty list has none.
template <typename Visit>
bool ForEachExpression(std::span<const Token> tokens, Visit visit) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (OpensBracket(tokens[i])) ++depth;
    if (ClosesBracket(tokens[i])) --depth;
    if (depth == 0 && IsSymbol(tokens[i], ",")) {
      if (!visit(tokens.subspan(start, i - start))) return false;
      start = i + 1;
    }
  }
  return tokens.empty() || visit(tokens.subspan(start));
}

#endif
