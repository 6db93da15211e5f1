// The scalar functions and the records' text forms, as tables.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "LuaStack.h"

namespace {

TEST(NormalizeSkribAny, MapsEncodingsAndReads16BitPatterns) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {359, -359}, {-359, -359},    {65177, -359},  {65113, -359},  {65112, -424},          {65176, -360},
      {65535, -1}, {32768, -32768}, {32767, 32767}, {65536, 65536}, {-32768, -32768},       {-1, -1},
      {0, 0},      {358, 358},      {360, 360},     {641, 641},     {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeSkribAny(in), out) << "input " << in;
}

TEST(IsSkribAny, TrueForTheSixWildcardValuesOnly) {
  for (const int32_t v : {-1, -359, 359, 65113, 65177, 65535}) EXPECT_TRUE(IsSkribAny(v)) << v;
  for (const int32_t v : {0, 641, 358, -358, -360, 65534, INT32_MIN, INT32_MAX}) EXPECT_FALSE(IsSkribAny(v)) << v;
}

TEST(ClampShapeFrame, KeepsZeroToThirtyOneAndZeroesTheRest) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {6, 6},    {0, 0},     {31, 31},  {32, 0},        {-1, 0},        {359, 0},
      {-359, 0}, {65535, 0}, {1000, 0}, {INT32_MIN, 0}, {INT32_MAX, 0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ClampShapeFrame(in), out) << "input " << in;
}

TEST(MatchesShapeQualityFrame, WantedWildcardsMatchAndNothingIsNormalised) {
  struct Row {
    const char* shows;
    int32_t obj[3];
    int32_t want[3];
    bool matches;
  };
  const Row rows[] = {
      {"all wildcards", {641, 255, 0}, {-359, -359, -359}, true},
      {"exact", {641, 255, 0}, {641, 255, 0}, true},
      {"quality differs", {641, 255, 0}, {641, 1, 0}, false},
      {"359 is a wildcard", {641, 255, 0}, {641, 359, 0}, true},
      {"shape differs", {652, 0, 0}, {641, -359, -359}, false},
      {"-1 is a wildcard", {641, 255, 7}, {641, 255, -1}, true},
      {"65535 is a wildcard", {641, 255, 7}, {65535, 255, 7}, true},
      {"the object's -359 is no wildcard", {641, -359, 0}, {641, 5, 0}, false},
      {"no normalisation before comparing", {32768, 0, 0}, {-32768, -359, -359}, false},
      {"frame differs", {641, 255, 7}, {641, 255, 8}, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(MatchesShapeQualityFrame(r.obj[0], r.obj[1], r.obj[2], r.want[0], r.want[1], r.want[2]), r.matches)
        << r.shows;
  }
}

TEST(TextForms, DefaultsPrintTheirWildcardsAsNumbers) {
  EXPECT_EQ(PartyItemsArgsToString({}), "count=1 shape=-359 quality=-359 frame=-359 [kavix]");
  EXPECT_EQ(ContItemsArgsToString({}), "container=-1 shape=-359 quality=-359 frame=-359 [kavix]");
  EXPECT_EQ(FindNearbyArgsToString({}), "ref=-1 shape=0 dist=0 mask=0 [kavix]");
}

TEST(TextForms, PrintEveryFieldAndTheOrderTag) {
  EXPECT_EQ(PartyItemsArgsToString({1, 641, 255, -359, true}), "count=1 shape=641 quality=255 frame=-359 [reversed]");
  EXPECT_EQ(ContItemsArgsToString({50, 641, 255, 0, false}), "container=50 shape=641 quality=255 frame=0 [kavix]");
  EXPECT_EQ(FindNearbyArgsToString({204118, 377, 20, 0, true, false}),
            "ref=204118 shape=377 dist=20 mask=0 [reversed]");
  EXPECT_EQ(ContItemsArgsToString({65535, 1, 2, 3, true}), "container=65535 shape=1 quality=2 frame=3 [reversed]");
  EXPECT_EQ(FindNearbyArgsToString({65535, 0, 7, 65535, false, true}), "ref=65535 shape=0 dist=7 mask=65535 [kavix]");
}

TEST(TextForms, ExtremeValuesPrintInFull) {
  EXPECT_EQ(FindNearbyArgsToString({INT32_MIN, 0, 0, 0, false, true}), "ref=-2147483648 shape=0 dist=0 mask=0 [kavix]");
  EXPECT_EQ(FindNearbyArgsToString({INT32_MAX, 0, 0, 0, false, true}), "ref=2147483647 shape=0 dist=0 mask=0 [kavix]");
  EXPECT_EQ(PartyItemsArgsToString({INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, false}),
            "count=2147483647 shape=-2147483648 quality=-2147483648 frame=2147483647 [kavix]");
}

TEST(TextForms, AnyShapeIsNotPrinted) {
  EXPECT_EQ(FindNearbyArgsToString({5, 377, 1, 2, true, true}), FindNearbyArgsToString({5, 377, 1, 2, true, false}));
}

TEST(Records, EmptyArgumentDefaultsKeepTheInvariants) {
  EXPECT_EQ(InvariantViolation(PartyItemsArgs{}), "");
  EXPECT_EQ(InvariantViolation(ContItemsArgs{}), "");
  EXPECT_EQ(InvariantViolation(FindNearbyArgs{}), "");
}

}  // namespace
