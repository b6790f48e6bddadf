// The incremental tree hash against the whole-data one: the first bytes of
// the input choose the block size, the branch factor and where the pieces
// end; the rest is the data.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/check.h"
#include "base/strings/string_piece.h"
#include "content/rx/tools/tree_hash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4)
    return 0;
  // Small blocks make deep trees out of little data; 4096 is the tool's.
  const size_t block_size = data[0] == 0xFF ? 4096 : 1 + data[0] % 130;
  const int branch_factor = data[1] % 10;
  const size_t piece = 1 + (static_cast<size_t>(data[2]) << 8 | data[3]);
  base::StringPiece contents(reinterpret_cast<const char*>(data) + 4, size - 4);

  rx::TreeHasher hasher(block_size, branch_factor);
  for (size_t offset = 0; offset < contents.size(); offset += piece)
    hasher.Update(contents.substr(offset, piece));
  const std::string root = hasher.Finish();

  std::vector<std::string> leaves;
  rx::ComputeBlockHashes(contents, block_size, &leaves);
  CHECK(root == rx::ComputeTreeHashRoot(leaves, branch_factor));
  return 0;
}
