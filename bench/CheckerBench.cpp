// What checking a script costs against Lua's own compile of the same text,
// which every check starts with. The two run in turn inside one benchmark,
// so the machine's drift touches both alike; the counter `check/compile` is
// the median ratio of the rounds. A script full of calls is the worst case:
// every call is read by the module and reported.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Check.h"
#include "Format.h"
#include "SkribArgsLua.h"

namespace {

// n copies of a line.
std::string Repeated(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() + line.size() <= bytes) text += line;
  return text;
}

// A script as people write them: locals, loops, tables, strings, and an
// engine call every few lines, some of them with hazards.
std::string TypicalScript(size_t lines) {
  const std::vector<std::string> body = {
      "do\n",
      "local items = party_items(1, 641, 255, -359)\n",
      "for i = 1, #items do\n",
      "  local item = items[i]\n",
      "  if item.shape == 641 and item.quality > 10 then\n",
      "    print(\"found \" .. tostring(item.frame))\n",
      "  end\n",
      "end\n",
      "local bag = cont_items(0, 641, 255, 3) -- a bag\n",
      "local guards = { north = 12, south = 14, names = { \"a\", \"b\" } }\n",
      "find_nearby(204118, 377, 20, 0)\n",
      "end\n",
  };
  std::string text;
  for (size_t n = 0; n < lines; n += body.size())
    for (const std::string& line : body) text += line;  // whole blocks: the script compiles
  return text;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CompileSeconds(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  lua_State* L = luaL_newstate();
  benchmark::DoNotOptimize(luaL_loadbufferx(L, text.data(), text.size(), "=file", "t"));
  lua_close(L);
  return Seconds(start);
}

// As `skribargs-explain --check` runs: each call formatted as it is found.
double CheckSeconds(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  CheckSettings settings;
  settings.everyCall = false;
  size_t bytes = 0;
  CheckOutput out;
  out.call = [&bytes](const CheckedCall& call) { bytes += FormatCall("script.lua", call, {}).size(); };
  if (!CheckSource(text, settings, out).ok) std::abort();  // the scripts here compile
  benchmark::DoNotOptimize(bytes);
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void CheckAgainstCompile(benchmark::State& state, const std::string& text) {
  std::vector<double> ratios;
  std::vector<double> compile;
  for (auto _ : state) {
    const double c = CompileSeconds(text);
    const double k = CheckSeconds(text);
    compile.push_back(c);
    ratios.push_back(k / c);
  }
  state.counters["compile_ms"] = Median(compile) * 1e3;
  state.counters["check/compile"] = Median(ratios);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CallDenseReported(benchmark::State& state) {
  static const std::string text = Repeated("party_items(300)\n", size_t{1} << 20);
  CheckAgainstCompile(state, text);
}

void BM_CallDenseClean(benchmark::State& state) {
  static const std::string text = Repeated("party_items(1)\n", size_t{1} << 20);
  CheckAgainstCompile(state, text);
}

void BM_TypicalScript10000Lines(benchmark::State& state) {
  static const std::string text = TypicalScript(10000);
  CheckAgainstCompile(state, text);
}

}  // namespace

BENCHMARK(BM_CallDenseReported)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallDenseClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalScript10000Lines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
