/*
 * Reads a call's constant arguments the way the engine's argument readers do and reports the
 * record they make. FirstNonConstant walks the argument tokens and, through a NameResolver, lets
 * through only literals, operators, table constructors, unshadowed math constants and names bound
 * to unchanging values. ReadArguments then either pushes each argument directly on a plain Lua
 * state or, when some argument is an expression, rewrites it with each named value's literal and
 * evaluates it as "return ..." in a second state that has a memory budget, a time limit and no
 * library opened. Either way the values land on a stack that ReadStack hands to the reader's Check
 * function, and Fill copies the resulting record and findings into an Explained. An Evaluator
 * holding both states may be kept across calls, each state being emptied after use, while
 * ExplainCall runs the whole path for one line of text with no name bindings.
 */
#include "Explain.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Config.h"
#include "DrovanSkribArgs.h"
#include "SkribArgsLua.h"
#include "Values.h"

// Literal reading, integer and float rules, and the %.14g float text below follow Lua 5.4, so a
// build against another Lua stops here.
static_assert(LUA_VERSION_NUM == 504, "skribargs-explain evaluates calls with Lua 5.4's rules");

/*
** {======================================================
** Readers and records
** =======================================================
*/

namespace {

// The readers in the order ReaderNames lists them; FindReader searches them in this order.
constexpr Reader kReaders[] = {Reader::kPartyItems, Reader::kContItems, Reader::kFindObject, Reader::kFindNearby};

}  // namespace

const char* ReaderName(Reader r) {
  switch (r) {
    case Reader::kPartyItems: return "party_items";
    case Reader::kContItems: return "cont_items";
    case Reader::kFindObject: return "find_object";
    case Reader::kFindNearby: return "find_nearby";
  }
  // Reached only for a value outside the four enumerators, which is given the first reader's name.
  return "party_items";
}

bool FindReader(std::string_view name, Reader* r) {
  for (Reader candidate : kReaders) {
    if (name == ReaderName(candidate)) {
      *r = candidate;
      return true;
    }
  }
  return false;
}

const RecordField* FindField(const std::vector<RecordField>& fields, std::string_view name) {
  for (const RecordField& f : fields)
    if (name == f.name) return &f;
  return nullptr;
}

const char* ReaderNames() { return "party_items, cont_items, find_object, find_nearby"; }

namespace {

// The first text of each slot is the name Fields gives that field in the record; the two texts
// differ only for containerId and objectRef.
constexpr OrderSlot kCount{"count", "count"};
constexpr OrderSlot kShape{"shape", "shape"};
constexpr OrderSlot kQuality{"quality", "quality"};
constexpr OrderSlot kFrame{"frame", "frame"};
constexpr OrderSlot kFlag{"flag", "flag"};
constexpr OrderSlot kContainer{"containerId", "container"};
constexpr OrderSlot kRef{"objectRef", "ref"};
constexpr OrderSlot kDistance{"distance", "distance"};
constexpr OrderSlot kMask{"mask", "mask"};

}  // namespace

// The slots in the order the stack is read. A reversed party_items call takes five, flag first. A
// reversed cont_items or find_object call with exactly three arguments drops quality, giving
// frame, shape, containerId. argumentCount matters only in that case.
std::vector<OrderSlot> ReadingOrder(Reader r, bool reversed, size_t argumentCount) {
  switch (r) {
    case Reader::kPartyItems:
      if (reversed) return {kFlag, kFrame, kQuality, kShape, kCount};
      return {kCount, kShape, kQuality, kFrame};
    case Reader::kContItems:
    case Reader::kFindObject:
      if (reversed && argumentCount == 3) return {kFrame, kShape, kContainer};
      if (reversed) return {kFrame, kQuality, kShape, kContainer};
      return {kContainer, kShape, kQuality, kFrame};
    case Reader::kFindNearby:
      if (reversed) return {kMask, kDistance, kShape, kRef};
      return {kRef, kShape, kDistance, kMask};
  }
  return {};
}

std::vector<std::vector<OrderSlot>> ReaderOrders(Reader r) {
  // Every order a reader may use: forward, reversed at full length, and for cont_items and
  // find_object also the three-argument reversed order. The counts 4 and 5 matter only in that
  // neither is 3.
  std::vector<std::vector<OrderSlot>> orders = {ReadingOrder(r, false, 4), ReadingOrder(r, true, 5)};
  if (r == Reader::kContItems || r == Reader::kFindObject) orders.push_back(ReadingOrder(r, true, 3));
  return orders;
}

namespace {

std::vector<RecordField> Fields(const PartyItemsArgs& a) {
  return {{"count", a.count, false},
          {"shape", a.shape, false},
          {"quality", a.quality, false},
          {"frame", a.frame, false},
          {"reversed", a.reversed, true}};
}

std::vector<RecordField> Fields(const ContItemsArgs& a) {
  return {{"containerId", a.containerId, false},
          {"shape", a.shape, false},
          {"quality", a.quality, false},
          {"frame", a.frame, false},
          {"reversed", a.reversed, true}};
}

std::vector<RecordField> Fields(const FindNearbyArgs& a) {
  return {{"objectRef", a.objectRef, false}, {"shape", a.shape, false},      {"distance", a.distance, false},
          {"mask", a.mask, false},           {"reversed", a.reversed, true}, {"anyShape", a.anyShape, true}};
}

std::string ArgsText(const PartyItemsArgs& a) { return PartyItemsArgsToString(a); }
std::string ArgsText(const ContItemsArgs& a) { return ContItemsArgsToString(a); }
std::string ArgsText(const FindNearbyArgs& a) { return FindNearbyArgsToString(a); }

template <typename Check>
void Fill(Check c, Explained& out, bool withText) {
  // The text is skipped when the Evaluator's withText is off, but the fields, the reversed flag
  // and the findings are always filled and ok is set.
  if (withText) out.text = ArgsText(c.args);
  out.fields = Fields(c.args);
  out.reversed = c.args.reversed;
  out.findings = std::move(c.findings);
  out.ok = true;
}

// The reader's record of the values on the stack, which is left as it was.
void ReadStack(lua_State* L, Reader reader, Explained& out, bool withText) {
  out.reader = reader;
  switch (reader) {
    case Reader::kPartyItems: return Fill(CheckPartyItemsArgs(L), out, withText);
    case Reader::kContItems: return Fill(CheckContItemsArgs(L), out, withText);
    case Reader::kFindObject: return Fill(CheckFindObjectArgs(L), out, withText);
    case Reader::kFindNearby: return Fill(CheckFindNearbyArgs(L), out, withText);
  }
}

}  // namespace

/* }====================================================== */

/*
** {======================================================
** Which tokens make a constant expression
** =======================================================
*/

namespace {

bool IsConstantKeyword(const Token& t) {
  // The three literal values and the three logical operators; any other keyword, such as function,
  // is refused by WalkNames.
  return t.text == "true" || t.text == "false" || t.text == "nil" || t.text == "and" || t.text == "or" ||
         t.text == "not";
}

bool OpensTableEntry(const Token* t) {
  // A token after which a table constructor begins a new entry, so a following NAME = or [ opens a
  // key.
  return t != nullptr && (IsSymbol(*t, "{") || IsSymbol(*t, ",") || IsSymbol(*t, ";"));
}

bool IsMathConstant(std::string_view name) {
  return name == "huge" || name == "maxinteger" || name == "mininteger" || name == "pi";
}

// With no resolver, as in ExplainCall, every name comes back unbound.
NameBinding Resolve(const NameResolver& names, std::string_view name) { return names ? names(name) : NameBinding{}; }

// A global that is the standard library's where it is read.
bool IsLibrary(const NameResolver& names, std::string_view name) {
  const NameBinding b = Resolve(names, name);
  // math counts as the library only when no local and no engine global of that name is in scope
  // where it is read; otherwise math.pi is read as a field of that binding.
  return !b.local && b.global == nullptr;
}

// What the name at args[i] is: a table key, math.X (three tokens), or a
// variable.
enum class NameRole { kTableKey, kMathConstant, kVariable };

NameRole RoleOfName(std::span<const Token> args, size_t i, bool inTable, const NameResolver& names) {
  const Token* prev = i > 0 ? &args[i - 1] : nullptr;
  const Token* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
  // In {shape = 5}, shape follows '{' and precedes '=', so it is a key; outside a constructor, or
  // after another token, the same name is a variable.
  if (inTable && OpensTableEntry(prev) && next != nullptr && IsSymbol(*next, "=")) return NameRole::kTableKey;
  if (args[i].text == "math" && next != nullptr && IsSymbol(*next, ".") && i + 2 < args.size() &&
      args[i + 2].kind == TokenKind::kName && IsMathConstant(args[i + 2].text) && IsLibrary(names, "math"))
    return NameRole::kMathConstant;
  return NameRole::kVariable;
}

// The key of a field selector at args[j]: `.NAME` (2 tokens), or `[`, a
// string or a decimal integer, `]` (3 tokens); 0 when none stands there. A
// selector whose key needs decoding gives an empty key.
size_t SelectorAt(std::span<const Token> args, size_t j, std::string* key) {
  key->clear();
  // Keys are prefixed s for strings and i for integers: t.x and t["x"] both give sx, t[1] gives
  // i1, and t["1"] gives s1, which differs from i1.
  if (j + 1 < args.size() && IsSymbol(args[j], ".") && args[j + 1].kind == TokenKind::kName) {
    key->assign("s").append(args[j + 1].text);
    return 2;
  }
  if (j + 2 >= args.size() || !IsSymbol(args[j], "[") || !IsSymbol(args[j + 2], "]")) return 0;
  const Token& k = args[j + 1];
  std::string_view plain;
  int64_t n = 0;
  if (k.kind == TokenKind::kString && PlainStringValue(k.text, &plain)) {
    key->assign("s").append(plain);
  } else if (k.kind == TokenKind::kNumber) {
    // A number other than a plain decimal integer, such as 0x10 or 1.5, parses short of its end
    // and leaves key empty, but the selector still spans 3 tokens so ReadFieldPath can reject it
    // by its text.
    const auto [end, ec] = std::from_chars(k.text.data(), k.text.data() + k.text.size(), n);
    if (ec == std::errc() && end == k.text.data() + k.text.size()) key->assign("i").append(std::to_string(n));
  } else if (k.kind != TokenKind::kString) {
    return 0;
  }
  return 3;
}

std::string Shown(std::span<const Token> tokens) {
  std::string text;
  for (const Token& t : tokens) text.append(t.text);
  // Tokens are joined without blanks, so ITEMS, '.', SWORD shows as ITEMS.SWORD; text past 80
  // bytes is cut to 77 plus "...".
  return text.size() > 80 ? text.substr(0, 77) + "..." : text;
}

// What a variable's name reads at args[i]: its own value, or that of the
// field path after it; how many tokens it spans, or why it is no constant.
struct NameRead {
  const NamedValue* named = nullptr;
  // The name plus its selectors, 3 for ITEMS.SWORD; it stays 1 on every rejection.
  size_t tokens = 1;
  std::string why;                        // made for the read,
  const char* fixedWhy = nullptr;         // or a lasting text,
  const std::string* boundWhy = nullptr;  // or the binding's own
};

NameRead ReadFieldPath(std::span<const Token> args, size_t i, const NamedValue* node) {
  NameRead r;
  size_t j = i + 1;
  std::string key;
  std::string why;
  // Selectors are followed only while the node is a table, so in T.a.b, where T.a is a value, .b
  // is left for WalkNames, which refuses the '.'.
  while (node->table != nullptr) {
    const size_t used = SelectorAt(args, j, &key);
    if (used == 0) break;
    j += used;
    if (key.empty()) {
      r.why = "a table read by a key written in a way not read here: " + Shown(args.subspan(i, j - i));
      return r;
    }
    // On a null field, the text FieldOf leaves in why is quoted after the path read so far.
    node = FieldOf(*node->table, key, &why);
    if (node == nullptr) {
      r.why = "a table whose field " + Shown(args.subspan(i, j - i)) + " is " + why;
      return r;
    }
  }
  r.tokens = j - i;
  if (node->value) {
    r.named = node;
    return r;
  }
  // A table used whole has no single value, so ITEMS alone gives "a table (ORIGIN), not one
  // value"; a node with neither a value nor a table gives its own why.
  why = node->table != nullptr ? "a table (" + OriginText(*node) + "), not one value" : node->why;
  // The path is quoted only when selectors were followed, that is, when j has moved past i + 1.
  r.why = j == i + 1 ? why : "a table whose field " + Shown(args.subspan(i, j - i)) + " is " + why;
  return r;
}

const char* const kNotConstantName =
    "a name other than a table key, a local or field whose value never changes, or math.huge, math.maxinteger, "
    "math.mininteger, math.pi";

NameRead ReadName(std::span<const Token> args, size_t i, const NameResolver& names) {
  const NameBinding b = Resolve(names, args[i].text);
  // Only a binding with a value or a table is read through its field path; every other name is
  // rejected.
  if (b.named != nullptr && (b.named->value || b.named->table != nullptr)) return ReadFieldPath(args, i, b.named);
  NameRead r;
  // The binding's own reason comes first, then the text the resolver gives for a global, then the
  // general text.
  if (b.named != nullptr && !b.named->why.empty())
    r.boundWhy = &b.named->why;
  else
    r.fixedWhy = b.global != nullptr ? b.global : kNotConstantName;
  return r;
}

// Why a name read is no constant, as text.
void TakeWhy(NameRead& r, std::string* why) {
  // A null why, as EvaluateConstant passes, skips building the text.
  if (why == nullptr) return;
  if (r.fixedWhy != nullptr)
    *why = r.fixedWhy;
  else if (r.boundWhy != nullptr)
    *why = *r.boundWhy;
  else
    *why = std::move(r.why);
}

// Walks the argument tokens, keeping track of the open brackets, and calls
// visit(i, role) for each name, which gives how many tokens the name's
// value spans, or 0 with *why set to reject it; stops at the first token
// rejected.
template <typename Visit>
const Token* WalkNames(std::span<const Token> args, const NameResolver& names, std::string* why, Visit visit) {
  // open holds the first character of each open bracket, so inTable is true only directly inside a
  // constructor; in {(a)} it is false at a.
  std::string open;  // the brackets still open, innermost last
  const Token* prev = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const Token& t = args[i];
    const bool inTable = !open.empty() && open.back() == '{';
    const char* bad = nullptr;
    if (t.kind == TokenKind::kError) {
      bad = t.error;
    } else if ((t.kind == TokenKind::kString || IsSymbol(t, "(") || IsSymbol(t, "{")) && prev != nullptr &&
               EndsValue(*prev)) {
      bad = "a call";
    } else if (t.kind == TokenKind::kKeyword && !IsConstantKeyword(t)) {
      bad = "a keyword other than true, false, nil, and, or, not";
    } else if (t.kind == TokenKind::kName) {
      // visit gives the name's span, and prev becomes the span's last token, so T.a(1) is still
      // caught as a call at '('.
      const size_t span = visit(i, RoleOfName(args, i, inTable, names));
      if (span == 0) return &t;
      i += span - 1;
      prev = &args[i];
      continue;
    } else if (IsSymbol(t, "[") && !(inTable && OpensTableEntry(prev))) {
      bad = "indexing";
    } else if (IsSymbol(t, ".") || IsSymbol(t, ":") || IsSymbol(t, "::") || IsSymbol(t, "...")) {
      bad = "a field, a method or a vararg";
    }
    if (bad != nullptr) {
      if (why != nullptr) *why = bad;
      return &t;
    }
    if (OpensBracket(t)) open += t.text[0];
    if (ClosesBracket(t) && !open.empty()) open.pop_back();
    prev = &t;
  }
  return nullptr;
}

}  // namespace

const Token* FirstNonConstant(std::span<const Token> args, const NameResolver& names, std::string* why) {
  if (why != nullptr) why->clear();
  // Table keys span 1 token and math constants 3; any other name must read a value, or its span of
  // 0 stops the walk there with why set by TakeWhy.
  return WalkNames(args, names, why, [&](size_t i, NameRole role) -> size_t {
    if (role == NameRole::kTableKey) return 1;
    if (role == NameRole::kMathConstant) return 3;
    NameRead r = ReadName(args, i, names);
    if (r.named == nullptr) TakeWhy(r, why);
    return r.named != nullptr ? r.tokens : 0;
  });
}

/* }====================================================== */

/*
** {======================================================
** Values
** =======================================================
*/

namespace {

std::string FormatNumber(const char* format, double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, d);
  return buf;
}

// Lua source for the value: the expression evaluates to exactly it.
std::string LuaValueLiteral(const LuaValue& v) {
  switch (v.kind) {
    case LuaValue::kNil: return "nil";
    case LuaValue::kBoolean: return v.boolean ? "true" : "false";
    case LuaValue::kInteger:
      // -9223372036854775808 would be read as minus an integer literal too large for an integer,
      // which Lua turns into a float, so the smallest integer goes through math.mininteger, which
      // the budgeted state defines.
      if (v.integer == INT64_MIN) return "math.mininteger";
      // Negative integers are parenthesised so that surrounding operators keep their meaning: with
      // N = -3, N ^ 2 must give 9, while -3 ^ 2 gives -9.
      return v.integer < 0 ? "(" + std::to_string(v.integer) + ")" : std::to_string(v.integer);
    case LuaValue::kFloat:
      // nan and the infinities have no numeral, so they are built by division. Other floats are
      // written as %a hex floats, which Lua reads back to the same double, inside parentheses in
      // case of a sign.
      if (std::isnan(v.number)) return "(0/0)";
      if (std::isinf(v.number)) return v.number > 0 ? "(1/0)" : "(-1/0)";
      return "(" + FormatNumber("%a", v.number) + ")";
    case LuaValue::kString: break;
  }
  std::string out = "\"";
  for (const char c : v.string) {
    const auto b = static_cast<unsigned char>(c);
    // Printable ASCII other than quote and backslash is kept, and every other byte becomes a
    // three-digit decimal escape. A newline followed by '1' gives \0101, which Lua reads as byte
    // 10 and then '1' because an escape takes at most three digits.
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03u", b);
      out += buf;
    }
  }
  return out + "\"";
}

bool ToLuaValue(lua_State* L, int idx, LuaValue* out) {
  *out = LuaValue{};
  switch (lua_type(L, idx)) {
    case LUA_TNIL: return true;
    case LUA_TBOOLEAN:
      out->kind = LuaValue::kBoolean;
      out->boolean = lua_toboolean(L, idx) != 0;
      return true;
    case LUA_TNUMBER:
      // Both numeric fields are set: an integer also carries its float value, and a float carries
      // its integer conversion, which lua_tointeger gives as 0 when there is none.
      out->kind = lua_isinteger(L, idx) ? LuaValue::kInteger : LuaValue::kFloat;
      out->integer = lua_tointeger(L, idx);
      out->number = lua_tonumber(L, idx);
      return true;
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, idx, &len);
      out->kind = LuaValue::kString;
      out->string.assign(s, len);
      return true;
    }
    // Tables, functions and other types have no LuaValue; out stays nil and the caller gets false.
    default: return false;
  }
}

void PushLuaValue(lua_State* L, const LuaValue& v) {
  switch (v.kind) {
    case LuaValue::kNil: return lua_pushnil(L);
    case LuaValue::kBoolean: return lua_pushboolean(L, v.boolean ? 1 : 0);
    case LuaValue::kInteger: return lua_pushinteger(L, v.integer);
    case LuaValue::kFloat: return lua_pushnumber(L, v.number);
    case LuaValue::kString: lua_pushlstring(L, v.string.data(), v.string.size()); return;
  }
}

}  // namespace

std::string LuaValueText(const LuaValue& v) {
  switch (v.kind) {
    case LuaValue::kInteger: return std::to_string(v.integer);
    case LuaValue::kFloat: {
      if (std::isnan(v.number)) return "nan";
      if (std::isinf(v.number)) return v.number > 0 ? "inf" : "-inf";
      // A float such as 0.1 shows as 0.1, and 3.0 shows as 3, to which the next line adds .0; a
      // text with an exponent or a dot is left as it is.
      std::string text = FormatNumber("%.14g", v.number);
      if (text.find_first_of(".en") == std::string::npos) text += ".0";  // as Lua shows a float
      return text;
    }
    // Strings are quoted but not escaped, since this text is for showing; nil and booleans take
    // LuaValueLiteral's words.
    case LuaValue::kString: return "\"" + v.string + "\"";
    default: return LuaValueLiteral(v);
  }
}

/* }====================================================== */

/*
** {======================================================
** Evaluating the arguments
** =======================================================
*/

namespace {

// Every allocation of a state goes through its budget; past the limit the
// allocation fails and Lua raises "not enough memory".
struct MemoryBudget {
  size_t used = 0;
  size_t limit = 0;
};

void* BudgetAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* budget = static_cast<MemoryBudget*>(ud);
  // When ptr is null, Lua passes a type tag in osize, so the old size counts only for a block that
  // exists.
  const size_t old = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    budget->used -= old;
    return nullptr;
  }
  // Only growth is checked, and it is compared with the room left, which cannot overflow where
  // used + growth might. With limit 1000 and used 900, growing a block from 50 to 200 bytes needs
  // 150 > 100, so it fails.
  if (nsize > old && nsize - old > budget->limit - budget->used) return nullptr;
  void* grown = std::realloc(ptr, nsize);
  // A failed realloc keeps the old block, so used is left unchanged.
  if (grown != nullptr) budget->used = budget->used - old + nsize;
  return grown;
}

using Clock = std::chrono::steady_clock;

// Constant expressions cannot loop, so this should never fire.
void DeadlineHook(lua_State* L, lua_Debug*) {
  // The extra space holds a pointer to the deadline that EvaluateText keeps on its own stack while
  // the chunk runs.
  const auto* deadline = *static_cast<Clock::time_point**>(lua_getextraspace(L));
  if (Clock::now() > *deadline) luaL_error(L, "time limit reached");
}

std::string ErrorMessage(lua_State* L) {
  size_t len = 0;
  const char* msg = lua_tolstring(L, -1, &len);
  return msg != nullptr ? std::string(msg, len) : "(error object is not a string)";
}

// The four named constants, in a table of plain numbers: no library is open.
void PushMathConstants(lua_State* L) {
  // math is a plain table of four numbers, so both substituted math.mininteger and a script's
  // math.pi evaluate, while no library function exists.
  lua_createtable(L, 0, 4);
  lua_pushnumber(L, HUGE_VAL);
  lua_setfield(L, -2, "huge");
  lua_pushinteger(L, LUA_MAXINTEGER);
  lua_setfield(L, -2, "maxinteger");
  lua_pushinteger(L, LUA_MININTEGER);
  lua_setfield(L, -2, "mininteger");
  lua_pushnumber(L, 3.141592653589793);
  lua_setfield(L, -2, "pi");
  lua_setglobal(L, "math");
}

int SetUpState(lua_State* L) {
  PushMathConstants(L);
  return 0;
}

}  // namespace

// A plain state for literal values and the readers, and a budgeted one
// with no library opened for expressions. Both are emptied after each
// call, so nothing one call leaves is seen by the next.
struct Evaluator {
  // Made by luaL_newstate with the default allocator and no budget; it is checked for null before
  // each use.
  lua_State* plain = nullptr;
  // Budgeted through BudgetAlloc; null when it could not be made, with error saying why.
  lua_State* eval = nullptr;
  MemoryBudget budget;
  ExplainLimits limits;
  std::string error;  // why the budgeted state could not be made
  // Whether Fill makes the record's text; SetRecordText changes it between calls.
  bool withText = true;
};

void SetRecordText(Evaluator& ev, bool withText) { ev.withText = withText; }

lua_State* PlainState(Evaluator& ev) { return ev.plain; }

void EvaluatorDeleter::operator()(Evaluator* e) const {
  // Either state may be null after MakeEvaluator, so each is closed only when present.
  if (e->plain != nullptr) lua_close(e->plain);
  if (e->eval != nullptr) lua_close(e->eval);
  delete e;
}

EvaluatorPtr MakeEvaluator(const ExplainLimits& limits) {
  EvaluatorPtr ev(new Evaluator);
  ev->limits = limits;
  // The budget applies from the first allocation, so lua_newstate itself returns null when
  // limits.memoryBytes is too small for a state.
  ev->budget.limit = limits.memoryBytes;
  ev->plain = luaL_newstate();
  ev->eval = lua_newstate(BudgetAlloc, &ev->budget);
  if (ev->eval == nullptr) {
    ev->error = "memory limit reached: cannot create an interpreter state";
    // The evaluator is still returned: all-literal calls use the plain state, and expressions
    // report this error through EvaluateText.
    return ev;
  }
  // SetUpState runs under lua_pcall so that a memory failure while building the math table is
  // raised in protected mode and caught here, instead of reaching Lua's panic handler.
  lua_pushcfunction(ev->eval, SetUpState);
  if (lua_pcall(ev->eval, 0, 0, 0) != LUA_OK) {
    ev->error = "memory limit reached: " + ErrorMessage(ev->eval);
    lua_close(ev->eval);
    ev->eval = nullptr;
  }
  return ev;
}

namespace {

// Garbage of earlier calls does not count against this one's budget.
void CollectEarlierGarbage(Evaluator& ev) {
  // Below 256 KiB in use no collection is run; above it, garbage from earlier calls, which still
  // counts in used, is freed so it does not take this call's room.
  constexpr size_t kCollectAbove = size_t{256} << 10;
  if (ev.budget.used > kCollectAbove) lua_gc(ev.eval, LUA_GCCOLLECT);
}

// "return <expression list>" leaves the values on the empty stack in order.
bool EvaluateText(Evaluator& ev, const std::string& exprs, std::string& error) {
  if (ev.eval == nullptr) {
    error = ev.error;
    return false;
  }
  lua_State* L = ev.eval;
  // Anything left on the stack is cleared first, so the results are exactly this chunk's values.
  lua_settop(L, 0);
  CollectEarlierGarbage(ev);
  const std::string chunk = "return " + exprs;
  // Mode "t" refuses precompiled chunks, and the leading '=' makes messages show the chunk as
  // "arguments".
  const int loaded = luaL_loadbufferx(L, chunk.data(), chunk.size(), "=arguments", "t");
  if (loaded != LUA_OK) {
    error = (loaded == LUA_ERRMEM ? "memory limit reached: " : "syntax error: ") + ErrorMessage(L);
    lua_settop(L, 0);
    return false;
  }
  // The deadline lives on this function's stack, and the hook is cleared right after the call, so
  // the pointer in the extra space is never read once this function returns.
  Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ev.limits.seconds));
  *static_cast<Clock::time_point**>(lua_getextraspace(L)) = &deadline;
  // The count hook checks the clock every 1000 VM instructions.
  lua_sethook(L, DeadlineHook, LUA_MASKCOUNT, 1000);
  // LUA_MULTRET keeps every value, so "return 1, 2, 3" leaves 3 values on the stack for the
  // reader.
  const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
  lua_sethook(L, nullptr, 0, 0);
  if (status != LUA_OK) {
    // LUA_ERRMEM comes from BudgetAlloc refusing; anything else, such as "time limit reached" or
    // arithmetic on nil, is reported as a runtime error.
    error = (status == LUA_ERRMEM ? "memory limit reached: " : "runtime error: ") + ErrorMessage(L);
    lua_settop(L, 0);
    return false;
  }
  return true;
}

// "NAME = VALUE (ORIGIN)", once for each name or field path a call uses.
void NoteConstant(std::vector<std::string>& constants, std::span<const Token> name, const NamedValue& v) {
  const std::string shown = Shown(name) + " = " + LuaValueText(*v.value) + " (" + OriginText(v) + ")";
  // A name read twice in one call, as in f(SWORD, SWORD), is listed once.
  if (std::find(constants.begin(), constants.end(), shown) == constants.end()) constants.push_back(shown);
}

// The expression text with every named value replaced by its literal;
// tokens are joined by blanks, which Lua reads alike.
std::string SubstitutedText(std::span<const Token> args, const NameResolver& names,
                            std::vector<std::string>* constants) {
  std::string text;
  std::string why;
  struct Replaced {
    size_t at = 0;
    size_t tokens = 1;
    const NamedValue* named = nullptr;
  };
  std::vector<Replaced> replaced;
  // Each name read is recorded in position order. A name with no value is recorded with null and
  // keeps its own text, and table keys and math constants are not recorded at all, so they keep
  // theirs too.
  WalkNames(args, names, &why, [&](size_t i, NameRole role) -> size_t {
    if (role == NameRole::kTableKey) return 1;
    if (role == NameRole::kMathConstant) return 3;
    const NameRead r = ReadName(args, i, names);
    replaced.push_back({i, r.tokens, r.named});
    return r.tokens;
  });
  size_t next = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    // Blanks keep neighbouring tokens apart: not and x joined directly would form the name notx,
    // and two '-' tokens would start a comment.
    if (i > 0) text += ' ';
    // replaced is in position order, so one index walks it alongside i; with SWORD = 641, the
    // tokens SWORD + 1 become 641 + 1.
    if (next < replaced.size() && replaced[next].at == i && replaced[next].named != nullptr) {
      const Replaced& r = replaced[next++];
      text += LuaValueLiteral(*r.named->value);
      if (constants != nullptr) NoteConstant(*constants, args.subspan(i, r.tokens), *r.named);
      i += r.tokens - 1;
    } else {
      text += args[i].text;
    }
  }
  return text;
}

// Pushes one argument that is a single literal, or a named value alone;
// false when it is not one.
bool PushLiteral(lua_State* L, std::span<const Token> arg, const NameResolver& names,
                 std::vector<std::string>* constants) {
  if (arg.empty()) return false;  // `f(1,)`: only in text that is not Lua
  // -NUMBER, two tokens, is the only operator form taken here: -5 pushes 5 and then negates it.
  const bool negated = arg.size() == 2 && IsSymbol(arg[0], "-") && arg[1].kind == TokenKind::kNumber;
  const Token& t = negated ? arg[1] : arg[0];
  // math.X as the whole argument pushes the same value the budgeted state's math table holds.
  if (arg.size() == 3 && t.kind == TokenKind::kName && t.text == "math" &&
      RoleOfName(arg, 0, false, names) == NameRole::kMathConstant) {
    const std::string_view field = arg[2].text;
    if (field == "huge") lua_pushnumber(L, HUGE_VAL);
    if (field == "maxinteger") lua_pushinteger(L, LUA_MAXINTEGER);
    if (field == "mininteger") lua_pushinteger(L, LUA_MININTEGER);
    if (field == "pi") lua_pushnumber(L, 3.141592653589793);
    return true;
  }
  if (t.kind == TokenKind::kName && !negated) {
    // A name, or a field path filling the whole argument, pushes its value; a longer expression
    // such as SWORD + 1, or an unbound name, returns false and goes to evaluation.
    const NameRead r = ReadName(arg, 0, names);
    if (r.named == nullptr || r.tokens != arg.size()) return false;
    PushLuaValue(L, *r.named->value);
    if (constants != nullptr) NoteConstant(*constants, arg, *r.named);
    return true;
  }
  // Anything else must be a single token or -NUMBER.
  if (arg.size() != 1 && !negated) return false;
  std::string_view plain;
  switch (t.kind) {
    case TokenKind::kNumber:
      // lua_stringtonumber pushes the number and returns nonzero when Lua reads the numeral; on 0
      // nothing was pushed.
      if (lua_stringtonumber(L, std::string(t.text).c_str()) == 0) return false;
      if (negated) lua_arith(L, LUA_OPUNM);  // cannot raise on a number
      return true;
    case TokenKind::kString:
      // Only a string with nothing to decode is pushed here; one with escapes returns false and
      // goes to the budgeted evaluation.
      if (!PlainStringValue(t.text, &plain)) return false;
      lua_pushlstring(L, plain.data(), plain.size());
      return true;
    case TokenKind::kKeyword:
      if (t.text == "nil")
        lua_pushnil(L);
      else if (t.text == "true" || t.text == "false")
        lua_pushboolean(L, t.text == "true" ? 1 : 0);
      else
        return false;
      return true;
    default: return false;
  }
}

// Every argument a literal: pushed on the plain state, which is then read.
bool PushLiterals(lua_State* L, std::span<const Token> args, const NameResolver& names,
                  std::vector<std::string>* constants) {
  lua_settop(L, 0);
  // On failure the stack is emptied and the constants noted for arguments already pushed are taken
  // back, since the evaluation path notes them again.
  const size_t shown = constants != nullptr ? constants->size() : 0;
  const bool pushed = ForEachExpression(
      args, [&](std::span<const Token> arg) { return lua_checkstack(L, 1) && PushLiteral(L, arg, names, constants); });
  if (!pushed) {
    lua_settop(L, 0);
    if (constants != nullptr) constants->resize(shown);
  }
  return pushed;
}

}  // namespace

Explained ReadArguments(Evaluator& ev, Reader reader, std::span<const Token> args, const NameResolver& names,
                        std::vector<std::string>* constants) {
  Explained out;
  out.reader = reader;
  // All-literal arguments are read on the plain state. Any other call, or a missing plain state,
  // goes through the substituted text in the budgeted state, and a failure there leaves error set
  // with no record filled.
  if (ev.plain != nullptr && PushLiterals(ev.plain, args, names, constants)) {
    ReadStack(ev.plain, reader, out, ev.withText);
    lua_settop(ev.plain, 0);
    return out;
  }
  if (EvaluateText(ev, SubstitutedText(args, names, constants), out.error)) {
    ReadStack(ev.eval, reader, out, ev.withText);
    lua_settop(ev.eval, 0);
  }
  return out;
}

bool EvaluateConstant(Evaluator& ev, std::span<const Token> expr, const NameResolver& names, LuaValue* out) {
  // Only a fully constant expression giving exactly one scalar counts: "1, 2" gives two values and
  // a table constructor gives a value ToLuaValue refuses, so both return false.
  if (expr.empty() || FirstNonConstant(expr, names, nullptr) != nullptr) return false;
  lua_State* L = nullptr;
  if (ev.plain != nullptr && PushLiterals(ev.plain, expr, names, nullptr)) {
    L = ev.plain;
  } else {
    std::string error;
    if (!EvaluateText(ev, SubstitutedText(expr, names, nullptr), error)) return false;
    L = ev.eval;
  }
  const bool one = lua_gettop(L) == 1 && ToLuaValue(L, 1, out);
  lua_settop(L, 0);
  return one;
}

/* }====================================================== */

/*
** {======================================================
** One call's text
** =======================================================
*/

namespace {

std::string At(const Token& t) {
  const std::string column = "column " + std::to_string(t.column);
  return t.line > 1 ? "line " + std::to_string(t.line) + ", " + column : column;
}

std::string Quoted(const Token& t) {
  constexpr size_t kShown = 40;
  std::string out = "'";
  out.append(t.text.substr(0, kShown));
  out.append(t.text.size() > kShown ? "...'" : "'");
  return out;
}

// "party_items, cont_items, ...": the plain names a call may have.
std::string PlainNames(const CallNames& names) {
  std::string out;
  // Dotted paths are left out, since ExplainCall takes a single name token before '('.
  for (const CallName& n : names.names)
    if (n.name.find('.') == std::string::npos) out.append(out.empty() ? "" : ", ").append(n.name);
  return out.empty() ? "none" : out;
}

}  // namespace

Explained ExplainCall(std::string_view input, const ExplainLimits& limits, const CallNames* names) {
  Explained out;
  const auto fail = [&out](std::string error) {
    out.error = std::move(error);
    return out;
  };
  // Checked before lexing, so an overlong input costs nothing further.
  if (input.size() > kMaxCallBytes)
    return fail("the call is " + std::to_string(input.size()) + " bytes long; the limit is " +
                std::to_string(kMaxCallBytes));
  LuaLexer lexer = MakeLuaLexer(input, false);
  const Token name = NextToken(lexer);
  Reader reader = Reader::kPartyItems;
  if (name.kind != TokenKind::kName)
    return fail("not a call: write it as NAME(ARGUMENTS), e.g. find_nearby(0, 20, 377, 204118)");
  // With names given, only configured plain names are known; without them, only the four readers'
  // own names.
  if (names != nullptr ? !FindCallName(*names, name.text, &reader) : !FindReader(name.text, &reader))
    return fail("unknown call '" + std::string(name.text) + "': the calls are " +
                (names != nullptr ? PlainNames(*names) : std::string(ReaderNames())));
  if (!IsSymbol(NextToken(lexer), "("))
    return fail("not a call: write it as NAME(ARGUMENTS), e.g. find_nearby(0, 20, 377, 204118)");
  std::vector<Token> args;
  int depth = 0;
  Token t = NextToken(lexer);
  // Tokens are collected up to the ')' at depth 0, so inner brackets such as those in f((1), {2})
  // stay in the arguments; an error token or the end of input also stops the loop.
  for (; t.kind != TokenKind::kEnd && t.kind != TokenKind::kError && !(depth == 0 && IsSymbol(t, ")"));
       t = NextToken(lexer)) {
    if (OpensBracket(t)) ++depth;
    if (ClosesBracket(t)) --depth;
    args.push_back(t);
  }
  if (t.kind == TokenKind::kError) return fail("not a call: " + std::string(t.error) + " at " + At(t));
  if (t.kind == TokenKind::kEnd) return fail("not a call: no closing ')' outside comments and strings");
  const Token after = NextToken(lexer);
  // Any token after the closing ')', even a second call, is refused.
  if (after.kind != TokenKind::kEnd)
    return fail("not a call: " + Quoted(after) + " at " + At(after) + " follows the closing ')'");
  std::string why;
  // With no resolver every variable is refused, so only literals, operators, table keys and math
  // constants pass.
  if (const Token* bad = FirstNonConstant(args, nullptr, &why))
    return fail("not a constant: " + Quoted(*bad) + " at " + At(*bad) + " is " + why);
  // A fresh evaluator is made for each call, so nothing carries over between ExplainCall calls.
  const EvaluatorPtr ev = MakeEvaluator(limits);
  out = ReadArguments(*ev, reader, args, nullptr, nullptr);
  return out;
}

/* }====================================================== */
