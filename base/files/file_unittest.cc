#include "base/files/file.h"

#include <errno.h>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(FileTest, OSErrorToFileError) {
  struct {
    int os_error;
    File::Error expected;
  } cases[] = {
      {0, File::FILE_ERROR_FAILED},
      {EBUSY, File::FILE_ERROR_IN_USE},
      {ETXTBSY, File::FILE_ERROR_IN_USE},
      {EEXIST, File::FILE_ERROR_EXISTS},
      {ENOENT, File::FILE_ERROR_NOT_FOUND},
      {EPERM, File::FILE_ERROR_ACCESS_DENIED},
      {EACCES, File::FILE_ERROR_ACCESS_DENIED},
      {EISDIR, File::FILE_ERROR_ACCESS_DENIED},
      {EROFS, File::FILE_ERROR_ACCESS_DENIED},
      {ENFILE, File::FILE_ERROR_TOO_MANY_OPENED},
      {EMFILE, File::FILE_ERROR_TOO_MANY_OPENED},
      {ENOMEM, File::FILE_ERROR_NO_MEMORY},
      {ENOSPC, File::FILE_ERROR_NO_SPACE},
      {ENOTDIR, File::FILE_ERROR_NOT_A_DIRECTORY},
      {EIO, File::FILE_ERROR_IO},
      {EINVAL, File::FILE_ERROR_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os_error);
    EXPECT_EQ(c.expected, File::OSErrorToFileError(c.os_error));
  }
  errno = ENOENT;
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, File::GetLastFileError());
}

TEST(FileTest, ErrorToString) {
  EXPECT_EQ("FILE_OK", File::ErrorToString(File::FILE_OK));
  EXPECT_EQ("FILE_ERROR_FAILED", File::ErrorToString(File::FILE_ERROR_FAILED));
  EXPECT_EQ("FILE_ERROR_NOT_A_DIRECTORY",
            File::ErrorToString(File::FILE_ERROR_NOT_A_DIRECTORY));
  EXPECT_EQ("FILE_ERROR_IO", File::ErrorToString(static_cast<File::Error>(-16)));
  EXPECT_EQ("", File::ErrorToString(static_cast<File::Error>(-17)));
  EXPECT_EQ("", File::ErrorToString(static_cast<File::Error>(1)));
}

}  // namespace
}  // namespace base
