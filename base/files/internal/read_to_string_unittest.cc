#include "base/files/internal/read_to_string.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"

// Sanitizers keep allocation failures to themselves: they end the process
// with their own report instead of letting malloc return null.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RX_ALLOCATOR_CAN_REFUSE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define RX_ALLOCATOR_CAN_REFUSE 0
#endif
#endif
#ifndef RX_ALLOCATOR_CAN_REFUSE
#define RX_ALLOCATOR_CAN_REFUSE 1
#endif

namespace base {
namespace internal {
namespace {

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// A regular file holding `data`, open for reading and writing; removed from
// its directory at once, so only the descriptor names it.
class ReadToStringTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = testing::TempDir() + "read_to_string_XXXXXX";
    fd_ = mkstemp(name.data());
    ASSERT_GE(fd_, 0);
    unlink(name.c_str());
  }
  void TearDown() override { close(fd_); }

  void Fill(const std::string& data) {
    ASSERT_EQ(pwrite(fd_, data.data(), data.size(), 0),
              static_cast<ssize_t>(data.size()));
  }

  // Reads the file as ReadFileToString does, one read call per pass,
  // after `before_read` has had its turn. Counts the read calls.
  bool Read(std::string* contents,
            std::function<void(int call, size_t* size)> before_read = {}) {
    lseek(fd_, 0, SEEK_SET);
    calls_ = 0;
    at_end_ = false;
    failed_ = false;
    return ReadToStringWithMaxSize(
        fd_, kNoLimit, contents,
        [&](char* data, size_t size) -> size_t {
          if (before_read)
            before_read(calls_, &size);
          ++calls_;
          const ssize_t bytes = read(fd_, data, size);
          if (bytes <= 0) {
            (bytes == 0 ? at_end_ : failed_) = true;
            return 0;
          }
          return static_cast<size_t>(bytes);
        },
        [&] { return at_end_; }, [&] { return failed_; });
  }

  int fd_ = -1;
  int calls_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
};

TEST_F(ReadToStringTest, RegularFileEndsWithTheReadThatStopsAtItsSize) {
  for (size_t size : {size_t{1}, size_t{4096}, size_t{70000}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    const std::string data(size, 'x');
    Fill(data);
    std::string contents;
    EXPECT_TRUE(Read(&contents));
    EXPECT_EQ(contents, data);
    EXPECT_EQ(calls_, 1);
  }
}

TEST_F(ReadToStringTest, ReadsOnWhereTheReportedSizeIsNotTheEnd) {
  const std::string data(10000, 'a');
  struct {
    const char* name;
    std::function<void(int, size_t*)> before_read;
    std::string expected;
    int calls;
  } cases[] = {
      // Grown after its size was taken: the byte asked for beyond the size
      // arrives, so the rest is read in further passes.
      {"grown",
       [&](int call, size_t*) {
         if (call == 0) {
           ASSERT_EQ(pwrite(fd_, "tail", 4, 10000), 4);
         }
       },
       data + "tail", 3},
      // A first read short of the reported size proves nothing.
      {"short read",
       [](int call, size_t* size) {
         if (call == 0)
           *size = 100;
       },
       data, 2},
      // Cut after its size was taken: read until a read returns nothing.
      {"truncated",
       [&](int call, size_t*) {
         if (call == 0) {
           ASSERT_EQ(ftruncate(fd_, 5000), 0);
         }
       },
       data.substr(0, 5000), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    Fill(data);
    std::string contents;
    EXPECT_TRUE(Read(&contents, c.before_read));
    EXPECT_EQ(contents, c.expected);
    EXPECT_EQ(calls_, c.calls);
  }
}

TEST_F(ReadToStringTest,
       ReadsCutShortByTheSystemFillTheBufferWithoutGrowingIt) {
  // The system returns at most about 2 GiB from one read: a larger file
  // arrives in several reads into the buffer sized for the whole of it.
  for (size_t cap : {size_t{6000}, size_t{1000}}) {
    SCOPED_TRACE(cap);
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<char>(i * 7);
    Fill(data);
    std::string contents;
    EXPECT_TRUE(Read(
        &contents, [cap](int, size_t* size) { *size = std::min(*size, cap); }));
    EXPECT_EQ(contents, data);
    EXPECT_EQ(static_cast<size_t>(calls_), (data.size() + cap - 1) / cap);
    // Allocated once, at the reported size and the byte beyond it.
    EXPECT_LT(contents.capacity(), data.size() + 64);
  }
}

TEST_F(ReadToStringTest, DataLargerThanMemoryFailsWithoutReading) {
  // 8 TiB, a hole: no machine that runs this holds it.
  if (ftruncate(fd_, off_t{8} << 40) != 0)
    GTEST_SKIP() << "the file system holds no file this large";
  std::string contents = "earlier";
  EXPECT_FALSE(Read(&contents));
  EXPECT_EQ(contents, "");
  EXPECT_EQ(calls_, 0);
}

#if RX_ALLOCATOR_CAN_REFUSE
// In a child process: exits 0 when reading `path` under a data limit of
// `limit` bytes fails cleanly.
[[noreturn]] void ReadUnderDataLimitAndExit(const FilePath& path,
                                            rlim_t limit) {
  const struct rlimit data_limit = {limit, limit};
  setrlimit(RLIMIT_DATA, &data_limit);
  std::string contents;
  const bool read = ReadFileToString(path, &contents);
  _exit(!read && contents.empty() ? 0 : 1);
}
#endif

TEST(ReadFileToStringTest, FileThatCannotBeHeldFailsCleanly) {
  std::string name = testing::TempDir() + "read_to_string_XXXXXX";
  const int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0);
  const bool sized = ftruncate(fd, off_t{8} << 40) == 0;
  close(fd);
  const FilePath path(name);
  if (sized) {
    std::string contents;
    EXPECT_FALSE(ReadFileToString(path, &contents));
    EXPECT_EQ(contents, "");
    EXPECT_FALSE(ReadFileToString(path, nullptr));
  }

#if RX_ALLOCATOR_CAN_REFUSE
  // Within the machine's memory but beyond what the process may allocate:
  // the allocator refuses, and the read fails instead of the process.
  ASSERT_EQ(truncate(name.c_str(), off_t{1} << 30), 0);
  EXPECT_EXIT(ReadUnderDataLimitAndExit(path, rlim_t{512} << 20),
              testing::ExitedWithCode(0), "");
#endif
  unlink(name.c_str());
}

TEST_F(ReadToStringTest, APipeIsReadUntilAReadReturnsNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  int calls = 0;
  bool at_end = false;
  std::string contents;
  EXPECT_TRUE(ReadToStringWithMaxSize(
      fds[0], kNoLimit, &contents,
      [&](char* data, size_t size) -> size_t {
        ++calls;
        const ssize_t bytes = read(fds[0], data, size);
        at_end = bytes == 0;
        return bytes > 0 ? static_cast<size_t>(bytes) : 0;
      },
      [&] { return at_end; }, [] { return false; }));
  close(fds[0]);
  EXPECT_EQ(contents, "abc");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace internal
}  // namespace base
