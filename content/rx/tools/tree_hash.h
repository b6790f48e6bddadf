// The tree hash of a file's contents over SHA-256.
//
// The contents are cut into blocks; each block's digest is a leaf. Leaves are
// folded level by level: consecutive groups of `branch_factor` digests are
// concatenated and hashed into the next level, until one digest, the root,
// remains. Leaves and parents are not domain-separated; stored payloads rely
// on exactly this construction.
//
//   std::vector<std::string> leaves;
//   rx::ComputeBlockHashes(contents, 4096, &leaves);
//   std::string root = rx::ComputeTreeHashRoot(leaves, 128);
//
// TreeHasher gives the same root over data that arrives in pieces, without
// holding the data or its leaves:
//
//   rx::TreeHasher hasher(4096, 128);
//   while (size_t n = ReadSome(buffer))
//     hasher.Update(base::StringPiece(buffer, n));
//   std::string root = hasher.Finish();  // and ready for the next file
#ifndef CONTENT_RX_TOOLS_TREE_HASH_H_
#define CONTENT_RX_TOOLS_TREE_HASH_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace crypto {
class SecureHash;
}  // namespace crypto

namespace rx {

// Appends one 32-byte digest per block of `data` to `hashes`. Empty data has
// one leaf, the digest of no bytes; a length that is a multiple of the block
// size gets no extra empty leaf. A block size of 0 takes no bytes, so any
// data gives the one leaf of no bytes.
void ComputeBlockHashes(base::StringPiece data,
                        size_t block_size,
                        std::vector<std::string>* hashes);

// The root of `leaves`: empty when there are no leaves or the branch factor
// is below 2, the leaf itself when there is one, else the digest at the top
// of the tree.
std::string ComputeTreeHashRoot(const std::vector<std::string>& leaves,
                                int branch_factor);

// The root of ComputeBlockHashes and ComputeTreeHashRoot over the
// concatenation of every piece given to Update since the last Finish.
// Each leaf and parent is hashed as soon as its block or group is complete,
// so memory holds one partial block and, per level of the tree, the
// digests of one unfinished group. One hasher serves any number of
// data streams in turn, keeping that memory for the next.
class TreeHasher {
 public:
  TreeHasher(size_t block_size, int branch_factor);
  TreeHasher(const TreeHasher&) = delete;
  TreeHasher& operator=(const TreeHasher&) = delete;
  ~TreeHasher();

  void Update(base::StringPiece data);

  // The root of the data given since the last Finish; the hasher then
  // starts again with no data.
  std::string Finish();

 private:
  // The digests of one level of the tree that are not yet in a parent.
  struct Level {
    std::vector<uint8_t> digests;
    size_t count = 0;
    // Whether this level has already completed a group: a level that has
    // is not the top of the tree, whatever it still holds.
    bool has_parent = false;
  };

  // Appends `size` bytes to the partial block.
  void HoldPartial(const uint8_t* data, size_t size);
  // Hashes `count` blocks of `leaf_size` bytes at `data` into leaves.
  void AddLeaves(const uint8_t* data, size_t leaf_size, size_t count);
  // Hashes the digests held at `level` into one digest of the next level.
  void HashGroup(size_t level);
  // Writes the SHA-256 digest of `size` bytes at `data` to `digest`.
  void Digest(const uint8_t* data, size_t size, uint8_t* digest);

  const size_t block_size_;
  // 0 when the branch factor is below 2: such a tree has no root.
  const size_t branch_factor_;
  // The start of a block that is not yet complete.
  std::vector<uint8_t> partial_;
  size_t partial_size_ = 0;
  // Whether any leaf has been added since the last Finish.
  bool has_leaves_ = false;
  std::vector<Level> levels_;
  // Never updated: each leaf and parent is hashed by a copy of it.
  const std::unique_ptr<crypto::SecureHash> fresh_hash_;
};

}  // namespace rx

#endif  // CONTENT_RX_TOOLS_TREE_HASH_H_
