/*
 * Turns Lua values into the string keys of a ValueTable and back into the text a script writes,
 * and looks up fields with a reason on a miss. Each key is one letter for its kind ('b', 'i', 'f'
 * or 's') followed by the value, so the string "1" and the integer 1 never share a key. KeyText
 * reads that letter back to choose the written form. FieldOf uses the table's unknownFrom to tell
 * a field set at run time from one that is absent.
 */
#include "Values.h"

#include <cmath>
#include <cstdio>

#include "LuaLexer.h"

namespace {

// A float key with an integer value is that integer; others keep their bits.
std::string NumberKey(double d) {
  // The range [-2^63, 2^63) is exactly what int64_t holds, so the cast is defined; 3.0 gives "i3",
  // the same key as the integer 3.
  if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18 && std::floor(d) == d)
    return std::string(1, 'i').append(std::to_string(static_cast<int64_t>(d)));
  char buf[64];
  // "%a" prints the exact bits in hex, so distinct doubles get distinct keys: 0.5 gives "f0x1p-1".
  std::snprintf(buf, sizeof buf, "%a", d);
  return std::string("f") + buf;
}

// A Lua identifier that is not a keyword can be written as .name; "end" or "2x" need brackets.
bool IsPlainName(std::string_view s) {
  if (s.empty() || IsLuaKeyword(s)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

std::string KeyOf(const LuaValue& v) {
  switch (v.kind) {
    case LuaValue::kNil: return {};
    case LuaValue::kBoolean: return v.boolean ? "btrue" : "bfalse";
    case LuaValue::kInteger: return std::string(1, 'i').append(std::to_string(v.integer));
    // NaN cannot index a table, so it gets the same empty key as nil.
    case LuaValue::kFloat: return std::isnan(v.number) ? std::string() : NumberKey(v.number);
    case LuaValue::kString: return std::string(1, 's').append(v.string);
  }
  return {};
}

std::string KeyText(const std::string& key) {
  // An empty key marks a key that could not be known.
  if (key.empty()) return "[?]";
  const std::string_view rest = std::string_view(key).substr(1);
  // Non-string keys show their text after the tag letter: "i3" gives "[3]" and "btrue" gives
  // "[true]".
  if (key[0] != 's') return std::string(1, '[').append(rest).append("]");
  if (IsPlainName(rest)) return std::string(1, '.').append(rest);
  LuaValue s;
  s.kind = LuaValue::kString;
  // Long strings are cut to 40 bytes before LuaValueText quotes them, and "..." inside the bracket
  // marks the cut.
  s.string = std::string(rest.substr(0, 40));
  return std::string(1, '[').append(LuaValueText(s)).append(rest.size() > 40 ? "...]" : "]");
}

std::string OriginText(const NamedValue& v) {
  if (v.file.empty()) return std::string("line ").append(std::to_string(v.line));
  return std::string(v.file).append(":").append(std::to_string(v.line));
}

const NamedValue* FieldOf(const ValueTable& t, const std::string& key, std::string* why) {
  if (const auto it = t.fields.find(key); it != t.fields.end()) return &it->second;
  // Built only so that OriginText can show where the table itself is written.
  const NamedValue where{std::nullopt, nullptr, {}, t.file, t.line};
  // Integer keys at or past unknownFrom may be filled by run-time values, so they are unknown
  // rather than absent; with unknownFrom 3, key "i5" takes this branch.
  if (t.unknownFrom && key.size() > 1 && key[0] == 'i' && std::stoll(key.substr(1)) >= *t.unknownFrom) {
    *why = "set at run time by its constructor at " + OriginText(where);
    return nullptr;
  }
  *why = "not in its constructor at " + OriginText(where);
  return nullptr;
}

bool HoldsTables(const ValueTable& t) {
  for (const auto& [key, field] : t.fields)
    if (field.table != nullptr) return true;
  return false;
}
