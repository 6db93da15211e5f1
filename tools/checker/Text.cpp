/*
 * Text helpers for the checker's output: UTF-8 checking, escaping for a terminal, JSON strings,
 * blank trimming, one-line rendering of a token run and counted nouns. Utf8Length is the shared
 * decoder: EscapeForTerminal and ValidUtf8 both walk the text by it and treat a zero as one bad
 * byte.
 */
#include "Text.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

// Returns the length of the well-formed UTF-8 sequence at s[i], or 0 when there is none; bytes
// past the end read as 0, failing the continuation test. The second-byte bounds reject overlong
// forms, surrogates and code points above U+10FFFF.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = byte(0);
  const auto cont = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

namespace {

std::string HexEscape(const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// The code point of a valid sequence of n bytes at s[i].
unsigned CodePoint(std::string_view s, size_t i, size_t n) {
  // Combines the lead's payload bits with six bits from each continuation byte; only valid
  // sequences reach it, so it reads without bounds checks.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]) & 0x3Fu; };
  const auto lead = static_cast<unsigned char>(s[i]);
  if (n == 1) return lead;
  if (n == 2) return ((lead & 0x1Fu) << 6) | b(1);
  if (n == 3) return ((lead & 0x0Fu) << 12) | (b(1) << 6) | b(2);
  return ((lead & 0x07u) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
}

// The marks, embeddings, overrides and isolates that
// change the order in which a terminal shows text.
bool IsHiddenControl(unsigned cp) {
  return cp == 0x061C || cp == 0xFEFF || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

namespace {

bool IsPlainAscii(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string EscapeForTerminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t plain = i;
    while (plain < s.size() && IsPlainAscii(s[plain])) ++plain;  // most text needs no escape
    out.append(s.substr(i, plain - i));
    i = plain;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = Utf8Length(s, i);
    // A single byte stands for its own value, whether ASCII or invalid.
    const unsigned cp = n > 1 ? CodePoint(s, i, n) : c;
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == 0)
      out += "\\0";
    else if (c < 0x20 || c == 0x7F || n == 0 || (cp >= 0x80 && cp < 0xA0))  // C1 controls byte by byte
      out += HexEscape("\\x%02x", c);
    else if (IsHiddenControl(cp))
      out += HexEscape("\\u{%04x}", cp);
    else
      out.append(s.substr(i, n));
    // Invalid bytes and C1 controls advance one byte, so a two-byte C1 sequence becomes two \x
    // escapes; anything else skips its whole sequence.
    i += (n == 0 || (cp >= 0x80 && cp < 0xA0)) ? 1 : n;
  }
  return out;
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8Length(s, i);
    // Each byte that starts no valid sequence becomes one fixed three-byte substitute, so the
    // output is always valid UTF-8.
    if (n == 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(i, n));
    i += n == 0 ? 1 : n;
  }
  return out;
}

// Cleaning first keeps the JSON library's dump from throwing on invalid UTF-8.
std::string JsonString(std::string_view s) { return nlohmann::json(ValidUtf8(s)).dump(); }

std::string_view TrimBlanks(std::string_view s) {
  // Newlines are not trimmed, only spaces, tabs and carriage returns.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

namespace {

// Whether the source had blanks or a comment between two tokens.
bool Apart(const Token& before, const Token& after) { return after.offset > before.offset + before.text.size(); }

// No blank inside brackets or before a comma; but "[" keeps its blank
// before "[" or "=", which would open a long bracket.
bool KeepsBlank(const Token& before, const Token& after) {
  if (ClosesBracket(after) || IsSymbol(after, ",")) return false;
  if (!OpensBracket(before)) return true;
  // Tokens '[' and '[' written apart stay '[ [', since joined they would read as a long bracket.
  return IsSymbol(before, "[") && (after.text[0] == '[' || after.text[0] == '=');
}

}  // namespace

std::string TokensOnOneLine(std::span<const Token> tokens, size_t limit, std::string out) {
  if (!tokens.empty())
    out.reserve(out.size() + std::min(limit, tokens.back().offset + tokens.back().text.size() - tokens.front().offset) +
                4);
  // A blank survives only where the source had a gap and KeepsBlank allows; once out passes limit,
  // each token is cut short and the loop stops.
  for (size_t i = 0; i < tokens.size() && out.size() <= limit; ++i) {
    if (i > 0 && Apart(tokens[i - 1], tokens[i]) && KeepsBlank(tokens[i - 1], tokens[i])) out += ' ';
    out.append(tokens[i].text.substr(0, limit + 1 - std::min(out.size(), limit)));
  }
  // Text past the limit is cut back to limit characters, any prefix passed in included, and '...'
  // added.
  if (out.size() > limit) {
    out.resize(limit);
    out += "...";
  }
  return out;
}

std::string Counted(size_t n, std::string_view singular, std::string_view plural) {
  // Counted(1, "file", "files") gives '1 file'; 0 takes the plural.
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}
