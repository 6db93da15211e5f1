// Which paths the --include and --exclude globs, and a .skribargs file's
// include and exclude lines, select for a directory walk.
#include <gtest/gtest.h>

#include <string>

#include "PathFilter.h"

namespace {

struct GlobCase {
  const char* glob;
  const char* path;
  bool matches;
};

TEST(GlobMatches, SegmentsStarsClassesAndLeadingDirectories) {
  const GlobCase cases[] = {
      {"legacy", "legacy/a.lua", true},  // a directory matches what is under it
      {"legacy", "legacy/old/b.lua", true},
      {"legacy", "scripts/legacy/a.lua", false},  // anchored at the base
      {"legacy/", "legacy/a.lua", true},
      {"./legacy", "legacy/a.lua", true},
      {"legacy", "legacyish/a.lua", false},
      {"*.lua", "a.lua", true},
      {"*.lua", "dir/a.lua", false},  // '*' stays within a name
      {"**/*.lua", "a.lua", true},    // '**' is any number of directories, none too
      {"**/*.lua", "x/y/z/a.lua", true},
      {"scripts/**/gen_*.lua", "scripts/gen_a.lua", true},
      {"scripts/**/gen_*.lua", "scripts/npc/deep/gen_b.lua", true},
      {"scripts/**/gen_*.lua", "scripts/npc/a.lua", false},
      {"a?c.lua", "abc.lua", true},
      {"a?c.lua", "a/c.lua", false},
      {"[abc]*.lua", "b1.lua", true},
      {"[abc]*.lua", "d1.lua", false},
      {"[!abc]*.lua", "d1.lua", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]x", "]x", true},
      {"[x", "[x", true},  // an unclosed class is a plain '['
      {"", "a.lua", false},
      {".", "a.lua", true},  // the base directory itself
      {"./", "dir/a.lua", true},
  };
  for (const GlobCase& c : cases) EXPECT_EQ(GlobMatches(c.glob, c.path), c.matches) << c.glob << " " << c.path;
}

// A matcher that backtracks without bound takes exponential time here.
TEST(GlobMatches, StaysBoundedOnManyStars) {
  const std::string path = std::string(4000, 'a') + "/" + std::string(4000, 'a');
  EXPECT_FALSE(GlobMatches("*a*a*a*a*a*a*a*a*b/**/**/**/**/*a*a*a*a*c", path));
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "d/";
  EXPECT_FALSE(GlobMatches("**/d/**/d/**/d/**/x.lua", deep + "y.lua"));
}

TEST(GlobsSelect, IncludesNarrowExcludesRemoveDirectoriesAreEntered) {
  const PathGlobs globs{{"scripts/**/*.lua"}, {"scripts/gen"}};
  EXPECT_TRUE(GlobsSelect(globs, "scripts/a.lua", false));
  EXPECT_FALSE(GlobsSelect(globs, "tools/a.lua", false));
  EXPECT_TRUE(GlobsSelect(globs, "tools", true));  // a file under it may match an include
  EXPECT_FALSE(GlobsSelect(globs, "scripts/gen", true));
  EXPECT_FALSE(GlobsSelect(globs, "scripts/gen/a.lua", false));
  EXPECT_TRUE(GlobsSelect({}, "anything.lua", false));
}

}  // namespace
