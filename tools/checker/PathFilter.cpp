#include "PathFilter.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t kNone = std::string_view::npos;

// The names of a path or a glob: empty and "." segments dropped.
std::vector<std::string_view> Segments(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const size_t slash = s.find('/');
    const std::string_view name = s.substr(0, slash);
    if (!name.empty() && name != ".") out.push_back(name);
    s = slash == kNone ? std::string_view() : s.substr(slash + 1);
  }
  return out;
}

// The class at glob[i] == '[': whether c is in it, and where it ends;
// false (and end 0) when no ']' closes it, so that '[' is plain.
bool InClass(std::string_view glob, size_t i, char c, size_t* end) {
  size_t j = i + 1;
  const bool negated = j < glob.size() && (glob[j] == '!' || glob[j] == '^');
  if (negated) ++j;
  const size_t first = j;
  bool in = false;
  for (; j < glob.size() && (glob[j] != ']' || j == first); ++j) {
    if (j + 2 < glob.size() && glob[j + 1] == '-' && glob[j + 2] != ']') {
      in = in || (glob[j] <= c && c <= glob[j + 2]);
      j += 2;
    } else {
      in = in || glob[j] == c;
    }
  }
  *end = j < glob.size() ? j + 1 : 0;
  return in != negated;
}

// One glob segment against one name: '*' any run, '?' one character, a
// class one of it. After a mismatch the last '*' takes one more character,
// so the work is at most the product of the lengths.
bool SegmentMatches(std::string_view glob, std::string_view name) {
  size_t g = 0;
  size_t n = 0;
  size_t starG = kNone;
  size_t starN = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      starG = g++;
      starN = n;
      continue;
    }
    if (g < glob.size()) {
      size_t next = g + 1;
      bool one = glob[g] == '?' || glob[g] == name[n];
      if (glob[g] == '[') {
        size_t classEnd = 0;
        const bool in = InClass(glob, g, name[n], &classEnd);
        if (classEnd != 0) {  // else no ']' closes it: a plain '['
          one = in;
          next = classEnd;
        }
      }
      if (one) {
        g = next;
        ++n;
        continue;
      }
    }
    if (starG == kNone) return false;
    g = starG + 1;
    n = ++starN;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// The same walk one level up: "**" takes any run of names, every other
// segment exactly one name.
bool SegmentsMatch(const std::vector<std::string_view>& glob, const std::vector<std::string_view>& path) {
  size_t g = 0;
  size_t p = 0;
  size_t starG = kNone;
  size_t starP = 0;
  while (p < path.size()) {
    if (g < glob.size() && glob[g] == "**") {
      starG = g++;
      starP = p;
      continue;
    }
    if (g < glob.size() && SegmentMatches(glob[g], path[p])) {
      ++g;
      ++p;
      continue;
    }
    if (starG == kNone) return false;
    g = starG + 1;
    p = ++starP;
  }
  while (g < glob.size() && glob[g] == "**") ++g;
  return g == glob.size();
}

bool AnyMatches(const std::vector<std::string>& globs, std::string_view path) {
  for (const std::string& glob : globs)
    if (GlobMatches(glob, path)) return true;
  return false;
}

}  // namespace

bool GlobMatches(std::string_view glob, std::string_view path) {
  if (glob.empty()) return false;
  std::vector<std::string_view> g = Segments(glob);
  // A leading directory matches what is under it; "." is the base directory.
  if (g.empty() || g.back() != "**") g.emplace_back("**");
  return SegmentsMatch(g, Segments(path));
}

bool GlobsSelect(const PathGlobs& globs, std::string_view relative, bool directory) {
  if (AnyMatches(globs.exclude, relative)) return false;
  return directory || globs.include.empty() || AnyMatches(globs.include, relative);
}

std::string RelativePath(const std::string& base, const std::string& path) {
  std::error_code ec;
  const fs::path from = fs::absolute(base, ec).lexically_normal();
  const fs::path to = fs::absolute(path, ec).lexically_normal();
  return to.lexically_relative(from).generic_string();
}

namespace {

// With no globs, everything is taken: no path needs making relative.
bool SelectsFrom(const PathGlobs& globs, const std::string& base, const std::string& path, bool directory) {
  if (globs.include.empty() && globs.exclude.empty()) return true;
  return GlobsSelect(globs, RelativePath(base, path), directory);
}

}  // namespace

bool WalkTakes(const WalkFilter& filter, const std::string& path, bool directory) {
  if (!SelectsFrom(filter.options, filter.base, path, directory)) return false;
  if (filter.config == nullptr) return true;
  // A directory's own .skribargs governs what is in it, not whether it is entered.
  const ResolvedNames& names = NamesForScript(*filter.config, path);
  if (!names.ok || names.configPath.empty()) return true;
  const std::string configDir = fs::path(names.configPath).parent_path().string();
  return SelectsFrom(names.switches.paths, configDir.empty() ? "." : configDir, path, directory);
}
