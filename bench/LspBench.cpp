// The language server's work after one keystroke in a 10,000-line script:
// the didChange message applied, the whole text checked again and its
// diagnostics written as the protocol's JSON, next to the floor, Lua's own
// compiler (luaL_loadbuffer) on the same text. The target is at most twice
// the floor, in the time an editor waits (the server compiles on a second
// thread while it reads the calls, so the rows are real time). Two ways to
// read it: the rows side by side (BM_LuaLoadBuffer compiles again and again
// with warm caches, the stricter floor), and the `floor_ratio` counter,
// each keystroke paired with one compile right after it in the same
// iteration, both with the caches the other left; `cpu_ratio` is the
// keystroke's processor time, both threads, over the compile's.
//
// Beside it, memory: the peak resident size while the server opens and
// diagnoses a 16 MiB document of engine calls, next to the checker's own
// streaming check (what --check does) of the same text, in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Server.h"
#include "SkribArgsLua.h"

namespace {

using Json = nlohmann::json;

constexpr int kLines = 10000;
constexpr const char* kUri = "file:///bench/quests.lua";

// A script as quests are written: functions, locals, branches, comments,
// strings, and `calls` engine calls (0 to 3) in each quest of 11 lines, one
// in ten of them ambiguous so there are diagnostics to write.
std::string QuestScript(int calls) {
  std::string s = "local quests = {}\n";
  int line = 1;
  for (int q = 0; line < kLines; ++q) {
    const std::string n = std::to_string(q);
    s += "-- quest " + n + ": the reward for the chest in room " + n + "\n";
    s += "function quests.quest_" + n + "(player, room)\n";
    s += "  local chest = room.chests[" + std::to_string(q % 7 + 1) + "]\n";
    s += "  if player.level > " + std::to_string(q % 40) + " and not player.flags.quest_" + n + " then\n";
    s += q % 10 == 0 && calls >= 1 ? "    cont_items(0, 641, 255, 3)\n" : "    local sword = 641\n";
    s += calls >= 2 ? "    party_items(" + std::to_string(q % 9 + 1) + ", 377, -359, -359)\n"
                    : "    chest.open = true\n";
    s += calls >= 3 ? "    find_nearby(204118, 377, 20, 0)\n" : "    room.visited = room.visited + 1\n";
    s += "    player.flags.quest_" + n + " = true\n";
    s += "    return \"done: \" .. room.name\n";
    s += "  end\n";
    s += "end\n";
    line += 11;
  }
  return s;
}

std::string Message(const Json& j) { return j.dump(); }

// A server with the script open and its diagnostics sent.
struct Session {
  size_t written = 0;
  WriteBytes out = [this](std::string_view bytes) {
    written += bytes.size();
    return true;
  };
  LogLine log = [](std::string_view) {};
  ServerPtr server = MakeServer(out, log, {});
  int version = 1;

  explicit Session(const std::string& text) {
    HandleMessage(*server,
                  Message({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}}));
    HandleMessage(
        *server,
        Message(
            {{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", kUri}, {"languageId", "lua"}, {"version", 1}, {"text", text}}}}}}));
    PublishPending(*server);
  }

  // Types one character at the middle line's start, or deletes it again.
  void Keystroke() {
    const Json start = {{"line", kLines / 2}, {"character", 0}};
    const Json end = {{"line", kLines / 2}, {"character", version % 2 == 1 ? 0 : 1}};
    ++version;
    HandleMessage(
        *server,
        Message({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", kUri}, {"version", version}}},
                   {"contentChanges",
                    {{{"range", {{"start", start}, {"end", end}}}, {"text", version % 2 == 0 ? " " : ""}}}}}}}));
    PublishPending(*server);
  }
};

std::string Label(const std::string& text) {
  size_t calls = 0;
  for (const char* name : {"cont_items(", "party_items(", "find_nearby("})
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) ++calls;
  return std::to_string(text.size()) + " bytes, " + std::to_string(kLines) + " lines, " + std::to_string(calls) +
         " engine calls";
}

double ProcessCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double LoadBufferSeconds(lua_State* L, const std::string& text) {
  const auto t0 = std::chrono::steady_clock::now();
  if (luaL_loadbufferx(L, text.data(), text.size(), "=quests", "t") != LUA_OK) std::abort();
  lua_pop(L, 1);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RediagnoseAfterOneCharacter(benchmark::State& state) {
  const std::string text = QuestScript(static_cast<int>(state.range(0)));
  Session session(text);
  lua_State* L = luaL_newstate();
  double server = 0;
  double serverCpu = 0;
  double floor = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ProcessCpuSeconds();
    session.Keystroke();
    serverCpu += ProcessCpuSeconds() - c0;
    server += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    floor += LoadBufferSeconds(L, text);
    state.ResumeTiming();
  }
  lua_close(L);
  state.counters["floor_ratio"] = server / floor;
  state.counters["cpu_ratio"] = serverCpu / floor;
  state.counters["bytes_out"] = static_cast<double>(session.written);
  state.SetLabel(Label(text));
}

void BM_LuaLoadBuffer(benchmark::State& state) {
  const std::string text = QuestScript(static_cast<int>(state.range(0)));
  lua_State* L = luaL_newstate();
  for (auto _ : state) benchmark::DoNotOptimize(LoadBufferSeconds(L, text));
  lua_close(L);
  state.SetLabel(Label(text));
}

/* Peak memory */

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 where there is none.
double StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts the peak resident size again from what is resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_PeakMemoryOn16MiBOfCalls(benchmark::State& state) {
  std::string text;
  while (text.size() + 15 <= (size_t{16} << 20)) text += "party_items(1)\n";
  const std::string open =
      Message({{"jsonrpc", "2.0"},
               {"method", "textDocument/didOpen"},
               {"params", {{"textDocument", {{"uri", kUri}, {"languageId", "lua"}, {"version", 1}, {"text", text}}}}}});
  for (auto _ : state) {
    ResetPeak();
    const double base = StatusBytes("VmRSS");
    size_t calls = 0;
    CheckOutput out;
    out.call = [&calls](CheckedCall&&) { ++calls; };
    benchmark::DoNotOptimize(CheckSource(text, {}, out));
    state.counters["check_peak_mb"] = (StatusBytes("VmHWM") - base) / 1e6;
    ResetPeak();
    {
      size_t written = 0;
      const WriteBytes write = [&written](std::string_view bytes) {
        written += bytes.size();
        return true;
      };
      const LogLine log = [](std::string_view) {};
      const ServerPtr server = MakeServer(write, log, {});
      HandleMessage(*server,
                    Message({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}}));
      HandleMessage(*server, open);
      PublishPending(*server);
      state.counters["server_peak_mb"] = (StatusBytes("VmHWM") - base) / 1e6;
    }
    state.counters["text_mb"] = static_cast<double>(text.size()) / 1e6;
    state.SetLabel(std::to_string(calls) + " calls; peaks above the " + std::to_string(static_cast<int>(base / 1e6)) +
                   " MB resident before (the text and its message)");
  }
}

// The argument: engine calls per quest of 11 lines.
BENCHMARK(BM_RediagnoseAfterOneCharacter)->DenseRange(1, 3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoadBuffer)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryOn16MiBOfCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
