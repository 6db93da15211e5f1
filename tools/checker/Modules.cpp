#include "Modules.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "Locals.h"
#include "ScriptFiles.h"

namespace fs = std::filesystem;

namespace {

// A module name as scripts write them: names of letters, digits, '_' and
// '-' joined by dots. Anything else could reach outside the tree.
bool IsPlainModuleName(std::string_view name) {
  constexpr size_t kLongest = 200;
  if (name.empty() || name.size() > kLongest || name.front() == '.' || name.back() == '.') return false;
  char prev = '.';
  for (const char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!plain || (c == '.' && prev == '.')) return false;
    prev = c;
  }
  return true;
}

std::string Joined(const std::string& root, const std::string& relative) {
  if (fs::path(relative).is_absolute()) return relative;
  return (fs::path(root) / relative).lexically_normal().string();
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The first file a template gives for the name, or empty; *tried lists
// the others.
std::string SearchModuleFile(const ModuleSearch& search, std::string_view name, std::string* tried) {
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '.') c = '/';
  for (const std::string& t : search.templates) {
    std::string file;
    for (const char c : t) file += c == '?' ? slashed : std::string(1, c);
    std::string path = Joined(search.root, file);
    if (IsRegularFile(path)) return path;
    tried->append(tried->empty() ? "" : ", ").append(ShownPath(path));
  }
  return {};
}

// The same, each search and name looked for once per set: each costs a
// look at the disk for each template.
std::string FindModuleFile(ModuleSet& set, const ModuleSearch& search, std::string_view name, std::string* tried) {
  if (set.stampOf) return SearchModuleFile(search, name, tried);  // an editor's files come and go
  std::string key = search.root;
  for (const std::string& t : search.templates) key.append(1, '\n').append(t);
  key.append(1, '\0').append(name);
  auto it = set.found.find(key);
  if (it == set.found.end()) {
    ModuleSet::Found f;
    f.path = SearchModuleFile(search, name, &f.tried);
    it = set.found.emplace(std::move(key), std::move(f)).first;
  }
  *tried = it->second.tried;
  return it->second.path;
}

bool ReadText(const ModuleSet& set, const std::string& path, std::string* text, std::string* error) {
  if (set.read) return set.read(path, text, error);
  return ReadScriptFile(path, kMaxFileBytes, text, error);
}

ModuleAnswer Refused(std::string why) { return {nullptr, std::move(why)}; }

// The directory a configuration's relative paths start from.
std::string ConfigRoot(const ResolvedNames& names) {
  return names.configPath.empty() ? "." : fs::path(names.configPath).parent_path().string();
}

ModuleAnswer ReadModule(ModuleSet& set, const ModuleSearch& search, const std::string& path,
                        const CheckSettings& settings) {
  std::string text;
  std::string error;
  if (!ReadText(set, path, &text, &error)) return Refused(ShownPath(path) + " cannot be read: " + error);
  CheckSettings inner = settings;
  inner.modules = [&set, search, settings](std::string_view name) {
    return RequireModule(set, search, name, settings);
  };
  ModuleAnswer answer = ReadModuleTable(text, ShownPath(path), inner);
  if (answer.table == nullptr) answer.why = ShownPath(path) + " " + answer.why;
  return answer;
}

}  // namespace

std::string ShownPath(const std::string& path) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return path;
  const fs::path relative = absolute.lexically_relative(cwd);
  if (relative.empty() || *relative.begin() == "..") return absolute.string();
  return relative.string();
}

ModuleSearch SearchFor(const ResolvedNames& names) {
  ModuleSearch search;
  search.root = ConfigRoot(names);
  search.config = names.configPath;
  if (!names.switches.modulePath.empty()) search.templates = names.switches.modulePath;
  return search;
}

namespace {

constexpr const char* kOnCycle = "is part of a cycle of requires that reaches it again";

// Every module read from the one required again down to the last is on
// the cycle: none gives values, whichever a run reaches first, as Lua
// loads none of them.
void MarkCycle(ModuleSet& set, const std::string& key) {
  bool on = false;
  for (const std::string& p : set.reading) {
    on = on || p == key;
    if (on) set.modules[p].onCycle = true;
  }
}

}  // namespace

ModuleAnswer RequireModule(ModuleSet& set, const ModuleSearch& search, std::string_view name,
                           const CheckSettings& settings) {
  if (!IsPlainModuleName(name)) return Refused("is not read: its name is not names joined by dots");
  if (!set.allChanged.empty()) return Refused(set.allChanged);
  std::string tried;
  const std::string path = FindModuleFile(set, search, name, &tried);
  if (path.empty()) return Refused("is not found: tried " + tried);
  if (const auto changed = set.changed.find(path); changed != set.changed.end()) return Refused(changed->second);
  const std::string stamp = set.stampOf ? set.stampOf(path) : std::string();
  // Scripts under another .skribargs read the file with their own engine
  // constants and templates: another entry.
  const std::string key = path + '\n' + search.config;
  if (const auto it = set.modules.find(key); it != set.modules.end()) {
    if (it->second.reading) {
      MarkCycle(set, key);
      return Refused(kOnCycle);
    }
    if (it->second.stamp == stamp) return it->second.answer;
  }
  if (set.depth >= kMaxRequireDepth)
    return Refused("is required through more than " + std::to_string(kMaxRequireDepth) + " modules");
  ModuleSet::Entry& entry = set.modules[key];
  entry.reading = true;
  entry.onCycle = false;
  set.reading.push_back(key);
  ++set.depth;
  ModuleAnswer answer = ReadModule(set, search, path, settings);
  --set.depth;
  set.reading.pop_back();
  ModuleSet::Entry& done = set.modules[key];  // the read may have added entries
  if (done.onCycle) answer = Refused(ShownPath(path).append(" ").append(kOnCycle));
  done.reading = false;
  done.stamp = stamp;
  done.answer = answer;
  return answer;
}

namespace {

bool NoteUses(ModuleSet& set, const ModuleSearch& search, const std::string& shown, std::string_view text,
              const CheckSettings& settings, int depth, AssignmentSurvey* kept = nullptr);

// What a script does to globals: an engine constant it assigns is none for
// any script; code that may write any global (a key Lua computes, _G
// handed out, text Lua loads, debug) leaves no engine constant and no
// module's values.
void NoteGlobalWrites(ModuleSet& set, const std::string& shown, const AssignmentSurvey& survey,
                      const CheckSettings& settings) {
  const int any = survey.writeLine > 0 ? survey.writeLine : survey.debugLine;
  if (any > 0) {
    const std::string why =
        "may be changed by " + shown + ", which may write any global on line " + std::to_string(any);
    if (set.allConstantsChanged.empty()) set.allConstantsChanged = why;
    if (set.allChanged.empty()) set.allChanged = why;
  }
  if (settings.globals == nullptr) return;
  for (const auto& [name, line] : survey.globals)
    if (settings.globals->contains(name))
      set.constantsChanged.try_emplace(name, "is assigned by " + shown + " on line " + std::to_string(line));
}

// A module runs when a script requires it: what it does to the modules
// it requires in turn is the script's doing too. Each file once per set.
void NoteUsesOfRequired(ModuleSet& set, const ModuleSearch& search, const std::string& path,
                        const CheckSettings& settings, int depth) {
  if (depth >= kMaxSurveyDepth) {  // what a module past the limit does is not seen: none gives values
    if (set.allChanged.empty())
      set.allChanged = "may be changed by a module required through more than " + std::to_string(kMaxSurveyDepth) +
                       " modules, to " + ShownPath(path);
    return;
  }
  if (!set.surveyed.insert(path + '\n' + search.config).second) return;
  std::string text;
  std::string error;
  if (ReadText(set, path, &text, &error)) NoteUses(set, search, ShownPath(path), text, settings, depth + 1);
}

bool NoteUses(ModuleSet& set, const ModuleSearch& search, const std::string& shown, std::string_view text,
              const CheckSettings& settings, int depth, AssignmentSurvey* kept) {
  static const CallNames kBuiltIn = BuiltInCallNames();
  AssignmentSurvey own;
  AssignmentSurvey& survey = kept != nullptr ? *kept : own;
  survey = SurveyAssignments(BlankFileHeader(text), settings.names != nullptr ? *settings.names : kBuiltIn,
                             settings.globals);
  NoteGlobalWrites(set, shown, survey, settings);
  if (set.allChanged.empty() && survey.packageLine > 0)
    set.allChanged =
        "may be replaced by " + shown + ", which uses package on line " + std::to_string(survey.packageLine);
  if (set.allChanged.empty() && survey.computedRequireLine > 0)
    set.allChanged = "may be changed by " + shown + ", which requires a module by a name Lua computes on line " +
                     std::to_string(survey.computedRequireLine);
  for (const RequireUse& r : survey.required) {
    if (!IsPlainModuleName(r.module)) continue;
    std::string tried;
    const std::string path = FindModuleFile(set, search, r.module, &tried);
    if (path.empty()) continue;
    NoteUsesOfRequired(set, search, path, settings, depth);
    if (r.discarded || set.changed.contains(path)) continue;
    const auto uses = r.local != 0 ? survey.tables.find(r.local) : survey.tables.end();
    std::string why;
    if (uses == survey.tables.end()) {
      why = "handed out whole on line " + std::to_string(r.line);
    } else {
      const ModuleAnswer answer = RequireModule(set, search, r.module, settings);
      if (answer.table == nullptr) continue;
      why = WhyTableChanges(uses->second, *answer.table, false);
    }
    if (!why.empty())
      set.changed.emplace(path, std::string("is changed by ").append(shown).append(": its table is ").append(why));
  }
  return true;
}

}  // namespace

bool NoteModuleUses(ModuleSet& set, const ModuleSearch& search, const std::string& shown, std::string_view text,
                    const CheckSettings& settings, AssignmentSurvey* kept) {
  return NoteUses(set, search, shown, text, settings, 0, kept);
}

bool IsConstantsFile(const ResolvedNames& names, const std::string& path) {
  std::error_code ec;
  std::optional<fs::path> script;  // made only for a file of the same name: most scripts have none
  for (const std::string& file : names.switches.globals) {
    const std::string_view base = std::string_view(file).substr(file.find_last_of("/\\") + 1);
    if (path.size() < base.size() || path.compare(path.size() - base.size(), base.size(), base) != 0) continue;
    if (!script) script = fs::absolute(path, ec).lexically_normal();
    if (fs::absolute(Joined(ConfigRoot(names), file), ec).lexically_normal() == *script) return true;
  }
  return false;
}

void ForgetChangedConstants(const ModuleSet& set, GlobalValues& constants) {
  for (auto& [name, value] : constants) {
    const auto changed = set.constantsChanged.find(name);
    if (set.allConstantsChanged.empty() && changed == set.constantsChanged.end()) continue;
    const std::string& by = changed != set.constantsChanged.end() ? changed->second : set.allConstantsChanged;
    if (!value.value && value.table == nullptr) continue;  // none already, with its own why
    value.value.reset();
    value.table.reset();
    value.why = "a constant the engine defines (" + OriginText(value) + "), but it " + by;
  }
}

GlobalValues ConstantsFor(ModuleSet& set, const ResolvedNames& names, const CheckSettings& settings,
                          std::vector<std::pair<std::string, std::string>>* errors) {
  GlobalValues joined;
  for (const std::string& file : names.switches.globals) {
    const std::string path = Joined(ConfigRoot(names), file);
    if (!set.constants.contains(path) && !set.constantErrors.contains(path)) {
      std::string text;
      std::string error;
      GlobalValues values;
      if (!ReadText(set, path, &text, &error) || !ReadGlobalConstants(text, ShownPath(path), settings, &values, &error))
        set.constantErrors.emplace(path, error);
      else
        set.constants.emplace(path, std::move(values));
    }
    if (const auto bad = set.constantErrors.find(path); bad != set.constantErrors.end()) {
      if (errors != nullptr) errors->emplace_back(ShownPath(path), bad->second);
      continue;
    }
    for (const auto& [name, value] : set.constants.at(path)) {
      const auto [it, fresh] = joined.try_emplace(name, value);
      if (fresh) continue;
      NamedValue both = value;  // two files set it: which runs last is the engine's to say
      both.value.reset();
      both.table.reset();
      both.why = "a global both " + OriginText(it->second) + " and " + OriginText(value) + " assign";
      it->second = std::move(both);
    }
  }
  return joined;
}
