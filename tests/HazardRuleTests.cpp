// The Check functions' findings, as tables: a stack (slot 1 first) and every
// finding it gives, in order, with its code, its argument and its message
// byte for byte. The records are ReaderTests.cpp's; these hold the rules that
// name a reading implausible, the texts that say why, and the boundaries
// where one hazard turns into another.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LuaStack.h"

namespace {

struct Said {
  std::string code;
  int argument;
  std::string message;

  bool operator==(const Said&) const = default;
};

void PrintTo(const Said& s, std::ostream* os) {
  *os << '[' << s.code << "] argument " << s.argument << ": " << s.message;
}

template <typename Check>
std::vector<Said> FindingsOf(Check (*check)(lua_State*), const Stack& stack) {
  lua_State* L = luaL_newstate();
  PushStack(L, stack);
  const Check c = check(L);
  lua_close(L);
  std::vector<Said> said;
  for (const SkribFinding& f : c.findings) said.push_back({SkribHazardCode(f.hazard), f.argument, f.message});
  return said;
}

std::vector<Said> Party(const Stack& stack) { return FindingsOf(CheckPartyItemsArgs, stack); }
std::vector<Said> Cont(const Stack& stack) { return FindingsOf(CheckContItemsArgs, stack); }
std::vector<Said> FindObject(const Stack& stack) { return FindingsOf(CheckFindObjectArgs, stack); }
std::vector<Said> Nearby(const Stack& stack) { return FindingsOf(CheckFindNearbyArgs, stack); }

struct Case {
  const char* shows;
  std::vector<Said> (*check)(const Stack&);
  Stack stack;
  std::vector<Said> want;
};

void ExpectFindings(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    EXPECT_EQ(c.check(c.stack), c.want);
  }
}

// A number <= 1 in slot 1 opens the reversed order only in a call long
// enough for it; a boolean opens it at any length.
TEST(PartyItemsHazards, FourArgumentsWithANumericFlagAreImplausible) {
  ExpectFindings({
      {"count 0",
       Party,
       {0, 641, 255, 0},
       {{"implausible", 0,
         "read as count, shape, quality, frame (count=1 shape=641 quality=255 frame=0 [kavix]): "
         "count 0 is outside 1..255"},
        {"adjusted", 1, "count 0 is made 1"}}},
      {"count 1, frame 70",
       Party,
       {1, 641, 255, 70},
       {{"implausible", 0,
         "read as count, shape, quality, frame (count=1 shape=641 quality=255 frame=70 [kavix]): "
         "frame 70 is not 0..63 or a wildcard"}}},
  });
}

// "it has N argument(s); that order takes 5", then the reversed order's
// failed rules over the slots the call gives: the absent count is no rule.
TEST(PartyItemsHazards, ABooleanLedCallTooShortForTheReversedOrderSaysHowShort) {
  ExpectFindings({
      {"one argument, in the singular",
       Party,
       {true},
       {{"reversed-missed", 0,
         "read as count, shape, quality, frame (count=1 shape=-359 quality=-359 frame=-359 [kavix]), though it "
         "opens like flag, frame, quality, shape, count: it has 1 argument; that order takes 5"}}},
      {"two arguments",
       Party,
       {false, 359},
       {{"reversed-missed", 0,
         "read as count, shape, quality, frame (count=1 shape=-359 quality=-359 frame=-359 [kavix]), though it "
         "opens like flag, frame, quality, shape, count: it has 2 arguments; that order takes 5"}}},
      {"four arguments, none of them failing",
       Party,
       {true, 359, 255, 641},
       {{"reversed-missed", 0,
         "read as count, shape, quality, frame (count=1 shape=-359 quality=255 frame=641 [kavix]), though it "
         "opens like flag, frame, quality, shape, count: it has 4 arguments; that order takes 5"}}},
      {"four arguments, a failed rule after '; '",
       Party,
       {true, 70, 255, 641},
       {{"reversed-missed", 0,
         "read as count, shape, quality, frame (count=1 shape=70 quality=255 frame=641 [kavix]), though it "
         "opens like flag, frame, quality, shape, count: it has 4 arguments; that order takes 5; "
         "frame 70 is not 0..63 or a wildcard"}}},
      {"five arguments: the failed rule alone",
       Party,
       {false, 70, 255, 641, 4},
       {{"reversed-missed", 0,
         "read as count, shape, quality, frame (count=1 shape=70 quality=255 frame=641 [kavix]), though it "
         "opens like flag, frame, quality, shape, count: frame 70 is not 0..63 or a wildcard"},
        {"ignored-argument", 5, "argument 5 (4) is not read in the order count, shape, quality, frame"}}},
  });
}

// Three values are the fewest a reversed container call takes.
TEST(ContainerHazards, ThreeArgumentsOpeningWithAFrameMissTheReversedOrder) {
  const std::vector<Said> missed = {
      {"reversed-missed", 0,
       "read as container, shape, quality, frame (container=0 shape=5000 quality=357 frame=-359 [kavix]), though "
       "it opens like frame, shape, container: shape 5000 is not a shape number (2..1023) or a wildcard"}};
  ExpectFindings({
      {"container items", Cont, {0, 5000, 357}, missed},
      {"find object", FindObject, {0, 5000, 357}, missed},
      {"two arguments open no reversed order",
       Cont,
       {0, 5000},
       {{"implausible", 0,
         "read as container, shape, quality, frame (container=0 shape=5000 quality=-359 frame=-359 [kavix]): "
         "shape 5000 is not a shape number (2..1023) or a wildcard"}}},
  });
}

TEST(AdjustedValues, CountsBelowOneAndNegativeDistancesAreAdjusted) {
  ExpectFindings({
      {"a lone count 0",
       Party,
       {0},
       {{"implausible", 0,
         "read as count, shape, quality, frame (count=1 shape=-359 quality=-359 frame=-359 [kavix]): "
         "count 0 is outside 1..255"},
        {"adjusted", 1, "count 0 is made 1"}}},
      {"a third argument is the forward distance",
       Nearby,
       {204118, 641, -1},
       {{"implausible", 0,
         "read as ref, shape, distance, mask (ref=204118 shape=641 dist=0 mask=0 [kavix]): "
         "distance -1 is outside 0..256"},
        {"adjusted", 3, "distance -1 is made 0"}}},
      {"distance 0 stays as it is", Nearby, {204118, 641, 0}, {}},
      {"a reversed call's shape -1 is no distance", Nearby, {0, 20, -1, 204118}, {}},
  });
}

// A field the call does not give keeps the record's default and is no rule's
// value: neither a stand-in nor a 0 read from the absent slot is checked.
TEST(AbsentSlots, OnlyTheSlotsACallGivesAreChecked) {
  ExpectFindings({
      {"no shape rule over an absent container shape", Cont, {50}, {}},
      {"the last slot is read as given, the absent ones not at all",
       Party,
       {300, 641},
       {{"implausible", 0,
         "read as count, shape, quality, frame (count=300 shape=641 quality=-359 frame=-359 [kavix]): "
         "count 300 is outside 1..255"}}},
  });
}

// Each failed rule names its field and value; "; " parts them.
TEST(FindingMessages, FailedRulesAreJoinedBySemicolons) {
  ExpectFindings({
      {"a string that does not convert reads 0 and is no flag",
       Party,
       {"abc", 359, 255, 641, 1},
       {{"implausible", 0,
         "read as count, shape, quality, frame (count=1 shape=-359 quality=255 frame=641 [kavix]): "
         "count 0 is outside 1..255; frame 641 is not 0..63 or a wildcard"},
        {"not-integer", 1, "argument 1 (\"abc\") is not a number, so count reads 0"},
        {"ignored-argument", 5, "argument 5 (1) is not read in the order count, shape, quality, frame"},
        {"adjusted", 1, "count 0 is made 1"}}},
  });
}

TEST(FindingMessages, ValuesAreNamedAsAScriptWritesThem) {
  struct Named {
    LuaValue value;
    std::string text;
  };
  const std::string forty(40, 'x');
  const std::vector<Named> names = {
      {kNil, "nil"},
      {true, "true"},
      {false, "false"},
      {7, "7"},
      {2.5, "2.5"},
      {1e100, "1e+100"},
      {kTable, "a table"},
      {forty, '"' + forty + '"'},
      {forty + "y", '"' + forty + "...\""},
  };
  for (const Named& n : names) {
    SCOPED_TRACE(n.text);
    const std::vector<Said> want = {
        {"ignored-argument", 5, "argument 5 (" + n.text + ") is not read in the order ref, shape, distance, mask"}};
    EXPECT_EQ(Nearby({204118, 641, 20, 0, n.value}), want);
  }
}

}  // namespace
