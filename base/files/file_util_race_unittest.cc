// The tree operations against a tree that changes under them: another
// thread keeps swapping a directory inside the tree for a link to a
// directory outside it while the operation walks the tree.

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"
#include "base/files/file_util.h"

namespace base {
namespace {

constexpr int kRounds = 50;
constexpr int kFilesPerDirectory = 20;
// Entries of the tree's top directory besides "sub": while the operation
// works through them, the swaps go on, so that "sub" is as likely to be a
// link as a directory by the time the operation descends into it.
constexpr int kFillerFiles = 100;

class FileUtilRaceTest : public testing::Test {
 protected:
  void SetUp() override {
    outside_ = dir_.path().Append("outside");
    ASSERT_EQ(0, mkdir(outside_.value().c_str(), 0700));
    for (int i = 0; i < kFilesPerDirectory; ++i)
      WriteTestFile(outside_.Append("secret" + std::to_string(i)), "secret");
    expected_outside_ = ReadTestTree(outside_);
  }

  // A fresh tree holding the directory "sub" full of files, and more files.
  FilePath MakeTree(int round) {
    const FilePath tree = dir_.path().Append("tree" + std::to_string(round));
    EXPECT_EQ(0, mkdir(tree.value().c_str(), 0700));
    for (int i = 0; i < kFillerFiles; ++i)
      WriteTestFile(tree.Append("filler" + std::to_string(i)), "filler");
    EXPECT_EQ(0, mkdir(tree.Append("sub").value().c_str(), 0700));
    for (int i = 0; i < kFilesPerDirectory; ++i)
      WriteTestFile(tree.Append("sub").Append("secret" + std::to_string(i)),
                    "mine");
    return tree;
  }

  // Runs `operation` while another thread keeps putting a link to
  // `outside_` in the place of `tree`/sub, and putting the directory back.
  // The directory and the link wait outside the tree for their turn, so
  // that no other name of the tree changes; each stays in place for a
  // while, and the name is missing only between two renames.
  template <typename Operation>
  void RunWhileSwapping(const FilePath& tree, Operation operation) {
    const std::string sub = tree.Append("sub").value();
    const std::string hold = dir_.path().Append("hold").value();
    const std::string link = dir_.path().Append("link").value();
    ASSERT_EQ(0, symlink(outside_.value().c_str(), link.c_str()));
    std::atomic<bool> swapping{false};
    std::atomic<bool> done{false};
    const auto stay = [&] {
      for (int i = 0; i < 20; ++i)
        access(sub.c_str(), F_OK);
    };
    std::thread swapper([&] {
      while (!done.load(std::memory_order_relaxed)) {
        // The operation may have removed the directory or the link.
        if (rename(sub.c_str(), hold.c_str()) != 0)
          break;
        if (rename(link.c_str(), sub.c_str()) != 0)
          break;
        swapping.store(true, std::memory_order_relaxed);
        stay();
        if (rename(sub.c_str(), link.c_str()) != 0 ||
            rename(hold.c_str(), sub.c_str()) != 0) {
          break;
        }
        stay();
      }
      swapping.store(true, std::memory_order_relaxed);
    });
    // Started only once the swaps run, so that every round races.
    while (!swapping.load(std::memory_order_relaxed)) {
    }
    operation();
    done.store(true, std::memory_order_relaxed);
    swapper.join();
    // Whatever stayed outside the tree goes.
    std::filesystem::remove_all(hold);
    unlink(link.c_str());
  }

  ScopedTestDir dir_;
  FilePath outside_;
  TestTree expected_outside_;
};

TEST_F(FileUtilRaceTest, RecursiveDeleteNeverLeavesTheTree) {
  for (int round = 0; round < kRounds; ++round) {
    const FilePath tree = MakeTree(round);
    // The deletion may fail while the tree changes; it must never reach
    // what the link points to.
    RunWhileSwapping(tree, [&] { DeletePathRecursively(tree); });
    ASSERT_EQ(expected_outside_, ReadTestTree(outside_)) << "round " << round;
    ASSERT_TRUE(DeletePathRecursively(tree));
  }
}

TEST_F(FileUtilRaceTest, CopyNeverLeavesTheSourceTree) {
  for (int round = 0; round < kRounds; ++round) {
    const FilePath tree = MakeTree(round);
    const FilePath copy = dir_.path().Append("copy" + std::to_string(round));
    RunWhileSwapping(tree, [&] { CopyDirectory(tree, copy, true); });
    for (const auto& [path, contents] : ReadTestTree(copy))
      ASSERT_NE("secret", contents) << path << " in round " << round;
    ASSERT_TRUE(DeletePathRecursively(tree));
    ASSERT_TRUE(DeletePathRecursively(copy));
  }
  EXPECT_EQ(expected_outside_, ReadTestTree(outside_));
}

}  // namespace
}  // namespace base
