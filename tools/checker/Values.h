// Named values: what a name, or a field path from it, holds wherever a
// call reads it, when the checker can prove it never changes, and where
// that value is written. A local of the script, a table of constants, a
// module's table and the engine's own constants all end up here, so the
// reading of a call asks one thing of every name.
#ifndef SKRIBARGS_VALUES_H
#define SKRIBARGS_VALUES_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Explain.h"

struct ValueTable;

struct NamedValue {
  std::optional<LuaValue> value;            // a constant,
  std::shared_ptr<const ValueTable> table;  // or a table whose fields are known,
  std::string why;                          // or neither, and why not
  std::string file;                         // where it is written: empty for the script being read
  int line = 0;
};

// A table constructor's fields, each by KeyOf its key.
struct ValueTable {
  std::map<std::string, NamedValue, std::less<>> fields;
  std::optional<int64_t> unknownFrom;  // integer keys from here on: set by a value Lua computes at run time
  std::string file;                    // where the constructor stands
  int line = 0;
};

// A key as Lua tells keys apart: a float with an integer value is that
// integer. Empty for a value that cannot be a key (nil, NaN).
std::string KeyOf(const LuaValue& v);

// The key as a script writes it after a table: .SWORD, [1], ["a b"].
std::string KeyText(const std::string& key);

// Where the value is written, as shown after it: "line 3", or
// "lib/shapes.lua:3" for another file's.
std::string OriginText(const NamedValue& v);

// The field of that key, or null when the table does not hold it; *why
// says then whether it is unknown or absent.
const NamedValue* FieldOf(const ValueTable& t, const std::string& key, std::string* why);

// Whether any field is itself a table: a table handed out whole lets its
// receiver write into those.
bool HoldsTables(const ValueTable& t);

#endif
