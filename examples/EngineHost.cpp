// A minimal engine host: the four object calls registered as Lua C functions
// backed by the readers, and a script run against them. Each call prints
// what the engine received.
//   EngineHost SCRIPT.lua
#include <cstdio>

#include "SkribArgsLua.h"

#include "DrovanSkribArgs.h"

namespace {

int PartyItems(lua_State* L) {
  const PartyItemsArgs a = ParsePartyItemsArgs(L);
  std::printf("party_items  %s\n", PartyItemsArgsToString(a).c_str());
  return 0;  // a real engine would push the items it found
}

int ContItems(lua_State* L) {
  const ContItemsArgs a = ParseContItemsArgs(L);
  std::printf("cont_items   %s\n", ContItemsArgsToString(a).c_str());
  return 0;
}

int FindObject(lua_State* L) {
  const ContItemsArgs a = ParseFindObjectArgs(L);
  std::printf("find_object  %s\n", ContItemsArgsToString(a).c_str());
  return 0;
}

int FindNearby(lua_State* L) {
  const FindNearbyArgs a = ParseFindNearbyArgs(L);
  std::printf("find_nearby  %s%s\n", FindNearbyArgsToString(a).c_str(), a.anyShape ? " (any shape)" : "");
  return 0;
}

// Source text only, where this Lua can say so (5.1 cannot).
int LoadScript(lua_State* L, const char* path) {
#if LUA_VERSION_NUM >= 502
  return luaL_loadfilex(L, path, "t");
#else
  return luaL_loadfile(L, path);
#endif
}

void RegisterEngineCalls(lua_State* L) {
  lua_register(L, "party_items", PartyItems);
  lua_register(L, "cont_items", ContItems);
  lua_register(L, "find_object", FindObject);
  lua_register(L, "find_nearby", FindNearby);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: EngineHost SCRIPT.lua\n");
    return 64;
  }
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    std::fprintf(stderr, "EngineHost: out of memory\n");
    return 1;
  }
  luaL_openlibs(L);
  RegisterEngineCalls(L);
  int status = LoadScript(L, argv[1]);
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status != 0) std::fprintf(stderr, "EngineHost: %s\n", lua_tostring(L, -1));
  lua_close(L);
  return status == 0 ? 0 : 1;
}
