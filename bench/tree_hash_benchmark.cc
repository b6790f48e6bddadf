// The tree hash of 64 MiB against one-shot SHA-256 of the same bytes. The
// tree's only extra work is one padding block per 4 KiB leaf and one parent
// hash per 128 leaves, so it should stay within a few percent of the raw hash.
// The per-block benchmark does that hashing alone, into flat arrays with no
// hash objects or digest strings: the floor of the scheme itself, one block
// after another. The incremental hasher, fed as the tool reads (1 MiB at a
// time), does the same hashing through SecureHash, one copied hash object per
// leaf and parent: the gap between the two is what the object costs.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include "content/rx/tools/tree_hash.h"

namespace {

constexpr size_t kSize = 64 << 20;

const std::string& Data() {
  static const std::string* data = [] {
    auto* s = new std::string(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i)
      (*s)[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
  }();
  return *data;
}

void BM_TreeHash64MiB(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    std::vector<std::string> leaves;
    rx::ComputeBlockHashes(data, 4096, &leaves);
    std::string root = rx::ComputeTreeHashRoot(leaves, 128);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_TreeHash64MiB)->Unit(benchmark::kMillisecond);

void BM_TreeHasher64MiB(benchmark::State& state) {
  const std::string& data = Data();
  constexpr size_t kPiece = 1 << 20;
  rx::TreeHasher hasher(4096, 128);
  for (auto _ : state) {
    for (size_t offset = 0; offset < kSize; offset += kPiece)
      hasher.Update(base::StringPiece(data).substr(offset, kPiece));
    std::string root = hasher.Finish();
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_TreeHasher64MiB)->Unit(benchmark::kMillisecond);

void BM_OneShotSha256_64MiB(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_OneShotSha256_64MiB)->Unit(benchmark::kMillisecond);

void BM_PerBlockSha256_64MiB(benchmark::State& state) {
  const std::string& data = Data();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  constexpr size_t kBlock = 4096;
  constexpr size_t kLeaves = kSize / kBlock;
  constexpr size_t kParents = kLeaves * SHA256_DIGEST_LENGTH / kBlock;
  std::vector<uint8_t> leaves(kLeaves * SHA256_DIGEST_LENGTH);
  std::vector<uint8_t> parents(kParents * SHA256_DIGEST_LENGTH);
  for (auto _ : state) {
    for (size_t i = 0; i < kLeaves; ++i)
      SHA256(bytes + i * kBlock, kBlock, &leaves[i * SHA256_DIGEST_LENGTH]);
    for (size_t i = 0; i < kParents; ++i)
      SHA256(&leaves[i * kBlock], kBlock, &parents[i * SHA256_DIGEST_LENGTH]);
    uint8_t root[SHA256_DIGEST_LENGTH];
    SHA256(parents.data(), parents.size(), root);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_PerBlockSha256_64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
