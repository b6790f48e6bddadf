/*
 * Exercises the macOS-style attribute calls against a real file in a temporary directory, checking
 * both results and errno. The fixture first probes whether the file system stores user attributes
 * and skips the tests if it does not. One test follows attributes from creation to removal by path
 * and by descriptor; the other covers the create and replace options and the refused arguments.
 */
#include <sys/xattr.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "compat/test_util.h"

namespace compat {
namespace {

class XattrTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    file_ = dir_.Write("file", "data");
    if (setxattr(file_.c_str(), "probe", "1", 1, 0, 0) != 0) {
      // Only a lack of support skips the test; a different error from the probe fails it.
      ASSERT_EQ(ENOTSUP, errno);
      GTEST_SKIP() << "the file system of " << dir_.path()
                   << " keeps no user extended attributes";
    }
    ASSERT_EQ(0, removexattr(file_.c_str(), "probe", 0));
  }

  ScopedTempDir dir_;
  std::string file_;
};

TEST_F(XattrTest, AttributesUnderMacOSNames) {
  const char* path = file_.c_str();
  const char kName[] = "com.apple.quarantine";
  EXPECT_EQ(-1, getxattr(path, kName, nullptr, 0, 0, 0));
  EXPECT_EQ(ENOATTR, errno);
  ASSERT_EQ(0, setxattr(path, kName, "0081;5e", 7, 0, 0));
  EXPECT_EQ(7, getxattr(path, kName, nullptr, 0, 0, 0));  // The size.
  char value[16] = {};
  EXPECT_EQ(7, getxattr(path, kName, value, sizeof(value), 0, 0));
  EXPECT_STREQ("0081;5e", value);
  // Three bytes cannot hold the seven of the value, and the call fails rather than cutting it
  // short.
  EXPECT_EQ(-1, getxattr(path, kName, value, 3, 0, 0));
  EXPECT_EQ(ERANGE, errno);

  // The attribute is a real one, in the user namespace, seen through a
  // descriptor too.
  const int fd = open(path, O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(7, fgetxattr(fd, kName, value, sizeof(value), 0, 0));
  EXPECT_EQ(0, fsetxattr(fd, "second", "x", 1, 0, 0));
  char names[128];
  const ssize_t size = flistxattr(fd, names, sizeof(names), 0);
  // The length is given because the names contain terminators: 20 + 1 for the first and 6 + 1 for
  // the second make 28.
  EXPECT_EQ(std::string("com.apple.quarantine\0second\0", 28),
            std::string(names, static_cast<size_t>(size)));
  EXPECT_EQ(size, listxattr(path, nullptr, 0, 0));
  EXPECT_EQ(0, fremovexattr(fd, "second", 0));
  close(fd);

  EXPECT_EQ(0, removexattr(path, kName, 0));
  EXPECT_EQ(-1, removexattr(path, kName, 0));
  EXPECT_EQ(ENOATTR, errno);
}

TEST_F(XattrTest, OptionsAndRefusals) {
  const char* path = file_.c_str();
  EXPECT_EQ(0, setxattr(path, "a", "1", 1, 0, XATTR_CREATE));
  EXPECT_EQ(-1, setxattr(path, "a", "2", 1, 0, XATTR_CREATE));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ(0, setxattr(path, "a", "2", 1, 0, XATTR_REPLACE));
  EXPECT_EQ(-1, setxattr(path, "b", "2", 1, 0, XATTR_REPLACE));
  EXPECT_EQ(ENOATTR, errno);
  // Offsets are for resource forks, which do not exist here.
  EXPECT_EQ(-1, getxattr(path, "a", nullptr, 0, 1, 0));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, setxattr(path, "", "1", 1, 0, 0));
  EXPECT_EQ(EINVAL, errno);
  // A bit outside the known options is refused although the attribute exists and the name is
  // valid.
  EXPECT_EQ(-1, setxattr(path, "a", "1", 1, 0, 0x100));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, setxattr(path, std::string(200, 'n').c_str(), "1", 1, 0, 0));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_EQ(
      -1, getxattr((dir_.path() + "/missing").c_str(), "a", nullptr, 0, 0, 0));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
}  // namespace compat
