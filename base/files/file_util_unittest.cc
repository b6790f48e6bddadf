/*
 * Exercises the base file helpers against real files in a scratch directory. Fixture tests build
 * their inputs with MakeFile or plain POSIX calls, run a helper, then look at the result through
 * another helper or a system call. WriteFile and ReadFileToString carry much of that traffic, so a
 * break in either shows up in many tests at once. ASSERT guards steps that later lines depend on,
 * such as a non-null stream, while EXPECT lets the rest of a test go on. The umask and the working
 * directory belong to the whole process, so the tests that change them also put them back.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_enumerator.h"
#include "base/files/file_test_util_for_testing.h"

namespace base {
namespace {

// gtest builds a new fixture object for each test, so tests can reuse names such as "f" without
// seeing each other's files.
class FileUtilTest : public testing::Test {
 protected:
  // Replaces a file of the same name, which lets a loop reuse one path. Parent directories are not
  // made here: "d/f" needs "d" to exist first. A failed write is reported, but the path is still
  // returned.
  FilePath MakeFile(const std::string& relative, const std::string& data) {
    const FilePath path = root_.Append(relative);
    EXPECT_EQ(static_cast<int>(data.size()),
              WriteFile(path, data.data(), static_cast<int>(data.size())));
    return path;
  }

  // Must stay above root_: members are initialised in declaration order, and root_ reads
  // dir_.path().
  ScopedTestDir dir_;
  const FilePath root_ = dir_.path();
};

// Makes bytes that expose lost, repeated or misplaced blocks. 4096 * 131 is a multiple of 256, so
// without the i / 4096 term every 4096-byte block would be the same; with it, byte 0 is 0 and byte
// 4096 is 1. The sequence starts over after 256 blocks, which is 1 MiB.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return data;
}

TEST_F(FileUtilTest, ReadFileToStringReadsWholeFilesOfAnySize) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{65535},
                      size_t{65536}, size_t{1 << 20}, size_t{(1 << 20) + 7}}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    const FilePath path = MakeFile("f", data);
    // Old text that has to vanish even for size 0, where no byte arrives to overwrite it.
    std::string contents = "stale";
    EXPECT_TRUE(ReadFileToString(path, &contents));
    EXPECT_EQ(data, contents);
    // A null output is allowed: the result alone says whether the file could be read.
    EXPECT_TRUE(ReadFileToString(path, nullptr));
  }
}

TEST_F(FileUtilTest, ReadFileToStringReusesTheOutputWithoutStaleBytes) {
  const FilePath big = MakeFile("big", Pattern(100000));
  const FilePath small = MakeFile("small", "abc");
  std::string contents;
  ASSERT_TRUE(ReadFileToString(big, &contents));
  // Taken after the big read, so that the same capacity after the 3-byte read shows the buffer was
  // kept, neither shrunk nor swapped for another.
  const size_t capacity = contents.capacity();
  ASSERT_TRUE(ReadFileToString(small, &contents));
  EXPECT_EQ("abc", contents);
  EXPECT_EQ(capacity, contents.capacity());
}

TEST_F(FileUtilTest, ReadFileToStringRefusals) {
  std::string contents = "stale";
  EXPECT_FALSE(ReadFileToString(root_, &contents));
  EXPECT_EQ("", contents);
  EXPECT_FALSE(ReadFileToString(root_.Append("missing"), &contents));

  // The file exists, but a name of dots that contains ".." is refused
  // before the file system is asked.
  const FilePath dots = MakeFile("...", "data");
  // Set again because the failures above left the string empty, and the check below would then
  // prove nothing.
  contents = "stale";
  EXPECT_FALSE(ReadFileToString(dots, &contents));
  EXPECT_EQ("", contents);
  EXPECT_FALSE(ReadFileToString(root_.Append("x/../..."), nullptr));
}

// The limit is inclusive: 20 bytes pass with a limit of 20, and an empty file passes with 0. A
// longer file gives false yet still delivers its first bytes, up to the limit, so false does not
// mean an empty output.
TEST_F(FileUtilTest, ReadFileToStringWithMaxSize) {
  const FilePath empty = MakeFile("empty", "");
  const FilePath twenty = MakeFile("twenty", "0123456789abcdefghij");
  std::string contents;
  EXPECT_TRUE(ReadFileToStringWithMaxSize(empty, &contents, 0));
  EXPECT_FALSE(ReadFileToStringWithMaxSize(twenty, &contents, 0));
  EXPECT_EQ("", contents);
  EXPECT_FALSE(ReadFileToStringWithMaxSize(twenty, &contents, 10));
  EXPECT_EQ("0123456789", contents);
  EXPECT_TRUE(ReadFileToStringWithMaxSize(twenty, &contents, 20));
  EXPECT_EQ("0123456789abcdefghij", contents);
}

TEST_F(FileUtilTest, ReadStreamToStringReadsFromTheStart) {
  const FilePath path = MakeFile("f", "hello world");
  FILE* stream = OpenFile(path, "rb");
  ASSERT_NE(nullptr, stream);
  // Moves past "hello ", so a read from the current position would return just "world".
  ASSERT_EQ(0, fseek(stream, 6, SEEK_SET));
  std::string contents;
  EXPECT_TRUE(ReadStreamToString(stream, &contents));
  EXPECT_EQ("hello world", contents);
  EXPECT_TRUE(CloseFile(stream));
}

TEST_F(FileUtilTest, ReadStreamToStringOnAPipeReadsUntilTheWriterCloses) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // The whole amount is written before anything reads, on the same thread, so it has to fit in the
  // pipe's buffer; a larger size could block in write forever.
  const std::string data = Pattern(30000);
  ASSERT_EQ(static_cast<ssize_t>(data.size()),
            write(fds[1], data.data(), data.size()));
  // The reader sees end of file only once the write end is closed; left open, the read below would
  // wait forever.
  close(fds[1]);
  // The stream takes over the descriptor, so fclose closes it and a separate close must not
  // follow.
  FILE* stream = fdopen(fds[0], "rb");
  ASSERT_NE(nullptr, stream);
  std::string contents;
  EXPECT_TRUE(ReadStreamToString(stream, &contents));
  EXPECT_EQ(data, contents);
  fclose(stream);
}

TEST_F(FileUtilTest, ReadStreamToStringWithoutSizeGrowsInSteps) {
  // A memory stream has no descriptor to report a size.
  std::string data = Pattern(200000);
  // The stream reads straight from the string's buffer, so data must stay alive and unchanged
  // until fclose.
  FILE* stream = fmemopen(data.data(), data.size(), "rb");
  ASSERT_NE(nullptr, stream);
  std::string contents;
  EXPECT_TRUE(ReadStreamToString(stream, &contents));
  EXPECT_EQ(data, contents);
  // The previous call left the stream at its end, so getting the first 100001 bytes here also
  // shows that each read rewinds.
  EXPECT_FALSE(ReadStreamToStringWithMaxSize(stream, 100001, &contents));
  EXPECT_EQ(data.substr(0, 100001), contents);
  fclose(stream);
}

TEST_F(FileUtilTest, OpenFileIsCloseOnExec) {
  const FilePath path = MakeFile("f", "x");
  FILE* stream = OpenFile(path, "r");
  ASSERT_NE(nullptr, stream);
  EXPECT_TRUE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(CloseFile(stream));
  EXPECT_EQ(nullptr, OpenFile(root_.Append("missing"), "r"));
  // Closing null counts as success, so the result of a failed OpenFile can be passed on unchecked.
  EXPECT_TRUE(CloseFile(nullptr));
}

TEST_F(FileUtilTest, TruncateFileCutsAtTheStreamPosition) {
  const FilePath path = MakeFile("f", "0123456789");
  // "r+" allows writing without emptying the file, as "w+" would. Position 4 then keeps bytes 0 to
  // 3.
  FILE* stream = OpenFile(path, "r+");
  ASSERT_NE(nullptr, stream);
  ASSERT_EQ(0, fseek(stream, 4, SEEK_SET));
  EXPECT_TRUE(TruncateFile(stream));
  EXPECT_TRUE(CloseFile(stream));
  std::string contents;
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ("0123", contents);
  EXPECT_FALSE(TruncateFile(nullptr));
}

TEST_F(FileUtilTest, WriteFile) {
  const FilePath path = root_.Append("out");
  // Zero bytes written is a success, and the file is still created, as the read below confirms.
  EXPECT_EQ(0, WriteFile(path, "", 0));
  std::string contents = "stale";
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ("", contents);

  // Truncates what was there.
  EXPECT_EQ(5, WriteFile(path, "hello", 5));
  // Shorter than the text before it on purpose: without truncation the file would hold "hillo".
  EXPECT_EQ(2, WriteFile(path, "hi", 2));
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ("hi", contents);

  EXPECT_TRUE(WriteFile(path, StringPiece("view")));
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_TRUE(WriteFile(path, span<const uint8_t>(bytes)));
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ(std::string("\x01\x02\x03"), contents);

  // Missing parent directories are not created. The same failure is -1 from the overload that
  // returns a count and false from the one that returns a bool.
  EXPECT_EQ(-1, WriteFile(root_.Append("missing/out"), "x", 1));
  EXPECT_FALSE(WriteFile(root_.Append("missing/out"), StringPiece("x")));
}

TEST_F(FileUtilTest, WriteFileCreatesWithModeBeforeUmask) {
  // A fixed mask makes the result independent of the environment. Under 022 a creation mode of
  // 0666 gives 0644, while 0600 would stay 0600.
  const mode_t old_mask = umask(022);
  EXPECT_EQ(1, WriteFile(root_.Append("out"), "x", 1));
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(0, stat(root_.Append("out").value().c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
}

TEST(FileUtilDeathTest, WriteFileRefusesBuffersOf2GiB) {
  static const uint8_t byte = 0;
  // Claims 2147483648 bytes over a single real one, which works only because the size check ends
  // the process before the data is touched. The cast comes before the + 1, since adding in int
  // would overflow.
  const span<const uint8_t> huge(
      &byte, static_cast<size_t>(std::numeric_limits<int>::max()) + 1);
  // The call never returns, so there is no result to look at.
  EXPECT_DEATH((void)WriteFile(FilePath("/nonexistent/x"), huge),
               "Check failed");
}

TEST_F(FileUtilTest, AppendToFile) {
  const FilePath missing = root_.Append("missing");
  // Appending never creates the file, unlike WriteFile.
  EXPECT_FALSE(AppendToFile(missing, "x", 1));
  EXPECT_FALSE(PathExists(missing));

  const FilePath path = MakeFile("f", "ab");
  EXPECT_TRUE(AppendToFile(path, "cd", 2));
  EXPECT_TRUE(AppendToFile(path, "", 0));
  std::string contents;
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ("abcd", contents);
}

TEST_F(FileUtilTest, ReadFileMakesOneRead) {
  const FilePath path = MakeFile("f", "0123456789");
  char buffer[32];
  EXPECT_EQ(4, ReadFile(path, buffer, 4));
  // ReadFile fills raw bytes without a terminator, so the length has to be given.
  EXPECT_EQ("0123", std::string(buffer, 4));
  // A file shorter than the buffer is no error: the count says how much arrived. Each call opens
  // by path and so starts at byte 0 again.
  EXPECT_EQ(10, ReadFile(path, buffer, sizeof(buffer)));
  EXPECT_EQ(-1, ReadFile(root_.Append("missing"), buffer, 4));
}

TEST_F(FileUtilTest, ReadFromFDAndWriteFileDescriptor) {
  const FilePath path = root_.Append("f");
  const int fd = open(path.value().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const std::string data = Pattern(100000);
  EXPECT_TRUE(
      WriteFileDescriptor(fd, data.data(), static_cast<int>(data.size())));
  EXPECT_TRUE(WriteFileDescriptor(fd, data.data(), 0));
  EXPECT_FALSE(WriteFileDescriptor(-1, data.data(), 1));

  // Writing left the offset at the end of the file; the read goes on from the descriptor's own
  // offset.
  ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));
  std::string read_back(data.size(), '\0');
  EXPECT_TRUE(ReadFromFD(fd, read_back.data(), read_back.size()));
  EXPECT_EQ(data, read_back);
  ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));
  std::string too_much(data.size() + 1, '\0');
  // All or nothing: 100001 bytes are asked for and 100000 exist, so running into the end of the
  // file is a failure.
  EXPECT_FALSE(ReadFromFD(fd, too_much.data(), too_much.size()));
  close(fd);
}

TEST_F(FileUtilTest, PathQueriesAndLinks) {
  const FilePath file = MakeFile("f", "x");
  const FilePath dir = root_.Append("d");
  ASSERT_EQ(0, mkdir(dir.value().c_str(), 0700));
  const FilePath dir_link = root_.Append("dir_link");
  const FilePath dangling = root_.Append("dangling");
  ASSERT_EQ(0, symlink(dir.value().c_str(), dir_link.value().c_str()));
  ASSERT_EQ(0, symlink("missing", dangling.value().c_str()));

  // PathExists and DirectoryExists follow links, while IsLink looks at the link itself. That is
  // why the dangling link does not exist as a path and yet is a link.
  struct {
    FilePath path;
    bool exists;
    bool is_dir;
    bool is_link;
  } cases[] = {
      {file, true, false, false},
      {dir, true, true, false},
      {dir_link, true, true, true},
      {dangling, false, false, true},
      {root_.Append("missing"), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.exists, PathExists(c.path));
    EXPECT_EQ(c.is_dir, DirectoryExists(c.path));
    EXPECT_EQ(c.is_link, IsLink(c.path));
  }
  EXPECT_TRUE(PathIsWritable(file));
  EXPECT_FALSE(PathIsWritable(root_.Append("missing")));
}

TEST_F(FileUtilTest, CreateDirectoryAndGetError) {
  File::Error error = File::FILE_OK;
  // A directory that already exists counts as success.
  EXPECT_TRUE(CreateDirectoryAndGetError(FilePath("."), &error));
  EXPECT_TRUE(CreateDirectoryAndGetError(root_, &error));

  const FilePath deep = root_.Append("a/b/c");
  EXPECT_TRUE(CreateDirectoryAndGetError(deep, &error));
  EXPECT_TRUE(DirectoryExists(root_.Append("a")));
  EXPECT_TRUE(DirectoryExists(deep));
  struct stat st;
  ASSERT_EQ(0, stat(deep.value().c_str(), &st));
  // Group and others must get no access to a created directory; a mode of 0755 would leave 055
  // here and fail.
  EXPECT_EQ(0u, st.st_mode & 077 & ~0700);
  EXPECT_EQ(File::FILE_OK, error);

  MakeFile("file", "x");
  // The file stands where the first missing directory would be made.
  EXPECT_FALSE(CreateDirectoryAndGetError(root_.Append("file/sub"), &error));
  EXPECT_EQ(File::FILE_ERROR_EXISTS, error);
  EXPECT_FALSE(CreateDirectoryAndGetError(root_.Append("file"), &error));
  EXPECT_EQ(File::FILE_ERROR_EXISTS, error);
  EXPECT_FALSE(CreateDirectory(root_.Append("file")));
}

TEST_F(FileUtilTest, WorkingDirectoryAndAbsolutePaths) {
  FilePath saved;
  ASSERT_TRUE(GetCurrentDirectory(&saved));
  ASSERT_TRUE(saved.IsAbsolute());

  // The scratch path may itself run through a symbolic link, and the system reports the working
  // directory resolved, so comparisons use the resolved root.
  const FilePath real_root = MakeAbsoluteFilePath(root_);
  ASSERT_FALSE(real_root.empty());
  ASSERT_TRUE(SetCurrentDirectory(root_));
  FilePath now;
  EXPECT_TRUE(GetCurrentDirectory(&now));
  EXPECT_EQ(real_root, now);
  EXPECT_FALSE(SetCurrentDirectory(root_.Append("missing")));
  // Without this, later tests in the process would run in a directory that goes away with the
  // fixture.
  ASSERT_TRUE(SetCurrentDirectory(saved));

  MakeFile("f", "x");
  ASSERT_EQ(0, mkdir(root_.Append("d").value().c_str(), 0700));
  ASSERT_EQ(0, symlink("f", root_.Append("link").value().c_str()));
  // "d" must really exist, because resolving the path walks through it even though ".." leaves it
  // again.
  EXPECT_EQ(real_root.Append("f"),
            MakeAbsoluteFilePath(root_.Append("d/../d/./../f")));
  EXPECT_EQ(FilePath(), MakeAbsoluteFilePath(root_.Append("missing")));

  FilePath normalized("untouched");
  // Directories are refused although they exist, and a failure leaves the output as it was.
  EXPECT_FALSE(NormalizeFilePath(root_.Append("d"), &normalized));
  EXPECT_FALSE(NormalizeFilePath(root_.Append("missing"), &normalized));
  EXPECT_EQ("untouched", normalized.value());
  EXPECT_TRUE(NormalizeFilePath(root_.Append("link"), &normalized));
  EXPECT_EQ(real_root.Append("f"), normalized);
}

TEST_F(FileUtilTest, DirectoryContents) {
  EXPECT_TRUE(IsDirectoryEmpty(root_));
  MakeFile(".hidden", "abc");
  EXPECT_FALSE(IsDirectoryEmpty(root_));
  // A plain file counts as an empty directory, since it has no entries to find; true does not
  // prove that the path is a directory.
  EXPECT_TRUE(IsDirectoryEmpty(root_.Append(".hidden")));

  ASSERT_EQ(0, mkdir(root_.Append("d").value().c_str(), 0700));
  MakeFile("d/f", "12345");
  ASSERT_EQ(0, symlink("d/f", root_.Append("link").value().c_str()));
  // ".hidden" gives 3, "d/f" gives 5, and the link gives the 5 of its target. Counting the link's
  // own size, the 3 characters of "d/f", would make 11 instead of 13. The directory "d" adds
  // nothing itself.
  EXPECT_EQ(3 + 5 + 5, ComputeDirectorySize(root_));

  EXPECT_GT(GetMaximumPathComponentLength(root_), 0);
  EXPECT_EQ(-1, GetMaximumPathComponentLength(root_.Append("missing")));
}

TEST_F(FileUtilTest, InfoSizeAndTimes) {
  const FilePath path = MakeFile("f", "12345");
  int64_t size = -7;
  EXPECT_TRUE(GetFileSize(path, &size));
  EXPECT_EQ(5, size);
  // An odd starting value shows that a failed call does not write to the output.
  size = -7;
  EXPECT_FALSE(GetFileSize(root_.Append("missing"), &size));
  EXPECT_EQ(-7, size);

  // Two different times, so that swapped arguments would be noticed, and whole seconds, so that
  // coarse file timestamps do not round them.
  const Time accessed = Time::FromTimeT(1000000000);
  const Time modified = Time::FromTimeT(1100000000);
  EXPECT_TRUE(TouchFile(path, accessed, modified));
  EXPECT_FALSE(TouchFile(root_.Append("missing"), accessed, modified));
  File::Info info;
  ASSERT_TRUE(GetFileInfo(path, &info));
  EXPECT_EQ(modified, info.last_modified);
  EXPECT_EQ(accessed, info.last_accessed);
  EXPECT_FALSE(info.is_directory);
  ASSERT_TRUE(GetFileInfo(root_, &info));
  EXPECT_TRUE(info.is_directory);

  FileEnumerator walk(root_, false, FileEnumerator::FILES);
  // GetInfo describes the entry Next returned last, so Next has to come first. "f" is the only
  // file here, which makes the order of enumeration irrelevant.
  ASSERT_EQ(path, walk.Next());
  EXPECT_EQ(modified, walk.GetInfo().GetLastModifiedTime());
}

TEST_F(FileUtilTest, PreReadFile) {
  const FilePath path = MakeFile("f", Pattern(3 << 20));
  EXPECT_TRUE(PreReadFile(path, 0));
  EXPECT_TRUE(PreReadFile(path, 1 << 20));
  // A limit far beyond the 3 MiB file is no error.
  EXPECT_TRUE(PreReadFile(path, std::numeric_limits<int64_t>::max()));
  EXPECT_TRUE(PreReadFile(path, true, 100));
  EXPECT_FALSE(PreReadFile(root_.Append("missing"), 100));
}

TEST_F(FileUtilTest, MovesBetweenFileAndStream) {
  EXPECT_FALSE(FILEToFile(nullptr).IsValid());

  const FilePath path = MakeFile("f", "stream");
  File file(path, File::FLAG_OPEN | File::FLAG_READ);
  ASSERT_TRUE(file.IsValid());
  FILE* stream = FileToFILE(std::move(file), "rb");
  ASSERT_NE(nullptr, stream);
  File back = FILEToFile(stream);
  ASSERT_TRUE(back.IsValid());
  // FILEToFile must hand out a descriptor of its own; with a shared number, closing the stream
  // would close the File too.
  EXPECT_NE(fileno(stream), back.GetPlatformFile());
  std::string contents;
  EXPECT_TRUE(ReadStreamToString(stream, &contents));
  EXPECT_EQ("stream", contents);
  EXPECT_TRUE(CloseFile(stream));
  // The duplicate outlives the stream.
  char buffer[6];
  // Reads at the explicit offset 0, so it does not matter that reading the stream may have moved a
  // file position shared by both descriptors.
  EXPECT_EQ(6, back.Read(0, buffer, 6));

  // A mode the descriptor cannot serve: the File keeps its descriptor.
  File read_only(path, File::FLAG_OPEN | File::FLAG_READ);
  // A stdio mode has to begin with "r", "w" or "a", so this one yields no stream.
  EXPECT_EQ(nullptr, FileToFILE(std::move(read_only), "invalid-mode"));
}

}  // namespace
}  // namespace base
