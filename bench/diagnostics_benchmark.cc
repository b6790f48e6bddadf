// RandBytes against the kernel's generator called directly (getrandom(2)),
// for a token-sized draw and for a large buffer.
#include <sys/random.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "base/rand_util.h"

namespace {

// Times filling a buffer through base::RandBytes and through a getrandom loop, allocating the
// buffer before the timed loop so that only the fill is measured. Both run at 16 bytes and at 1 <<
// 20 (1 MiB), so their byte rates compare directly.
void FillWithGetrandom(unsigned char* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    // getrandom may return fewer bytes than asked, so each pass requests only the remainder.
    ssize_t n = getrandom(buffer + done, length - done, 0);
    if (n > 0)
      done += static_cast<size_t>(n);
  }
}

void BM_RandBytes(benchmark::State& state) {
  std::vector<unsigned char> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    base::RandBytes(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Getrandom(benchmark::State& state) {
  std::vector<unsigned char> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    FillWithGetrandom(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RandBytes)->Arg(16)->Arg(1 << 20);
BENCHMARK(BM_Getrandom)->Arg(16)->Arg(1 << 20);

}  // namespace
