// libFuzzer target: any bytes as one call for skribargs-explain, and as a
// script for the lexer. No input may crash, hang or break the lexer's
// promises: tokens in order, within the text, and an end.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Explain.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "explain check failed: %s\n", what);
  std::abort();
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
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckTokens(input);
  const Explained e = ExplainCall(input);
  Require(e.ok != !e.error.empty(), "a call neither explained nor refused");
  Require(EscapeForTerminal(e.error).find('\n') == std::string::npos, "a raw newline in an error line");
  return 0;
}
