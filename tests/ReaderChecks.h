// What every reader call must keep, checked on any stack: made inside a
// protected call it raises no error, it leaves the stack exactly as it was,
// its record keeps the record invariants, and ParseFindObjectArgs gives what
// ParseContItemsArgs gives. Each Check function must leave the stack as it
// was, give its reader's record, and name a reason for every order hazard.
// Used by the fuzz target and the corpus replay.
#ifndef SKRIBARGS_TESTS_READER_CHECKS_H
#define SKRIBARGS_TESTS_READER_CHECKS_H

#include <string>
#include <vector>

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

// An order hazard's message ends in its reasons, so one that ends in ": "
// means the checker's rules and the reader's decision have parted.
inline bool EachFindingHasReason(const std::vector<SkribFinding>& findings) {
  for (const SkribFinding& f : findings) {
    const std::string& m = f.message;
    if (m.empty() || (m.size() >= 2 && m.compare(m.size() - 2, 2, ": ") == 0)) return false;
  }
  return true;
}

template <typename Check, typename Record>
std::string CheckOneChecker(lua_State* L, Check (*checker)(lua_State*), const char* name, const Record& record) {
  const StackSnapshot snapshot = TakeSnapshot(L);
  const Check c = checker(L);
  if (!StackMatchesSnapshot(L, snapshot)) return std::string(name) + " changed the stack";
  if (!(c.args == record)) return std::string(name) + " gives a record its reader does not";
  if (!EachFindingHasReason(c.findings)) return std::string(name) + " gives a finding with no reason";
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
  if (problem.empty()) problem = CheckOneChecker(L, CheckPartyItemsArgs, "CheckPartyItemsArgs", party);
  if (problem.empty()) problem = CheckOneChecker(L, CheckContItemsArgs, "CheckContItemsArgs", cont);
  if (problem.empty()) problem = CheckOneChecker(L, CheckFindObjectArgs, "CheckFindObjectArgs", findObject);
  if (problem.empty()) problem = CheckOneChecker(L, CheckFindNearbyArgs, "CheckFindNearbyArgs", nearby);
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
