// libFuzzer target: any bytes as one call for skribargs-explain, and as a
// script for the lexer. No input may crash, hang or break the lexer's
// promises: tokens in order, within the text, and an end; a call is either
// explained or refused; text shown on a terminal holds no control byte, and
// terminal and JSON text are valid UTF-8.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "Explain.h"
#include "Require.h"
#include "Text.h"

namespace {

// An independent check, by the decoder of the C library's UTF-8 locale.
bool IsValidUtf8(std::string_view s) {
  std::mbstate_t state{};
  for (size_t i = 0; i < s.size();) {
    const size_t n = std::mbrtowc(nullptr, s.data() + i, s.size() - i, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return false;
    i += n == 0 ? 1 : n;
  }
  return true;
}

void CheckTokens(std::string_view source) {
  LuaLexer lexer = MakeLuaLexer(source, true);
  size_t previousEnd = 0;
  for (size_t count = 0;; ++count) {
    const Token t = NextToken(lexer);
    Require(count <= source.size() + 1, "more tokens than bytes");
    Require(t.offset >= previousEnd && t.offset + t.text.size() <= source.size(), "token out of order or place");
    Require(t.kind == TokenKind::kEnd || t.kind == TokenKind::kError || !t.text.empty(), "empty token");
    previousEnd = t.offset + t.text.size();
    if (t.kind == TokenKind::kEnd || t.kind == TokenKind::kError) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  Require(utf8Locale, "no C.UTF-8 locale");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckTokens(input);
  const Explained e = ExplainCall(input);
  Require(e.ok != !e.error.empty(), "a call neither explained nor refused");
  for (const unsigned char c : EscapeForTerminal(input))
    Require(c >= 0x20 && c != 0x7F, "a raw control byte in terminal text");
  Require(IsValidUtf8(EscapeForTerminal(input)) && IsValidUtf8(JsonString(input)), "text that is not UTF-8");
  return 0;
}
