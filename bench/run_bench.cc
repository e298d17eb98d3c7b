// What a whole run costs besides the network: threads, slots, spawning the
// commands and reading their output, measured against fake ping and
// traceroute commands that answer at once.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/run.h"

namespace {

int64_t measurements(const diag::Report& r) {
  auto n = static_cast<int64_t>(r.Control.size() + r.Targets.size());
  for (const diag::Path& p : r.Paths) {
    for (const diag::Hop& h : p.Hops) n += h.HasData ? 1 : 0;
  }
  return n;
}

// Argument: the number of slots.
void BM_Run(benchmark::State& state) {
  diag::Options options;
  options.Parallel = state.range(0);
  int64_t measured = 0;
  std::chrono::duration<double, std::micro> spent{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    diag::Report r = diag::Run(options, nullptr);
    spent += std::chrono::steady_clock::now() - start;
    measured += measurements(r);
    benchmark::DoNotOptimize(r);
  }
  if (measured > 0) {
    state.counters["us_per_measurement"] =
        spent.count() / static_cast<double>(measured);
  }
  state.counters["measurements"] =
      static_cast<double>(measured) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Run)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A run pings public resolvers and looks names up: leave the machine's
  // network namespace first, while this process has a single thread, and
  // put the fake commands first on the search path.
  if (unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr,
                 "run_bench: cannot leave the network namespace "
                 "(unshare needs root): %s\n",
                 std::strerror(errno));
    return 1;
  }
  const char* path = std::getenv("PATH");
  const std::string fakes =
      std::string(HOPWISE_SOURCE_DIR) + "/src/diag/testdata/run";
  setenv("PATH", (fakes + ":" + (path ? path : "")).c_str(), 1);
  unsetenv("HOPWISE_FAKE_LOG");
  unsetenv("HOPWISE_FAKE_SLEEP");

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
