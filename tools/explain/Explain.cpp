/*
 * Evaluates an engine call's arguments as Lua 5.4 would and reports what the engine reads from
 * them. FirstNonConstant vets the tokens so that only constant expressions get run.
 * ExplainArguments runs "return ARGS" in a fresh state whose only global is a four-field math
 * table, under a memory budget and a time limit, and hands the stack to the engine's Check*Args
 * readers. ExplainCall is the entry point for one typed call: it lexes the call, checks its shape
 * and constancy, then evaluates it and builds JSON. The last part turns text that may not be valid
 * UTF-8 into terminal or JSON form.
 */
#include "Explain.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DrovanSkribArgs.h"
#include "SkribArgsLua.h"

static_assert(LUA_VERSION_NUM == 504, "skribargs-explain evaluates calls with Lua 5.4's rules");

namespace {

/*
** {======================================================
** Which tokens make a constant expression
** =======================================================
*/

bool IsConstantKeyword(const Token& t) {
  // "and", "or" and "not" only combine constants, so they are allowed beside the three value
  // keywords; any other keyword, such as function or local, is refused.
  return t.text == "true" || t.text == "false" || t.text == "nil" || t.text == "and" || t.text == "or" ||
         t.text == "not";
}

// A token after which '(' , '{' or a string would call, and '[' index.
bool EndsValue(const Token* t) {
  if (t == nullptr) return false;
  // These are the tokens that can end an expression; after one of them, '(' or '{' or a string
  // would call.
  if (t->kind == TokenKind::kNumber || t->kind == TokenKind::kString || t->kind == TokenKind::kName) return true;
  if (t->kind == TokenKind::kKeyword) return t->text == "true" || t->text == "false" || t->text == "nil";
  return IsSymbol(*t, ")") || IsSymbol(*t, "]") || IsSymbol(*t, "}");
}

// Inside a table constructor, a name before '=' or a '[' is a key only right after '{', ',' or
// ';'; anywhere else the same token reads a variable or indexes.
bool OpensTableEntry(const Token* t) {
  return t != nullptr && (IsSymbol(*t, "{") || IsSymbol(*t, ",") || IsSymbol(*t, ";"));
}

// Only these four fields are set by PushMathConstants; any other math field would be nil at run
// time, since no library is opened.
bool IsMathConstant(std::string_view name) {
  return name == "huge" || name == "maxinteger" || name == "mininteger" || name == "pi";
}

}  // namespace

// Walks the tokens once, tracking the open brackets and the previous token, and returns the first
// token that would read a variable, call, index or do anything but combine constants; *why then
// names the reason. In "{a = 1}, x", "a" passes as a key, but "x" is returned as a name.
const Token* FirstNonConstant(std::span<const Token> args, const char** why) {
  std::string open;  // the brackets still open, innermost last
  const Token* prev = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const Token& t = args[i];
    const Token* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
    // A key is allowed only directly inside '{', not inside a '(' or '[' nested within it.
    const bool inTable = !open.empty() && open.back() == '{';
    *why = nullptr;
    // A call here is a string or opening bracket right after a value, as in ("a")("b"); a name
    // before '(' is already refused as a name.
    if (t.kind == TokenKind::kError) {
      *why = t.error;
    } else if ((t.kind == TokenKind::kString || IsSymbol(t, "(") || IsSymbol(t, "{")) && EndsValue(prev)) {
      *why = "a call";
    } else if (t.kind == TokenKind::kKeyword && !IsConstantKeyword(t)) {
      *why = "a keyword other than true, false, nil, and, or, not";
    } else if (t.kind == TokenKind::kName && t.text == "math" && next != nullptr && IsSymbol(*next, ".") &&
               i + 2 < args.size() && args[i + 2].kind == TokenKind::kName && IsMathConstant(args[i + 2].text)) {
      // This skips the '.' and the field name, so the field check below never sees them.
      i += 2;  // math.huge, math.maxinteger, math.mininteger or math.pi
      // prev is the constant's name, so a '(' right after math.pi still counts as a call.
      prev = &args[i];
      continue;
    } else if (t.kind == TokenKind::kName &&
               !(inTable && OpensTableEntry(prev) && next != nullptr && IsSymbol(*next, "="))) {
      *why = "a name other than a table key or math.huge, math.maxinteger, math.mininteger, math.pi";
    } else if (IsSymbol(t, "[") && !(inTable && OpensTableEntry(prev))) {
      *why = "indexing";
    } else if (IsSymbol(t, ".") || IsSymbol(t, ":") || IsSymbol(t, "::") || IsSymbol(t, "...")) {
      *why = "a field, a method or a vararg";
    }
    if (*why != nullptr) return &t;
    if (OpensBracket(t)) open += t.text[0];
    // A closer with nothing open is ignored rather than popping an empty string.
    if (ClosesBracket(t) && !open.empty()) open.pop_back();
    prev = &t;
  }
  return nullptr;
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

// When ptr is null, Lua passes the object's type in osize rather than a size, so old counts as 0.
// A growth that would take used past limit is refused: with limit 1000 and used 900, growing a
// block from 50 to 200 needs 150 more bytes, which is over the 100 left, so null is returned.
// Shrinking and freeing always go through and lower used.
void* BudgetAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* budget = static_cast<MemoryBudget*>(ud);
  const size_t old = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    budget->used -= old;
    return nullptr;
  }
  // used never exceeds limit, so limit - used cannot wrap, and comparing the extra bytes against
  // the room left avoids adding to used.
  if (nsize > old && nsize - old > budget->limit - budget->used) return nullptr;
  void* grown = std::realloc(ptr, nsize);
  // A failed realloc keeps the old block, so used changes only on success.
  if (grown != nullptr) budget->used = budget->used - old + nsize;
  return grown;
}

using Clock = std::chrono::steady_clock;

// Constant expressions cannot loop, so this should never fire.
void DeadlineHook(lua_State* L, lua_Debug*) {
  // The state's extra space holds a pointer to the deadline, stored by EvaluateArguments just
  // before the hook is set.
  const auto* deadline = *static_cast<Clock::time_point**>(lua_getextraspace(L));
  // luaL_error unwinds to the lua_pcall in EvaluateArguments, which reports it as a runtime error.
  if (Clock::now() > *deadline) luaL_error(L, "time limit reached");
}

std::string ErrorMessage(lua_State* L) {
  size_t len = 0;
  const char* msg = lua_tolstring(L, -1, &len);
  return msg != nullptr ? std::string(msg, len) : "(error object is not a string)";
}

// The four named constants, in a table of plain numbers: no library is open.
void PushMathConstants(lua_State* L) {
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

// Running this through lua_pcall turns an allocation failure while the table is built into an
// error status.
int SetUpState(lua_State* L) {
  PushMathConstants(L);
  return 0;
}

// "return <args>" leaves the values on the stack in call order, and
// nothing else is there.
bool EvaluateArguments(lua_State* L, std::string_view args, const ExplainLimits& limits, std::string& error) {
  lua_pushcfunction(L, SetUpState);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    error = "memory limit reached: " + ErrorMessage(L);
    return false;
  }
  // "0, 20, 377" becomes "return 0, 20, 377", whose three results stay on the stack; mode "t"
  // refuses precompiled chunks.
  const std::string chunk = "return " + std::string(args);
  const int loaded = luaL_loadbufferx(L, chunk.data(), chunk.size(), "=arguments", "t");
  if (loaded != LUA_OK) {
    error = (loaded == LUA_ERRMEM ? "memory limit reached: " : "syntax error: ") + ErrorMessage(L);
    return false;
  }
  // deadline lives on this frame; the hook is removed right after the pcall, so the stored pointer
  // is never read once the frame ends.
  Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
  *static_cast<Clock::time_point**>(lua_getextraspace(L)) = &deadline;
  // Checking the clock every 1000 VM instructions keeps its cost low while a runaway evaluation
  // still stops.
  lua_sethook(L, DeadlineHook, LUA_MASKCOUNT, 1000);
  const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
  lua_sethook(L, nullptr, 0, 0);
  if (status != LUA_OK) {
    error = (status == LUA_ERRMEM ? "memory limit reached: " : "runtime error: ") + ErrorMessage(L);
    return false;
  }
  return true;
}

// Each member begins with its own comma so members concatenate; Fill drops the first one.
std::string JsonField(const char* name, int32_t v) { return std::string(",\"") + name + "\":" + std::to_string(v); }
std::string JsonField(const char* name, bool v) { return std::string(",\"") + name + "\":" + (v ? "true" : "false"); }

std::string ArgsText(const PartyItemsArgs& a) { return PartyItemsArgsToString(a); }
std::string ArgsText(const ContItemsArgs& a) { return ContItemsArgsToString(a); }
std::string ArgsText(const FindNearbyArgs& a) { return FindNearbyArgsToString(a); }

std::string JsonFields(const PartyItemsArgs& a) {
  return JsonField("count", a.count) + JsonField("shape", a.shape) + JsonField("quality", a.quality) +
         JsonField("frame", a.frame) + JsonField("reversed", a.reversed);
}

std::string JsonFields(const ContItemsArgs& a) {
  return JsonField("containerId", a.containerId) + JsonField("shape", a.shape) + JsonField("quality", a.quality) +
         JsonField("frame", a.frame) + JsonField("reversed", a.reversed);
}

std::string JsonFields(const FindNearbyArgs& a) {
  return JsonField("objectRef", a.objectRef) + JsonField("shape", a.shape) + JsonField("distance", a.distance) +
         JsonField("mask", a.mask) + JsonField("reversed", a.reversed) + JsonField("anyShape", a.anyShape);
}

// Copies the reader's result into out: the args as text, as JSON members and as the order flag,
// plus its findings.
template <typename Check>
void Fill(Check c, Explained& out) {
  out.text = ArgsText(c.args);
  out.fields = JsonFields(c.args).erase(0, 1);  // the leading comma
  out.reversed = c.args.reversed;
  out.findings = std::move(c.findings);
}

// The args type of each reader's result picks the ArgsText and JsonFields overloads; a name
// outside the four fills nothing.
void ReadCall(lua_State* L, std::string_view name, Explained& out) {
  if (name == "party_items") Fill(CheckPartyItemsArgs(L), out);
  if (name == "cont_items") Fill(CheckContItemsArgs(L), out);
  if (name == "find_object") Fill(CheckFindObjectArgs(L), out);
  if (name == "find_nearby") Fill(CheckFindNearbyArgs(L), out);
}

}  // namespace

Explained ExplainArguments(std::string_view name, std::string_view args, const ExplainLimits& limits) {
  Explained out;
  MemoryBudget budget{0, limits.memoryBytes};
  lua_State* L = lua_newstate(BudgetAlloc, &budget);
  if (L == nullptr) {
    out.error = "memory limit reached: cannot create an interpreter state";
    return out;
  }
  if (EvaluateArguments(L, args, limits, out.error)) {
    ReadCall(L, name, out);
    out.ok = true;
  }
  lua_close(L);
  return out;
}

/* }====================================================== */

/*
** {======================================================
** One call's text
** =======================================================
*/

bool IsEngineCall(std::string_view name) {
  return name == "party_items" || name == "cont_items" || name == "find_object" || name == "find_nearby";
}

const char* ExplainCallNames() { return "party_items, cont_items, find_object, find_nearby"; }

namespace {

std::string At(const Token& t) { return "column " + std::to_string(t.column); }

// At most 40 bytes are shown, with "..." inside the quote when the token is cut.
std::string Quoted(const Token& t) {
  constexpr size_t kShown = 40;
  std::string out = "'";
  out.append(t.text.substr(0, kShown));
  out.append(t.text.size() > kShown ? "...'" : "'");
  return out;
}

}  // namespace

// The raw text between the brackets is evaluated, not the tokens, so comments inside it reach Lua,
// which skips them; "find_nearby(0, 20, 377, 204118)" evaluates "0, 20, 377, 204118".
Explained ExplainCall(std::string_view input, const ExplainLimits& limits) {
  Explained out;
  const auto fail = [&out](std::string error) {
    out.error = std::move(error);
    return out;
  };
  // Checking the size before lexing bounds all later work by kMaxCallBytes.
  if (input.size() > kMaxCallBytes)
    return fail("the call is " + std::to_string(input.size()) + " bytes long; the limit is " +
                std::to_string(kMaxCallBytes));
  LuaLexer lexer = MakeLuaLexer(input, false);
  const Token name = NextToken(lexer);
  if (name.kind != TokenKind::kName)
    return fail("not a call: write it as NAME(ARGUMENTS), e.g. find_nearby(0, 20, 377, 204118)");
  if (!IsEngineCall(name.text))
    return fail("unknown call '" + std::string(name.text) + "': the calls are " + ExplainCallNames());
  if (!IsSymbol(NextToken(lexer), "("))
    return fail("not a call: write it as NAME(ARGUMENTS), e.g. find_nearby(0, 20, 377, 204118)");
  const size_t argsStart = lexer.pos;
  std::vector<Token> args;
  int depth = 0;
  Token t = NextToken(lexer);
  // depth counts brackets of any kind; in "party_items((1), 2)" the inner ')' returns depth to 0,
  // and the loop stops at the final ')'.
  for (; t.kind != TokenKind::kEnd && t.kind != TokenKind::kError && !(depth == 0 && IsSymbol(t, ")"));
       t = NextToken(lexer)) {
    if (OpensBracket(t)) ++depth;
    if (ClosesBracket(t)) --depth;
    args.push_back(t);
  }
  if (t.kind == TokenKind::kError) return fail("not a call: " + std::string(t.error) + " at " + At(t));
  if (t.kind == TokenKind::kEnd) return fail("not a call: no closing ')' outside comments and strings");
  const size_t argsEnd = t.offset;
  const Token after = NextToken(lexer);
  // Anything after the closing ')', such as a second call, is refused.
  if (after.kind != TokenKind::kEnd)
    return fail("not a call: " + Quoted(after) + " at " + At(after) + " follows the closing ')'");
  const char* why = nullptr;
  if (const Token* bad = FirstNonConstant(args, &why))
    return fail("not a constant: " + Quoted(*bad) + " at " + At(*bad) + " is " + why);
  out = ExplainArguments(name.text, input.substr(argsStart, argsEnd - argsStart), limits);
  if (out.ok)
    out.json = "{\"call\":" + JsonString(name.text) + ",\"input\":" + JsonString(input) + "," + out.fields +
               ",\"order\":" + (out.reversed ? "\"reversed\"}" : "\"kavix\"}");
  return out;
}

/* }====================================================== */

/*
** {======================================================
** Text for terminals and JSON
** =======================================================
*/

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are invalid).
size_t Utf8Length(std::string_view s, size_t i) {
  // Bytes past the end read as 0, which is no continuation byte, so a sequence cut off by the end
  // gives 0.
  const auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = byte(0);
  const auto cont = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  if (c < 0x80) return 1;
  // C0 and C1 could only be overlong encodings of ASCII, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // After E0 the second byte must be at least A0, which rules out overlong forms; after ED it
    // may be at most 9F, which rules out the surrogates U+D800..U+DFFF.
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After F0 the second byte must be at least 90, and after F4 at most 8F, which caps values at
    // U+10FFFF; F5 and above fall through to 0.
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

std::string HexEscape(const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  return buf;
}

}  // namespace

std::string EscapeForTerminal(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = Utf8Length(s, i);
    // C2 80..C2 9F encode U+0080..U+009F. The lead byte is escaped alone, and the next byte, a
    // lone continuation of length 0, is escaped on the next pass, so U+0085 shows as "\xc2\x85".
    const bool c1Control = n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == 0)
      out += "\\0";
    else if (c < 0x20 || c == 0x7F || n == 0 || c1Control)
      out += HexEscape("\\x", c, 2);
    else
      out.append(s.substr(i, n));
    i += (n == 0 || c1Control) ? 1 : n;
  }
  return out;
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = Utf8Length(s, i);
    if (c == '"' || c == '\\')
      out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c == 0x7F)
      out += HexEscape("\\u", c, 4);
    else if (n == 0)
      out += "\\ufffd";
    else
      out.append(s.substr(i, n));
    i += n == 0 ? 1 : n;
  }
  return out + "\"";
}

/* }====================================================== */
