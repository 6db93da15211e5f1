// Self-checks of the argument-reading module: one line per expectation,
// "ok: " on standard output or "FAIL: " on standard error, then a summary.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "SkribArgsLua.h"

#include "DrovanSkribArgs.h"

namespace {

int32_t g_failures = 0;

void Expect(bool cond, const std::string& msg) {
  if (cond) {
    std::cout << "ok: " << msg << "\n";
  } else {
    std::cerr << "FAIL: " << msg << "\n";
    ++g_failures;
  }
}

// Null when the interpreter is out of memory; that counts as a failure and
// the calling check skips its expectations.
lua_State* NewState() {
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    std::cerr << "FAIL: out of memory: cannot create an interpreter state\n";
    ++g_failures;
    return nullptr;
  }
  luaL_openlibs(L);
  return L;
}

void TestNormalize() {
  Expect(NormalizeSkribAny(359) == -359, "Normalize 359");
  Expect(NormalizeSkribAny(-359) == -359, "Normalize -359");
  Expect(NormalizeSkribAny(65177) == -359, "Normalize 0xFE99");
  Expect(NormalizeSkribAny(-1) == -1, "Normalize -1 leaves -1");
  Expect(IsSkribAny(-1), "IsSkribAny -1");
  Expect(IsSkribAny(359), "IsSkribAny 359");
  Expect(!IsSkribAny(641), "641 is not any");
  Expect(NormalizeSkribAny(641) == 641, "Normalize 641 unchanged");
}

void TestClamp() {
  Expect(ClampShapeFrame(359) == 0, "Clamp 359 \xE2\x86\x92 0");
  Expect(ClampShapeFrame(-359) == 0, "Clamp -359 \xE2\x86\x92 0");
  Expect(ClampShapeFrame(6) == 6, "Clamp 6 unchanged");
  Expect(ClampShapeFrame(32) == 0, "Clamp 32 \xE2\x86\x92 0");
  Expect(ClampShapeFrame(-1) == 0, "Clamp -1 \xE2\x86\x92 0");
}

void TestMatch() {
  Expect(MatchesShapeQualityFrame(641, 255, 0, -359, -359, -359), "any/any/any matches");
  Expect(MatchesShapeQualityFrame(641, 255, 0, 641, 255, 0), "exact match");
  Expect(!MatchesShapeQualityFrame(641, 255, 0, 641, 1, 0), "quality mismatch");
  Expect(MatchesShapeQualityFrame(641, 255, 0, 641, 359, 0), "quality 359 is any");
  Expect(!MatchesShapeQualityFrame(652, 0, 0, 641, -359, -359), "shape mismatch");
}

void TestPartyItemsReversed() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushboolean(L, 1);
  lua_pushinteger(L, 359);
  lua_pushinteger(L, 255);
  lua_pushinteger(L, 641);
  lua_pushinteger(L, 1);
  const PartyItemsArgs a = ParsePartyItemsArgs(L);
  Expect(a.reversed, "party reversed detected");
  Expect(a.shape == 641, "party reversed shape 641");
  Expect(a.quality == 255, "party reversed quality 255");
  Expect(IsSkribAny(a.frame), "party reversed frame any");
  Expect(a.count == 1, "party reversed count 1");
  lua_close(L);
}

void TestPartyItemsKavix() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 641);
  lua_pushinteger(L, 255);
  lua_pushinteger(L, -359);
  lua_pushboolean(L, 1);
  const PartyItemsArgs a = ParsePartyItemsArgs(L);
  Expect(!a.reversed, "party kavix detected");
  Expect(a.shape == 641, "party kavix shape 641");
  Expect(a.quality == 255, "party kavix quality 255");
  Expect(IsSkribAny(a.frame), "party kavix frame any");
  Expect(a.count == 1, "party kavix count 1");
  lua_close(L);
}

void TestContItemsReversed() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 359);
  lua_pushinteger(L, 255);
  lua_pushinteger(L, 641);
  lua_pushinteger(L, 99);
  const ContItemsArgs a = ParseContItemsArgs(L);
  Expect(a.reversed, "cont reversed detected");
  Expect(a.containerId == 99, "cont reversed container 99");
  Expect(a.shape == 641, "cont reversed shape 641");
  Expect(a.quality == 255, "cont reversed quality 255");
  Expect(IsSkribAny(a.frame), "cont reversed frame any");
  lua_close(L);
}

void TestContItemsKavix() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 50);
  lua_pushinteger(L, 641);
  lua_pushinteger(L, 255);
  lua_pushinteger(L, 0);
  const ContItemsArgs a = ParseContItemsArgs(L);
  Expect(!a.reversed, "cont kavix detected for (50,641,255,0)");
  Expect(a.containerId == 50, "cont kavix container 50");
  Expect(a.shape == 641, "cont kavix shape 641");
  Expect(a.quality == 255, "cont kavix quality 255");
  Expect(a.frame == 0, "cont kavix frame 0");
  lua_close(L);
}

void TestContItemsThreeArg() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 359);
  lua_pushinteger(L, 839);
  lua_pushinteger(L, 357);
  const ContItemsArgs a = ParseContItemsArgs(L);
  Expect(a.reversed, "cont 3-arg reversed");
  Expect(a.containerId == 357, "cont 3-arg container");
  Expect(a.shape == 839, "cont 3-arg shape");
  Expect(IsSkribAny(a.quality), "cont 3-arg quality any");
  Expect(IsSkribAny(a.frame), "cont 3-arg frame any");
  lua_close(L);
}

void TestFindNearbyReversed() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 0);
  lua_pushinteger(L, 20);
  lua_pushinteger(L, 377);
  lua_pushinteger(L, 204118);
  const FindNearbyArgs a = ParseFindNearbyArgs(L);
  Expect(a.reversed, "find_nearby reversed (0,dist,shape,ref)");
  Expect(a.objectRef == 204118, "find_nearby rev ref");
  Expect(a.shape == 377, "find_nearby rev shape");
  Expect(a.distance == 20, "find_nearby rev dist");
  Expect(a.mask == 0, "find_nearby rev mask");
  Expect(!a.anyShape, "find_nearby rev not any-shape");
  lua_close(L);
}

void TestFindNearbyReversedLongDist() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 0);
  lua_pushinteger(L, 80);
  lua_pushinteger(L, 403);
  lua_pushinteger(L, -356);
  const FindNearbyArgs a = ParseFindNearbyArgs(L);
  Expect(a.reversed, "find_nearby reversed dist=80");
  Expect(a.distance == 80, "find_nearby dist 80");
  Expect(a.shape == 403, "find_nearby shape 403");
  Expect(a.objectRef == -356, "find_nearby avatar ref");
  lua_close(L);
}

void TestFindNearbyKavix() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 21);
  lua_pushinteger(L, 650);
  lua_pushinteger(L, 20);
  lua_pushinteger(L, 0);
  const FindNearbyArgs a = ParseFindNearbyArgs(L);
  Expect(!a.reversed, "find_nearby kavix (npc,shape,dist,mask)");
  Expect(a.objectRef == 21, "find_nearby kavix ref");
  Expect(a.shape == 650, "find_nearby kavix shape");
  Expect(a.distance == 20, "find_nearby kavix dist");
  lua_close(L);
}

void TestFindNearbyMaskedReverse() {
  lua_State* L = NewState();
  if (L == nullptr) return;
  lua_pushinteger(L, 176);
  lua_pushinteger(L, 5);
  lua_pushinteger(L, 820);
  lua_pushinteger(L, 5000);
  const FindNearbyArgs a = ParseFindNearbyArgs(L);
  Expect(a.reversed, "find_nearby masked reverse");
  Expect(a.mask == 176, "find_nearby mask 176");
  Expect(a.shape == 820, "find_nearby shape 820");
  Expect(a.objectRef == 5000, "find_nearby ref 5000");
  lua_close(L);
}

// Each line ends in one line feed on every platform, as on Linux: in
// Windows' text mode the C runtime would write "\r\n".
void WriteLineFeedsAsIs() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace

int main() {
  WriteLineFeedsAsIs();
  TestNormalize();
  TestClamp();
  TestMatch();
  TestPartyItemsReversed();
  TestPartyItemsKavix();
  TestContItemsReversed();
  TestContItemsKavix();
  TestContItemsThreeArg();
  TestFindNearbyReversed();
  TestFindNearbyReversedLongDist();
  TestFindNearbyKavix();
  TestFindNearbyMaskedReverse();
  if (g_failures != 0) {
    std::cerr << g_failures << " failure(s)\n";
    return 1;
  }
  std::cout << "All SkribArgsTests passed\n";
  return 0;
}
