// What checking a game's script tree costs against Lua's own compile of the
// same files. A tree like a game's is written once, from a fixed seed, to a
// temporary directory: a .skribargs naming the engine's constants file, ten
// shared modules of shape numbers and 1,000 scripts that require them.
// Each round runs Lua's compile of every file in one process (what
// `luac5.4 -p` does before it joins the files: Debian's luac5.4 5.4.4
// aborts with a double free when given more than one file, so `lua5.4`
// loads each with loadfile) and then `skribargs-explain --check` on the
// tree, as users run it; the children's CPU time is compared (the
// machine's speed drifts, and wall time would count the wait too), and the
// counter `check/lua` is the median ratio of the rounds. Shown beside them,
// once for the first tree: the sum of `luac5.4 -p FILE` run for each file
// (1,000 processes, mostly starting), and in every round the sum of compiling
// each file in this process with luaL_loadbufferx and of reading each file
// once.
//
// The same tree with every named value written as its number shows what
// the names cost; four trees that try to make the checker read a module
// more than once (a cycle of requires, a chain of 20 modules, a module
// that is missing, a 4 MiB module) must still cost a fixed multiple of
// reading each file once.
//
// SKRIBARGS_TREE_DIR=DIR writes the trees under DIR and keeps them, to
// profile the check on one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "SkribArgsLua.h"

#ifndef SKRIBARGS_EXPLAIN
#error "SKRIBARGS_EXPLAIN names the skribargs-explain program"
#endif
#ifndef SKRIBARGS_LUAC
#error "SKRIBARGS_LUAC names Lua 5.4's compiler"
#endif
#ifndef SKRIBARGS_LUA_PROGRAM
#error "SKRIBARGS_LUA_PROGRAM names Lua 5.4's interpreter"
#endif

namespace fs = std::filesystem;

namespace {

/*
** {======================================================
** Writing a tree
** =======================================================
*/

// A fixed sequence of numbers: the same tree on every run.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int Between(int low, int high) {  // both included
    return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  bool OneIn(int n) { return Between(1, n) == 1; }
};

// What the scripts do beyond the ordinary.
enum class Twist {
  kNone,
  kCycle,    // the ten modules require each other in a ring
  kChain,    // 20 more modules, each requiring the next; scripts require any of them
  kMissing,  // every script requires a module that is not there
  kBig,      // every script requires a 4 MiB module
};

struct TreeKind {
  const char* name;
  bool named = true;  // false: every module field and engine constant written as its number
  Twist twist = Twist::kNone;
  bool luacEach = false;  // also run `luac5.4 -p` on each file alone (a process each: seconds)
};

// A field path a script can read, and the number it holds.
struct Field {
  std::string path;  // "ITEM_12", "GROUP_3.B"
  int value = 0;
};

struct Module {
  std::string name;  // as required: "lib.shapes"
  std::string local;
  std::vector<Field> fields;
};

constexpr int kScripts = 1000;
constexpr int kScriptDirs = 20;
const char* const kModuleNames[] = {"shapes", "items",  "monsters", "npcs",    "containers",
                                    "quests", "spells", "food",     "weapons", "armour"};

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "tree bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

int Shape(Random& r) { return r.Between(2, 1023); }

// `local NAME = { ... } return NAME`: single fields and, now and then, a
// nested table of a few; `extra` is Lua placed before the constructor.
std::string ModuleText(Random& r, Module& m, int entries, const std::string& extra, const std::string& extraField) {
  std::string text = "-- " + m.name + ": shape numbers the scripts share\n" + extra;
  text += "local " + m.local + " = {\n" + extraField;
  for (int i = 1; i <= entries; ++i) {
    if (i % 25 == 0) {
      const std::string group = "GROUP_" + std::to_string(i / 25);
      text += "  " + group + " = {";
      for (const char* key : {"A", "B", "C", "D", "E"}) {
        const int v = Shape(r);
        text += std::string(" ") + key + " = " + std::to_string(v) + ",";
        m.fields.push_back({group + "." + key, v});
      }
      text += " },\n";
    } else {
      const int v = Shape(r);
      text += "  ITEM_" + std::to_string(i) + " = " + std::to_string(v) + ",\n";
      m.fields.push_back({"ITEM_" + std::to_string(i), v});
    }
  }
  return text + "}\n\nreturn " + m.local + "\n";
}

// The line by which module i of a ring of `count` requires module i + 1.
std::string RingRequire(int i, int count, const char* prefix, const char* const* names) {
  return "local after = require \"" + std::string(prefix) + names[(i + 1) % count] + "\"\n";
}

std::vector<Module> WriteModules(Random& r, const fs::path& root, Twist twist) {
  std::vector<Module> modules;
  constexpr int kCount = static_cast<int>(std::size(kModuleNames));
  for (int i = 0; i < kCount; ++i) {
    Module m{std::string("lib.") + kModuleNames[i], kModuleNames[i], {}};
    const bool ring = twist == Twist::kCycle;
    const std::string extra = ring ? RingRequire(i, kCount, "lib.", kModuleNames) : "";
    const std::string field = ring ? "  FROM_NEXT = after.ITEM_1,\n" : "";
    WriteFile(root / "lib" / (std::string(kModuleNames[i]) + ".lua"),
              ModuleText(r, m, r.Between(50, 300), extra, field));
    modules.push_back(std::move(m));
  }
  return modules;
}

// chain/c01 requires chain/c02, ... to c20: deeper than the checker follows.
std::vector<Module> WriteChain(Random& r, const fs::path& root) {
  constexpr int kLength = 20;
  std::vector<Module> chain;
  for (int i = 1; i <= kLength; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "c%02d", i);
    char next[8];
    std::snprintf(next, sizeof next, "c%02d", i + 1);
    Module m{std::string("chain.") + name, name, {}};
    const bool last = i == kLength;
    const std::string extra = last ? "" : "local after = require \"chain." + std::string(next) + "\"\n";
    const std::string field = last ? "" : "  FROM_NEXT = after.ITEM_1,\n";
    WriteFile(root / "chain" / (std::string(name) + ".lua"), ModuleText(r, m, 60, extra, field));
    chain.push_back(std::move(m));
  }
  return chain;
}

// About 4 MiB of `ITEM_n = shape,` lines in one table.
Module WriteBigModule(Random& r, const fs::path& root) {
  Module m{"lib.big", "big", {}};
  constexpr size_t kBytes = size_t{4} << 20;
  std::string text = "local big = {\n";
  for (int i = 1; text.size() < kBytes - 64; ++i) {
    const int v = Shape(r);
    text += "  ITEM_" + std::to_string(i) + " = " + std::to_string(v) + ",\n";
    if (i <= 1000) m.fields.push_back({"ITEM_" + std::to_string(i), v});
  }
  WriteFile(root / "lib" / "big.lua", text + "}\nreturn big\n");
  return m;
}

struct Constant {
  std::string name;
  int value = 0;
};

std::vector<Constant> WriteConstants(Random& r, const fs::path& root) {
  std::vector<Constant> constants = {{"SHAPE_ANY", -359}, {"FRAME_ANY", -359}, {"QUALITY_ANY", -359}};
  for (int i = 1; i <= 40; ++i) constants.push_back({"SHAPE_" + std::to_string(i), Shape(r)});
  std::string text = "-- The engine's constants, defined before any script runs.\n";
  for (const Constant& c : constants) text += c.name + " = " + std::to_string(c.value) + "\n";
  WriteFile(root / "engine" / "constants.lua", text);
  WriteFile(root / ".skribargs", "# The engine's names for this game\nglobals = engine/constants.lua\n");
  return constants;
}

// One script's names: the modules it requires, its own locals.
struct ScriptNames {
  const TreeKind* kind;
  std::vector<const Module*> required;
  const std::vector<Constant>* constants;
  int localValue = 0;  // local PARCEL = ...
};

std::string Number(int v) { return std::to_string(v); }

// A shape argument: a number, the script's local, a module's field or an
// engine constant; in a plain tree, always the number.
std::string ShapeArgument(Random& r, const ScriptNames& n) {
  const int pick = r.Between(1, 20);
  if (pick <= 5) return Number(Shape(r));
  if (pick <= 8) return n.kind->named ? "PARCEL" : Number(n.localValue);
  if (pick <= 16 && !n.required.empty()) {
    const Module& m = *n.required[static_cast<size_t>(r.Between(0, static_cast<int>(n.required.size()) - 1))];
    const Field& f = m.fields[static_cast<size_t>(r.Between(0, static_cast<int>(m.fields.size()) - 1))];
    if (!n.kind->named) return Number(f.value);
    if (f.path.find('.') == std::string::npos && r.OneIn(5)) return m.local + "[\"" + f.path + "\"]";
    return m.local + "." + f.path;
  }
  const Constant& c = (*n.constants)[static_cast<size_t>(r.Between(3, static_cast<int>(n.constants->size()) - 1))];
  return n.kind->named ? c.name : Number(c.value);
}

std::string AnyArgument(Random& r, const ScriptNames& n, const char* name) {
  return n.kind->named && r.OneIn(2) ? std::string(name) : "-359";
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

std::string LoopBlock(Random& r, const ScriptNames& n, int id) {
  return "local function count_" + Number(id) + "(list)\n" +
         "  local total = 0\n"
         "  for i = 1, #list do\n"
         "    local item = list[i]\n"
         "    if item.shape == " +
         ShapeArgument(r, n) +
         " and item.quality > 10 then\n"
         "      total = total + item.quality\n"
         "    end\n"
         "  end\n"
         "  return total\n"
         "end\n\n";
}

std::string HandlerBlock(Random& r, const ScriptNames& n, int id) {
  return "function on_use_" + Number(id) + "(event)\n" + "  local items = party_items(" + Number(r.Between(1, 9)) +
         ", " + ShapeArgument(r, n) + ", " + Number(r.Between(0, 255)) + ", " + AnyArgument(r, n, "FRAME_ANY") + ")\n" +
         "  if #items > 0 then\n"
         "    print(\"found \" .. tostring(#items) .. \" at \" .. event.where)\n"
         "  end\n"
         "  local bag = cont_items(event.container, " +
         ShapeArgument(r, n) + ", " + AnyArgument(r, n, "QUALITY_ANY") +
         ", -359)\n"
         "  for _, thing in ipairs(bag) do\n"
         "    thing.owner = event.actor\n"
         "  end\n"
         "  return bag\n"
         "end\n\n";
}

std::string TableBlock(Random& r, int id) {
  return "local guards_" + Number(id) + " = {\n" + "  north = " + Number(r.Between(1, 40)) +
         ", south = " + Number(r.Between(1, 40)) +
         ",\n"
         "  names = { \"Iolo\", \"Shamino\", \"Dupre\", \"Jaana\" },\n"
         "  says = \"Halt! Who goes there? State thy business, \" .. \"traveller.\",\n"
         "  hours = { [8] = \"gate\", [20] = \"tower\" },\n"
         "}\n\n";
}

std::string SearchBlock(Random& r, const ScriptNames& n, int id) {
  return "local function search_" + Number(id) + "(ref)\n" + "  local found = find_nearby(ref, " + ShapeArgument(r, n) +
         ", 20, 0)\n"
         "  local seen = 0\n"
         "  while seen < #found do\n"
         "    seen = seen + 1\n"
         "    if found[seen].frame == 3 then return found[seen] end\n"
         "  end\n"
         "  return find_nearby(" +
         Number(r.Between(100000, 300000)) + ", " + ShapeArgument(r, n) + ", LIMIT, 0)\n" + "end\n\n";
}

// What the script's author wrote backwards, or with a local that changes.
std::string OddBlock(Random& r, const ScriptNames& n) {
  if (r.OneIn(3)) return "party_items(true, 359, 255, " + ShapeArgument(r, n) + ", 1)\n\n";
  return "counter = counter + 1\nfind_object(-359, -359, " + ShapeArgument(r, n) + ", counter)\n\n";
}

std::string StringBlock(Random& r, int id) {
  return "local text_" + Number(id) + " = string.format(\"%s carries %d things\", \"Iolo\", " +
         Number(r.Between(1, 99)) +
         ")\n"
         "  .. [[\nA long note\nover lines\n]]\n\n";
}

std::string ScriptBlock(Random& r, const ScriptNames& n, int id) {
  switch (r.Between(1, 10)) {
    case 1:
    case 2: return LoopBlock(r, n, id);
    case 3:
    case 4:
    case 5: return HandlerBlock(r, n, id);
    case 6: return TableBlock(r, id);
    case 7:
    case 8: return SearchBlock(r, n, id);
    case 9: return OddBlock(r, n);
    default: return StringBlock(r, id);
  }
}

std::string RequireLine(Random& r, const Module& m) {
  return "local " + m.local + (r.OneIn(2) ? " = require \"" + m.name + "\"\n" : " = require(\"" + m.name + "\")\n");
}

// The modules a script requires: 1 to 3 of the shared ones, and what its
// tree's twist adds.
std::vector<const Module*> Required(Random& r, const std::vector<Module>& shared, const std::vector<Module>& extra,
                                    Twist twist) {
  std::vector<const Module*> required;
  const int count = r.Between(1, 3);
  const int first = r.Between(0, static_cast<int>(shared.size()) - 1);
  for (int i = 0; i < count; ++i) required.push_back(&shared[static_cast<size_t>(first + i) % shared.size()]);
  if (twist == Twist::kChain)
    required.push_back(&extra[static_cast<size_t>(r.Between(0, static_cast<int>(extra.size()) - 1))]);
  if (twist == Twist::kMissing || twist == Twist::kBig) required.push_back(&extra.front());
  return required;
}

std::string ScriptText(Random& r, const TreeKind& kind, const std::vector<const Module*>& required,
                       const std::vector<Constant>& constants) {
  ScriptNames n{&kind, {}, &constants, Shape(r)};
  std::string text = "-- A script of the game's world\n";
  if (kind.named) {
    for (const Module* m : required) text += RequireLine(r, *m);
    n.required = required;
  }
  text += "\nlocal PARCEL = " + Number(n.localValue) + "\nlocal LIMIT <const> = " + Number(r.Between(5, 40)) +
          "\nlocal counter = 0\n\n";
  const int target = r.Between(40, 200);
  for (int id = 1; Lines(text) < target; ++id) text += ScriptBlock(r, n, id);
  return text;
}

// The tree of `kind`, written under `root`.
void WriteTree(const TreeKind& kind, const fs::path& root) {
  Random r{0x5EED5C817A465ULL};
  const std::vector<Constant> constants = WriteConstants(r, root);
  const std::vector<Module> shared = WriteModules(r, root, kind.twist);
  std::vector<Module> extra;
  if (kind.twist == Twist::kChain) extra = WriteChain(r, root);
  if (kind.twist == Twist::kBig) extra.push_back(WriteBigModule(r, root));
  if (kind.twist == Twist::kMissing) extra.push_back({"lib.missing", "gone", {{"ITEM_1", 0}, {"GROUP_1.A", 0}}});
  for (int i = 0; i < kScripts; ++i) {
    const std::vector<const Module*> required = Required(r, shared, extra, kind.twist);
    char name[32];
    std::snprintf(name, sizeof name, "area%02d/s%04d.lua", i % kScriptDirs, i);
    WriteFile(root / "scripts" / name, ScriptText(r, kind, required, constants));
  }
}

// The tree's Lua files, in a fixed order.
std::vector<std::string> LuaFiles(const fs::path& root) {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".lua") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

/* }====================================================== */

/*
** {======================================================
** Timing
** =======================================================
*/

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

double OwnCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Child {
  int status = -1;  // the exit status, or -1
  double cpu = 0;   // its user and system time
};

// Runs the program in `dir` with standard output to `out`, and waits.
// posix_spawn rather than fork: this process holds every tree's text, and
// copying its page tables would be counted as the child's time.
Child Run(const std::vector<std::string>& argv, const std::string& dir, const char* out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const double before = ChildrenCpuSeconds();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failed != 0 || waitpid(pid, &status, 0) != pid) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ChildrenCpuSeconds() - before};
}

// Lua's compile of each file in this process, one state for all.
double CompileSeconds(const std::vector<std::string>& texts) {
  const double start = OwnCpuSeconds();
  lua_State* L = luaL_newstate();
  for (const std::string& text : texts) {
    if (luaL_loadbufferx(L, text.data(), text.size(), "=file", "t") != LUA_OK) std::abort();  // the tree compiles
    lua_settop(L, 0);
  }
  lua_close(L);
  return OwnCpuSeconds() - start;
}

// Each file opened and read once, as any checker must.
double ReadSeconds(const std::vector<std::string>& files) {
  const double start = OwnCpuSeconds();
  size_t bytes = 0;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bytes += text.str().size();
  }
  benchmark::DoNotOptimize(bytes);
  return OwnCpuSeconds() - start;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

std::string LastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

struct Tree {
  TreeKind kind;
  fs::path root;
  std::vector<std::string> files;
  std::vector<std::string> texts;
  size_t bytes = 0;
};

// `luac5.4 -p` run on each file in turn: their CPU time, or -1 when one fails.
double LuacEachSeconds(const Tree& tree) {
  double sum = 0;
  for (const std::string& file : tree.files) {
    const Child c = Run({SKRIBARGS_LUAC, "-p", file}, tree.root.string(), "/dev/null");
    if (c.status != 0) return -1;
    sum += c.cpu;
  }
  return sum;
}

void CheckAgainstLua(benchmark::State& state, const Tree* tree) {
  std::vector<std::string> lua = {SKRIBARGS_LUA_PROGRAM, (tree->root.parent_path() / "compile.lua").string()};
  lua.insert(lua.end(), tree->files.begin(), tree->files.end());
  const std::vector<std::string> check = {SKRIBARGS_EXPLAIN, "--check", "."};
  const std::string root = tree->root.string();
  const std::string listing = (tree->root.parent_path() / (std::string(tree->kind.name) + ".out")).string();
  // Once to see it works: Lua takes the tree, and the check ends with no error.
  const Child first = Run(check, root, listing.c_str());
  const double luacEach = tree->kind.luacEach ? LuacEachSeconds(*tree) : 0;
  if (luacEach < 0 || Run(lua, root, "/dev/null").status != 0 || first.status < 0 || first.status > 1) {
    state.SkipWithError(("the tree does not check: see " + listing).c_str());
    return;
  }
  std::vector<double> luaTimes;
  std::vector<double> checkTimes;
  std::vector<double> compileTimes;
  std::vector<double> readTimes;
  std::vector<double> ratios;
  for (auto _ : state) {
    const Child l = Run(lua, root, "/dev/null");
    const Child k = Run(check, root, "/dev/null");
    if (l.status != 0 || k.status != first.status) {
      state.SkipWithError("a run failed");
      return;
    }
    compileTimes.push_back(CompileSeconds(tree->texts));
    readTimes.push_back(ReadSeconds(tree->files));
    luaTimes.push_back(l.cpu);
    checkTimes.push_back(k.cpu);
    ratios.push_back(k.cpu / l.cpu);
    state.SetIterationTime(k.cpu);
  }
  const double checkMs = Median(checkTimes) * 1e3;
  state.counters["lua_ms"] = Median(luaTimes) * 1e3;
  state.counters["check_ms"] = checkMs;
  state.counters["check/lua"] = Median(ratios);
  if (tree->kind.luacEach) state.counters["luac_each_ms"] = luacEach * 1e3;
  state.counters["compile_ms"] = Median(compileTimes) * 1e3;
  state.counters["check/compile"] = checkMs / state.counters["compile_ms"];
  state.counters["read_ms"] = Median(readTimes) * 1e3;
  state.counters["MiB"] = static_cast<double>(tree->bytes) / (1 << 20);
  state.SetLabel(LastLine(listing));
}

Tree MakeTree(const TreeKind& kind, const fs::path& under) {
  Tree tree{kind, under / kind.name, {}, {}, 0};
  WriteTree(kind, tree.root);
  tree.files = LuaFiles(tree.root);
  for (const std::string& f : tree.files) {
    std::ifstream in(f, std::ios::binary);
    tree.texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    tree.bytes += tree.texts.back().size();
  }
  return tree;
}

/* }====================================================== */

// Where the trees are written: a temporary directory removed at the end,
// or the directory SKRIBARGS_TREE_DIR names, kept to profile a tree.
struct TreeDir {
  fs::path path;
  bool kept = false;
  TreeDir() {
    if (const char* dir = std::getenv("SKRIBARGS_TREE_DIR"); dir != nullptr && *dir != '\0') {
      path = fs::absolute(dir);
      kept = true;
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "skribargs-tree-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("tree bench: mkdtemp");
      std::exit(1);
    }
    path = pattern;
  }
  ~TreeDir() {
    std::error_code ec;
    if (!kept) fs::remove_all(path, ec);
  }
  TreeDir(const TreeDir&) = delete;
  TreeDir& operator=(const TreeDir&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const TreeDir dir;
  const TreeKind kinds[] = {
      {"Named", true, Twist::kNone, true},      {"Plain", false, Twist::kNone},
      {"RequireCycle", true, Twist::kCycle},    {"Chain20", true, Twist::kChain},
      {"MissingModule", true, Twist::kMissing}, {"Module4MiB", true, Twist::kBig},
  };
  WriteFile(dir.path / "compile.lua", "for i = 1, #arg do assert(loadfile(arg[i], \"t\")) end\n");
  std::vector<Tree> trees;
  trees.reserve(std::size(kinds));
  for (const TreeKind& kind : kinds) trees.push_back(MakeTree(kind, dir.path));
  for (const Tree& tree : trees)
    benchmark::RegisterBenchmark((std::string("BM_Tree") + tree.kind.name).c_str(), CheckAgainstLua, &tree)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
