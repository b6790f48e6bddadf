#include "content/rx/tools/tree_hash.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "crypto/secure_hash.h"

namespace rx {
namespace {

constexpr size_t kDigestLength = 32;

}  // namespace

void ComputeBlockHashes(base::StringPiece data,
                        size_t block_size,
                        std::vector<std::string>* hashes) {
  // A block size of 0 takes no bytes: the one leaf is the digest of nothing.
  size_t leaves = data.empty() || block_size == 0
                      ? 1
                      : (data.size() + block_size - 1) / block_size;
  hashes->reserve(hashes->size() + leaves);
  size_t offset = 0;
  do {
    size_t n = std::min(block_size, data.size() - offset);
    std::unique_ptr<crypto::SecureHash> hash =
        crypto::SecureHash::Create(crypto::SecureHash::SHA256);
    hash->Update(data.data() + offset, n);
    std::string& leaf = hashes->emplace_back(kDigestLength, '\0');
    hash->Finish(leaf.data(), kDigestLength);
    if (n == 0)
      break;
    offset += n;
  } while (offset < data.size());
}

std::string ComputeTreeHashRoot(const std::vector<std::string>& leaves,
                                int branch_factor) {
  if (branch_factor < 2 || leaves.empty())
    return std::string();
  if (leaves.size() == 1)
    return leaves[0];

  const size_t group = static_cast<size_t>(branch_factor);
  // Two levels that swap roles; the finished level is released before the
  // next one is filled.
  std::vector<std::string> current;
  std::vector<std::string> next;
  const std::vector<std::string>* level = &leaves;
  do {
    next.clear();
    next.reserve((level->size() + group - 1) / group);
    for (size_t i = 0; i < level->size(); i += group) {
      size_t end = std::min(level->size(), i + group);
      std::unique_ptr<crypto::SecureHash> hash =
          crypto::SecureHash::Create(crypto::SecureHash::SHA256);
      for (size_t j = i; j < end; ++j)
        hash->Update((*level)[j].data(), (*level)[j].size());
      std::string& parent = next.emplace_back(kDigestLength, '\0');
      hash->Finish(parent.data(), kDigestLength);
    }
    current.swap(next);
    std::vector<std::string>().swap(next);
    level = &current;
  } while (current.size() > 1);
  return std::move(current[0]);
}

}  // namespace rx
