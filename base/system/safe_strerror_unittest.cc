/*
 * Checks that error text is returned for known, zero and unknown numbers with errno kept, and that
 * short, one-byte, empty and null buffers are respected.
 */
#include "base/system/safe_strerror.h"

#include <errno.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SafeStrerrorTest, GivesTheSystemTextAndKeepsErrno) {
  const int kErrors[] = {ENOENT, EACCES, EINTR, 0, 12345, -7};
  for (int err : kErrors) {
    SCOPED_TRACE(err);
    // None of the numbers looked up equals EBADF, so an errno changed by the lookup would show.
    errno = EBADF;
    std::string text = safe_strerror(err);
    EXPECT_EQ(EBADF, errno);
    EXPECT_FALSE(text.empty());
    // The system's own text for the number, or the retrieval-error form.
    EXPECT_TRUE(text == strerror(err) ||
                text.find("while retrieving error") != std::string::npos)
        << text;
  }
}

TEST(SafeStrerrorTest, CutsTheTextToTheBuffer) {
  std::string full = safe_strerror(ENOENT);
  ASSERT_GT(full.size(), 4u);
  // Room for four characters and the terminator: "No such file or directory" is cut to "No s".
  char buf[5];
  memset(buf, 'x', sizeof(buf));
  safe_strerror_r(ENOENT, buf, sizeof(buf));
  EXPECT_EQ(full.substr(0, 4), std::string(buf));

  char one = 'x';
  safe_strerror_r(ENOENT, &one, 1);
  EXPECT_EQ('\0', one);

  // Nothing is written without a buffer.
  safe_strerror_r(ENOENT, nullptr, 10);
  one = 'x';
  safe_strerror_r(ENOENT, &one, 0);
  EXPECT_EQ('x', one);
}

}  // namespace
}  // namespace base
