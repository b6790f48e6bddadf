/*
 * Checks a directory walker against real files, directories and symbolic links built on disk. The
 * tests set up a small tree through the fixture's helpers, run a FileEnumerator over it and
 * compare the paths it returns with an expected set, so the order in which a directory lists its
 * entries does not matter. A walk is driven by calling Next() until it returns an empty path;
 * GetInfo() describes the entry just returned, and GetError() tells whether the walk ended early.
 * The cases cover type filters, links, patterns, ".." entries and both ways of treating
 * directories that cannot be read.
 */
#include "base/files/file_enumerator.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"

namespace base {
namespace {

// A fresh directory for each test, removed with everything below it.
class FileEnumeratorTest : public testing::Test {
 protected:
  // The parent directory must exist already, since open() creates only the last component: call
  // MakeDir("d") before MakeFile("d/b"). An existing file is emptied first.
  FilePath MakeFile(const std::string& relative, const std::string& data = "") {
    const FilePath path = root_.Append(relative);
    const int fd =
        open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(static_cast<ssize_t>(data.size()),
              write(fd, data.data(), data.size()));
    close(fd);
    return path;
  }
  FilePath MakeDir(const std::string& relative) {
    const FilePath path = root_.Append(relative);
    EXPECT_EQ(0, mkdir(path.value().c_str(), 0700)) << path;
    return path;
  }
  // `target` is stored as given and need not exist. A relative target is resolved from the
  // directory holding the link, so ".." in "d/to_parent" means the root, not the root's parent.
  void MakeLink(const std::string& target, const std::string& relative) {
    EXPECT_EQ(0,
              symlink(target.c_str(), root_.Append(relative).value().c_str()));
  }

  // Every path the walk returns, relative to the root, in sorted order;
  // fails on a path returned twice.
  std::set<std::string> Walk(FileEnumerator* walk) {
    std::set<std::string> found;
    for (FilePath path = walk->Next(); !path.empty(); path = walk->Next()) {
      FilePath relative;
      // Fails for the root itself as well as for paths outside it, because AppendRelativePath()
      // accepts only a strict descendant.
      EXPECT_TRUE(root_.AppendRelativePath(path, &relative)) << path;
      EXPECT_TRUE(found.insert(relative.value()).second) << path;
    }
    return found;
  }
  std::set<std::string> Walk(bool recursive,
                             int types,
                             const std::string& pattern = "",
                             FileEnumerator::FolderSearchPolicy policy =
                                 FileEnumerator::SEARCH_MATCHING_ONLY) {
    FileEnumerator walk(root_, recursive, types, pattern, policy);
    return Walk(&walk);
  }

  // Must stay declared before `root_`, whose initializer reads it; members are initialized in
  // declaration order.
  ScopedTestDir dir_;
  const FilePath root_ = dir_.path();
};

// The type filter decides what is reported, not what is entered: "d/b" is found although "d"
// itself is left out of a FILES walk.
TEST_F(FileEnumeratorTest, WalksRecursivelyAndFiltersByType) {
  MakeFile("a");
  MakeFile(".hidden");
  MakeDir("d");
  MakeFile("d/b");
  MakeDir("d/e");
  MakeFile("d/e/c");

  EXPECT_EQ((std::set<std::string>{".hidden", "a", "d/b", "d/e/c"}),
            Walk(true, FileEnumerator::FILES));
  EXPECT_EQ((std::set<std::string>{"d", "d/e"}),
            Walk(true, FileEnumerator::DIRECTORIES));
  EXPECT_EQ((std::set<std::string>{".hidden", "a", "d"}),
            Walk(false, FileEnumerator::FILES | FileEnumerator::DIRECTORIES));
}

TEST_F(FileEnumeratorTest, FollowsLinksButWalksEachDirectoryOnce) {
  MakeFile("f", "12345");
  MakeDir("d");
  MakeFile("d/x");
  MakeLink("f", "link_to_file");
  MakeLink("d", "link_to_dir");          // Same directory reached twice.
  MakeLink(root_.value(), "d/to_root");  // Back to the starting directory.
  MakeLink("..", "d/to_parent");         // And to the ancestor by "..".
  MakeLink("missing", "dangling");

  const std::set<std::string> everything =
      Walk(true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  // Whichever of "d" and "link_to_dir" is found first is descended into.
  const bool via_d = everything.count("d/x") == 1;
  // Directory order is not fixed, so the expected prefix is taken from the result. If
  // "link_to_dir" was entered, its contents appear as "link_to_dir/x" and so on, while "d" is
  // still reported, but with nothing below it.
  const std::string dir = via_d ? "d" : "link_to_dir";
  EXPECT_EQ((std::set<std::string>{"f", "d", "link_to_dir", "link_to_file",
                                   "dangling", dir + "/x", dir + "/to_root",
                                   dir + "/to_parent"}),
            everything);

  FileEnumerator walk(root_, true, FileEnumerator::FILES);
  for (FilePath path = walk.Next(); !path.empty(); path = walk.Next()) {
    const FileEnumerator::FileInfo info = walk.GetInfo();
    EXPECT_EQ(path.BaseName(), info.GetName());
    EXPECT_FALSE(info.IsDirectory());
    if (info.GetName().value() == "link_to_file") {
      // The size is that of the target's "12345"; the link's own text, "f", would give 1.
      EXPECT_EQ(5, info.GetSize());
    }
    if (info.GetName().value() == "dangling") {
      // No readable status: an all-zero record.
      EXPECT_EQ(0, info.GetSize());
      EXPECT_EQ(0u, info.stat().st_mode);
    }
  }
}

// With this flag a link counts as a file even when it points to a directory, so "link_to_dir"
// appears under FILES and not under DIRECTORIES. "d/loop" points back to "d"; following it would
// lead to "d/loop/loop" and onward.
TEST_F(FileEnumeratorTest, ShowSymLinksReportsLinksWithoutFollowing) {
  MakeDir("d");
  MakeFile("d/x");
  MakeLink("d", "link_to_dir");
  MakeLink(".", "d/loop");

  EXPECT_EQ((std::set<std::string>{"d/x", "d/loop", "link_to_dir"}),
            Walk(true, FileEnumerator::FILES | FileEnumerator::SHOW_SYM_LINKS));
  EXPECT_EQ(
      (std::set<std::string>{"d"}),
      Walk(true, FileEnumerator::DIRECTORIES | FileEnumerator::SHOW_SYM_LINKS));
}

TEST_F(FileEnumeratorTest, PatternPolicies) {
  MakeFile("a.txt");
  MakeFile("b.dat");
  MakeDir("sub.txt");
  MakeFile("sub.txt/c.dat");
  MakeDir("other");
  MakeFile("other/d.txt");
  MakeFile("other/e.dat");

  // The pattern filters the top level; below a matching directory all is
  // reported.
  EXPECT_EQ((std::set<std::string>{"a.txt", "sub.txt/c.dat"}),
            Walk(true, FileEnumerator::FILES, "*.txt"));
  // Every directory is searched and the pattern filters every level.
  EXPECT_EQ((std::set<std::string>{"a.txt", "other/d.txt"}),
            Walk(true, FileEnumerator::FILES, "*.txt",
                 FileEnumerator::SEARCH_ALL_FOLDERS));
  // The pattern applies to directories too: "sub.txt" is returned and "other" is not.
  EXPECT_EQ((std::set<std::string>{"a.txt", "sub.txt"}),
            Walk(false, FileEnumerator::FILES | FileEnumerator::DIRECTORIES,
                 "*.txt"));
  // Backslash is an ordinary character, not an escape.
  MakeFile("x\\y");
  // Read as an escape, the pattern would mean "xy" and miss this three-character name.
  EXPECT_EQ((std::set<std::string>{"x\\y"}),
            Walk(false, FileEnumerator::FILES, "x\\y"));
}

TEST_F(FileEnumeratorTest, DotDotOnlyOnRequestAndNeverDescended) {
  MakeFile("a");
  EXPECT_EQ((std::set<std::string>{"a"}),
            Walk(false, FileEnumerator::FILES | FileEnumerator::DIRECTORIES));

  // FILES is not requested, so "a" stays out and ".." is the only entry.
  FileEnumerator flat(
      root_, false,
      FileEnumerator::DIRECTORIES | FileEnumerator::INCLUDE_DOT_DOT);
  EXPECT_EQ(root_.Append(".."), flat.Next());
  EXPECT_TRUE(flat.Next().empty());

  // Without visited-directory tracking, descending into ".." would never end.
  MakeDir("d");
  FileEnumerator deep(root_, true,
                      FileEnumerator::DIRECTORIES |
                          FileEnumerator::INCLUDE_DOT_DOT |
                          FileEnumerator::SHOW_SYM_LINKS);
  std::set<std::string> found;
  for (FilePath path = deep.Next(); !path.empty(); path = deep.Next())
    found.insert(path.value());
  // Each directory read contributes its own "..", returned unresolved as "d/..". Entering one
  // would add paths such as "d/../d".
  EXPECT_EQ((std::set<std::string>{root_.Append("..").value(),
                                   root_.Append("d").value(),
                                   root_.Append("d/..").value()}),
            found);
}

TEST_F(FileEnumeratorTest, RootThatIsNotADirectory) {
  const FilePath file = MakeFile("plain");
  // Without an error policy argument, an unusable root just gives an empty walk and no error.
  FileEnumerator skip(file, true, FileEnumerator::FILES);
  EXPECT_TRUE(skip.Next().empty());
  EXPECT_EQ(File::FILE_OK, skip.GetError());

  FileEnumerator stop(file, true, FileEnumerator::FILES, "",
                      FileEnumerator::SEARCH_MATCHING_ONLY,
                      FileEnumerator::STOP_ON_ERROR);
  EXPECT_TRUE(stop.Next().empty());
  EXPECT_EQ(File::FILE_ERROR_NOT_A_DIRECTORY, stop.GetError());

  FileEnumerator missing(root_.Append("missing"), false, FileEnumerator::FILES,
                         "", FileEnumerator::SEARCH_MATCHING_ONLY,
                         FileEnumerator::STOP_ON_ERROR);
  EXPECT_TRUE(missing.Next().empty());
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, missing.GetError());
}

TEST_F(FileEnumeratorTest, StopOnErrorEndsTheWalkForGood) {
  MakeDir("a");
  MakeFile("a/file");
  MakeDir("b");
  MakeFile("b/file");
  FileEnumerator walk(
      root_, true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES, "",
      FileEnumerator::SEARCH_MATCHING_ONLY, FileEnumerator::STOP_ON_ERROR);
  // The starting directory is read; both subdirectories wait their turn,
  // the one found last to be read first.
  const std::string first = walk.Next().BaseName().value();
  // Both names were found when the root was read. If "a" came back first, "b" was found last and
  // is the next directory to be opened.
  const std::string read_first = first == "a" ? "b" : "a";
  // Has to happen after the first Next(): removed earlier, the directory would not be found at
  // all. Its name is already held by the walk, so the next call still returns it.
  std::filesystem::remove_all(root_.Append(read_first).value());
  EXPECT_EQ(root_.Append(read_first), walk.Next());
  // The missing directory stops the walk; the other one is not read later.
  EXPECT_TRUE(walk.Next().empty());
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, walk.GetError());
  EXPECT_TRUE(walk.Next().empty());
  EXPECT_TRUE(walk.Next().empty());
}

TEST_F(FileEnumeratorTest, StaysOverAfterTheEnd) {
  MakeFile("a");
  FileEnumerator walk(root_, false, FileEnumerator::FILES);
  // Before the first Next() there is no current entry, and the size matches that of a default
  // record.
  EXPECT_EQ(FileEnumerator::FileInfo().GetSize(), walk.GetInfo().GetSize());
  EXPECT_EQ(root_.Append("a"), walk.Next());
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(walk.Next().empty());
  // The last entry, "a", must not linger once the walk is over.
  EXPECT_TRUE(walk.GetInfo().GetName().empty());
}

TEST_F(FileEnumeratorTest, UnreadableDirectoryIsSkippedOrStopsTheWalk) {
  if (geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  MakeFile("a");
  const FilePath locked = MakeDir("locked");
  MakeFile("locked/hidden");
  // Locked only after its file is made, since creating an entry needs write and search permission
  // on the directory.
  ASSERT_EQ(0, chmod(locked.value().c_str(), 0));

  EXPECT_EQ((std::set<std::string>{"a"}), Walk(true, FileEnumerator::FILES));

  FileEnumerator stop(root_, true, FileEnumerator::FILES, "",
                      FileEnumerator::SEARCH_MATCHING_ONLY,
                      FileEnumerator::STOP_ON_ERROR);
  std::set<std::string> found = Walk(&stop);
  EXPECT_EQ(File::FILE_ERROR_ACCESS_DENIED, stop.GetError());
  EXPECT_EQ(0u, found.count("locked/hidden"));
  // Restores access so that the fixture can delete "locked/hidden" when it removes the tree.
  chmod(locked.value().c_str(), 0700);
}

}  // namespace
}  // namespace base
