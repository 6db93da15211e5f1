/*
 * Builds the call names and switches that apply to each script: the four built-in reader names,
 * then the lines of the nearest .skribargs file, then the --call options. Each later entry for a
 * name replaces an earlier one. ParseConfig reads a file line by line. It hands switch lines
 * (ignore, include, exclude, path, globals) to ApplySwitch and every other line to ApplyCallName,
 * which keeps the name list and the two lookup maps, plain names and dotted paths, in step.
 * NamesForScript ties these together through a ConfigLookup that caches each directory's nearest
 * file, each script's file and each file's resolved names, so a run reads any one config file
 * once.
 */
#include "Config.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "LuaLexer.h"
#include "ScriptFiles.h"
#include "Suppression.h"
#include "Text.h"

namespace fs = std::filesystem;

namespace {

// Resolve passes this to ReadScriptFile as the byte limit, so a config file longer than 1 MiB is
// not read.
constexpr size_t kMaxConfigBytes = size_t{1} << 20;

// A Lua name that is no keyword: what a script can call.
bool IsCallableName(std::string_view name) {
  if (name.empty()) return false;
  // The name is lexed as Lua source: a keyword comes back as a keyword token, and text such as "a
  // b" or "a-b" gives a first token shorter than the whole, so both fail.
  LuaLexer lexer = MakeLuaLexer(name, false);
  const Token t = NextToken(lexer);
  return t.kind == TokenKind::kName && t.text.size() == name.size();
}

// Names joined by dots: engine.get_party_items.
bool IsCallablePath(std::string_view path) {
  size_t start = 0;
  // An empty part, as in "a..b", "a." or ".a", fails IsCallableName, so such a path is refused.
  for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', start)) {
    if (!IsCallableName(path.substr(start, dot - start))) return false;
    start = dot + 1;
  }
  return IsCallableName(path.substr(start));
}

std::map<std::string, Reader, std::less<>>& MapFor(CallNames& names, std::string_view name) {
  // A dotted name is kept in paths and a plain one in lookup, so FindCallName and FindCallPath
  // each search only their own kind.
  return name.find('.') == std::string_view::npos ? names.lookup : names.paths;
}

void Forget(CallNames& names, std::string_view name) {
  // Removes a name from both the list and its map, so that a later NAME = READER or NAME = none
  // replaces the earlier entry instead of adding a second one.
  std::erase_if(names.names, [&](const CallName& n) { return n.name == name; });
  auto& map = MapFor(names, name);
  if (const auto it = map.find(name); it != map.end()) map.erase(it);
}

bool FindIn(const std::map<std::string, Reader, std::less<>>& map, std::string_view name, Reader* reader) {
  const auto it = map.find(name);
  if (it == map.end()) return false;
  *reader = it->second;
  return true;
}

std::string AlreadyNamed(std::string_view name, int line) {
  std::string out(1, '\'');
  out.append(name).append("' is named already, on line ").append(std::to_string(line));
  return out;
}

}  // namespace

CallNames BuiltInCallNames() {
  CallNames names;
  for (Reader r : {Reader::kPartyItems, Reader::kContItems, Reader::kFindObject, Reader::kFindNearby}) {
    names.names.push_back({ReaderName(r), r, "built in"});
    names.lookup.emplace(ReaderName(r), r);
  }
  return names;
}

bool ApplyCallName(CallNames& names, std::string_view text, const std::string& origin, std::string* error) {
  // Only the first '=' splits, so "a = b = c" names the reader "b = c" and is refused as an
  // unknown reader.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    *error = "expected NAME = READER, where READER is one of " + std::string(ReaderNames()) + " or none";
    return false;
  }
  const std::string_view name = TrimBlanks(text.substr(0, eq));
  const std::string_view readerName = TrimBlanks(text.substr(eq + 1));
  if (!IsCallablePath(name)) {
    error->assign("'").append(name).append("' is not a Lua name, nor names joined by dots");
    return false;
  }
  Reader reader = Reader::kPartyItems;
  // For "none" the lookup is skipped; reader keeps its default and is never stored.
  if (readerName != "none" && !FindReader(readerName, &reader)) {
    *error = "unknown reader '" + std::string(readerName) + "': the readers are " + ReaderNames() + ", or none";
    return false;
  }
  // The earlier entry and any earlier forgetting are both cleared first. For example, --call get =
  // none after a config's get = find_object leaves get only in forgotten, and the opposite order
  // leaves it only in names and lookup.
  Forget(names, name);
  std::erase_if(names.forgotten, [&](const ForgottenName& n) { return n.name == name; });
  if (readerName == "none") {
    names.forgotten.push_back({std::string(name), origin});
    return true;
  }
  names.names.push_back({std::string(name), reader, origin});
  MapFor(names, name).emplace(std::string(name), reader);
  return true;
}

bool FindCallName(const CallNames& names, std::string_view name, Reader* reader) {
  return FindIn(names.lookup, name, reader);
}

bool FindCallPath(const CallNames& names, std::string_view path, Reader* reader) {
  return FindIn(names.paths, path, reader);
}

namespace {

// The parts of a list cut at any of `cuts`, blanks trimmed, empty ones
// left out.
std::vector<std::string> ListOf(std::string_view value, const char* cuts) {
  std::vector<std::string> parts;
  // The loop runs until at passes the end, so a last part with no cut after it is still taken. For
  // example, "a; ;b;" cut at ";" gives a and b, and an empty value gives no parts.
  for (size_t at = 0; at <= value.size();) {
    const size_t cut = std::min(value.find_first_of(cuts, at), value.size());
    const std::string_view part = TrimBlanks(value.substr(at, cut - at));
    if (!part.empty()) parts.emplace_back(part);
    at = cut + 1;
  }
  return parts;
}

// "path = TEMPLATES" or "globals = FILES".
void ApplyValueSources(ConfigSwitches& switches, std::string_view name, std::string_view value, std::string* error) {
  if (name == "path") {
    const std::vector<std::string> templates = ListOf(value, ";");
    // A template without '?' sets the error, which ParseConfig then reports for this line.
    for (const std::string& t : templates)
      if (t.find('?') == std::string::npos) *error = "path template '" + t + "' has no '?' for the module's name";
    if (templates.empty()) *error = "path names no template";
    switches.modulePath.insert(switches.modulePath.end(), templates.begin(), templates.end());
    return;
  }
  const std::vector<std::string> files = ListOf(value, ",");
  if (files.empty()) *error = "globals names no file";
  switches.globals.insert(switches.globals.end(), files.begin(), files.end());
}

// "ignore = CODE, CODE", "include = GLOB", "exclude = GLOB", "path =
// TEMPLATES" or "globals = FILES": false when the line is none of these, or
// with why when it is wrong.
bool ApplySwitch(ConfigSwitches& switches, std::string_view name, std::string_view content, std::string* error) {
  // Returning false for any other name lets ParseConfig treat the line as a call name, so a line
  // named with one of these five never reaches ApplyCallName.
  if (name != "ignore" && name != "include" && name != "exclude" && name != "path" && name != "globals") return false;
  error->clear();
  // ParseConfig calls this only for lines holding '=', so the value is everything after the first
  // '='.
  const std::string_view value = TrimBlanks(content.substr(content.find('=') + 1));
  if (name == "path" || name == "globals") {
    ApplyValueSources(switches, name, value, error);
  } else if (name == "ignore") {
    std::vector<std::string> codes;
    for (size_t at = 0; at < value.size();) {
      // Codes are split at commas, spaces or tabs, so "a, b" and "a b" both give a and b.
      const size_t cut = std::min(value.find_first_of(", \t", at), value.size());
      if (cut > at) codes.emplace_back(value.substr(at, cut - at));
      at = cut + 1;
    }
    std::vector<std::string> off;
    if (codes.empty()) *error = "ignore names no code";
    // Returning true with error set makes ParseConfig report this line; the codes are added only
    // when CodesTurnedOff accepts them.
    if (codes.empty() || !CodesTurnedOff(codes, {}, &off, error)) return true;
    switches.ignored.insert(switches.ignored.end(), codes.begin(), codes.end());
  } else if (value.empty()) {
    *error = std::string(name) + " names no glob";
  } else {
    (name == "include" ? switches.paths.include : switches.paths.exclude).emplace_back(value);
  }
  return true;
}

}  // namespace

bool ParseConfig(std::string_view text, const std::string& path, CallNames& names, int* errorLine, std::string* error,
                 ConfigSwitches* switches) {
  // With no switches asked for, switch lines are still checked, into a local that is then dropped.
  ConfigSwitches unused;
  if (switches == nullptr) switches = &unused;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark
  std::map<std::string, int, std::less<>> seen;                    // each name's line
  int line = 0;
  while (!text.empty()) {
    ++line;
    const size_t end = text.find('\n');
    std::string_view content = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Everything from the first '#' on is a comment, wherever it stands on the line.
    if (const size_t hash = content.find('#'); hash != std::string_view::npos) content = content.substr(0, hash);
    if (TrimBlanks(content).empty()) continue;
    const std::string_view name = TrimBlanks(content.substr(0, content.find('=')));
    // Switch lines are never entered in seen, so they may repeat: two include lines add two globs.
    if (content.find('=') != std::string_view::npos && ApplySwitch(*switches, name, content, error)) {
      if (error->empty()) continue;
      *errorLine = line;
      return false;
    }
    // A call name given twice in one file is refused, even when both lines agree, and the error
    // cites the line of its first use.
    if (const auto it = seen.find(name); it != seen.end()) {
      *errorLine = line;
      *error = AlreadyNamed(name, it->second);
      return false;
    }
    std::string origin = path;
    origin.append(":").append(std::to_string(line));
    if (!ApplyCallName(names, content, origin, error)) {
      *errorLine = line;
      return false;
    }
    // Recorded only after ApplyCallName succeeds, and a NAME = none line counts too, so forgetting
    // a name and then naming it again in one file is refused.
    seen.emplace(std::string(name), line);
  }
  return true;
}

namespace {

// The nearest config file at or above dir, "" for none; each directory is
// looked at once.
std::string NearestConfig(ConfigLookup& lookup, const fs::path& dir) {
  const std::string key = dir.string();
  // Results are cached per directory, empty ones included, so scripts in sibling directories share
  // the walk above them.
  if (const auto it = lookup.nearest.find(key); it != lookup.nearest.end()) return it->second;
  std::error_code ec;
  // An entry whose status cannot be read counts as absent: the error form of symlink_status gives
  // a status for which exists is false, and the walk moves to the parent.
  const fs::path candidate = dir / kConfigFileName;
  std::string found;
  if (fs::exists(fs::symlink_status(candidate, ec)))  // a link that leads nowhere is still the nearest file
    found = candidate.string();
  else if (dir.has_parent_path() && dir.parent_path() != dir)
    found = NearestConfig(lookup, dir.parent_path());
  lookup.nearest.emplace(key, found);
  return found;
}

ResolvedNames Resolve(const ConfigLookup& lookup, const std::string& configPath) {
  ResolvedNames out;
  // The config's lines apply over the built-in names, and the --call options apply over both in
  // the order given, since ApplyCallName replaces any earlier entry of the same name.
  out.names = BuiltInCallNames();
  out.configPath = configPath;
  if (!configPath.empty()) {
    std::string text;
    // A file that cannot be read or parsed ends here with ok false, and the --call options are
    // then not applied.
    if (!ReadScriptFile(configPath, kMaxConfigBytes, &text, &out.error)) return out;
    if (!ParseConfig(text, configPath, out.names, &out.errorLine, &out.error, &out.switches)) return out;
  }
  for (const std::string& call : lookup.calls) {
    if (!ApplyCallName(out.names, call, "--call", &out.error)) {
      // A bad --call belongs to no config file, so the path and line are cleared and the error
      // names the option instead.
      out.configPath.clear();
      out.errorLine = 0;
      out.error = "--call " + call + ": " + out.error;
      return out;
    }
  }
  out.ok = true;
  return out;
}

}  // namespace

const ResolvedNames& NamesForScript(ConfigLookup& lookup, const std::string& scriptPath) {
  auto known = lookup.scripts.find(scriptPath);  // a run asks about each script more than once
  if (known == lookup.scripts.end()) {
    std::error_code ec;
    // When the path cannot be made absolute, the search starts from the current directory instead.
    fs::path dir = fs::absolute(fs::path(scriptPath), ec).parent_path();
    if (ec) dir = fs::current_path(ec);
    // lexically_normal makes paths such as a/./b and a/b one key in nearest.
    known = lookup.scripts.emplace(scriptPath, NearestConfig(lookup, dir.lexically_normal())).first;
  }
  const std::string& configPath = known->second;
  // Scripts with no config share the entry for the empty path. The returned reference stays valid
  // because std::map never moves its elements on insertion.
  if (const auto it = lookup.parsed.find(configPath); it != lookup.parsed.end()) return it->second;
  return lookup.parsed.emplace(configPath, Resolve(lookup, configPath)).first->second;
}
