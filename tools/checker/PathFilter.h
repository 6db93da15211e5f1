// Which files a directory walk checks. --include and --exclude globs are
// matched against paths relative to the current directory; a .skribargs
// file's "include = GLOB" and "exclude = GLOB" lines against paths relative
// to that file's directory, the nearest .skribargs alone applying, as for
// call names. Only files found by walking a directory are selected so: a
// file named on the command line is always checked.
#ifndef SKRIBARGS_PATH_FILTER_H
#define SKRIBARGS_PATH_FILTER_H

#include <string>
#include <string_view>
#include <vector>

#include "Config.h"

// A glob over '/'-separated paths: '*' any run of characters but '/', '?'
// one such character, "[abc]", "[a-z]" and "[!abc]" one of a class, and
// "**" as a whole segment any number of directories. It matches a path
// when it matches the whole path or one of its leading directories, so
// "legacy" matches every file under legacy/. Empty and "." segments are
// dropped from both. The work is at most the product of their lengths.
bool GlobMatches(std::string_view glob, std::string_view path);

// A walk takes a path when it matches an include, if any is given, and no
// exclude. A directory is entered unless an exclude matches it: a file
// under it may still match an include.
bool GlobsSelect(const PathGlobs& globs, std::string_view relative, bool directory);

// `path` relative to `base`, both made absolute and normal, with '/'
// between the names; it starts with ".." when it lies outside.
std::string RelativePath(const std::string& base, const std::string& path);

struct WalkFilter {
  PathGlobs options;               // --include, --exclude
  std::string base;                // the directory the options are relative to, absolute
  ConfigLookup* config = nullptr;  // the .skribargs lines; null: none
};

// Whether a walk takes a file, or enters a directory. A directory is
// judged by the .skribargs that governs the directory it lies in; a
// .skribargs that cannot be read selects everything, so its scripts get its
// error.
bool WalkTakes(const WalkFilter& filter, const std::string& path, bool directory);

#endif
