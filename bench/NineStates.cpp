// Creates and closes nine interpreter states with the standard libraries, as
// the self-check program does, and nothing else.
#include "SkribArgsLua.h"

int main() {
  for (int i = 0; i < 9; ++i) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) return 1;
    luaL_openlibs(L);
    lua_close(L);
  }
  return 0;
}
