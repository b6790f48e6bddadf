// Temporary files and directories, the standard directories, and free
// variants of a path.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"
#include "base/files/file_util.h"
#include "base/mac/foundation_util.h"
#include "base/test/scoped_environment_variable.h"

namespace base {
namespace {

// The test framework builds a new fixture for each test, so no test sees files that another one
// made in `dir_`.
class FileUtilTempTest : public testing::Test {
 protected:
  static int Mode(const FilePath& path) {
    struct stat st;
    EXPECT_EQ(0, stat(path.value().c_str(), &st)) << path.value();
    // Keeps the permission, set-ID and sticky bits and drops the file type: 0100600 for a regular
    // file becomes 0600.
    return static_cast<int>(st.st_mode & 07777);
  }

  ScopedTestDir dir_;
};

// Whether `path` is in `dir` and named `prefix` and six more characters.
void ExpectNamed(const FilePath& path,
                 const FilePath& dir,
                 const std::string& prefix) {
  EXPECT_EQ(dir, path.DirName());
  const std::string name = path.BaseName().value();
  // For the prefix "prefix_" the name must have 7 + 6 = 13 characters.
  EXPECT_EQ(prefix.size() + 6, name.size()) << name;
  EXPECT_EQ(0u, name.find(prefix)) << name;
  // A template that was never filled in has the right length and prefix, so it needs a check of
  // its own.
  EXPECT_EQ(std::string::npos, name.find("XXXXXX")) << name;
}

// Goes through the four ways of creating a file in a given directory. `first` and `second` are
// reused for the later ones, each call overwriting the path from before.
TEST_F(FileUtilTempTest, TemporaryFilesAreNewHiddenAndPrivate) {
  FilePath first, second;
  ScopedFD fd = CreateAndOpenFdForTemporaryFileInDir(dir_.path(), &first);
  ASSERT_TRUE(fd.is_valid());
  ASSERT_TRUE(CreateTemporaryFileInDir(dir_.path(), &second));
  EXPECT_NE(first, second);
  for (const FilePath& path : {first, second}) {
    ExpectNamed(path, dir_.path(), ".org.velmoran.Velmoran.");
    EXPECT_EQ(0600, Mode(path));
  }
  // Open for reading and writing.
  ASSERT_EQ(4, write(fd.get(), "data", 4));
  char buffer[4];
  // The write left the offset at 4, the end of the file, where a plain read would return 0; pread
  // names offset 0 itself.
  ASSERT_EQ(4, pread(fd.get(), buffer, 4, 0));

  File file = CreateAndOpenTemporaryFileInDir(dir_.path(), &first);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(4, file.Write(0, "abcd", 4));
  EXPECT_EQ("abcd", ReadTestFile(first));

  FILE* stream = CreateAndOpenTemporaryStreamInDir(dir_.path(), &second);
  ASSERT_NE(nullptr, stream);
  fputs("appended", stream);
  // The stream may still hold the text in its buffer, so it has to be closed before the file is
  // read back.
  EXPECT_TRUE(CloseFile(stream));
  EXPECT_EQ("appended", ReadTestFile(second));
}

// Files and directories must both take the identifier set here. The creations use EXPECT rather
// than ASSERT, since an early return would skip the reset and leave the identifier set for later
// tests.
TEST_F(FileUtilTempTest, TemporaryNamesCarryTheBaseBundleID) {
  mac::SetBaseBundleID("com.example.Tool");
  FilePath path, dir;
  EXPECT_TRUE(CreateTemporaryFileInDir(dir_.path(), &path));
  {
    ScopedEnvironmentVariable tmpdir("MAC_VELMORAN_TMPDIR",
                                     dir_.path().value().c_str());
    // The prefix passed here must not show up: the name check below expects the bundle identifier
    // in its place.
    EXPECT_TRUE(CreateNewTempDirectory("ignored", &dir));
  }
  mac::SetBaseBundleID(nullptr);
  ExpectNamed(path, dir_.path(), ".com.example.Tool.");
  ExpectNamed(dir, dir_.path(), ".com.example.Tool.");
  EXPECT_EQ(0700, Mode(dir));
}

// The parent directory does not exist, so each variant must fail in its own way: an invalid
// descriptor, false, a File carrying the error, or a null stream.
TEST_F(FileUtilTempTest, CreationFailuresReportNothingCreated) {
  const FilePath missing = dir_.path().Append("missing");
  FilePath path;
  EXPECT_FALSE(CreateAndOpenFdForTemporaryFileInDir(missing, &path).is_valid());
  EXPECT_FALSE(CreateTemporaryFileInDir(missing, &path));
  File file = CreateAndOpenTemporaryFileInDir(missing, &path);
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, file.error_details());
  EXPECT_EQ(nullptr, CreateAndOpenTemporaryStreamInDir(missing, &path));

  // A failed directory creation leaves the output alone.
  FilePath new_dir("unchanged");
  EXPECT_FALSE(CreateTemporaryDirInDir(missing, "prefix", &new_dir));
  EXPECT_EQ(FilePath("unchanged"), new_dir);
  // An empty tree shows that no failed call left a file behind or created the missing parent.
  EXPECT_EQ(TestTree(), ReadTestTree(dir_.path()));
}

// Two calls with the same prefix must still give two different directories, each open to its owner
// alone.
TEST_F(FileUtilTempTest, TemporaryDirectoriesTakeThePrefix) {
  FilePath first, second;
  ASSERT_TRUE(CreateTemporaryDirInDir(dir_.path(), "prefix_", &first));
  ASSERT_TRUE(CreateTemporaryDirInDir(dir_.path(), "prefix_", &second));
  EXPECT_NE(first, second);
  for (const FilePath& path : {first, second}) {
    ExpectNamed(path, dir_.path(), "prefix_");
    EXPECT_TRUE(DirectoryExists(path));
    EXPECT_EQ(0700, Mode(path));
  }
}

// In the first block the override decides the result, and the shared memory directory follows it.
// After that TMPDIR is pointed at the test's own directory, so the files created below stay inside
// it.
TEST_F(FileUtilTempTest, TempDirComesFromTheVariableThenTheSystem) {
  FilePath path;
  {
    ScopedEnvironmentVariable tmpdir("MAC_VELMORAN_TMPDIR", "/some/where");
    EXPECT_TRUE(GetTempDir(&path));
    EXPECT_EQ(FilePath("/some/where"), path);
    EXPECT_TRUE(GetSharedMemoryTempDir(true, &path));
    EXPECT_EQ(FilePath("/some/where"), path);
  }
  ScopedEnvironmentVariable no_override("MAC_VELMORAN_TMPDIR", nullptr);
  ScopedEnvironmentVariable system_tmpdir("TMPDIR",
                                          dir_.path().value().c_str());
  EXPECT_TRUE(GetTempDir(&path));
  // The directory comes back with a trailing slash, yet the parent of the files created in it must
  // equal the path without one.
  EXPECT_EQ(dir_.path().value() + "/", path.value());

  EXPECT_TRUE(CreateTemporaryFile(&path));
  ExpectNamed(path, dir_.path(), ".org.velmoran.Velmoran.");
  FILE* stream = CreateAndOpenTemporaryStream(&path);
  ASSERT_NE(nullptr, stream);
  EXPECT_TRUE(CloseFile(stream));
  ExpectNamed(path, dir_.path(), ".org.velmoran.Velmoran.");
}

// With an empty directory the temporary file gets a relative name, so it lands wherever the
// process is working at that moment.
TEST_F(FileUtilTempTest, AnEmptyTempDirIsTheWorkingDirectory) {
  FilePath old_cwd;
  ASSERT_TRUE(GetCurrentDirectory(&old_cwd));
  ASSERT_TRUE(SetCurrentDirectory(dir_.path()));
  ScopedEnvironmentVariable tmpdir("MAC_VELMORAN_TMPDIR", "");

  FilePath path("unchanged");
  EXPECT_TRUE(GetTempDir(&path));
  EXPECT_EQ(FilePath(), path);
  EXPECT_TRUE(CreateTemporaryFile(&path));
  // The working directory belongs to the whole process, so it is put back before the last checks.
  // The creation above uses EXPECT so that a failure there cannot skip this step.
  EXPECT_TRUE(SetCurrentDirectory(old_cwd));

  EXPECT_EQ(FilePath::kCurrentDirectory, path.DirName().value());
  // `path` is relative and the working directory has changed back, so the file has to be looked up
  // through `dir_`.
  EXPECT_TRUE(PathExists(dir_.path().Append(path.BaseName())));
}

// Nothing here creates the directory; the value of HOME is expected back as it stands.
TEST_F(FileUtilTempTest, HomeDirComesFromTheSystem) {
  ScopedEnvironmentVariable home("HOME", "/home/someone");
  EXPECT_EQ(FilePath("/home/someone"), GetHomeDir());
}

// Each case lists the names already present, then the expected number and path. The number goes
// before the whole of ".tar.gz", and at the end of a name without an extension.
TEST_F(FileUtilTempTest, UniquePathNumbersBeforeTheExtension) {
  struct {
    const char* path;
    std::vector<std::string> taken;
    int expected_number;
    const char* expected_path;
  } const kCases[] = {
      {"a.txt", {}, 0, "a.txt"},
      {"a.txt", {"a.txt"}, 1, "a (1).txt"},
      {"a.txt", {"a.txt", "a (1).txt", "a (2).txt"}, 3, "a (3).txt"},
      // A gap is used.
      {"a.txt", {"a.txt", "a (2).txt"}, 1, "a (1).txt"},
      {"a.tar.gz", {"a.tar.gz"}, 1, "a (1).tar.gz"},
      {"noext", {"noext"}, 1, "noext (1)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // A new directory for each case keeps names from piling up: with "a (1).txt" left over from
    // the case before, the gap case would give 3 instead of 1.
    ScopedTestDir dir;
    for (const std::string& name : c.taken)
      WriteTestFile(dir.path().Append(name), "");
    const FilePath path = dir.path().Append(c.path);
    EXPECT_EQ(c.expected_number, GetUniquePathNumber(path));
    // Finding the number creates nothing, so this second search sees the same directory and must
    // agree with the first.
    EXPECT_EQ(dir.path().Append(c.expected_path), GetUniquePath(path));
  }
}

// Checks both sides of the limit. With "a.txt" and the numbers 1 to 99 taken, 100 is still found;
// once that is taken too, the number is -1 and the path is empty.
TEST_F(FileUtilTempTest, UniquePathGivesUpAfterAHundred) {
  const FilePath path = dir_.path().Append("a.txt");
  WriteTestFile(path, "");
  for (int i = 1; i <= 99; ++i)
    WriteTestFile(dir_.path().Append("a (" + std::to_string(i) + ").txt"), "");
  EXPECT_EQ(100, GetUniquePathNumber(path));
  WriteTestFile(dir_.path().Append("a (100).txt"), "");
  EXPECT_EQ(-1, GetUniquePathNumber(path));
  EXPECT_EQ(FilePath(), GetUniquePath(path));
}

}  // namespace
}  // namespace base
