// libFuzzer target: every input decodes to a stack of 0 to 8 script values,
// and all four readers must keep their promises on it.
#include <cstdio>
#include <cstdlib>

#include "ReaderChecks.h"
#include "StackBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = luaL_newstate();  // one state for the whole run
  const Stack stack = DecodeStack(data, size);
  const std::string problem = CheckReadersOnStack(L, stack);
  if (!problem.empty()) {
    std::fprintf(stderr, "reader check failed: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
