// skribargs-explain's core: a call's text in, the reader's record out, and
// every kind of bad input or escape attempt turned into an error.
#include <vector>

#include <gtest/gtest.h>

#include "Explain.h"

namespace {

struct Call {
  const char* input;
  const char* text;
};

void ExpectExplained(const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    const Explained e = ExplainCall(c.input);
    EXPECT_TRUE(e.ok) << c.input << ": " << e.error;
    EXPECT_EQ(e.text, c.text) << c.input;
  }
}

TEST(ExplainCall, TheRunnersCallsGiveTheRunnersRecords) {
  ExpectExplained({
      {"party_items(true, 359, 255, 641, 1)", "count=1 shape=641 quality=255 frame=-359 [reversed]"},
      {"party_items(1, 641, 255, -359, true)", "count=1 shape=641 quality=255 frame=-359 [kavix]"},
      {"cont_items(359, 255, 641, 99)", "container=99 shape=641 quality=255 frame=-359 [reversed]"},
      {"cont_items(50, 641, 255, 0)", "container=50 shape=641 quality=255 frame=0 [kavix]"},
      {"cont_items(359, 839, 357)", "container=357 shape=839 quality=-359 frame=-359 [reversed]"},
      {"find_nearby(0, 20, 377, 204118)", "ref=204118 shape=377 dist=20 mask=0 [reversed]"},
      {"find_nearby(0, 80, 403, -356)", "ref=-356 shape=403 dist=80 mask=0 [reversed]"},
      {"find_nearby(21, 650, 20, 0)", "ref=21 shape=650 dist=20 mask=0 [kavix]"},
      {"find_nearby(176, 5, 820, 5000)", "ref=5000 shape=820 dist=5 mask=176 [reversed]"},
      {"find_object(359, 255, 641, 99)", "container=99 shape=641 quality=255 frame=-359 [reversed]"},
      {"  find_nearby ( 21 )  ", "ref=21 shape=0 dist=0 mask=0 [kavix]"},
      {"cont_items()", "container=-1 shape=-359 quality=-359 frame=-359 [kavix]"},
  });
}

TEST(ExplainCall, ArgumentsArriveAsAScriptPassesThem) {
  ExpectExplained({
      {"party_items(2.5, 359, 255, 641, 4)", "count=4 shape=641 quality=255 frame=-359 [reversed]"},
      {"party_items(\"7\", 641, 255, 3)", "count=7 shape=641 quality=255 frame=3 [kavix]"},
      {"party_items(nil, 359, 255, 641, 4)", "count=1 shape=-359 quality=255 frame=641 [kavix]"},
      {"find_nearby(0, 20, 0xFE99, 204118)", "ref=204118 shape=-359 dist=20 mask=0 [reversed]"},
      {"find_nearby(0, 20, 377, 2^31 // 1)", "ref=-2147483648 shape=377 dist=20 mask=0 [reversed]"},
      {"cont_items(math.tointeger(50), ({641})[1], 200 + 55, 0)", "container=50 shape=641 quality=255 frame=0 [kavix]"},
  });
}

TEST(ExplainCall, JsonCarriesEveryFieldAndTheOrder) {
  EXPECT_EQ(ExplainCall("find_nearby(0, 20, 377, 204118)").json,
            R"j({"call":"find_nearby","input":"find_nearby(0, 20, 377, 204118)","objectRef":204118,"shape":377,)j"
            R"j("distance":20,"mask":0,"reversed":true,"anyShape":false,"order":"reversed"})j");
  EXPECT_EQ(ExplainCall("party_items(3)").json,
            R"j({"call":"party_items","input":"party_items(3)","count":3,"shape":-359,"quality":-359,"frame":-359,)j"
            R"j("reversed":false,"order":"kavix"})j");
  EXPECT_EQ(ExplainCall("find_object(\"\\t\")").json,
            R"j({"call":"find_object","input":"find_object(\"\\t\")","containerId":0,"shape":-359,"quality":-359,)j"
            R"j("frame":-359,"reversed":false,"order":"kavix"})j");
}

struct BadInput {
  const char* input;
  const char* errorStart;
};

void ExpectNotExplained(const std::vector<BadInput>& inputs) {
  for (const BadInput& b : inputs) {
    const Explained e = ExplainCall(b.input);
    EXPECT_FALSE(e.ok) << b.input;
    EXPECT_EQ(e.error.rfind(b.errorStart, 0), 0u) << b.input << " gave: " << e.error;
  }
}

TEST(ExplainCall, BadInputIsNamedNotExplained) {
  ExpectNotExplained({
      {"teleport(1, 2)", "unknown call 'teleport'"},
      {"find_nearby", "not a call"},
      {"1 + 2", "not a call"},
      {"", "not a call"},
      {"find_nearby(1,", "not a call"},
      {"find_nearby(1,)", "syntax error"},
      {"find_nearby(1)(2)", "syntax error"},
      {"find_nearby(1) or os.exit() or (2)", "syntax error"},
      {"find_nearby(nil + 1)", "runtime error"},
      {"find_nearby(error(\"boom\"))", "runtime error"},
      {"find_nearby(error({}))", "runtime error: (error object is not a string)"},
  });
}

TEST(ExplainCall, TheSandboxReachesNothingOutside) {
  const char* escapes[] = {
      "cont_items(os.execute(\"id\"))",
      "cont_items(io.open(\"/etc/passwd\"))",
      "cont_items(require(\"os\"))",
      "cont_items(package.loaded)",
      "cont_items(debug.getregistry())",
      "cont_items(load(\"return 1\")())",
      "cont_items(loadfile(\"/etc/passwd\"))",
      "cont_items(dofile(\"/etc/passwd\"))",
      "cont_items(string.dump(print))",
      "cont_items(pcall(error))",
      "cont_items(setmetatable({}, {__gc = function() while true do end end}))",
      "cont_items(xpcall(error, error))",
      "cont_items((\"a\"):find(\"a\"))",
      "cont_items(string.gsub(\"a\", \"a\", \"b\"))",
      "cont_items(collectgarbage(\"count\"))",
  };
  for (const char* input : escapes) {
    const Explained e = ExplainCall(input);
    EXPECT_FALSE(e.ok) << input << " was explained as " << e.text;
    EXPECT_NE(e.error.find("nil value"), std::string::npos) << input << " gave: " << e.error;
  }
}

TEST(ExplainCall, LimitsEndRunawayArgumentsAtOnce) {
  ExpectNotExplained({
      {"find_nearby((function() while true do end end)())", "runtime error: instruction limit reached"},
      {"find_nearby((function() local t = {} for i = 1, 1e9 do t[i] = i end end)())", "memory limit reached"},
      {"party_items(string.rep(\"x\", 1e10))", "runtime error"},
      {"party_items(string.rep(\"x\", 1e9))", "memory limit reached"},
      {"party_items((\"x\"):rep(2e7))", "memory limit reached"},
  });
}

TEST(ExplainCall, EachCallGetsAFreshState) {
  EXPECT_TRUE(ExplainCall("find_nearby((function() leaked = 5 return 1 end)())").ok);
  EXPECT_EQ(ExplainCall("find_nearby(leaked)").text, "ref=0 shape=0 dist=0 mask=0 [kavix]");
}

}  // namespace
