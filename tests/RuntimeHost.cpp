// Runs a Lua script with engine functions that print what the engine
// receives: the record its reader makes of the arguments, every field but
// the order flag (a call rewritten in the forward order is read the other
// way, to the same record). The four readers' own names are global
// functions; each NAME=READER given adds one more, a path of names joined by
// dots (engine.get_party_items) becoming fields of global tables. A game's
// script tree runs as the engine runs it: --path gives package.path (Lua
// modules only), and each --first file, the engine's constants, runs
// before the script.
//   skribargs_runtime_host [--path TEMPLATES] [--first FILE ...] SCRIPT [NAME=READER ...]
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DrovanSkribArgs.h"
#include "SkribArgsLua.h"

namespace {

enum ReaderId { kPartyItems, kContItems, kFindObject, kFindNearby };

constexpr const char* kReaderNames[] = {"party_items", "cont_items", "find_object", "find_nearby"};

void PrintContainer(const char* name, const ContItemsArgs& a) {
  std::printf("%s: container=%d shape=%d quality=%d frame=%d\n", name, static_cast<int>(a.containerId),
              static_cast<int>(a.shape), static_cast<int>(a.quality), static_cast<int>(a.frame));
}

int EngineCall(lua_State* L) {
  const auto reader = static_cast<ReaderId>(lua_tointeger(L, lua_upvalueindex(1)));
  switch (reader) {
    case kPartyItems: {
      const PartyItemsArgs a = ParsePartyItemsArgs(L);
      std::printf("party_items: count=%d shape=%d quality=%d frame=%d\n", static_cast<int>(a.count),
                  static_cast<int>(a.shape), static_cast<int>(a.quality), static_cast<int>(a.frame));
      break;
    }
    case kContItems: PrintContainer("cont_items", ParseContItemsArgs(L)); break;
    case kFindObject: PrintContainer("find_object", ParseFindObjectArgs(L)); break;
    case kFindNearby: {
      const FindNearbyArgs a = ParseFindNearbyArgs(L);
      std::printf("find_nearby: ref=%d shape=%d distance=%d mask=%d anyShape=%d\n", static_cast<int>(a.objectRef),
                  static_cast<int>(a.shape), static_cast<int>(a.distance), static_cast<int>(a.mask),
                  a.anyShape ? 1 : 0);
      break;
    }
  }
  return 0;
}

bool FindReaderId(std::string_view name, ReaderId* out) {
  for (int i = 0; i < 4; ++i) {
    if (name == kReaderNames[i]) {
      *out = static_cast<ReaderId>(i);
      return true;
    }
  }
  return false;
}

// Pushes the table at the global or field `name` of the table on top (or
// of the globals when none is), making it when it is missing.
void PushTableField(lua_State* L, const std::string& name, bool global) {
  if (global)
    lua_getglobal(L, name.c_str());
  else
    lua_getfield(L, -1, name.c_str());
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  if (global)
    lua_setglobal(L, name.c_str());
  else
    lua_setfield(L, -3, name.c_str());
}

// Binds the engine function for `reader` at a global name or a path.
void Bind(lua_State* L, std::string_view path, ReaderId reader) {
  const int top = lua_gettop(L);
  size_t start = 0;
  bool global = true;
  for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', start)) {
    PushTableField(L, std::string(path.substr(start, dot - start)), global);
    global = false;
    start = dot + 1;
  }
  lua_pushinteger(L, reader);
  lua_pushcclosure(L, EngineCall, 1);
  const std::string last(path.substr(start));
  if (global)
    lua_setglobal(L, last.c_str());
  else
    lua_setfield(L, -2, last.c_str());
  lua_settop(L, top);
}

// Lua modules from the templates only, never a C library.
void SetModulePath(lua_State* L, const char* templates) {
  lua_getglobal(L, "package");
  lua_pushstring(L, templates);
  lua_setfield(L, -2, "path");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);
}

bool Run(lua_State* L, const char* file) {
  if (luaL_dofile(L, file) == LUA_OK) return true;
  std::fprintf(stderr, "skribargs_runtime_host: %s\n", lua_tostring(L, -1));
  return false;
}

constexpr const char* kUsage =
    "usage: skribargs_runtime_host [--path TEMPLATES] [--first FILE ...] SCRIPT [NAME=READER ...]\n";

}  // namespace

int main(int argc, char** argv) {
  lua_State* L = luaL_newstate();
  if (L == nullptr) return 70;
  luaL_openlibs(L);
  for (int i = 0; i < 4; ++i) Bind(L, kReaderNames[i], static_cast<ReaderId>(i));
  std::vector<const char*> first;
  int arg = 1;
  for (; arg + 1 < argc && (std::strcmp(argv[arg], "--path") == 0 || std::strcmp(argv[arg], "--first") == 0);
       arg += 2) {
    if (std::strcmp(argv[arg], "--path") == 0)
      SetModulePath(L, argv[arg + 1]);
    else
      first.push_back(argv[arg + 1]);
  }
  if (arg >= argc) {
    std::fputs(kUsage, stderr);
    lua_close(L);
    return 64;
  }
  const char* script = argv[arg];
  for (int i = arg + 1; i < argc; ++i) {
    const std::string_view call = argv[i];
    const size_t eq = call.find('=');
    ReaderId reader = kPartyItems;
    if (eq == std::string_view::npos || !FindReaderId(call.substr(eq + 1), &reader)) {
      std::fprintf(stderr, "skribargs_runtime_host: '%s' is not NAME=READER\n", argv[i]);
      lua_close(L);
      return 64;
    }
    Bind(L, call.substr(0, eq), reader);
  }
  bool ok = true;
  for (const char* file : first) ok = ok && Run(L, file);
  ok = ok && Run(L, script);
  lua_close(L);
  if (std::fflush(stdout) != 0) return 74;
  return ok ? 0 : 1;
}
