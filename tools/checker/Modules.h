// The named values a script tree shares: the modules scripts `require` and
// the engine's constants files a .skribargs names. Each file is read once
// for a whole run, whoever asks for it, and a module that some checked
// script writes into (or hands out whole) gives no values to any script.
#ifndef SKRIBARGS_MODULES_H
#define SKRIBARGS_MODULES_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "Config.h"
#include "Locals.h"

// Where a script's `require` looks, as Lua's package.path does: each
// template with '?' made the module's name (dots made slashes), relative
// to a root directory.
struct ModuleSearch {
  std::string root = ".";  // the directory of the .skribargs that governs the script
  std::vector<std::string> templates{"?.lua", "?/init.lua"};
  std::string config;  // that .skribargs: a module's values depend on its engine constants and templates
};

// The search for scripts that a configuration governs.
ModuleSearch SearchFor(const ResolvedNames& names);

// The deepest chain of modules that require modules whose values are read,
// and the deepest whose uses of other modules are looked at.
constexpr int kMaxRequireDepth = 16;
constexpr int kMaxSurveyDepth = 64;

// One run's modules and constants.
struct ModuleSet {
  struct Entry {
    bool reading = false;  // being read: a require of it now is a cycle
    bool onCycle = false;  // a require reached it again while it was read
    std::string stamp;     // what `stampOf` gave when it was read
    ModuleAnswer answer;
  };
  struct Found {
    std::string path;   // the file, or empty when none is found
    std::string tried;  // when none is: the files tried
  };
  std::map<std::string, Found, std::less<>> found;    // by search and name: where each module is
  std::map<std::string, Entry, std::less<>> modules;  // by file path and configuration
  std::vector<std::string> reading;                   // the modules being read, outermost first
  std::string allChanged;  // why no module gives values: a script may replace any (package, a computed require)
  std::map<std::string, std::string, std::less<>> changed;
  std::string allConstantsChanged;  // why no engine constant is one: a script may write any global
  std::map<std::string, std::string, std::less<>>
      constantsChanged;  // engine constant -> who assigns it     // module file -> where a script changes it
  std::set<std::string, std::less<>> surveyed;                 // module files (and configurations) whose uses are noted
  std::map<std::string, GlobalValues, std::less<>> constants;  // by constants file path
  std::map<std::string, std::string, std::less<>> constantErrors;  // constants file -> why it gives none
  int depth = 0;
  // How a file's text is had; the disk when null. An editor gives its
  // open buffers first.
  std::function<bool(const std::string& path, std::string* text, std::string* error)> read;
  // What tells a file's versions apart (an editor's buffer version, or the
  // file's time and size); when set, a module whose stamp changed is read
  // again. Null: each file is read once.
  std::function<std::string(const std::string& path)> stampOf;
};

// The module's table for `require "NAME"` in a script under `search`.
// `settings` give the call names and limits a module is read with.
ModuleAnswer RequireModule(ModuleSet& set, const ModuleSearch& search, std::string_view name,
                           const CheckSettings& settings);

// A checked script's uses of the modules it requires: one that writes
// into a module's table, or hands it out whole, makes that module's
// fields no values for any script. The modules it requires run with it,
// so their own uses count too. Called for every script of a run before
// any is checked; `shown` is the script's name in the why.
// When `kept` is given, the script's pass before the scan is left there,
// for its check to take (CheckSettings::survey) instead of making it
// again; true when it was made (a script that requires nothing needs none).
bool NoteModuleUses(ModuleSet& set, const ModuleSearch& search, const std::string& shown, std::string_view text,
                    const CheckSettings& settings, AssignmentSurvey* kept = nullptr);

// The engine's constants as the run's scripts leave them: one that a
// checked script (or a module it requires) assigns, or every one when a
// script may write any global, is none, saying why. For after every
// script's uses were noted.
void ForgetChangedConstants(const ModuleSet& set, GlobalValues& constants);

// The engine's constants the `globals =` files of a configuration give,
// joined; each file read once per set. A file that cannot be read or
// does not compile gives none, and its path and why are added to *errors.
GlobalValues ConstantsFor(ModuleSet& set, const ResolvedNames& names, const CheckSettings& settings,
                          std::vector<std::pair<std::string, std::string>>* errors);

// Whether the script is one of the engine's constants files its
// configuration names: its assignments define the constants.
bool IsConstantsFile(const ResolvedNames& names, const std::string& path);

// The path a script's reader is shown: relative to the working directory
// when it lies below it.
std::string ShownPath(const std::string& path);

#endif
