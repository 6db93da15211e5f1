// What every reader call must keep, checked on any stack: made inside a
// protected call it raises no error, it leaves the stack exactly as it was,
// its record keeps the record invariants, and ParseFindObjectArgs gives what
// ParseContItemsArgs gives. Used by the fuzz target and the corpus replay.
#ifndef SKRIBARGS_TESTS_READER_CHECKS_H
#define SKRIBARGS_TESTS_READER_CHECKS_H

#include <string>

#include "LuaStack.h"

template <typename Record>
std::string CheckOneReader(lua_State* L, Record (*reader)(lua_State*), const char* name, Record& record) {
  const StackSnapshot snapshot = TakeSnapshot(L);
  record = reader(L);
  if (!StackMatchesSnapshot(L, snapshot)) return std::string(name) + " changed the stack";
  const std::string broken = InvariantViolation(record);
  if (!broken.empty()) return std::string(name) + ": " + broken;
  return "";
}

// Runs as a C function, so its frame holds exactly the stack under test.
inline int CheckReadersInFrame(lua_State* L) {
  std::string& problem = *static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
  PartyItemsArgs party;
  ContItemsArgs cont, findObject;
  FindNearbyArgs nearby;
  problem = CheckOneReader(L, ParsePartyItemsArgs, "ParsePartyItemsArgs", party);
  if (problem.empty()) problem = CheckOneReader(L, ParseContItemsArgs, "ParseContItemsArgs", cont);
  if (problem.empty()) problem = CheckOneReader(L, ParseFindObjectArgs, "ParseFindObjectArgs", findObject);
  if (problem.empty() && !(findObject == cont)) problem = "ParseFindObjectArgs differs from ParseContItemsArgs";
  if (problem.empty()) problem = CheckOneReader(L, ParseFindNearbyArgs, "ParseFindNearbyArgs", nearby);
  return 0;
}

// Empty when every reader kept its promises on this stack, else what broke.
inline std::string CheckReadersOnStack(lua_State* L, const Stack& stack) {
  std::string problem;
  lua_settop(L, 0);
  lua_checkstack(L, static_cast<int>(stack.size()) + 2);
  lua_pushlightuserdata(L, &problem);
  lua_pushcclosure(L, CheckReadersInFrame, 1);
  PushStack(L, stack);
  if (lua_pcall(L, static_cast<int>(stack.size()), 0, 0) != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    problem = std::string("a reader raised an error: ") + (msg ? msg : "(no message)");
  }
  lua_settop(L, 0);
  return problem;
}

#endif
