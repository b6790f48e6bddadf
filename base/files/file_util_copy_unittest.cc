// Deleting, replacing, copying, moving and comparing files and trees.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"
#include "base/files/file_util.h"

namespace base {
namespace {

// Each test builds a small tree of files, directories, links and FIFOs under its own directory,
// runs one operation on it and checks both the returned value and what is on disk afterwards. The
// disk check mostly compares a whole tree with a TestTree, which maps relative paths to contents
// and has "/" for a directory, so a stray or lost entry shows up as well as a wrong one. Tables of
// cases often share one tree, so they run in order, and a case that changes the tree has to
// restore it or be the last to need it. Tests that depend on a permission being refused run the
// operation as an ordinary user, because root passes permission checks. Moves between file systems
// have a derived fixture with a second directory.
class FileUtilCopyTest : public testing::Test {
 protected:
  // Only joins the names: nothing is created or resolved. A ".." therefore stays in the result,
  // which the cases about parent references depend on.
  FilePath Path(const std::string& relative) const {
    return dir_.path().Append(relative);
  }
  // May be called again for a name in use: the TextContentsEqual test rewrites "first" and
  // "second" this way for each of its cases.
  FilePath MakeFile(const std::string& relative, const std::string& data) {
    WriteTestFile(Path(relative), data);
    return Path(relative);
  }
  // Makes one level only, so the parent must exist and the name must be free. A failure is
  // recorded but does not stop the test, and the path is returned either way.
  FilePath MakeDir(const std::string& relative) {
    EXPECT_EQ(0, mkdir(Path(relative).value().c_str(), 0755)) << relative;
    return Path(relative);
  }
  // The target is stored as given and need not exist. A relative target is resolved from the
  // directory holding the link, not from the test's root.
  FilePath MakeLink(const std::string& target, const std::string& relative) {
    EXPECT_EQ(0, symlink(target.c_str(), Path(relative).value().c_str()));
    return Path(relative);
  }

  // A source tree: files at two levels, an empty directory.
  //   src/a = "a", src/sub/b = "b", src/sub/deeper/c = "c", src/empty/
  FilePath MakeSourceTree(const std::string& name) {
    MakeDir(name);
    MakeFile(name + "/a", "a");
    MakeDir(name + "/sub");
    MakeFile(name + "/sub/b", "b");
    MakeDir(name + "/sub/deeper");
    MakeFile(name + "/sub/deeper/c", "c");
    MakeDir(name + "/empty");
    return Path(name);
  }

  // The root of everything a test creates. The fixture is constructed anew for each test, so
  // whole-tree comparisons start from this test's entries alone.
  ScopedTestDir dir_;
};

// Deleting -----------------------------------------------------------------

TEST_F(FileUtilCopyTest, DeleteFileRemovesOneEntryOrReportsNothingToDo) {
  const FilePath file = MakeFile("file", "data");
  const FilePath empty = MakeDir("empty");
  const FilePath full = MakeDir("full");
  MakeFile("full/kept", "kept");
  MakeDir("target");
  MakeFile("target/inside", "inside");
  const FilePath dir_link = MakeLink(Path("target").value(), "dir_link");
  const FilePath dangling = MakeLink(Path("missing").value(), "dangling");

  struct {
    const char* what;
    FilePath path;
    bool expected;
  } const kCases[] = {
      {"a file", file, true},
      {"an empty directory", empty, true},
      {"a missing path", Path("missing"), true},
      {"a path below a regular file", file.Append("below"), true},
      {"a link to a directory, as a link", dir_link, true},
      {"a dangling link", dangling, true},
      {"a directory that is not empty", full, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, DeleteFile(c.path));
  }
  // Both links are gone while "target" still holds its file, so the link was unlinked and not
  // followed. "full" is intact because the non-recursive deletion uses rmdir, which refuses a
  // directory with entries.
  EXPECT_EQ((TestTree{{"full", "/"},
                      {"full/kept", "kept"},
                      {"target", "/"},
                      {"target/inside", "inside"}}),
            ReadTestTree(dir_.path()));
}

TEST_F(FileUtilCopyTest, DeletePathRecursivelyRemovesLinksAsLinks) {
  // Outside the tree, reachable from it only through links.
  MakeDir("outside");
  MakeFile("outside/precious", "precious");
  MakeFile("outside_file", "precious too");

  MakeSourceTree("tree");
  MakeLink(Path("outside").value(), "tree/dir_link");
  // Links sit at the top of the tree and further down, so they are met both in the first pass over
  // the root and in the passes over subdirectories opened later.
  MakeLink(Path("outside").value(), "tree/sub/deeper/dir_link");
  MakeLink(Path("outside_file").value(), "tree/sub/file_link");
  // Seen from "tree/sub", "../.." is the test's root directory. Following this link would delete
  // "outside" and come back to "tree" itself.
  MakeLink("../..", "tree/sub/up");
  MakeLink(Path("missing").value(), "tree/dangling");
  ASSERT_EQ(0, mkfifo(Path("tree/sub/fifo").value().c_str(), 0600));

  EXPECT_TRUE(DeletePathRecursively(Path("tree")));
  EXPECT_EQ((TestTree{{"outside", "/"},
                      {"outside/precious", "precious"},
                      {"outside_file", "precious too"}}),
            ReadTestTree(dir_.path()));

  // The path itself a link to a directory: only the link goes.
  const FilePath link = MakeLink(Path("outside").value(), "link");
  // The lstat of the path reports a link rather than a directory, so it is unlinked before the
  // recursive branch is reached.
  EXPECT_TRUE(DeletePathRecursively(link));
  EXPECT_EQ((TestTree{{"outside", "/"},
                      {"outside/precious", "precious"},
                      {"outside_file", "precious too"}}),
            ReadTestTree(dir_.path()));

  // Files and missing paths behave as for DeleteFile.
  EXPECT_TRUE(DeletePathRecursively(Path("outside_file")));
  EXPECT_TRUE(DeletePathRecursively(Path("missing")));
  EXPECT_FALSE(PathExists(Path("outside_file")));
}

TEST_F(FileUtilCopyTest, DeletePathRecursivelyGoesOnAfterAFailure) {
  const std::optional<TestUser> nobody = NobodyUser();
  // Root could delete the locked entry despite its mode, so without another user to run as there
  // would be no failure to observe.
  if (geteuid() == 0 && !nobody)
    GTEST_SKIP() << "no ordinary user to run as";

  // "locked" cannot be changed by the ordinary user: its file stays, and
  // so do the directories holding it. Everything else goes.
  MakeSourceTree("tree");
  MakeDir("tree/sub/locked");
  MakeFile("tree/sub/locked/stays", "stays");
  // The order matters: the whole tree goes to the ordinary user first, then "locked" alone returns
  // to root. The other way round, ChownTree would hand "locked" over as well.
  if (geteuid() == 0) {
    ASSERT_TRUE(ChownTree(dir_.path(), *nobody));
    ASSERT_EQ(0, chown(Path("tree/sub/locked").value().c_str(), 0, 0));
  }
  // Read and search stay, so the walk can open and list the directory. Without write permission,
  // unlinking "stays" is what fails.
  ASSERT_EQ(0, chmod(Path("tree/sub/locked").value().c_str(), 0555));

  const FilePath tree = Path("tree");
  // The outer optional tells whether the operation could be run as that user at all; the bool
  // inside is its result.
  const std::optional<bool> deleted =
      RunAsOrdinaryUser([&] { return DeletePathRecursively(tree); });
  if (!deleted)
    GTEST_SKIP() << "cannot run as an ordinary user";
  EXPECT_FALSE(*deleted);
  // The one file that stays makes the removal of "locked", "sub" and "tree" fail in turn, as none
  // of them is empty. "a", "sub/b", "sub/deeper" and "empty" are gone, which shows that the walk
  // carried on with the siblings.
  EXPECT_EQ((TestTree{{"tree", "/"},
                      {"tree/sub", "/"},
                      {"tree/sub/locked", "/"},
                      {"tree/sub/locked/stays", "stays"}}),
            ReadTestTree(dir_.path()));
}

// Replacing --------------------------------------------------------------

TEST_F(FileUtilCopyTest, ReplaceFileRenamesOverTheTargetOrTellsWhy) {
  const FilePath from = MakeFile("from", "new");
  const FilePath to = MakeFile("to", "old");
  // ReplaceFile writes the error only on failure, so this initial value has to survive the
  // successful call below.
  File::Error error = File::FILE_OK;
  EXPECT_TRUE(ReplaceFile(from, to, &error));
  EXPECT_EQ(File::FILE_OK, error);
  EXPECT_EQ((TestTree{{"to", "new"}}), ReadTestTree(dir_.path()));

  EXPECT_FALSE(ReplaceFile(Path("missing"), to, &error));
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, error);
  // The error pointer is optional: null gives up the reason but not the result.
  EXPECT_FALSE(ReplaceFile(Path("missing"), to, nullptr));
  EXPECT_EQ("new", ReadTestFile(to));
}

// Copying one file -----------------------------------------------------------

TEST_F(FileUtilCopyTest, CopyFileToAMissingOrAnExistingTarget) {
  const FilePath from = MakeFile("from", "source data");
  // The source has 11 bytes and this target 31. Overwriting without truncating would leave the
  // last 20 bytes of the old text behind, which the shorter target could not reveal.
  MakeFile("longer", "a longer text than the source's");
  MakeFile("shorter", "x");

  for (const char* target : {"new", "longer", "shorter"}) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(CopyFile(from, Path(target)));
    EXPECT_EQ("source data", ReadTestFile(Path(target)));
  }
  EXPECT_FALSE(CopyFile(Path("missing"), Path("new2")));
  // Missing parent directories are not created on the way to the target.
  EXPECT_FALSE(CopyFile(from, Path("no/such/dir")));
  EXPECT_FALSE(CopyFile(from, Path("dir_that_is_not_there/x")));
  EXPECT_FALSE(PathExists(Path("new2")));
}

TEST_F(FileUtilCopyTest, CopyFileRefusesParentReferencesAndTheSourceItself) {
  const FilePath from = MakeFile("from", "keep me");
  MakeDir("sub");
  // A second name for the same inode. Comparing paths cannot reveal that it is the source, and
  // truncating it as a target would empty the source too.
  ASSERT_EQ(0, link(from.value().c_str(), Path("hard_link").value().c_str()));
  MakeLink(from.value(), "soft_link");

  struct {
    const char* what;
    FilePath from;
    FilePath to;
  } const kCases[] = {
      {"a source with ..", Path("sub/../from"), Path("to")},
      {"a target with ..", from, Path("sub/../to")},
      {"the same path", from, from},
      {"a hard link to the source", from, Path("hard_link")},
      {"a link to the source", from, Path("soft_link")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(CopyFile(c.from, c.to));
    EXPECT_EQ("keep me", ReadTestFile(from));
    // The case with ".." in its target would resolve to this same "to", so a copy made in spite of
    // the refusal would be found here.
    EXPECT_FALSE(PathExists(Path("to")));
  }
}

// Copying trees -------------------------------------------------------------

TEST_F(FileUtilCopyTest, CopyDirectoryToAnExistingOrAMissingTarget) {
  MakeSourceTree("src");
  const TestTree kSource = ReadTestTree(Path("src"));
  const TestTree kTopFilesOnly = {{"a", "a"}};
  // A recursive copy into an existing directory is laid out relative to the source's parent, so
  // "src/a" ends up at "target/src/a". Onto a missing path the same file ends up at "target/a", as
  // in kSource.
  const TestTree kInsideExisting = {{"src", "/"},
                                    {"src/a", "a"},
                                    {"src/empty", "/"},
                                    {"src/sub", "/"},
                                    {"src/sub/b", "b"},
                                    {"src/sub/deeper", "/"},
                                    {"src/sub/deeper/c", "c"}};
  MakeFile("file", "file data");

  struct {
    const char* what;
    std::string from;
    bool target_exists;
    bool recursive;
    bool expected_result;
    TestTree expected_target;
  } const kCases[] = {
      {"a tree onto a missing path", "src", false, true, true, kSource},
      {"a tree into an existing directory", "src", true, true, true,
       kInsideExisting},
      {"a directory's files onto a missing path", "src", false, false, true,
       kTopFilesOnly},
      {"a directory's files into an existing directory", "src", true, false,
       true, kTopFilesOnly},
      {"a file into an existing directory",
       "file",
       true,
       true,
       true,
       {{"file", "file data"}}},
      {"a file onto an existing directory, not recursively",
       "file",
       true,
       false,
       false,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new parent for each case keeps "target" truly missing where target_exists is false,
    // whatever the earlier cases copied.
    ScopedTestDir target_parent;
    const FilePath target = target_parent.path().Append("target");
    if (c.target_exists) {
      ASSERT_EQ(0, mkdir(target.value().c_str(), 0700));
    }
    EXPECT_EQ(c.expected_result,
              CopyDirectory(Path(c.from), target, c.recursive));
    // Checked for the failing case too: a directory cannot be opened for writing as a file, so the
    // call fails and the target stays empty.
    EXPECT_EQ(c.expected_target, ReadTestTree(target));
  }

  // A file onto a missing or an existing file.
  EXPECT_TRUE(CopyDirectory(Path("file"), Path("copy"), false));
  MakeFile("existing", "a longer text that the copy replaces");
  // The recursive flag places the source inside the target only when the target is a directory.
  // Here it is a file, so its 36 bytes are replaced by the 9 of the source.
  EXPECT_TRUE(CopyDirectory(Path("file"), Path("existing"), true));
  EXPECT_EQ("file data", ReadTestFile(Path("copy")));
  EXPECT_EQ("file data", ReadTestFile(Path("existing")));
}

TEST_F(FileUtilCopyTest,
       CopyDirectoryKeepsPermissionBitsAndGivesTheOwnerAccess) {
  MakeDir("src");
  MakeFile("src/run", "#!/bin/sh\n");
  MakeFile("src/read_only", "r");
  MakeDir("src/closed");
  // The modes are set with chmod because those given at creation pass through the umask.
  // Directories are copied with (mode & 01777) | 0700, so 01500 becomes 01700; files with (mode &
  // 0777) | 0600, so 0400 becomes 0600 and 0750 stays as it is.
  ASSERT_EQ(0, chmod(Path("src/run").value().c_str(), 0750));
  ASSERT_EQ(0, chmod(Path("src/read_only").value().c_str(), 0400));
  ASSERT_EQ(0, chmod(Path("src/closed").value().c_str(), 01500));

  // With a mask of 0 the copies get exactly the mode asked for. A mask such as 077 would turn 0750
  // into 0700 and fail the test for a reason outside the copy.
  const mode_t old_mask = umask(0);
  const bool copied = CopyDirectory(Path("src"), Path("dst"), true);
  // The mask belongs to the whole process, so it is restored before the assertion, which may leave
  // the test.
  umask(old_mask);
  ASSERT_TRUE(copied);
  struct {
    const char* path;
    int expected_mode;
  } const kCases[] = {
      {"dst/run", 0750},
      {"dst/read_only", 0600},
      // The sticky bit travels; the owner gets write access to fill it.
      {"dst/closed", 01700},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    ASSERT_EQ(0, stat(Path(c.path).value().c_str(), &st));
    EXPECT_EQ(c.expected_mode, static_cast<int>(st.st_mode & 07777));
  }
}

TEST_F(FileUtilCopyTest, CopyDirectoryNeverCopiesATreeIntoItself) {
  MakeSourceTree("src");
  const TestTree before = ReadTestTree(dir_.path());
  // An existing target is compared by its own absolute path, a missing one by that of its parent.
  // "src/new" therefore counts as "src" and is refused as equal to the source, while "src/sub/new"
  // counts as "src/sub" and is refused as lying below it.
  for (const char* target : {"src", "src/sub", "src/sub/new", "src/new"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(CopyDirectory(Path("src"), Path(target), true));
    EXPECT_FALSE(CopyDirectoryExcl(Path("src"), Path(target), true));
    // The refusal comes before any directory is made, so not even an empty "src/new" may appear.
    EXPECT_EQ(before, ReadTestTree(dir_.path()));
  }
  // A missing source, or a target whose parent is missing.
  EXPECT_FALSE(CopyDirectory(Path("missing"), Path("new"), true));
  // With the parent missing there is no absolute path to compare, and the copy gives up before
  // creating anything.
  EXPECT_FALSE(CopyDirectory(Path("src"), Path("missing/new"), true));
  EXPECT_EQ(before, ReadTestTree(dir_.path()));
}

TEST_F(FileUtilCopyTest, CopyDirectoryExclFailsOnAnythingAlreadyThere) {
  MakeSourceTree("src");
  // Onto a missing target it copies as CopyDirectory does.
  EXPECT_TRUE(CopyDirectoryExcl(Path("src"), Path("dst"), true));
  EXPECT_EQ(ReadTestTree(Path("src")), ReadTestTree(Path("dst")));

  MakeDir("holds_src");
  MakeDir("holds_src/src");
  MakeDir("existing");
  MakeFile("taken", "taken");
  // Each case meets the existing entry at a different step. The recursive copy aims at
  // "holds_src/src", which is there already; the non-recursive one aims at "existing" itself; the
  // file is opened with O_EXCL, which fails before "taken" could be truncated.
  struct {
    const char* what;
    const char* from;
    const char* to;
    bool recursive;
  } const kCases[] = {
      {"the source's directory inside the target", "src", "holds_src", true},
      {"the target directory, not recursively", "src", "existing", false},
      {"a file", "src/a", "taken", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(CopyDirectoryExcl(Path(c.from), Path(c.to), c.recursive));
  }
  EXPECT_EQ("taken", ReadTestFile(Path("taken")));
  EXPECT_EQ((TestTree{{"src", "/"}}), ReadTestTree(Path("holds_src")));

  // A non-exclusive copy takes what is there.
  EXPECT_TRUE(CopyDirectory(Path("src"), Path("holds_src"), true));
  EXPECT_EQ(ReadTestTree(Path("src")), ReadTestTree(Path("holds_src/src")));
}

TEST_F(FileUtilCopyTest, CopyDirectorySkipsLinksAndSpecialFilesNeverFollowing) {
  MakeDir("outside");
  MakeFile("outside/secret", "secret");
  MakeSourceTree("src");
  // Entries are examined without following links, so this one is neither a directory nor a regular
  // file to the copy, although it points to a directory.
  MakeLink(Path("outside").value(), "src/dir_link");
  MakeLink(Path("outside/secret").value(), "src/sub/file_link");
  // Opening a FIFO for reading would wait for a writer that never comes.
  ASSERT_EQ(0, mkfifo(Path("src/sub/fifo").value().c_str(), 0600));

  // Leaving out the two links and the FIFO still counts as success here. A move across file
  // systems treats the same entries as a failure, because it would go on to delete them.
  EXPECT_TRUE(CopyDirectory(Path("src"), Path("dst"), true));
  EXPECT_EQ((TestTree{{"a", "a"},
                      {"empty", "/"},
                      {"sub", "/"},
                      {"sub/b", "b"},
                      {"sub/deeper", "/"},
                      {"sub/deeper/c", "c"}}),
            ReadTestTree(Path("dst")));
}

TEST_F(FileUtilCopyTest, CopyDirectoryNeverWritesThroughALinkInTheDestination) {
  MakeDir("outside");
  // It has the same name as "src/a", so a copy that followed the link at "dst/src" would overwrite
  // it with "a". One that followed the link at "dst/src/sub" would add "b" beside it.
  MakeFile("outside/a", "untouched");
  MakeSourceTree("src");

  // Planted where the copy puts the source's directory, a file, and a
  // subdirectory.
  struct {
    const char* what;
    const char* plant_at;
    const char* link_to;
    bool recursive;
  } const kCases[] = {
      {"the copied directory itself", "dst/src", "outside", true},
      {"a file", "dst/a", "outside/a", false},
      {"a subdirectory", "dst/src/sub", "outside", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeDir("dst");
    MakeDir("dst/src");
    // Clears the place for the link. "dst/src" is removed as an empty directory, while the other
    // two do not exist yet, which DeleteFile also reports as success.
    ASSERT_TRUE(DeleteFile(Path(c.plant_at)));
    MakeLink(Path(c.link_to).value(), c.plant_at);
    // For the two directory cases mkdirat finds the name taken, which a non-exclusive copy
    // accepts; the later open with O_NOFOLLOW is what rejects the link. The file case fails when
    // its target is opened.
    EXPECT_FALSE(CopyDirectory(Path("src"), Path("dst"), c.recursive));
    EXPECT_EQ((TestTree{{"a", "untouched"}}), ReadTestTree(Path("outside")));
    // The next case makes "dst" again, which needs the name to be free.
    ASSERT_TRUE(DeletePathRecursively(Path("dst")));
  }
}

TEST_F(FileUtilCopyTest, CopyDirectoryNeverTruncatesTheSourceThroughAHardLink) {
  MakeSourceTree("src");
  ASSERT_TRUE(CopyDirectory(Path("src"), Path("dst"), true));
  // A copy made with hard links: copying over it would empty the source's
  // own file before reading it.
  ASSERT_EQ(0, unlink(Path("dst/sub/b").value().c_str()));
  ASSERT_EQ(0, link(Path("src/sub/b").value().c_str(),
                    Path("dst/sub/b").value().c_str()));
  // Not recursive, so the files go straight into "dst/sub" and "b" meets its own inode there. A
  // recursive copy would go to "dst/sub/sub" and never touch the hard link.
  EXPECT_FALSE(CopyDirectory(Path("src/sub"), Path("dst/sub"), false));
  EXPECT_EQ("b", ReadTestFile(Path("src/sub/b")));
}

TEST_F(FileUtilCopyTest, CopyDirectoryStopsAtAnUnreadableEntry) {
  const std::optional<TestUser> nobody = NobodyUser();
  if (geteuid() == 0 && !nobody)
    GTEST_SKIP() << "no ordinary user to run as";
  MakeSourceTree("src");
  MakeFile("src/sub/unreadable", "hidden");
  MakeDir("src/closed");
  MakeFile("src/closed/inside", "hidden");
  // The ordinary user has to own the tree, both to create "dst" in it and to be judged by the
  // owner bits that the cases change.
  if (geteuid() == 0) {
    ASSERT_TRUE(ChownTree(dir_.path(), *nobody));
  }

  struct {
    const char* what;
    const char* take_read_access_from;
  } const kCases[] = {
      {"a file", "src/sub/unreadable"},
      // Copying it empty would report a copy that lacks its contents.
      {"a directory", "src/closed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const FilePath entry = Path(c.take_read_access_from);
    // Mode 0300 takes away reading alone. The entry can still be examined through its parent, so
    // the copy gets as far as opening it and fails there.
    ASSERT_EQ(0, chmod(entry.value().c_str(), 0300));
    const FilePath from = Path("src");
    const FilePath to = Path("dst");
    const std::optional<bool> copied =
        RunAsOrdinaryUser([&] { return CopyDirectory(from, to, true); });
    if (!copied)
      GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_FALSE(*copied);
    // Access is given back so that the next case has a single unreadable entry, the one it names.
    ASSERT_EQ(0, chmod(entry.value().c_str(), 0700));
    // A failed copy leaves what it had already created. With "dst" still there, the next copy
    // would go to "dst/src" instead of a missing path.
    ASSERT_TRUE(DeletePathRecursively(Path("dst")));
  }
}

// Moving --------------------------------------------------------------------

TEST_F(FileUtilCopyTest, MoveRenamesFilesAndTrees) {
  MakeSourceTree("src");
  const TestTree tree = ReadTestTree(Path("src"));
  EXPECT_TRUE(Move(Path("src"), Path("moved")));
  EXPECT_FALSE(PathExists(Path("src")));
  EXPECT_EQ(tree, ReadTestTree(Path("moved")));

  MakeFile("file", "data");
  MakeFile("old", "replaced");
  EXPECT_TRUE(Move(Path("file"), Path("old")));
  EXPECT_EQ("data", ReadTestFile(Path("old")));
  EXPECT_FALSE(PathExists(Path("file")));
}

TEST_F(FileUtilCopyTest, MoveRefusesParentReferencesAndMixedKinds) {
  MakeSourceTree("src");
  MakeFile("file", "data");
  MakeDir("dir");
  MakeDir("full");
  MakeFile("full/inside", "inside");
  // No case may change anything, so all of them share this tree and are compared with this one
  // snapshot.
  const TestTree before = ReadTestTree(dir_.path());

  struct {
    const char* what;
    FilePath from;
    FilePath to;
  } const kCases[] = {
      {"a source with ..", Path("dir/../file"), Path("moved")},
      {"a target with ..", Path("file"), Path("dir/../moved")},
      {"a directory onto a file", Path("src"), Path("file")},
      {"a file onto a directory", Path("file"), Path("dir")},
      {"a missing source onto an existing target", Path("missing"),
       Path("file")},
      // The rename fails (ENOTEMPTY) on one file system: nothing to copy.
      {"a directory onto a directory that is not empty", Path("src"),
       Path("full")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Move(c.from, c.to));
    EXPECT_EQ(before, ReadTestTree(dir_.path()));
  }
}

// Puts the target on a second file system, where rename fails with EXDEV. That is the one error
// after which a move copies the source and then deletes it.
class FileUtilMoveAcrossFileSystemsTest : public FileUtilCopyTest {
 protected:
  void SetUp() override {
    const std::optional<std::string> other =
        OtherFileSystemDirectory(dir_.path());
    // A skip in SetUp keeps the test body from running, so the tests can use Other() without
    // checking that other_ holds a value.
    if (!other)
      GTEST_SKIP() << "no second file system to move to";
    other_.emplace(*other);
  }

  FilePath Other(const std::string& relative) const {
    return other_->path().Append(relative);
  }

  // Optional because its location is known only once SetUp has found a second file system. It
  // stays empty when the test is skipped.
  std::optional<ScopedTestDir> other_;
};

TEST_F(FileUtilMoveAcrossFileSystemsTest, CopiesThenDeletesTheSource) {
  MakeSourceTree("src");
  const TestTree tree = ReadTestTree(Path("src"));
  EXPECT_TRUE(Move(Path("src"), Other("moved")));
  EXPECT_FALSE(PathExists(Path("src")));
  EXPECT_EQ(tree, ReadTestTree(Other("moved")));

  MakeFile("file", "data");
  EXPECT_TRUE(Move(Path("file"), Other("file")));
  EXPECT_FALSE(PathExists(Path("file")));
  EXPECT_EQ("data", ReadTestFile(Other("file")));
}

TEST_F(FileUtilMoveAcrossFileSystemsTest, FailsAndKeepsTheSourceItCannotCarry) {
  MakeDir("outside");
  MakeFile("outside/kept", "kept");
  struct {
    const char* what;
    std::string kind;
  } const kCases[] = {
      {"a link inside the tree", "link"},
      {"a FIFO inside the tree", "fifo"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeSourceTree("src");
    if (c.kind == "link")
      MakeLink(Path("outside").value(), "src/sub/link");
    else
      ASSERT_EQ(0, mkfifo(Path("src/sub/fifo").value().c_str(), 0600));
    const TestTree tree = ReadTestTree(Path("src"));

    // One entry that cannot be carried across fails the whole copy, and the source is deleted only
    // after a complete one.
    EXPECT_FALSE(Move(Path("src"), Other("moved")));
    EXPECT_EQ(tree, ReadTestTree(Path("src")));
    EXPECT_EQ((TestTree{{"kept", "kept"}}), ReadTestTree(Path("outside")));
    ASSERT_TRUE(DeletePathRecursively(Path("src")));
    // The part copied before the failure stays at the target. Both trees are removed so that the
    // next case can build "src" again and move it to a missing path.
    ASSERT_TRUE(DeletePathRecursively(Other("moved")));
  }

  // A special file on its own is not carried across either.
  ASSERT_EQ(0, mkfifo(Path("fifo").value().c_str(), 0600));
  // On its own the FIFO is the path named by the caller and not an entry found in a walk, so this
  // reaches the separate check at the end of DoCopyDirectory.
  EXPECT_FALSE(Move(Path("fifo"), Other("fifo")));
  EXPECT_TRUE(PathExists(Path("fifo")));
}

// Comparing -------------------------------------------------------------------

TEST_F(FileUtilCopyTest, ContentsEqualComparesEveryByte) {
  // With a buffer of 2056 bytes, 5000 bytes take three reads: 2056, 2056 and 888.
  const std::string big(5000, 'x');
  std::string late_difference = big;
  // Index 2056 is the first byte of the second read, so a comparison that stopped after one buffer
  // would miss it.
  late_difference[2056] = 'y';
  const FilePath a = MakeFile("a", "hello");
  const FilePath empty1 = MakeFile("empty1", "");
  const FilePath empty2 = MakeFile("empty2", "");
  const FilePath big1 = MakeFile("big1", big);
  const FilePath big2 = MakeFile("big2", big);
  const FilePath late = MakeFile("late", late_difference);
  // Both files end in the third read, with 888 bytes against 889. Only the byte counts tell them
  // apart, since the first 5000 bytes agree.
  const FilePath longer = MakeFile("longer", big + "z");
  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would end after "a".
  const FilePath binary1 = MakeFile("binary1", std::string("a\0\r\nb", 5));
  const FilePath binary2 = MakeFile("binary2", std::string("a\0\nb", 4));

  struct {
    const char* what;
    FilePath first;
    FilePath second;
    bool expected;
  } const kCases[] = {
      {"a file and itself", a, a, true},
      {"two empty files", empty1, empty2, true},
      {"two equal files over several reads", big1, big2, true},
      {"a difference after the first 2056 bytes", big1, late, false},
      {"one file a prefix of the other", big1, longer, false},
      {"line ends are bytes like any other", binary1, binary2, false},
      {"a file and a missing file", a, Path("missing"), false},
      {"two missing files", Path("missing"), Path("missing2"), false},
      // A directory opens as a stream but every read of it fails.
      {"two directories", MakeDir("dir1"), MakeDir("dir2"), false},
      {"a directory and itself", Path("dir1"), Path("dir1"), false},
      {"a directory and an empty file", Path("dir1"), empty1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, ContentsEqual(c.first, c.second));
    // The result must not depend on the order of the arguments, so each pair is also compared the
    // other way round.
    EXPECT_EQ(c.expected, ContentsEqual(c.second, c.first));
  }
}

TEST_F(FileUtilCopyTest, TextContentsEqualIgnoresLineEndsOnly) {
  // Line ends are stripped from each line, but whether the last line has one still counts. For
  // "a\nb" against "a\nb\n", the second getline reaches the end of the first file but stops at the
  // newline in the other, so the two differ although both lines read "b".
  struct {
    const char* what;
    std::string first;
    std::string second;
    bool expected;
  } const kCases[] = {
      {"the same lines", "a\nb\n", "a\nb\n", true},
      {"\\r\\n and \\n line ends", "a\r\nb\r\n", "a\nb\n", true},
      {"several line-end bytes at a line's end", "a\r\r\nb\n", "a\nb\n", true},
      {"a last line without a line end", "a\nb", "a\nb\n", false},
      {"different lines", "a\nb\n", "a\nc\n", false},
      {"an extra line", "a\n", "a\nb\n", false},
      {"an empty line", "a\n\nb\n", "a\nb\n", false},
      {"two empty files", "", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const FilePath first = MakeFile("first", c.first);
    const FilePath second = MakeFile("second", c.second);
    EXPECT_EQ(c.expected, TextContentsEqual(first, second));
    EXPECT_EQ(c.expected, TextContentsEqual(second, first));
  }
  // "first" is still there from the last case, so the missing file alone decides this result.
  EXPECT_FALSE(TextContentsEqual(Path("first"), Path("missing")));
  const FilePath dir = MakeDir("dir");
  EXPECT_FALSE(TextContentsEqual(dir, MakeDir("dir2")));
  // Reading the empty file simply reaches its end, while reading the directory is an error. The
  // two must not pass for equally empty.
  EXPECT_FALSE(TextContentsEqual(dir, MakeFile("empty", "")));
}

}  // namespace
}  // namespace base
