/*
 * Runs copyfile on real files in a temporary directory that is made for each test and removed
 * after it. One test compares contents and permission bits after successful copies, the other
 * checks the errno of each refusal and that no destination was left behind. Helpers write and read
 * whole files in binary, so the comparisons are byte for byte.
 */
#include <copyfile.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

class CopyfileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = testing::TempDir() + "compat_copyfile_XXXXXX";
    // mkdtemp replaces the X's in place, which is why it gets the string's own buffer.
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    dir_ = templ + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& data) {
    std::ofstream(dir_ + name, std::ios::binary) << data;
    return dir_ + name;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
  }

  std::string dir_;
};

TEST_F(CopyfileTest, CopiesDataIntoNewAndExistingDestinations) {
  // Larger than copyfile's 64 KiB buffer, so its loop must go round several times: three full
  // buffers make 196608 bytes, and 3392 remain.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);
  const std::string from = Write("from", data);
  ASSERT_EQ(0, chmod(from.c_str(), 0640));

  // The umask is cleared so that the new file's bits are exactly those copyfile asked for; a mask
  // of 077 would turn 0640 into 0600.
  const mode_t old_mask = umask(0);
  EXPECT_EQ(0, copyfile(from.c_str(), (dir_ + "new").c_str(), nullptr,
                        COPYFILE_DATA));
  umask(old_mask);
  EXPECT_EQ(data, Read(dir_ + "new"));
  struct stat st;
  ASSERT_EQ(0, stat((dir_ + "new").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);

  // A longer destination is truncated to the source's data and keeps its
  // own permission bits.
  const std::string existing = Write("existing", std::string(300000, 'x'));
  // Different from the source's 0640, so a copy that changed the mode would be noticed.
  ASSERT_EQ(0, chmod(existing.c_str(), 0600));
  EXPECT_EQ(0,
            copyfile(from.c_str(), existing.c_str(), nullptr, COPYFILE_DATA));
  EXPECT_EQ(data, Read(existing));
  ASSERT_EQ(0, stat(existing.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(CopyfileTest, RefusesWhatItDoesNotModel) {
  const std::string from = Write("from", "data");
  const std::string to = dir_ + "to";
  const std::string fifo = dir_ + "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));

  struct {
    const char* what;
    std::string from;
    copyfile_flags_t flags;
    int expected_errno;
  } const kCases[] = {
      {"missing source", dir_ + "missing", COPYFILE_DATA, ENOENT},
      {"directory source", dir_, COPYFILE_DATA, EINVAL},
      {"FIFO source, without waiting for a writer", fifo, COPYFILE_DATA,
       EINVAL},
      {"flags other than data", from, COPYFILE_DATA | 1, ENOTSUP},
  };
  // Each of these cases fails before copyfile opens the destination, so `to` must still be absent
  // after each one.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(-1, copyfile(c.from.c_str(), to.c_str(), nullptr, c.flags));
    EXPECT_EQ(c.expected_errno, errno);
    EXPECT_FALSE(std::filesystem::exists(to));
  }

  // Here the source opens and the destination fails, so ENOENT must survive the closing of the
  // source.
  errno = 0;
  EXPECT_EQ(-1, copyfile(from.c_str(), (dir_ + "no/such/dir").c_str(), nullptr,
                         COPYFILE_DATA));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
