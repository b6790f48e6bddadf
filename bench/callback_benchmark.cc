// Binding and running a callback with two bound arguments, against
// std::function holding a lambda that captures the same two values. A bound
// state always lives on the heap, while std::function keeps small lambdas in
// place, so the int case measures that allocation; with std::string
// arguments both sides allocate. Running a prepared callback costs one
// indirect call on either side.
#include <functional>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "base/bind.h"
#include "base/callback.h"

namespace {

__attribute__((noinline)) int Sum(int a, int b, int c) {
  return a + b + c;
}

__attribute__((noinline)) size_t Length(const std::string& a,
                                        const std::string& b,
                                        int c) {
  return a.size() + b.size() + static_cast<size_t>(c);
}

void BM_BindOnceAndRun_Ints(benchmark::State& state) {
  int a = 1, b = 2, c = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    base::OnceCallback<int(int)> cb = base::BindOnce(&Sum, a, b);
    benchmark::DoNotOptimize(std::move(cb).Run(c));
  }
}
BENCHMARK(BM_BindOnceAndRun_Ints);

void BM_BindRepeatingAndRun_Ints(benchmark::State& state) {
  int a = 1, b = 2, c = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    base::RepeatingCallback<int(int)> cb = base::BindRepeating(&Sum, a, b);
    benchmark::DoNotOptimize(cb.Run(c));
  }
}
BENCHMARK(BM_BindRepeatingAndRun_Ints);

void BM_StdFunctionAndRun_Ints(benchmark::State& state) {
  int a = 1, b = 2, c = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    std::function<int(int)> f = [a, b](int c) { return Sum(a, b, c); };
    benchmark::DoNotOptimize(f(c));
  }
}
BENCHMARK(BM_StdFunctionAndRun_Ints);

void BM_BindOnceAndRun_Strings(benchmark::State& state) {
  const std::string a(40, 'a'), b(40, 'b');
  for (auto _ : state) {
    base::OnceCallback<size_t(int)> cb = base::BindOnce(&Length, a, b);
    benchmark::DoNotOptimize(std::move(cb).Run(3));
  }
}
BENCHMARK(BM_BindOnceAndRun_Strings);

void BM_StdFunctionAndRun_Strings(benchmark::State& state) {
  const std::string a(40, 'a'), b(40, 'b');
  for (auto _ : state) {
    std::function<size_t(int)> f = [a, b](int c) { return Length(a, b, c); };
    benchmark::DoNotOptimize(f(3));
  }
}
BENCHMARK(BM_StdFunctionAndRun_Strings);

void BM_RunPrepared_Callback(benchmark::State& state) {
  base::RepeatingCallback<int(int)> cb = base::BindRepeating(&Sum, 1, 2);
  int c = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(cb.Run(c));
  }
}
BENCHMARK(BM_RunPrepared_Callback);

void BM_RunPrepared_StdFunction(benchmark::State& state) {
  int a = 1, b = 2;
  std::function<int(int)> f = [a, b](int c) { return Sum(a, b, c); };
  int c = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(f(c));
  }
}
BENCHMARK(BM_RunPrepared_StdFunction);

}  // namespace
