// Every compiler-specific attribute the module uses, each with a plain C++20
// fallback, so the module builds on any compiler. Only the module's source
// includes it: the public header stays plain C++.
//
// SKRIBARGS_INLINE     inlined into every caller at any optimisation level:
//                      the readers' hot path must not depend on the
//                      inliner's size limits, which differ between
//                      compilers and between -O2 and -O3.
// SKRIBARGS_OUT_OF_LINE  a rare path kept out of its callers, so their hot
//                      path stays short and dense in the instruction cache.
// SKRIBARGS_READER     a reader's entry point: starts a 64-byte line, so its
//                      hot path meets the instruction fetch the same way
//                      wherever the linker places it, and keeps a body of
//                      its own (GCC folds identical functions into one and
//                      makes the other a call of it).
#ifndef SKRIBARGS_PORTABILITY_H
#define SKRIBARGS_PORTABILITY_H

#if defined(__GNUC__) || defined(__clang__)  // GCC, Clang, clang-cl

#define SKRIBARGS_INLINE [[gnu::always_inline]] inline
#define SKRIBARGS_OUT_OF_LINE [[gnu::noinline, gnu::cold]]
#if __has_attribute(no_icf)
#define SKRIBARGS_READER [[gnu::aligned(64), gnu::no_icf]]
#else
#define SKRIBARGS_READER [[gnu::aligned(64)]]
#endif

#elif defined(_MSC_VER)  // MSVC: no function alignment attribute, and its ICF merges without a call

#define SKRIBARGS_INLINE __forceinline
#define SKRIBARGS_OUT_OF_LINE __declspec(noinline)
#define SKRIBARGS_READER

#else

#define SKRIBARGS_INLINE inline
#define SKRIBARGS_OUT_OF_LINE
#define SKRIBARGS_READER

#endif

#endif
