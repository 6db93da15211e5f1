// What a reader adds to a script call, measured against the least any reader
// of the same slots must do (the floor) and against a conventional fixed-order
// reader built on luaL_optinteger. The machine's speed drifts within
// seconds, so the contenders run in alternating short batches inside one
// benchmark, and each figure is the median of its batches.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "LuaStack.h"

namespace {

constexpr int kBatch = 2000;

int32_t Narrow(lua_Integer v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The floor: lua_gettop, one lua_tointegerx per slot the reader looks at,
// narrowed, into a record.
template <int kSlots>
void ReadFloorSlots(lua_State* L, int32_t (&v)[kSlots]) {
  const int n = std::min(lua_gettop(L), kSlots);
  for (int i = 0; i < n; ++i) v[i] = Narrow(lua_tointegerx(L, i + 1, nullptr));
}

[[gnu::noinline]] PartyItemsArgs PartyFloor(lua_State* L) {
  int32_t v[5] = {};
  ReadFloorSlots(L, v);
  return {v[0] + v[4], v[1], v[2], v[3], false};
}

[[gnu::noinline]] ContItemsArgs ContFloor(lua_State* L) {
  int32_t v[4] = {};
  ReadFloorSlots(L, v);
  return {v[0], v[1], v[2], v[3], false};
}

[[gnu::noinline]] FindNearbyArgs NearbyFloor(lua_State* L) {
  int32_t v[4] = {};
  ReadFloorSlots(L, v);
  return {v[0], v[1], v[2], v[3], false, false};
}

// Conventional readers: the order is fixed in advance, every slot read with
// luaL_optinteger, shape, quality and frame normalised.
int32_t OptSlot(lua_State* L, int idx, lua_Integer def) { return Narrow(luaL_optinteger(L, idx, def)); }

[[gnu::noinline]] PartyItemsArgs PartyConventionalForward(lua_State* L) {
  return {OptSlot(L, 1, 1), NormalizeSkribAny(OptSlot(L, 2, kSkribAny)), NormalizeSkribAny(OptSlot(L, 3, kSkribAny)),
          NormalizeSkribAny(OptSlot(L, 4, kSkribAny)), false};
}

[[gnu::noinline]] PartyItemsArgs PartyConventionalReversed(lua_State* L) {
  const int32_t frame = NormalizeSkribAny(OptSlot(L, 2, kSkribAny));
  const int32_t quality = NormalizeSkribAny(OptSlot(L, 3, kSkribAny));
  const int32_t shape = NormalizeSkribAny(OptSlot(L, 4, kSkribAny));
  return {OptSlot(L, 5, 1), shape, quality, frame, lua_toboolean(L, 1) != 0};
}

[[gnu::noinline]] ContItemsArgs ContConventionalForward(lua_State* L) {
  return {OptSlot(L, 1, -1), NormalizeSkribAny(OptSlot(L, 2, kSkribAny)), NormalizeSkribAny(OptSlot(L, 3, kSkribAny)),
          NormalizeSkribAny(OptSlot(L, 4, kSkribAny)), false};
}

[[gnu::noinline]] ContItemsArgs ContConventionalReversed(lua_State* L) {
  const int32_t frame = NormalizeSkribAny(OptSlot(L, 1, kSkribAny));
  const int32_t quality = NormalizeSkribAny(OptSlot(L, 2, kSkribAny));
  const int32_t shape = NormalizeSkribAny(OptSlot(L, 3, kSkribAny));
  return {OptSlot(L, 4, -1), shape, quality, frame, true};
}

[[gnu::noinline]] ContItemsArgs ContConventionalThreeArg(lua_State* L) {
  const int32_t frame = NormalizeSkribAny(OptSlot(L, 1, kSkribAny));
  const int32_t shape = NormalizeSkribAny(OptSlot(L, 2, kSkribAny));
  return {OptSlot(L, 3, -1), shape, kSkribAny, frame, true};
}

[[gnu::noinline]] FindNearbyArgs NearbyConventionalForward(lua_State* L) {
  const int32_t shape = NormalizeSkribAny(OptSlot(L, 2, 0));
  return {OptSlot(L, 1, -1), shape, std::max(OptSlot(L, 3, 0), 0), OptSlot(L, 4, 0), false, shape == 0};
}

[[gnu::noinline]] FindNearbyArgs NearbyConventionalReversed(lua_State* L) {
  const int32_t shape = NormalizeSkribAny(OptSlot(L, 3, 0));
  return {OptSlot(L, 4, -1), shape, std::max(OptSlot(L, 2, 0), 0), OptSlot(L, 1, 0), true, shape == 0};
}

template <typename Record>
using ReadFn = Record (*)(lua_State*);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

template <typename F>
double NanosPerCall(F&& batch) {
  const auto start = std::chrono::steady_clock::now();
  batch();
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / kBatch;
}

// Runs each contender for one batch in turn, rotating who goes first, and
// reports each one's median ns per call and the ratios to the reader.
template <typename Batch>
void AlternateBatches(benchmark::State& state, const std::vector<std::string>& names,
                      const std::vector<Batch>& batches) {
  std::vector<std::vector<double>> ns(batches.size());
  size_t first = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < batches.size(); ++k) {
      const size_t i = (first + k) % batches.size();
      ns[i].push_back(NanosPerCall(batches[i]));
    }
    first = (first + 1) % batches.size();
  }
  std::vector<double> medians;
  for (size_t i = 0; i < batches.size(); ++i) {
    medians.push_back(Median(ns[i]));
    state.counters[names[i] + "_ns"] = medians[i];
  }
  for (size_t i = 1; i < batches.size(); ++i)
    state.counters["reader/" + names[i]] = medians[i] > 0 ? medians[0] / medians[i] : 0;
}

template <typename Record>
void ReaderAgainstFloor(benchmark::State& state, ReadFn<Record> reader, ReadFn<Record> floor,
                        ReadFn<Record> conventional, Stack stack) {
  lua_State* L = luaL_newstate();
  PushStack(L, stack);
  std::vector<std::string> names = {"reader", "floor"};
  std::vector<ReadFn<Record>> fns = {reader, floor};
  if (conventional != nullptr) {  // luaL_optinteger raises on a non-number: integer stacks only
    names.push_back("conv");
    fns.push_back(conventional);
  }
  std::vector<std::function<void()>> batches;
  for (ReadFn<Record> fn : fns)
    batches.push_back([L, fn] {
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(fn(L));
    });
  AlternateBatches(state, names, batches);
  lua_close(L);
}

// The whole path a script sees: a Lua loop calling a registered C function.
template <typename Record, ReadFn<Record> kRead>
int CallReading(lua_State* L) {
  benchmark::DoNotOptimize(kRead(L));
  return 0;
}

int CallReadingNothing(lua_State*) { return 0; }

template <typename Record, ReadFn<Record> kReader, ReadFn<Record> kFloor>
void ScriptCall(benchmark::State& state, const std::string& args) {
  lua_State* L = luaL_newstate();
  const std::string loop = "local f, n = ...\nfor i = 1, n do f(" + args + ") end\n";
  std::vector<std::function<void()>> batches;
  for (lua_CFunction fn : {CallReading<Record, kReader>, CallReading<Record, kFloor>, CallReadingNothing}) {
    luaL_loadstring(L, loop.c_str());
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    batches.push_back([L, ref, fn] {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushcfunction(L, fn);
      lua_pushinteger(L, kBatch);
      lua_call(L, 2, 0);
    });
  }
  AlternateBatches(state, {"reader", "floor", "nothing"}, batches);
  lua_close(L);
}

template <typename Record>
struct StackCase {
  const char* name;
  Stack stack;
  ReadFn<Record> conventional;  // null where luaL_optinteger would raise
};

template <typename Record>
void RegisterReaderCases(const std::string& prefix, ReadFn<Record> reader, ReadFn<Record> floor,
                         const std::vector<StackCase<Record>>& cases) {
  for (const StackCase<Record>& c : cases)
    benchmark::RegisterBenchmark((prefix + "/" + c.name).c_str(), ReaderAgainstFloor<Record>, reader, floor,
                                 c.conventional, c.stack);
}

void RegisterReaders() {
  RegisterReaderCases<PartyItemsArgs>("PartyItems", ParsePartyItemsArgs, PartyFloor,
                                      {
                                          {"reversed", {true, 359, 255, 641, 1}, PartyConventionalReversed},
                                          {"forward", {1, 641, 255, -359, true}, PartyConventionalForward},
                                          {"non_numbers", {"abc", kNil, kTable, false, "x"}, nullptr},
                                      });
  RegisterReaderCases<ContItemsArgs>("ContItems", ParseContItemsArgs, ContFloor,
                                     {
                                         {"reversed", {359, 255, 641, 99}, ContConventionalReversed},
                                         {"forward", {50, 641, 255, 0}, ContConventionalForward},
                                         {"three_arg", {359, 839, 357}, ContConventionalThreeArg},
                                         {"non_numbers", {"abc", kNil, kTable, true}, nullptr},
                                     });
  RegisterReaderCases<ContItemsArgs>("FindObject", ParseFindObjectArgs, ContFloor,
                                     {
                                         {"reversed", {359, 255, 641, 99}, ContConventionalReversed},
                                         {"forward", {50, 641, 255, 0}, ContConventionalForward},
                                         {"three_arg", {359, 839, 357}, ContConventionalThreeArg},
                                     });
  RegisterReaderCases<FindNearbyArgs>("FindNearby", ParseFindNearbyArgs, NearbyFloor,
                                      {
                                          {"reversed", {0, 20, 377, 204118}, NearbyConventionalReversed},
                                          {"reversed_long_dist", {0, 80, 403, -356}, NearbyConventionalReversed},
                                          {"forward", {21, 650, 20, 0}, NearbyConventionalForward},
                                          {"masked_reverse", {176, 5, 820, 5000}, NearbyConventionalReversed},
                                          {"non_numbers", {"abc", kNil, kTable, true}, nullptr},
                                      });

  benchmark::RegisterBenchmark("ScriptCall/party_items", ScriptCall<PartyItemsArgs, ParsePartyItemsArgs, PartyFloor>,
                               std::string("true, 359, 255, 641, 1"));
  benchmark::RegisterBenchmark("ScriptCall/cont_items", ScriptCall<ContItemsArgs, ParseContItemsArgs, ContFloor>,
                               std::string("359, 255, 641, 99"));
  benchmark::RegisterBenchmark("ScriptCall/find_nearby", ScriptCall<FindNearbyArgs, ParseFindNearbyArgs, NearbyFloor>,
                               std::string("0, 20, 377, 204118"));
}

// Scalar functions over a spread of inputs, wildcard encodings among them.
std::vector<int32_t> ScalarInputs() {
  std::vector<int32_t> v;
  for (int32_t i = -400; i < 624; ++i) v.push_back(i * 67);
  return v;
}

void BM_NormalizeSkribAny(benchmark::State& state) {
  const std::vector<int32_t> in = ScalarInputs();
  for (auto _ : state)
    for (int32_t x : in) benchmark::DoNotOptimize(NormalizeSkribAny(x));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_NormalizeSkribAny);

void BM_IsSkribAny(benchmark::State& state) {
  const std::vector<int32_t> in = ScalarInputs();
  for (auto _ : state)
    for (int32_t x : in) benchmark::DoNotOptimize(IsSkribAny(x));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_IsSkribAny);

void BM_ClampShapeFrame(benchmark::State& state) {
  const std::vector<int32_t> in = ScalarInputs();
  for (auto _ : state)
    for (int32_t x : in) benchmark::DoNotOptimize(ClampShapeFrame(x));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_ClampShapeFrame);

void BM_MatchesShapeQualityFrame(benchmark::State& state) {
  const std::vector<int32_t> in = ScalarInputs();
  for (auto _ : state)
    for (int32_t x : in) benchmark::DoNotOptimize(MatchesShapeQualityFrame(641, 255, 0, x, -359, 0));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_MatchesShapeQualityFrame);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterReaders();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
