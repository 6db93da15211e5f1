// The three readers, as tables: a stack (slot 1 first) and the record it gives.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "LuaStack.h"
#include "StackBytes.h"

namespace {

// 2^31, spelled as a long long literal so it does not overflow int. Narrowed to a 32-bit field it
// becomes the lowest negative value, as the cases below expect.
constexpr lua_Integer k2To31 = 2147483648LL;
// 2^32 has its low 32 bits all clear, so it narrows to 0 and k2To32 + 3 narrows to 3.
constexpr lua_Integer k2To32 = 4294967296LL;

// With SKRIBARGS_WRITE_SEEDS set to a folder, every stack of these tables is
// written there as a fuzzing seed.
void WriteSeedIfAsked(const Stack& stack) {
  const char* dir = std::getenv("SKRIBARGS_WRITE_SEEDS");
  // Nothing is written without the variable, so ordinary runs create no files.
  if (dir == nullptr) return;
  const std::string bytes = EncodeStack(stack);
  // Files are named by a hash of the encoded bytes, so a stack repeated across cases writes one
  // file. The name follows std::hash and can differ between standard libraries.
  const std::string name = std::string(dir) + "/seed-" + std::to_string(std::hash<std::string>{}(bytes));
  std::ofstream(name, std::ios::binary) << bytes;
}

// Runs the reader on a fresh state holding exactly the stack, and checks
// what every call must keep: the stack as it was and the record invariants.
template <typename Record>
Record ReadStack(Record (*reader)(lua_State*), const Stack& stack) {
  // The seed is written before the read, so a stack whose check then fails is still kept.
  WriteSeedIfAsked(stack);
  // Each call gets a fresh state, so no value from an earlier case stays. After PushStack, slot 1
  // holds the case's first value.
  lua_State* L = luaL_newstate();
  PushStack(L, stack);
  // The snapshot keeps its copy in the registry and luaL_ref pops the table, so the reader sees
  // exactly the pushed values.
  const StackSnapshot snapshot = TakeSnapshot(L);
  // The reader is called directly, not under lua_pcall, so these tables rely on the readers
  // raising no error. ReaderChecks.h runs arbitrary stacks inside a protected call.
  const Record record = reader(L);
  // EXPECT rather than ASSERT: a changed stack is reported, and the record still goes back to be
  // compared.
  EXPECT_TRUE(StackMatchesSnapshot(L, snapshot)) << "the reader changed the stack";
  EXPECT_EQ(InvariantViolation(record), "");
  lua_close(L);
  return record;
}

// shows labels failures through SCOPED_TRACE, stack lists values from slot 1 upward, and want is
// the whole expected record.
template <typename Record>
struct Case {
  const char* shows;
  Stack stack;
  Record want;
};

template <typename Record>
void ExpectRecords(Record (*reader)(lua_State*), const std::vector<Case<Record>>& cases) {
  for (const Case<Record>& c : cases) {
    SCOPED_TRACE(c.shows);
    // The operator== in LuaStack.h compares every field, reversed included, and PrintTo prints
    // both records when they differ.
    EXPECT_EQ(ReadStack(reader, c.stack), c.want);
  }
}

// {count, shape, quality, frame, reversed}
using Party = Case<PartyItemsArgs>;

// In forward order slot 1 is the count and slots 2 to 4 are shape, quality and frame; missing
// slots keep their defaults. A count below 1 becomes 1, so 0, -4 and a boolean (which reads 0) all
// give 1. 359 stays 359 as a count but becomes -359 as a shape.
TEST(PartyItemsReader, ForwardOrderFillsWhatIsThere) {
  // The runner's forward call has five values. But 641 in slot 2 fails the reversed order's frame
  // test, so the stack reads forward and the fifth value is ignored.
  const std::vector<Party> cases = {
      {"empty stack gives the defaults", {}, {1, -359, -359, -359, false}},
      {"one count", {3}, {3, -359, -359, -359, false}},
      {"a boolean count reads 0, then 1", {true}, {1, -359, -359, -359, false}},
      {"count 0 becomes 1", {0}, {1, -359, -359, -359, false}},
      {"negative count becomes 1", {-4}, {1, -359, -359, -359, false}},
      {"no upper bound on a forward count", {256}, {256, -359, -359, -359, false}},
      {"three values", {3, 641, 255}, {3, 641, 255, -359, false}},
      {"runner's forward call: flag set, but 641 is no frame", {1, 641, 255, -359, true}, {1, 641, 255, -359, false}},
      {"too few values for the reversed order", {true, 359, 255, 641}, {1, -359, 255, 641, false}},
      {"count 359 is never normalised", {359, 359}, {359, -359, -359, -359, false}},
  };
  ExpectRecords(ParsePartyItemsArgs, cases);
}

// The reversed order is flag, frame, quality, shape, count in slots 1 to 5, and it is taken only
// when all of them pass; otherwise the same stack reads forward. Count 1 to 255, frame 63 but not
// 64 (359 passes as -359), shape 2 to 1023, and a boolean or a number at most 1 as the flag. Trace
// of count 256: forward gives count 1 from true, shape -359, quality 255, frame 641.
TEST(PartyItemsReader, ReversedOrderNeedsFlagFrameCountAndShape) {
  const std::vector<Party> cases = {
      {"runner's reversed call", {true, 359, 255, 641, 1}, {1, 641, 255, -359, true}},
      {"false counts as the flag", {false, 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"nil is no flag", {kNil, 359, 255, 641, 4}, {1, -359, 255, 641, false}},
      {"number 0 as the flag", {0, 5, 7, 300, 12}, {12, 300, 7, 5, true}},
      {"negative number as the flag", {-5, 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"2 is no flag", {2, 359, 255, 641, 4}, {2, -359, 255, 641, false}},
      {"count 255 is the highest", {true, 359, 255, 641, 255}, {255, 641, 255, -359, true}},
      {"count 256 reads forward", {true, 359, 255, 641, 256}, {1, -359, 255, 641, false}},
      {"count 0 reads forward", {true, 359, 255, 641, 0}, {1, -359, 255, 641, false}},
      {"frame 63 is the highest", {true, 63, 255, 1023, 9}, {9, 1023, 255, 63, true}},
      {"frame 64 reads forward", {true, 64, 255, 1023, 9}, {1, 64, 255, 1023, false}},
      {"shape 1024 reads forward", {true, 0, 255, 1024, 9}, {1, 0, 255, 1024, false}},
      {"shape 1 reads forward", {true, 0, 255, 1, 9}, {1, 0, 255, 1, false}},
      {"shape 2 is the lowest", {true, 0, 255, 2, 1}, {1, 2, 255, 0, true}},
      {"a sixth value is ignored", {true, 359, 255, 641, 4, 99}, {4, 641, 255, -359, true}},
      {"the reversed quality is normalised too", {true, 359, 359, 641, 1}, {1, 641, -359, -359, true}},
  };
  ExpectRecords(ParsePartyItemsArgs, cases);
}

// A slot holding no number reads a fallback that depends on the slot: forward shape 0, reversed
// frame -1, reversed quality 0. A fractional float reads 0, so 2.5 passes as a flag but fails as a
// count. An integral float such as 4.0, or a string that converts, reads as its number.
TEST(PartyItemsReader, NonNumbersFloatsAndStrings) {
  const std::vector<Party> cases = {
      {"forward shape that is no number reads 0", {2, "abc", 5, 6}, {2, 0, 5, 6, false}},
      {"reversed frame that is no number reads -1, a wildcard", {true, "abc", 255, 641, 4}, {4, 641, 255, -1, true}},
      {"reversed quality that is no number reads 0", {true, 359, "abc", 641, 4}, {4, 641, 0, -359, true}},
      {"table as quality reads 0", {true, 359, kTable, 641, 4}, {4, 641, 0, -359, true}},
      {"2.5 as the flag reads 0 and sets it", {2.5, 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"2.5 as a forward count becomes 1", {2.5, 641, 255, 3}, {1, 641, 255, 3, false}},
      {"2.5 as the reversed count reads 0: forward", {true, 359, 255, 641, 2.5}, {1, -359, 255, 641, false}},
      {"4.0 reads as 4", {true, 359, 255, 641, 4.0}, {4, 641, 255, -359, true}},
      {"numeric string count", {"7", 641, 255, 3}, {7, 641, 255, 3, false}},
      {"numeric strings in the reversed order", {"1", "359", "255", "641", "2"}, {2, 641, 255, -359, true}},
      {"string 2.5 as the flag", {"2.5", 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"string 0 is a number, so a flag", {"0", 359, 255, 641, 1}, {1, 641, 255, -359, true}},
      {"a string that does not convert is no flag", {"abc", 359, 255, 641, 1}, {1, -359, 255, 641, false}},
  };
  ExpectRecords(ParsePartyItemsArgs, cases);
}

// The flag test looks at the full value before narrowing, so 2^32 is above 1 and no flag. Other
// slots keep only the low 32 bits: 2^31 becomes negative and the count rule then gives 1, and
// 4294967295 becomes -1.
TEST(PartyItemsReader, ValuesWiderThan32Bits) {
  const std::vector<Party> cases = {
      {"2^32 is no flag although its low bits are 0", {k2To32, 359, 255, 641, 4}, {1, -359, 255, 641, false}},
      {"-2^32 is a flag", {-k2To32, 359, 255, 641, 9}, {9, 641, 255, -359, true}},
      {"2^31 narrows to a negative count, then 1", {k2To31, 641}, {1, 641, -359, -359, false}},
      {"2^32 + 3 narrows to 3", {k2To32 + 3, 641}, {3, 641, -359, -359, false}},
      {"2^32 + 5 as the reversed count", {true, 359, 255, 641, k2To32 + 5}, {5, 641, 255, -359, true}},
      {"narrowing and 16-bit patterns", {5, 4294967295LL, 65177, 65535}, {5, -1, -359, -1, false}},
  };
  ExpectRecords(ParsePartyItemsArgs, cases);
}

// {containerId, shape, quality, frame, reversed}
using Cont = Case<ContItemsArgs>;

// ParseFindObjectArgs is held to the same tables as ParseContItemsArgs, so a change to either one
// must be made to both. ReaderChecks.h checks the same equality on fuzzed stacks.
void ExpectContRecords(const std::vector<Cont>& cases) {
  ExpectRecords(ParseContItemsArgs, cases);
  ExpectRecords(ParseFindObjectArgs, cases);
}

// Forward order is container, shape, quality, frame. An empty stack gives container -1, but a
// container present as no number reads 0. The container is never normalised. Three values read
// forward in three cases: when slot 3 fails the container test (300), when slot 1 cannot be a
// frame (2), or when slot 2 is no shape (0 or 1).
TEST(ContItemsReader, ForwardOrder) {
  const std::vector<Cont> cases = {
      {"empty stack gives the defaults", {}, {-1, -359, -359, -359, false}},
      {"one container", {50}, {50, -359, -359, -359, false}},
      {"a boolean container reads 0", {true}, {0, -359, -359, -359, false}},
      {"a string container reads 0", {"abc"}, {0, -359, -359, -359, false}},
      {"two values never read reversed", {0, 641}, {0, 641, -359, -359, false}},
      {"two values, shape no number", {50, "abc"}, {50, -359, -359, -359, false}},
      {"runner's forward call", {50, 641, 255, 0}, {50, 641, 255, 0, false}},
      {"three values, forward", {50, 641, 255}, {50, 641, 255, -359, false}},
      {"300 is no container; the container is never normalised", {359, 839, 300}, {359, 839, 300, -359, false}},
      {"1 is neither shape nor wildcard", {359, 1, 357}, {359, 1, 357, -359, false}},
      {"2 is shape-like so no leading frame", {2, 839, 357}, {2, 839, 357, -359, false}},
      {"0 is no shape", {0, 0, 357}, {0, 0, 357, -359, false}},
      {"extra values ignored", {50, 641, 255, 0, 7, 8}, {50, 641, 255, 0, false}},
  };
  ExpectContRecords(cases);
}

// Three values read reversed as frame, shape, container, and quality keeps -359. Trace of {359,
// 839, 357}: frame -359, shape 839, container 357. A slot 3 that is no number puts its fallback
// -359 in the container. A frame that is no number, or is fractional, reads 0.
TEST(ContItemsReader, ThreeArgumentReversedForm) {
  const std::vector<Cont> cases = {
      {"runner's three-argument call", {359, 839, 357}, {357, 839, -359, -359, true}},
      {"frame 0", {0, 641, 99}, {99, 641, -359, 0, true}},
      {"frame 1, wildcard shape", {1, -359, 357}, {357, -359, -359, 1, true}},
      {"container above 1000", {359, 839, 1001}, {1001, 839, -359, -359, true}},
      {"0xFE99 as the shape", {359, 65177, 357}, {357, -359, -359, -359, true}},
      {"shape 1023 is the highest", {0, 1023, 357}, {357, 1023, -359, 0, true}},
      {"-1 as the shape", {0, -1, 357}, {357, -1, -359, 0, true}},
      {"container no number: its fallback becomes the container", {0, 839, "abc"}, {-359, 839, -359, 0, true}},
      {"shape no number: -359", {0, "abc", 357}, {357, -359, -359, 0, true}},
      {"frame a boolean reads 0", {true, 839, 357}, {357, 839, -359, 0, true}},
      {"frame a string reads 0", {"abc", 839, 357}, {357, 839, -359, 0, true}},
      {"2.5 as the frame reads 0", {2.5, 839, 357}, {357, 839, -359, 0, true}},
  };
  ExpectContRecords(cases);
}

// Four values read reversed as frame, quality, shape, container. Slot 1 must pass the frame test,
// which 0, 1, 359, 65177 and -1 do and 2 and 64 do not. Slot 3 must be a shape from 2 to 1023 or a
// wildcard. Adding a fourth value to {359, 839, 357} therefore moves 357 from container to shape.
TEST(ContItemsReader, FourArgumentReversedForm) {
  const std::vector<Cont> cases = {
      {"runner's reversed call", {359, 255, 641, 99}, {99, 641, 255, -359, true}},
      {"a fourth value moves to the four-argument form", {359, 839, 357, 7}, {7, 357, 839, -359, true}},
      {"frame 1", {1, 255, 641, 99}, {99, 641, 255, 1, true}},
      {"2 is no leading frame", {2, 255, 641, 99}, {2, 255, 641, 99, false}},
      {"64 is no leading frame", {64, 255, 641, 99}, {64, 255, 641, 99, false}},
      {"0xFE99 leading", {65177, 255, 641, 99}, {99, 641, 255, -359, true}},
      {"the reversed quality is normalised too", {359, 65177, 641, 99}, {99, 641, -359, -359, true}},
      {"-1 leading", {-1, 255, 641, 99}, {99, 641, 255, -1, true}},
      {"0, 1, 2, 3", {0, 1, 2, 3}, {3, 2, 1, 0, true}},
      {"shape 1023 is the highest", {0, 255, 1023, 99}, {99, 1023, 255, 0, true}},
      {"shape 1024 reads forward", {359, 1023, 1024, 99}, {359, 1023, 1024, 99, false}},
      {"shape 1 reads forward", {359, 255, 1, 99}, {359, 255, 1, 99, false}},
      {"wildcard shape", {0, 255, -359, 99}, {99, -359, 255, 0, true}},
      {"65535 shape becomes -1", {1, 255, 65535, 99}, {99, -1, 255, 1, true}},
      {"extra values ignored", {0, 255, 641, 99, 7, 8}, {99, 641, 255, 0, true}},
      {"a container 0 with a shape-like quality reads reversed", {0, 641, 255, 99, 7}, {99, 255, 641, 0, true}},
  };
  ExpectContRecords(cases);
}

// Here slot 4 alone decides the read. 255, 356, -356, -7 and 1001 pass the container test and read
// reversed. 256, 300 and 1000 fail, and the stack reads forward with that value as the frame.
TEST(ContItemsReader, ContainerTestInSlotFour) {
  for (const lua_Integer c : {255, 356, -356, -7, 1001}) {
    SCOPED_TRACE(c);
    const ContItemsArgs want{static_cast<int32_t>(c), 641, 255, 0, true};
    EXPECT_EQ(ReadStack(ParseContItemsArgs, {0, 255, 641, c}), want);
  }
  for (const lua_Integer c : {256, 300, 1000}) {
    SCOPED_TRACE(c);
    const ContItemsArgs want{0, 255, 641, static_cast<int32_t>(c), false};
    EXPECT_EQ(ReadStack(ParseContItemsArgs, {0, 255, 641, c}), want);
  }
}

// The fallback for no number again depends on slot and order: forward frame -1, reversed container
// -1, reversed shape and quality -359, reversed frame 0. Strings convert by Lua's rules, so " 0x32
// " gives 50 and "2.55e2" gives 255. A leading 2.5 reads 0 and so passes as a frame.
TEST(ContItemsReader, NonNumbersFloatsStringsAndWideValues) {
  // The lowest 32-bit value is written as -2147483647 - 1 because the literal 2147483648 is too
  // large for int.
  const std::vector<Cont> cases = {
      {"forward shape no number", {50, "abc", 255, 0}, {50, -359, 255, 0, false}},
      {"forward frame no number reads -1", {50, 641, 255, true}, {50, 641, 255, -1, false}},
      {"reversed container no number reads -1", {0, 255, 641, true}, {-1, 641, 255, 0, true}},
      {"reversed shape no number reads -359", {0, 255, "abc", 99}, {99, -359, 255, 0, true}},
      {"reversed frame no number reads 0", {"abc", 255, 641, 99}, {99, 641, 255, 0, true}},
      {"reversed quality no number reads -359", {0, kNil, 641, 99}, {99, 641, -359, 0, true}},
      {"a run of no numbers after a frame reads reversed", {"abc", kNil, kTable, true}, {-1, -359, -359, 0, true}},
      {"2.5 leading reads 0", {2.5, 641, 255, 0}, {0, 255, 641, 0, true}},
      {"2.5 as the forward frame reads 0", {50, 641, 255, 2.5}, {50, 641, 255, 0, false}},
      {"numeric strings", {"50", "641", "255", "0"}, {50, 641, 255, 0, false}},
      {"hex and blanks in numeric strings", {" 0x32 ", "641", "2.55e2", "0"}, {50, 641, 255, 0, false}},
      {"2^32 leading narrows to 0", {k2To32, 255, 641, 99}, {99, 641, 255, 0, true}},
      {"2^32 + 50 narrows to 50", {k2To32 + 50, 641, 255, 0}, {50, 641, 255, 0, false}},
      {"2^31 container narrows to a negative reference", {0, 255, 641, k2To31}, {-2147483647 - 1, 641, 255, 0, true}},
      {"4294967295 frame narrows to -1", {50, 641, 255, 4294967295LL}, {50, 641, 255, -1, false}},
      {"65535 shape becomes -1", {50, 65535, 255, 0}, {50, -1, 255, 0, false}},
      // A 0 read is a number's only when the slot holds one: 0, 0.0, -0.0, "0" and 2.5 do, "x" and nil do not.
      {"zero shape and quality are numbers", {50, 0, 0, 0}, {50, 0, 0, 0, false}},
      {"float and string zeros are numbers", {50, 0.0, "0", -0.0}, {50, 0, 0, 0, false}},
      {"a zero read from no number is the fallback", {50, "x", kNil, 0}, {50, -359, -359, 0, false}},
      {"reversed with a zero quality", {1, 0, 641, 99}, {99, 641, 0, 1, true}},
      {"reversed with a float zero quality", {1, 0.0, 641, 99}, {99, 641, 0, 1, true}},
  };
  ExpectContRecords(cases);
}

// {objectRef, shape, distance, mask, reversed, anyShape}
using Near = Case<FindNearbyArgs>;

// Forward order is reference, shape, distance, mask. The leading-zero form is {0, distance, shape,
// reference} and the leading-mask form is {mask, distance, shape, reference}. Trace of {0, 20,
// 377, 204118}: reference 204118, shape 377, distance 20, mask 0. anyShape is true exactly when
// the shape is 0 or a wildcard.
TEST(FindNearbyReader, RunnerCallsAndDefaults) {
  const std::vector<Near> cases = {
      {"leading-zero form", {0, 20, 377, 204118}, {204118, 377, 20, 0, true, false}},
      {"leading-zero form, negative reference", {0, 80, 403, -356}, {-356, 403, 80, 0, true, false}},
      {"forward: 650 is no distance", {21, 650, 20, 0}, {21, 650, 20, 0, false, false}},
      {"leading-mask form", {176, 5, 820, 5000}, {5000, 820, 5, 176, true, false}},
      {"empty stack gives the defaults", {}, {-1, 0, 0, 0, false, true}},
      {"one value", {21}, {21, 0, 0, 0, false, true}},
      {"a boolean reference reads 0, not -1", {true}, {0, 0, 0, 0, false, true}},
      {"nil reference reads 0", {kNil}, {0, 0, 0, 0, false, true}},
      {"two values, shape normalised", {21, 359}, {21, -359, 0, 0, false, true}},
      {"shape no number reads 0: any shape", {21, true}, {21, 0, 0, 0, false, true}},
      {"three values never read reversed", {0, 20, 377}, {0, 20, 377, 0, false, false}},
      {"a fifth value is ignored", {0, 20, 377, 204118, 99}, {204118, 377, 20, 0, true, false}},
  };
  ExpectRecords(ParseFindNearbyArgs, cases);
}

// The bounds tested are: a leading mask from 1 to 255; a leading-zero distance up to 256; with a
// leading mask, a distance up to 99 and a non-wildcard shape from 100 to 1023; and never reference
// 0. Failing any one reads the stack forward.
TEST(FindNearbyReader, MaskDistanceAndShapeBounds) {
  const std::vector<Near> cases = {
      {"255 is a mask", {255, 5, 820, 5000}, {5000, 820, 5, 255, true, false}},
      {"1 is the lowest mask", {1, 5, 820, 5000}, {5000, 820, 5, 1, true, false}},
      {"256 is no mask", {256, 5, 820, 5000}, {256, 5, 820, 5000, false, false}},
      {"negative slot 1 is no mask", {-1, 5, 820, 5000}, {-1, 5, 820, 5000, false, false}},
      {"256 is a distance", {0, 256, 377, 204118}, {204118, 377, 256, 0, true, false}},
      {"257 is no distance", {0, 257, 377, 204118}, {0, 257, 377, 204118, false, false}},
      {"negative slot 2 is no distance; -1 shape is any", {0, -1, 377, 204118}, {0, -1, 377, 204118, false, true}},
      {"leading mask needs shape 100", {176, 5, 99, 5000}, {176, 5, 99, 5000, false, false}},
      {"shape 100 is enough", {176, 5, 100, 5000}, {5000, 100, 5, 176, true, false}},
      {"shape 1023 is the highest", {176, 5, 1023, 5000}, {5000, 1023, 5, 176, true, false}},
      {"1024 is no shape", {176, 5, 1024, 5000}, {176, 5, 1024, 5000, false, false}},
      {"distance 99 passes", {176, 99, 820, 5000}, {5000, 820, 99, 176, true, false}},
      {"distance 100 looks like a shape", {176, 100, 820, 5000}, {176, 100, 820, 5000, false, false}},
      {"distance 0 with a mask", {176, 0, 820, 5000}, {5000, 820, 0, 176, true, false}},
      {"leading mask rejects a wildcard shape", {176, 5, 359, 5000}, {176, 5, 359, 5000, false, false}},
      {"reference 0 is never reference-like", {176, 5, 820, 0}, {176, 5, 820, 0, false, false}},
  };
  ExpectRecords(ParseFindNearbyArgs, cases);
}

// In slot 4, 1, 255, 356, 357, 1001, -5 and -356 pass the reference test, while 0, 256, 355, 358
// and 1000 fail. The passing range has gaps, and both lists pin them down.
TEST(FindNearbyReader, ReferenceTest) {
  for (const lua_Integer r : {0, 256, 355, 358, 1000}) {
    SCOPED_TRACE(r);
    const FindNearbyArgs want{0, 20, 377, static_cast<int32_t>(r), false, false};
    EXPECT_EQ(ReadStack(ParseFindNearbyArgs, {0, 20, 377, r}), want);
  }
  for (const lua_Integer r : {1, 255, 356, 357, 1001, -5, -356}) {
    SCOPED_TRACE(r);
    const FindNearbyArgs want{static_cast<int32_t>(r), 377, 20, 0, true, false};
    EXPECT_EQ(ReadStack(ParseFindNearbyArgs, {0, 20, 377, r}), want);
  }
}

// Shapes 359, 65177 and 65113 normalise to -359 and 65535 to -1, and each one sets anyShape. A
// negative distance, -359 included, becomes 0, which keeps the distance invariant. There is no
// upper clamp.
TEST(FindNearbyReader, WildcardShapesAndDistanceFixUp) {
  const std::vector<Near> cases = {
      {"359 shape normalised", {0, 20, 359, 204118}, {204118, -359, 20, 0, true, true}},
      {"0xFE99 shape", {0, 20, 65177, 204118}, {204118, -359, 20, 0, true, true}},
      {"0xFE59 shape", {0, 20, 65113, 204118}, {204118, -359, 20, 0, true, true}},
      {"65535 shape becomes -1", {0, 20, 65535, 204118}, {204118, -1, 20, 0, true, true}},
      {"-1 shape stays", {0, 20, -1, 204118}, {204118, -1, 20, 0, true, true}},
      {"shape 0 fits the leading-zero form", {0, 20, 0, 204118}, {204118, 0, 20, 0, true, true}},
      {"1 is no shape", {0, 20, 1, 204118}, {0, 20, 1, 204118, false, false}},
      {"negative forward distance becomes 0", {21, 650, -5, 0}, {21, 650, 0, 0, false, false}},
      {"distance -1 becomes 0", {21, 650, -1, 0}, {21, 650, 0, 0, false, false}},
      {"distance -359 is not normalised", {21, 650, -359}, {21, 650, 0, 0, false, false}},
      {"no upper bound on distance", {21, 650, 300, 7}, {21, 650, 300, 7, false, false}},
      {"forward wildcard shape", {21, 359, 20, 0}, {21, -359, 20, 0, false, true}},
      {"forward 16-bit shape", {21, 65535, 20, 0}, {21, -1, 20, 0, false, true}},
      {"65535 ref, distance and mask stay as read",
       {65535, 650, 65535, 65535},
       {65535, 650, 65535, 65535, false, false}},
  };
  ExpectRecords(ParseFindNearbyArgs, cases);
}

// A boolean or nil in slot 1 reads 0 and passes the leading-zero test. A fractional distance reads
// 0 but keeps the form. A string reference reads 0, which fails the reference test, so the stack
// reads forward.
TEST(FindNearbyReader, NonNumbersFloatsStringsAndWideValues) {
  const std::vector<Near> cases = {
      {"boolean leading reads 0", {true, 20, 377, 204118}, {204118, 377, 20, 0, true, false}},
      {"nil leading reads 0", {kNil, 20, 377, 204118}, {204118, 377, 20, 0, true, false}},
      {"string reference reads 0", {0, 20, 377, "abc"}, {0, 20, 377, 0, false, false}},
      {"20.5 reads 0", {0, 20.5, 377, 204118}, {204118, 377, 0, 0, true, false}},
      {"20.0 reads 20", {0, 20.0, 377, 204118}, {204118, 377, 20, 0, true, false}},
      {"numeric strings", {"0", "20", "377", "204118"}, {204118, 377, 20, 0, true, false}},
      {"2^32 reference narrows to 0", {0, 20, 377, k2To32}, {0, 20, 377, 0, false, false}},
      {"2^32 + 5 narrows to 5", {0, 20, 377, k2To32 + 5}, {5, 377, 20, 0, true, false}},
      {"2^31 narrows to a negative reference", {0, 20, 377, k2To31}, {-2147483647 - 1, 377, 20, 0, true, false}},
  };
  ExpectRecords(ParseFindNearbyArgs, cases);
}

// Where a Lua has no integer subtype every number is a double, and its own
// to-integer conversion truncates: these stacks must read as on Lua 5.4.
constexpr double k2To52 = 4503599627370496.0;
// From 2^53 upward, doubles are 2 apart, so k2To53 + 2 is exact and narrows to 2.
constexpr double k2To53 = 9007199254740992.0;
// 2^63 is one past the largest 64-bit integer, so its conversion fails and it reads 0.
constexpr double k2To63 = 9223372036854775808.0;

// An integral float reads as its integer and then narrows; a fractional, infinite, NaN or
// out-of-range float reads 0. The literal 4503599627370496.5 rounds to 2^52, where doubles are 1
// apart, while 2^52 - 0.5 stays fractional.
TEST(EveryLua, FloatsReadAsTheirIntegralValueOrZero) {
  const std::vector<Party> party = {
      {"2^53 is integral and above 1: no flag", {k2To53, 359, 255, 641, 4}, {1, -359, 255, 641, false}},
      {"2^53 + 2 narrows to 2", {k2To53 + 2, 641}, {2, 641, -359, -359, false}},
      {"2^63 is out of range: reads 0, a flag", {k2To63, 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"-2^63 is in range and below 1: a flag", {-k2To63, 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"1e19 reads 0", {true, 359, 255, 641, 1e19}, {1, -359, 255, 641, false}},
      {"2^32 + 3 as a float narrows to 3", {4294967299.0, 641}, {3, 641, -359, -359, false}},
      {"4503599627370496.5 is the double 2^52: no flag",
       {4503599627370496.5, 359, 255, 641, 4},
       {1, -359, 255, 641, false}},
      {"2^52 - 0.5 is no integer: reads 0, a flag", {k2To52 - 0.5, 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"-0.0 reads 0, a flag", {-0.0, 359, 255, 641, 4}, {4, 641, 255, -359, true}},
      {"4.0 as the reversed count", {true, 359.0, 255.0, 641.0, 4.0}, {4, 641, 255, -359, true}},
      {"hex string", {"0x10", 641}, {16, 641, -359, -359, false}},
      {"blanks around a numeric string", {" 7 ", 641}, {7, 641, -359, -359, false}},
  };
  ExpectRecords(ParsePartyItemsArgs, party);
  // The low 32 bits of -2^31 - 1 are 2^31 - 1, hence 2147483647. NaN in slot 1 reads 0 and so
  // passes the leading-zero test.
  const std::vector<Near> nearby = {
      {"-2^31 - 1 as a float narrows to 2^31 - 1", {-2147483649.0, 650, 20, 0}, {2147483647, 650, 20, 0, false, false}},
      {"2^32 + 5 as a float", {0, 20, 377, 4294967301.0}, {5, 377, 20, 0, true, false}},
      {"infinity reads 0", {0, 20, 377, HUGE_VAL}, {0, 20, 377, 0, false, false}},
      {"NaN reads 0", {std::nan(""), 20, 377, 204118}, {204118, 377, 20, 0, true, false}},
  };
  ExpectRecords(ParseFindNearbyArgs, nearby);
}

#if SKRIBARGS_LUA_INTEGERS
// Integers beyond 2^53 exist only where Lua has an integer subtype.
TEST(EveryLua, IntegersBeyond2To53ReadExactly) {
  // 2^53 + 1 has no exact double, so it can only be pushed as an integer; its low 32 bits are 1.
  constexpr lua_Integer k2To53Plus1 = (lua_Integer{1} << 53) + 1;
  // The largest lua_Integer has all of its low 32 bits set, so it narrows to -1 and the count rule
  // raises it to 1.
  const std::vector<Party> party = {
      {"2^53 + 1 narrows to 1", {k2To53Plus1, 641}, {1, 641, -359, -359, false}},
      {"the largest integer narrows to -1, then count 1",
       {std::numeric_limits<lua_Integer>::max(), 641},
       {1, 641, -359, -359, false}},
  };
  ExpectRecords(ParsePartyItemsArgs, party);
}
#endif

}  // namespace
