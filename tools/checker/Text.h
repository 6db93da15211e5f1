// Text for the places the checker's output goes: a terminal line, a JSON
// string, a column that an editor counts.
#ifndef SKRIBARGS_TEXT_H
#define SKRIBARGS_TEXT_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "LuaLexer.h"

// Text safe for a terminal on one line: control characters, NUL, bytes that
// are not UTF-8, and the Unicode controls that reorder or hide what a
// terminal shows (U+202A..U+202E, U+2066..U+2069, U+200E, U+200F, U+061C)
// escaped as \n, \0, \x1b, \u{202e} and so on.
std::string EscapeForTerminal(std::string_view s);

// The text with each byte that is not part of a valid UTF-8 sequence
// replaced by U+FFFD.
std::string ValidUtf8(std::string_view s);

// A JSON string of valid UTF-8: each byte that is not part of a valid UTF-8
// sequence becomes U+FFFD.
std::string JsonString(std::string_view s);

// The text without its leading and trailing blanks, tabs and carriage
// returns.
std::string_view TrimBlanks(std::string_view s);

// Tokens on one line, as written but for line breaks and comments: one
// blank between two tokens wherever the source had blanks or comments
// between them, none after an opening bracket or before a closing one or a
// comma. Appended to `out`; past `limit` bytes it is cut, with "...".
std::string TokensOnOneLine(std::span<const Token> tokens, size_t limit, std::string out = {});

// "1 call", "2 calls": a count and its noun, singular when it is one.
std::string Counted(size_t n, std::string_view singular, std::string_view plural);

// The length of the valid UTF-8 sequence at s[i], or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t Utf8Length(std::string_view s, size_t i);

#endif
