#include "base/files/internal/read_to_string.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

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
