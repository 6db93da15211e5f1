// The lexer, on sources written to trip it: every comment and string form,
// escapes, long brackets with levels, shebang lines, numerals; each token
// with its line and column.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LuaLexer.h"

namespace {

// "kind text @line:column" per token, up to the end or an error.
std::string Tokens(std::string_view source, bool shebang = false) {
  // Indexed by the integer value of TokenKind, so these names must stay in the same order as that
  // enum's enumerators, and a new kind needs its name added here in the same place.
  static const char* const kKinds[] = {"name", "keyword", "number", "string", "symbol", "end", "error"};
  LuaLexer lexer = MakeLuaLexer(source, shebang);
  std::string out;
  // The loop has no stop condition of its own. It returns only on the end or error token, which is
  // why every expected string in the tables finishes with one of them.
  for (Token t = NextToken(lexer);; t = NextToken(lexer)) {
    out += std::string(kKinds[static_cast<int>(t.kind)]) + " ";
    // An error token prints its message instead of its text. The end token's text is empty, which
    // gives the doubled blank in expected strings such as "end  @1:21".
    out += t.kind == TokenKind::kError ? std::string(t.error) : std::string(t.text);
    // Lines and columns are 1-based. In "local x" the keyword fills columns 1 to 5 and the blank
    // is column 6, so x is reported at 1:7.
    out += " @" + std::to_string(t.line) + ":" + std::to_string(t.column);
    if (t.kind == TokenKind::kEnd || t.kind == TokenKind::kError) return out;
    out += " | ";
  }
}

struct LexCase {
  const char* shows;
  std::string source;
  std::string tokens;
};

// One shebang setting covers a whole table, so a case that needs the other setting is checked on
// its own, as the "#x" line below is.
void ExpectTokens(const std::vector<LexCase>& cases, bool shebang) {
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(Tokens(c.source, shebang), c.tokens);
  }
}

// Symbols take the longest match: "..." at 1:17 is one token spanning columns 17 to 19, so the
// closing parenthesis lands at 1:20.
TEST(LuaLexer, TokensLinesAndColumns) {
  const std::vector<LexCase> cases = {
      {"names, keywords, symbols", "local x = a.b:c(...)",
       "keyword local @1:1 | name x @1:7 | symbol = @1:9 | name a @1:11 | symbol . @1:12 | name b @1:13 | "
       "symbol : @1:14 | name c @1:15 | symbol ( @1:16 | symbol ... @1:17 | symbol ) @1:20 | end  @1:21"},
      {"longest symbols", "a//b..c==d~=e<=f>>g::h",
       "name a @1:1 | symbol // @1:2 | name b @1:4 | symbol .. @1:5 | name c @1:7 | symbol == @1:8 | name d @1:10 | "
       "symbol ~= @1:11 | name e @1:13 | symbol <= @1:14 | name f @1:16 | symbol >> @1:17 | name g @1:19 | "
       "symbol :: @1:20 | name h @1:22 | end  @1:23"},
      {"line comment and long comments of levels", "a -- x(\n--[[ y(\n]] b --[==[ ]] ]=] ]==] c",
       "name a @1:1 | name b @3:4 | name c @3:25 | end  @3:26"},
      {"a comment's bracket that opens no long comment", "--[= x\nb", "name b @2:1 | end  @2:2"},
      {"short strings with escapes", R"(f("a\"b", 'c\'d', "\x41\65\u{48}\z
          e", "\\"))",
       R"(name f @1:1 | symbol ( @1:2 | string "a\"b" @1:3 | symbol , @1:9 | string 'c\'d' @1:11 | symbol , @1:17 | )"
       "string \"\\x41\\65\\u{48}\\z\n          e\" @1:19 | symbol , @2:13 | string \"\\\\\" @2:15 | "
       "symbol ) @2:19 | end  @2:20"},
      {"an escaped newline continues a string", "'a\\\nb' c", "string 'a\\\nb' @1:1 | name c @2:4 | end  @2:5"},
      {"long strings of levels", "[[a]] [==[b]]c]=]d]==] [=[\n]=]",
       "string [[a]] @1:1 | string [==[b]]c]=]d]==] @1:7 | string [=[\n]=] @1:24 | end  @2:4"},
      {"numerals", "3 3.0 3.1416 314.16e-2 0.31416E1 34e1 0x0.1E 0xA23p-4 0X1.921FB54442D18P+1 .5 0xff",
       "number 3 @1:1 | number 3.0 @1:3 | number 3.1416 @1:7 | number 314.16e-2 @1:14 | number 0.31416E1 @1:24 | "
       "number 34e1 @1:34 | number 0x0.1E @1:39 | number 0xA23p-4 @1:46 | number 0X1.921FB54442D18P+1 @1:55 | "
       "number .5 @1:76 | number 0xff @1:79 | end  @1:83"},
      {"CRLF line ends count once", "a\r\nb\n\rc\rd",
       "name a @1:1 | name b @2:1 | name c @3:1 | name d @4:1 | end  @4:2"},
      {"shebang line skipped in a file", "#!/usr/bin/lua\nx", "name x @2:1 | end  @2:2"},
  };
  ExpectTokens(cases, true);
  // Without shebang mode a leading "#" is an ordinary symbol, and the name starts right after it
  // at 1:2.
  EXPECT_EQ(Tokens("#x"), "symbol # @1:1 | name x @1:2 | end  @1:3") << "no shebang outside a file";
}

// Each malformed source ends in exactly one error token, after whatever lexed cleanly before it.
// Strings report the column of their opening quote. The unfinished long comment in "a --[[ x" is
// reported at 1:9, one past its last character.
TEST(LuaLexer, MalformedTextIsOneError) {
  const std::vector<LexCase> cases = {
      {"unfinished string", "f(\"abc", "name f @1:1 | symbol ( @1:2 | error unfinished string @1:3"},
      {"newline in a short string", "'a\nb'", "error unfinished string @1:1"},
      {"unfinished long string", "[==[ ]=]", "error unfinished long string @1:1"},
      {"unfinished long comment", "a --[[ x", "name a @1:1 | error unfinished long comment @1:9"},
      {"bad escape", "'\\q'", "error invalid escape sequence @1:1"},
      {"short hex escape", "'\\x4'", "error hexadecimal digit expected @1:1"},
      {"decimal escape above 255", "'\\256'", "error decimal escape too large @1:1"},
      {"malformed numerals", "3x", "error malformed number @1:1"},
      {"exponent without digits", "1e+", "error malformed number @1:1"},
      {"two points", "1.2.3", "error malformed number @1:1"},
      {"bare hex prefix", "0x", "error malformed number @1:1"},
      {"bad long bracket", "[=x", "error invalid long string delimiter @1:1"},
      {"a character Lua has no token for", "a $ b", "name a @1:1 | error unexpected symbol @1:3"},
  };
  // File mode is off here; the only shebang case is in the first table.
  ExpectTokens(cases, false);
}

}  // namespace
