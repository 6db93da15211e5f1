#include "Explain.h"

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "SkribArgsLua.h"

#include "DrovanSkribArgs.h"

namespace {

// Every allocation of a state goes through its budget; past the limit the
// allocation fails and Lua raises "not enough memory".
struct MemoryBudget {
  size_t used = 0;
  size_t limit = 0;
};

void* BudgetAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* budget = static_cast<MemoryBudget*>(ud);
  const size_t old = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    budget->used -= old;
    return nullptr;
  }
  if (nsize > old && nsize - old > budget->limit - budget->used) return nullptr;
  void* grown = std::realloc(ptr, nsize);
  if (grown != nullptr) budget->used = budget->used - old + nsize;
  return grown;
}

void InstructionLimitHook(lua_State* L, lua_Debug*) { luaL_error(L, "instruction limit reached"); }

// Only libraries that reach no file, process, environment or other code,
// without the base functions that load code, and without what could outrun
// the instruction bound: pcall and xpcall would catch its error, pattern
// matching runs in C where the bound is never checked, and setmetatable
// could install a __gc finalizer, which Lua runs with hooks off.
int OpenSandbox(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
  lua_settop(L, 0);
  for (const char* name :
       {"dofile", "loadfile", "load", "require", "collectgarbage", "print", "pcall", "xpcall", "setmetatable"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, LUA_STRLIBNAME);
  for (const char* name : {"dump", "find", "match", "gmatch", "gsub"}) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);
  return 0;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonField(const char* name, int32_t v) { return std::string(",\"") + name + "\":" + std::to_string(v); }
std::string JsonField(const char* name, bool v) { return std::string(",\"") + name + "\":" + (v ? "true" : "false"); }

std::string JsonOrder(bool reversed) { return std::string(",\"order\":") + (reversed ? "\"reversed\"" : "\"kavix\""); }

std::string JsonHead(const std::string& call, const std::string& input) {
  return "{\"call\":" + JsonString(call) + ",\"input\":" + JsonString(input);
}

void ExplainPartyItems(lua_State* L, const std::string& head, Explained& out) {
  const PartyItemsArgs a = ParsePartyItemsArgs(L);
  out.text = PartyItemsArgsToString(a);
  out.json = head + JsonField("count", a.count) + JsonField("shape", a.shape) + JsonField("quality", a.quality) +
             JsonField("frame", a.frame) + JsonField("reversed", a.reversed) + JsonOrder(a.reversed) + "}";
}

void ExplainContItems(lua_State* L, const std::string& head, Explained& out, bool findObject) {
  const ContItemsArgs a = findObject ? ParseFindObjectArgs(L) : ParseContItemsArgs(L);
  out.text = ContItemsArgsToString(a);
  out.json = head + JsonField("containerId", a.containerId) + JsonField("shape", a.shape) +
             JsonField("quality", a.quality) + JsonField("frame", a.frame) + JsonField("reversed", a.reversed) +
             JsonOrder(a.reversed) + "}";
}

void ExplainFindNearby(lua_State* L, const std::string& head, Explained& out) {
  const FindNearbyArgs a = ParseFindNearbyArgs(L);
  out.text = FindNearbyArgsToString(a);
  out.json = head + JsonField("objectRef", a.objectRef) + JsonField("shape", a.shape) +
             JsonField("distance", a.distance) + JsonField("mask", a.mask) + JsonField("reversed", a.reversed) +
             JsonField("anyShape", a.anyShape) + JsonOrder(a.reversed) + "}";
}

bool IsKnownCall(const std::string& name) {
  return name == "party_items" || name == "cont_items" || name == "find_object" || name == "find_nearby";
}

std::string ErrorMessage(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  return msg != nullptr ? msg : "(error object is not a string)";
}

// The argument list, evaluated as a script would: "return <args>" leaves
// the values on the stack in call order, and nothing else is there.
bool EvaluateArguments(lua_State* L, const std::string& args, const ExplainLimits& limits, std::string& error) {
  lua_pushcfunction(L, OpenSandbox);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    error = "cannot set up the sandbox: " + ErrorMessage(L);
    return false;
  }
  const std::string chunk = "return " + args;
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=arguments", "t") != LUA_OK) {
    error = "syntax error: " + ErrorMessage(L);
    return false;
  }
  lua_sethook(L, InstructionLimitHook, LUA_MASKCOUNT, limits.instructions);
  const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
  lua_sethook(L, nullptr, 0, 0);
  if (status != LUA_OK) {
    error = (status == LUA_ERRMEM ? "memory limit reached: " : "runtime error: ") + ErrorMessage(L);
    return false;
  }
  return true;
}

}  // namespace

const char* ExplainCallNames() { return "party_items, cont_items, find_object, find_nearby"; }

Explained ExplainCall(const std::string& input, const ExplainLimits& limits) {
  Explained out;
  static const std::regex kCall(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(([\s\S]*)\)\s*$)");
  std::smatch m;
  if (!std::regex_match(input, m, kCall)) {
    out.error = "not a call: write it as NAME(ARGUMENTS), e.g. find_nearby(0, 20, 377, 204118)";
    return out;
  }
  const std::string name = m[1];
  if (!IsKnownCall(name)) {
    out.error = "unknown call '" + name + "': the calls are " + ExplainCallNames();
    return out;
  }
  MemoryBudget budget{0, limits.memoryBytes};
  lua_State* L = lua_newstate(BudgetAlloc, &budget);
  if (L == nullptr) {
    out.error = "memory limit reached: cannot create an interpreter state";
    return out;
  }
  if (EvaluateArguments(L, m[2], limits, out.error)) {
    const std::string head = JsonHead(name, input);
    if (name == "party_items") ExplainPartyItems(L, head, out);
    if (name == "cont_items") ExplainContItems(L, head, out, false);
    if (name == "find_object") ExplainContItems(L, head, out, true);
    if (name == "find_nearby") ExplainFindNearby(L, head, out);
    out.ok = true;
  }
  lua_close(L);
  return out;
}
