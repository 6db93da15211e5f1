// What a fuzz target asserts: a broken promise prints what broke and aborts,
// so libFuzzer keeps the input.
#ifndef SKRIBARGS_FUZZ_REQUIRE_H
#define SKRIBARGS_FUZZ_REQUIRE_H

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

#endif
