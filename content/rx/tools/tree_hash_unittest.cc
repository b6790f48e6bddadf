/*
 * Checks the tree hash in two stages. The whole-data functions are compared with trees built by
 * hand from one-shot SHA-256, at sizes around the block and group boundaries. TreeHasher is then
 * compared with those functions over many piece sizes, block sizes and branch factors, often with
 * one hasher reused so that state left by an earlier Finish would show as a mismatch. The last
 * test compares both forms with fixed roots, which catches a change that alters them alike.
 */
#include "content/rx/tools/tree_hash.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"

namespace rx {
namespace {

// Reference digests computed with one-shot SHA-256, independently of the
// code under test.
std::string Sha(const std::string& data) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

// Within a block the bytes repeat every 256, which divides 4096, so i * 131 alone would make all
// blocks equal. Adding i / 4096 shifts each block by its index: byte 0 is 0 and byte 4096 is 1.
// Swapped or skipped neighbouring blocks therefore change the root. Blocks 256 apart are equal
// again.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return s;
}

// The whole-data root with 4096-byte blocks and 128 digests per parent. The TreeHasher tests with
// those parameters use it as their expected value.
std::string Root(const std::string& data) {
  std::vector<std::string> leaves;
  ComputeBlockHashes(data, 4096, &leaves);
  return ComputeTreeHashRoot(leaves, 128);
}

// Distinct 32-byte leaves made from the decimal index, so a tree of 16385 leaves can be tested
// without 64 MiB of contents.
std::vector<std::string> SyntheticLeaves(size_t n) {
  std::vector<std::string> leaves;
  for (size_t i = 0; i < n; ++i)
    leaves.push_back(Sha(std::to_string(i)));
  return leaves;
}

// Joins the digests in [begin, end), clipped to the size of `v`, as the last group of a level may
// be short: with 129 digests, the range 128 to 256 gives just digest 128.
std::string Concat(const std::vector<std::string>& v,
                   size_t begin,
                   size_t end) {
  std::string s;
  for (size_t i = begin; i < end && i < v.size(); ++i)
    s += v[i];
  return s;
}

TEST(TreeHashTest, EmptyDataHasOneLeafTheDigestOfNothing) {
  std::vector<std::string> leaves;
  ComputeBlockHashes("", 4096, &leaves);
  ASSERT_EQ(1u, leaves.size());
  EXPECT_EQ(Sha(""), leaves[0]);
  // A single leaf is returned as the root without another hash, so root and leaf are the same
  // digest.
  EXPECT_EQ(Sha(""), Root(""));
}

TEST(TreeHashTest, OneFullBlockIsThePlainDigest) {
  std::string data = Pattern(4096);
  std::vector<std::string> leaves;
  ComputeBlockHashes(data, 4096, &leaves);
  // (4096 + 4095) / 4096 is 1: an exact multiple must not add an empty leaf.
  EXPECT_EQ(1u, leaves.size());
  EXPECT_EQ(Sha(data), Root(data));
}

TEST(TreeHashTest, OneByteOverABlockHashesTwoLeafDigests) {
  std::string data = Pattern(4097);
  std::vector<std::string> leaves;
  ComputeBlockHashes(data, 4096, &leaves);
  ASSERT_EQ(2u, leaves.size());
  // The last block is hashed at its real length, here one byte, without being padded to 4096.
  EXPECT_EQ(Sha(data.substr(4096)), leaves[1]);
  EXPECT_EQ(Sha(Sha(data.substr(0, 4096)) + Sha(data.substr(4096))),
            Root(data));
}

// The sizes sit on either side of the rounding up: 4095 bytes still fit one leaf, 524288 are
// exactly 128 blocks, and one more byte starts leaf 129.
TEST(TreeHashTest, LeafCountsAtBlockMultiples) {
  struct {
    size_t size;
    size_t leaves;
  } kCases[] = {{1, 1}, {4095, 1}, {8192, 2}, {524288, 128}, {524289, 129}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    std::vector<std::string> leaves;
    ComputeBlockHashes(Pattern(c.size), 4096, &leaves);
    EXPECT_EQ(c.leaves, leaves.size());
    for (const auto& leaf : leaves)
      EXPECT_EQ(32u, leaf.size());
  }
}

TEST(TreeHashTest, ZeroBlockSizeGivesTheOneLeafOfNoBytes) {
  std::vector<std::string> leaves;
  // With blocks of 0 bytes the offset cannot advance, so the loop has to stop after its first leaf
  // instead of running on.
  ComputeBlockHashes("abc", 0, &leaves);
  ASSERT_EQ(1u, leaves.size());
  EXPECT_EQ(Sha(""), leaves[0]);
}

TEST(TreeHashTest, BlockHashesAppendToExistingOutput) {
  std::vector<std::string> leaves = {"existing"};
  ComputeBlockHashes("abc", 4096, &leaves);
  ASSERT_EQ(2u, leaves.size());
  EXPECT_EQ(Sha("abc"), leaves[1]);
}

// 128 leaves fill one group exactly. Its parent is the only digest of the next level, so folding
// ends there, with no further hash over it.
TEST(TreeHashTest, FullParentOf128LeavesIsTheRoot) {
  std::string data = Pattern(524288);
  std::vector<std::string> expected_leaves;
  for (size_t i = 0; i < 128; ++i)
    expected_leaves.push_back(Sha(data.substr(i * 4096, 4096)));
  EXPECT_EQ(Sha(Concat(expected_leaves, 0, 128)), Root(data));
}

TEST(TreeHashTest, A129thLeafMakesASecondParentOfOneDigest) {
  std::string data = Pattern(524289);
  // The last substr starts at 524288 and is cut to the one byte that remains, which matches the
  // short final block.
  std::vector<std::string> l;
  for (size_t i = 0; i < 129; ++i)
    l.push_back(Sha(data.substr(i * 4096, 4096)));
  std::string p0 = Sha(Concat(l, 0, 128));
  std::string p1 = Sha(l[128]);  // a group of one digest is still hashed
  EXPECT_EQ(Sha(p0 + p1), Root(data));
}

TEST(TreeHashTest, ThreeLevels) {
  // 128 * 128 + 1 leaves: 129 parents, then 2 grandparents, then the root.
  std::vector<std::string> leaves = SyntheticLeaves(128 * 128 + 1);
  std::vector<std::string> parents;
  // The last step starts at leaf 16384 and covers that leaf alone, which gives parent 128.
  for (size_t i = 0; i < leaves.size(); i += 128)
    parents.push_back(Sha(Concat(leaves, i, i + 128)));
  ASSERT_EQ(129u, parents.size());
  std::string g0 = Sha(Concat(parents, 0, 128));
  std::string g1 = Sha(parents[128]);
  EXPECT_EQ(Sha(g0 + g1), ComputeTreeHashRoot(leaves, 128));
}

TEST(TreeHashTest, DegenerateInputsGiveEmptyOrTheLeaf) {
  std::vector<std::string> two = SyntheticLeaves(2);
  // The branch factor is tested as a signed int before it is converted to size_t; otherwise -5
  // would become a huge group size and give a root.
  EXPECT_EQ("", ComputeTreeHashRoot(two, 1));
  EXPECT_EQ("", ComputeTreeHashRoot(two, 0));
  EXPECT_EQ("", ComputeTreeHashRoot(two, -5));
  EXPECT_EQ("", ComputeTreeHashRoot({}, 128));
  // A single leaf is the root as it is, not hashed again.
  EXPECT_EQ("leaf", ComputeTreeHashRoot({"leaf"}, 128));
  EXPECT_EQ(Sha(two[0] + two[1]), ComputeTreeHashRoot(two, 2));
}

TEST(TreeHashTest, SmallBranchFactorBuildsDeepTree) {
  std::vector<std::string> l = SyntheticLeaves(5);
  // Branch factor 2: (01)(23)(4) -> ((01)(23))((4)) -> root.
  std::string a = Sha(l[0] + l[1]), b = Sha(l[2] + l[3]), c = Sha(l[4]);
  // The fifth leaf has no sibling on two levels, yet is hashed again on each: the levels hold 5,
  // 3, 2 and 1 digests.
  std::string d = Sha(a + b), e = Sha(c);
  EXPECT_EQ(Sha(d + e), ComputeTreeHashRoot(l, 2));
}

// Feeds `data` to `hasher` in pieces of `piece` bytes (the last shorter).
std::string Incremental(TreeHasher& hasher,
                        const std::string& data,
                        size_t piece) {
  // Empty data never enters the loop, so Finish alone must supply the root of no bytes. With a
  // piece of SIZE_MAX, substr clips the first piece to all the data and the loop ends.
  for (size_t offset = 0; offset < data.size(); offset += piece)
    hasher.Update(base::StringPiece(data).substr(offset, piece));
  return hasher.Finish();
}

TEST(TreeHasherTest, MatchesTheWholeDataFormWhateverThePieces) {
  // Up to three levels: 128 * 128 + 1 leaves.
  const size_t kSizes[] = {0,    1,      4095,   4096,
                           4097, 524288, 524289, 128 * 128 * 4096 + 1};
  // The pieces reach the different paths of Update. With 5000, the first call hashes one block and
  // holds 904 bytes; the second takes 3192 to complete that block and holds 1808. 4096 never holds
  // a partial block until the end, and 1 << 20 passes many blocks in one call.
  const size_t kPieces[] = {1, 1000, 4096, 5000, 1 << 20, SIZE_MAX};
  // Shared by all sizes and pieces, so each result also depends on the previous Finish having
  // reset the hasher.
  TreeHasher hasher(4096, 128);
  for (size_t size : kSizes) {
    const std::string data = Pattern(size);
    const std::string expected = Root(data);
    for (size_t piece : kPieces) {
      // Byte by byte only where it stays quick.
      if (piece == 1 && size > 8192)
        continue;
      SCOPED_TRACE(testing::Message() << size << " in pieces of " << piece);
      EXPECT_EQ(expected, Incremental(hasher, data, piece));
    }
  }
}

// Pieces of 7 are whole blocks when the block size is 1, but straddle blocks of 100: after 14
// pieces 98 bytes are held, and the next gives 2 to that block and 5 to the following one. Blocks
// of 1 byte with branch factor 2 turn 20000 bytes into 15 levels above the leaves.
TEST(TreeHasherTest, MatchesForOtherBlockSizesAndBranchFactors) {
  for (size_t block_size : {size_t{1}, size_t{100}, size_t{4096}}) {
    for (int branch_factor : {2, 3, 5, 128}) {
      TreeHasher hasher(block_size, branch_factor);
      for (size_t size : {0, 1, 99, 100, 250, 1000, 20000}) {
        SCOPED_TRACE(testing::Message()
                     << size << " bytes, blocks of " << block_size
                     << ", branch " << branch_factor);
        const std::string data = Pattern(size);
        std::vector<std::string> leaves;
        ComputeBlockHashes(data, block_size, &leaves);
        EXPECT_EQ(ComputeTreeHashRoot(leaves, branch_factor),
                  Incremental(hasher, data, 7));
      }
    }
  }
}

TEST(TreeHasherTest, DegenerateParametersGiveWhatTheWholeDataFormGives) {
  for (int branch_factor : {1, 0, -5}) {
    TreeHasher hasher(4096, branch_factor);
    EXPECT_EQ("", Incremental(hasher, Pattern(10000), 4096));
    // Finish without any data is also empty here, not the digest of nothing.
    EXPECT_EQ("", hasher.Finish());
  }
  // Blocks of no bytes: a single leaf of nothing, whatever the data.
  TreeHasher empty_blocks(0, 128);
  EXPECT_EQ(Sha(""), Incremental(empty_blocks, Pattern(10000), 333));
}

TEST(TreeHasherTest, FinishStartsAfreshForTheNextData) {
  TreeHasher hasher(4096, 128);
  // A partial block, then a tree of two levels, then nothing at all: none
  // of them leaks into the next.
  hasher.Update(Pattern(5000));
  EXPECT_EQ(Root(Pattern(5000)), hasher.Finish());
  const std::string large = Pattern(524289);
  EXPECT_EQ(Root(large), Incremental(hasher, large, 1 << 16));
  // The tree before this one completed groups. Were has_parent still set on level 0, the single
  // leaf of no data would be hashed again instead of being returned as the root.
  EXPECT_EQ(Sha(""), hasher.Finish());
  EXPECT_EQ(Sha("abc"), Incremental(hasher, "abc", 2));
}

TEST(TreeHasherTest, BothFormsGiveRootsComputedElsewhere) {
  // Roots computed by a separate program (Python's hashlib) over the same
  // pattern: they pin the format itself, whatever SHA-256 is linked in.
  struct {
    // The last case folds 200 leaves in threes, through 67, 23, 8 and 3 digests to the root; the
    // one before it has 16385 leaves and so three levels above them.
    size_t size;
    size_t block_size;
    int branch_factor;
    const char* root;
  } kCases[] = {
      {0, 4096, 128,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {4096, 4096, 128,
       "66ad3905f04032782f735166f0527e4280b1d872765a55b5df2b2a73ac3248e8"},
      {4097, 4096, 128,
       "44df568e697fcdd553620af32320832c62d19a7a136bd09f54c0905e040800a3"},
      {524289, 4096, 128,
       "18f844d2d9eca6809b6fd32dc02a1900dbc5e633410d4448d01bc660852d09e3"},
      {128 * 128 * 4096 + 1, 4096, 128,
       "45539d744856585b7b7f07e73e4b41148cc9c5ae684f35418501e7c2ada4a2a8"},
      {20000, 100, 3,
       "489c6b6e2bdc36f97a190edff714071ab55d7da412456fc486eb916ed604521c"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.size << " bytes, blocks of " << c.block_size
                 << ", branch " << c.branch_factor);
    const std::string data = Pattern(c.size);
    std::vector<std::string> leaves;
    ComputeBlockHashes(data, c.block_size, &leaves);
    const std::string whole = ComputeTreeHashRoot(leaves, c.branch_factor);
    // HexEncode writes upper-case digits, while the expected roots are in lower case.
    EXPECT_EQ(c.root,
              base::ToLowerASCII(base::HexEncode(whole.data(), whole.size())));
    TreeHasher hasher(c.block_size, c.branch_factor);
    const std::string incremental = Incremental(hasher, data, 1 << 20);
    EXPECT_EQ(c.root, base::ToLowerASCII(base::HexEncode(incremental.data(),
                                                         incremental.size())));
  }
}

}  // namespace
}  // namespace rx
