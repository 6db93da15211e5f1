// Reads one find_nearby call, as an engine embedding the module would.
#include <cstdio>

#include <SkribArgsLua.h>

#include <DrovanSkribArgs.h>

int main() {
  lua_State* L = luaL_newstate();
  if (L == nullptr) return 1;
  for (lua_Integer v : {0, 20, 377, 204118}) lua_pushinteger(L, v);
  std::printf("%s\n", FindNearbyArgsToString(ParseFindNearbyArgs(L)).c_str());
  lua_close(L);
  return 0;
}
