// NormalizeSkribAny, IsSkribAny and ClampShapeFrame over every one of the
// 2^32 inputs, checked against the sets their rules name.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DrovanSkribArgs.h"

namespace {

// The four encodings that must normalise to -359.
bool IsWildcardEncoding(int32_t v) { return v == -359 || v == 359 || v == 65177 || v == 65113; }
// IsSkribAny's set is these four plus -1 and 65535, six values in all, which the count check after
// the sweep relies on.
bool IsWildcardValue(int32_t v) { return IsWildcardEncoding(v) || v == -1 || v == 65535; }
// Values here are 16-bit patterns that normalise by subtracting 65536, so 65000 becomes -536.
bool In16BitRange(int32_t v) { return v >= 32768 && v <= 65535; }

// Each thread owns one of these, so the workers share no state; the totals are summed only after
// every join.
struct SweepCounts {
  uint64_t wrongNormal = 0;
  uint64_t notIdempotent = 0;
  uint64_t forbiddenResult = 0;
  uint64_t wrongAny = 0;
  uint64_t anyCount = 0;
  uint64_t wrongClamp = 0;
  int32_t firstBad = 0;
  bool sawBad = false;

  // Keeps only the first wrong input of this thread's range.
  void Bad(int32_t v) {
    if (!sawBad) firstBad = v;
    sawBad = true;
  }
};

void SweepRange(uint64_t begin, uint64_t end, SweepCounts& c) {
  for (uint64_t u = begin; u < end; ++u) {
    // Going through uint32_t visits each bit pattern once, so u = 0xFFFFFFFF gives -1.
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(u));
    const int32_t n = NormalizeSkribAny(v);
    // For example, 65177 gives -359, 40000 gives -25536 and 70000 stays 70000.
    const int32_t wantN = IsWildcardEncoding(v) ? -359 : In16BitRange(v) ? v - 65536 : v;
    if (n != wantN) c.wrongNormal++, c.Bad(v);
    if (NormalizeSkribAny(n) != n) c.notIdempotent++, c.Bad(v);
    // No result may be another wildcard encoding or a 16-bit value; -359 itself is allowed.
    if (n == 359 || n == 65113 || n == 65177 || In16BitRange(n)) c.forbiddenResult++, c.Bad(v);
    const bool any = IsSkribAny(v);
    if (any != IsWildcardValue(v)) c.wrongAny++, c.Bad(v);
    c.anyCount += any;
    const int32_t clamped = ClampShapeFrame(v);
    // Frames 0 to 31 pass unchanged and anything else becomes 0, so 32 and -1 both give 0.
    if (clamped != ((v >= 0 && v <= 31) ? v : 0)) c.wrongClamp++, c.Bad(v);
  }
}

TEST(ExhaustiveSweep, ScalarFunctionsOverAll32BitInputs) {
  // 2^32 needs 64 bits because it is one past the largest uint32_t.
  constexpr uint64_t kInputs = uint64_t{1} << 32;
  // hardware_concurrency may return 0 when unknown, so at least two threads run.
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<SweepCounts> counts(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back(SweepRange, kInputs * t / threads, kInputs * (t + 1) / threads, std::ref(counts[t]));
  for (std::thread& w : workers) w.join();

  SweepCounts total;
  for (const SweepCounts& c : counts) {
    total.wrongNormal += c.wrongNormal;
    total.notIdempotent += c.notIdempotent;
    total.forbiddenResult += c.forbiddenResult;
    total.wrongAny += c.wrongAny;
    total.anyCount += c.anyCount;
    total.wrongClamp += c.wrongClamp;
    // Threads are merged in range order, so the first wrong input reported is the lowest one in
    // unsigned order.
    if (c.sawBad && !total.sawBad) total.Bad(c.firstBad);
  }
  EXPECT_EQ(total.wrongNormal, 0u);
  EXPECT_EQ(total.notIdempotent, 0u);
  EXPECT_EQ(total.forbiddenResult, 0u);
  EXPECT_EQ(total.wrongAny, 0u);
  EXPECT_EQ(total.anyCount, 6u) << "IsSkribAny is true for exactly six inputs";
  EXPECT_EQ(total.wrongClamp, 0u);
  EXPECT_FALSE(total.sawBad) << "first wrong input: " << total.firstBad;
}

}  // namespace
