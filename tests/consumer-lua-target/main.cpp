// Reads one find_nearby call with the engine's own Lua.
#include <cstdio>

#include "DrovanSkribArgs.h"
#include "SkribArgsLua.h"

int main() {
  lua_State* L = luaL_newstate();
  if (L == nullptr) return 1;
  for (lua_Integer v : {0, 20, 377, 204118}) lua_pushinteger(L, v);
  std::printf("Lua %d.%d: %s\n", LUA_VERSION_NUM / 100, LUA_VERSION_NUM % 100,
              FindNearbyArgsToString(ParseFindNearbyArgs(L)).c_str());
  lua_close(L);
  return 0;
}
