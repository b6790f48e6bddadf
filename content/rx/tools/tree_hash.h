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
#ifndef CONTENT_RX_TOOLS_TREE_HASH_H_
#define CONTENT_RX_TOOLS_TREE_HASH_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/strings/string_piece.h"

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

}  // namespace rx

#endif  // CONTENT_RX_TOOLS_TREE_HASH_H_
