#include "content/rx/tools/tree_hash.h"

#include <string.h>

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

TreeHasher::TreeHasher(size_t block_size, int branch_factor)
    : block_size_(block_size),
      branch_factor_(branch_factor < 2 ? 0
                                       : static_cast<size_t>(branch_factor)),
      fresh_hash_(crypto::SecureHash::Create(crypto::SecureHash::SHA256)) {}

TreeHasher::~TreeHasher() = default;

void TreeHasher::Update(base::StringPiece data) {
  // Without a root, or with blocks of nothing, the data changes nothing.
  if (branch_factor_ == 0 || block_size_ == 0)
    return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  size_t size = data.size();

  if (partial_size_ > 0) {
    const size_t taken = std::min(size, block_size_ - partial_size_);
    HoldPartial(bytes, taken);
    bytes += taken;
    size -= taken;
    if (partial_size_ < block_size_)
      return;
    AddLeaves(partial_.data(), block_size_, 1);
    partial_size_ = 0;
  }

  const size_t whole_blocks = size / block_size_;
  AddLeaves(bytes, block_size_, whole_blocks);
  HoldPartial(bytes + whole_blocks * block_size_,
              size - whole_blocks * block_size_);
}

std::string TreeHasher::Finish() {
  std::string root;
  if (branch_factor_ != 0) {
    // The last, shorter block is a leaf; so is the empty block of no data.
    if (partial_size_ > 0 || !has_leaves_) {
      static constexpr uint8_t kNoData = 0;
      AddLeaves(partial_size_ > 0 ? partial_.data() : &kNoData, partial_size_,
                1);
    }
    // Each level's unfinished group becomes the last parent of the next
    // level, up to the first level that holds one digest and never
    // completed a group: the top.
    for (size_t level = 0;; ++level) {
      const Level& current = levels_[level];
      if (!current.has_parent && current.count == 1) {
        root.assign(reinterpret_cast<const char*>(current.digests.data()),
                    kDigestLength);
        break;
      }
      if (current.count > 0)
        HashGroup(level);
    }
  }

  for (Level& level : levels_) {
    level.digests.clear();
    level.count = 0;
    level.has_parent = false;
  }
  partial_size_ = 0;
  has_leaves_ = false;
  return root;
}

void TreeHasher::HoldPartial(const uint8_t* data, size_t size) {
  if (size == 0)
    return;
  // Grown to what is held, never beyond one block, and kept for the next.
  if (partial_.size() < partial_size_ + size)
    partial_.resize(partial_size_ + size);
  memcpy(partial_.data() + partial_size_, data, size);
  partial_size_ += size;
}

void TreeHasher::AddLeaves(const uint8_t* data,
                           size_t leaf_size,
                           size_t count) {
  if (levels_.empty())
    levels_.emplace_back();
  while (count > 0) {
    // The digests go straight into the group they complete.
    Level& leaves = levels_[0];
    const size_t n = std::min(count, branch_factor_ - leaves.count);
    const size_t offset = leaves.count * kDigestLength;
    leaves.digests.resize(offset + n * kDigestLength);
    for (size_t i = 0; i < n; ++i) {
      Digest(data + i * leaf_size, leaf_size,
             leaves.digests.data() + offset + i * kDigestLength);
    }
    leaves.count += n;
    has_leaves_ = true;
    data += n * leaf_size;
    count -= n;
    if (leaves.count == branch_factor_)
      HashGroup(0);
  }
}

void TreeHasher::HashGroup(size_t level) {
  for (;;) {
    uint8_t parent[kDigestLength];
    {
      Level& group = levels_[level];
      Digest(group.digests.data(), group.count * kDigestLength, parent);
      group.digests.clear();
      group.count = 0;
      group.has_parent = true;
    }
    if (levels_.size() == level + 1)
      levels_.emplace_back();
    Level& next = levels_[level + 1];
    next.digests.insert(next.digests.end(), parent, parent + kDigestLength);
    if (++next.count < branch_factor_)
      return;
    ++level;
  }
}

void TreeHasher::Digest(const uint8_t* data, size_t size, uint8_t* digest) {
  // A copy of a hash that has seen nothing costs less than a new one, which
  // would check the library's initialisation and set up its state each time.
  std::unique_ptr<crypto::SecureHash> hash = fresh_hash_->Clone();
  hash->Update(data, size);
  hash->Finish(digest, kDigestLength);
}

}  // namespace rx
