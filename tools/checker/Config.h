// The engine's call names: which names in a script call which reader. The
// four readers' own names are known unless a configuration forgets them;
// an engine adds its own names with --call NAME=READER or a .skribargs file
// (one "NAME = READER" a line, "NAME = none" to forget a name, '#' starts a
// comment), looked up from each script's directory upward, the nearest one
// applying. A plain NAME matches a call by name or by a field's last name;
// a path (engine.get_party_items) matches only calls through that path.
#ifndef SKRIBARGS_CONFIG_H
#define SKRIBARGS_CONFIG_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Explain.h"

// The configuration file's name.
constexpr const char* kConfigFileName = ".skribargs";

struct CallName {
  std::string name;
  Reader reader;
  std::string origin;  // "built in", "PATH:LINE" or "--call"
};

// A name that a "NAME = none" forgot, and where.
struct ForgottenName {
  std::string name;
  std::string origin;
};

struct CallNames {
  std::vector<CallName> names;                        // in the order they were given
  std::vector<ForgottenName> forgotten;               // in force no more, for showing
  std::map<std::string, Reader, std::less<>> lookup;  // the plain names, for finding calls
  std::map<std::string, Reader, std::less<>> paths;   // the paths, "engine.get_party_items"
};

// The four readers' own names.
CallNames BuiltInCallNames();

// Adds or forgets a name: "NAME = READER" or "NAME = none" (blanks optional);
// NAME may be a path of names joined by dots.
// False, with why, when the text is not that.
bool ApplyCallName(CallNames& names, std::string_view text, const std::string& origin, std::string* error);

// A plain name: a call by that name, or by a field of that last name.
bool FindCallName(const CallNames& names, std::string_view name, Reader* reader);

// A path of names joined by dots, as configured.
bool FindCallPath(const CallNames& names, std::string_view path, Reader* reader);

// Globs that select what a directory walk checks (PathFilter.h).
struct PathGlobs {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
};

// The lines of a .skribargs beyond call names: "ignore = CODE, CODE" turns
// codes off for the scripts it governs (Suppression.h); "include = GLOB"
// and "exclude = GLOB" select what a directory walk checks, relative to the
// file's directory. Each may be given on many lines; these names are
// no call names in a .skribargs.
//
// Where scripts find named values: "path = TEMPLATES" gives the templates a
// `require` tries, as Lua's package.path does ("lib/?.lua;?/init.lua",
// relative to the file's directory; "?.lua;?/init.lua" when none is
// given), and "globals = FILE, FILE" names Lua files of the engine's own
// constants (relative to the file's directory too). These two are no call
// names in a .skribargs either.
struct ConfigSwitches {
  std::vector<std::string> ignored;
  PathGlobs paths;
  std::vector<std::string> modulePath;  // the templates, in order
  std::vector<std::string> globals;     // the constants' files, as written
};

// A configuration file's text applied to names and switches; false with
// the line and why at the first bad line.
bool ParseConfig(std::string_view text, const std::string& path, CallNames& names, int* errorLine, std::string* error,
                 ConfigSwitches* switches = nullptr);

// The names in force for one script: the built-in ones, then the nearest
// .skribargs from the script's directory upward, then the --call options.
struct ResolvedNames {
  bool ok = false;
  CallNames names;
  std::string configPath;  // the .skribargs file that applied, or empty
  int errorLine = 0;       // where it is wrong, when !ok
  std::string error;
  ConfigSwitches switches;  // that file's
};

struct ConfigLookup {
  std::vector<std::string> calls;                           // --call options, NAME=READER
  std::map<std::string, std::string> nearest;               // directory -> its nearest config file, "" for none
  std::map<std::string, ResolvedNames> parsed;              // config file ("" for none) -> the names in force
  std::map<std::string, std::string, std::less<>> scripts;  // script path, as given -> its config file
};

// Each config file is read once; a file's directory is its path's parent,
// made absolute.
const ResolvedNames& NamesForScript(ConfigLookup& lookup, const std::string& scriptPath);

#endif
