// A minimal engine host: the four object calls registered as Lua C functions
// backed by the readers, and a script run against them. Each call prints
// what the engine received.
//   EngineHost SCRIPT.lua
//   EngineHost --warn SCRIPT.lua    as a debug build: the calls check their
//                                    arguments and log what they find
#include <cstdio>
#include <cstring>
#include <vector>

#include "SkribArgsLua.h"

#include "DrovanSkribArgs.h"

namespace {

// What the engine does with a call's record, in every build.
void UsePartyItems(const PartyItemsArgs& a) {
  std::printf("party_items  %s\n", PartyItemsArgsToString(a).c_str());  // a real engine would push the items
}

void UseContItems(const ContItemsArgs& a) { std::printf("cont_items   %s\n", ContItemsArgsToString(a).c_str()); }

void UseFindObject(const ContItemsArgs& a) { std::printf("find_object  %s\n", ContItemsArgsToString(a).c_str()); }

void UseFindNearby(const FindNearbyArgs& a) {
  std::printf("find_nearby  %s%s\n", FindNearbyArgsToString(a).c_str(), a.anyShape ? " (any shape)" : "");
}

// Release builds: the readers.
int PartyItems(lua_State* L) {
  UsePartyItems(ParsePartyItemsArgs(L));
  return 0;
}

int ContItems(lua_State* L) {
  UseContItems(ParseContItemsArgs(L));
  return 0;
}

int FindObject(lua_State* L) {
  UseFindObject(ParseFindObjectArgs(L));
  return 0;
}

int FindNearby(lua_State* L) {
  UseFindNearby(ParseFindNearbyArgs(L));
  return 0;
}

// Debug builds: logs each finding at the line of the script that made the
// call ("quest.lua:12: reversed-missed: ..."). Level 0 is this C function,
// level 1 its caller; a caller without a line (a C function, as in
// pcall(party_items, ...)) leaves the finding without one, as luaL_where does.
// LuaJIT drops the frame of a function that ends in `return party_items(...)`,
// so there the line is that of the call to that function.
void LogFindings(lua_State* L, const std::vector<SkribFinding>& findings) {
  if (findings.empty()) return;
  lua_Debug ar{};
  const bool located = lua_getstack(L, 1, &ar) != 0 && lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline > 0;
  for (const SkribFinding& f : findings) {
    if (located) std::fprintf(stderr, "%s:%d: ", ar.short_src, ar.currentline);
    std::fprintf(stderr, "%s: %s\n", SkribHazardCode(f.hazard), f.message.c_str());
  }
}

// Debug builds: the Check functions read the same record as the readers,
// and say where it may not be what the script meant.
template <class Check>
auto Checked(lua_State* L, const Check& c) {
  LogFindings(L, c.findings);
  return c.args;
}

int PartyItemsDebug(lua_State* L) {
  UsePartyItems(Checked(L, CheckPartyItemsArgs(L)));
  return 0;
}

int ContItemsDebug(lua_State* L) {
  UseContItems(Checked(L, CheckContItemsArgs(L)));
  return 0;
}

int FindObjectDebug(lua_State* L) {
  UseFindObject(Checked(L, CheckFindObjectArgs(L)));
  return 0;
}

int FindNearbyDebug(lua_State* L) {
  UseFindNearby(Checked(L, CheckFindNearbyArgs(L)));
  return 0;
}

void RegisterEngineCalls(lua_State* L, bool debugBuild) {
  lua_register(L, "party_items", debugBuild ? PartyItemsDebug : PartyItems);
  lua_register(L, "cont_items", debugBuild ? ContItemsDebug : ContItems);
  lua_register(L, "find_object", debugBuild ? FindObjectDebug : FindObject);
  lua_register(L, "find_nearby", debugBuild ? FindNearbyDebug : FindNearby);
}

// Source text only, where this Lua can say so (5.1 cannot).
int LoadScript(lua_State* L, const char* path) {
#if LUA_VERSION_NUM >= 502
  return luaL_loadfilex(L, path, "t");
#else
  return luaL_loadfile(L, path);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const bool debugBuild = argc == 3 && std::strcmp(argv[1], "--warn") == 0;
  if (argc != 2 && !debugBuild) {
    std::fprintf(stderr, "usage: EngineHost [--warn] SCRIPT.lua\n");
    return 64;
  }
  // Findings go to stderr and records to stdout: unbuffered, one log keeps
  // them in the order they happened.
  if (debugBuild) std::setvbuf(stdout, nullptr, _IONBF, 0);
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    std::fprintf(stderr, "EngineHost: out of memory\n");
    return 1;
  }
  luaL_openlibs(L);
  RegisterEngineCalls(L, debugBuild);
  int status = LoadScript(L, argv[argc - 1]);
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status != 0) std::fprintf(stderr, "EngineHost: %s\n", lua_tostring(L, -1));
  lua_close(L);
  return status == 0 ? 0 : 1;
}
