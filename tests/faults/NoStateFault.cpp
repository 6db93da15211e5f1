// Linked with --wrap into a build of the self-check program: the first
// interpreter state cannot be created, as when memory runs out.
struct lua_State;

extern "C" lua_State* __real_luaL_newstate();

extern "C" lua_State* __wrap_luaL_newstate() {
  static int calls = 0;
  return ++calls == 1 ? nullptr : __real_luaL_newstate();
}
