#include "base/strings/stringprintf.h"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

// Appends twice from one argument list: the list must survive the first.
void AppendTwiceV(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

TEST(StringPrintfTest, FormatsAroundTheStackBufferSize) {
  // 1023 characters fit the stack buffer with its terminator; 1024 and more
  // take the heap pass. Arguments after the long one must still arrive.
  for (size_t size :
       {0u, 1u, 1022u, 1023u, 1024u, 1025u, 2047u, 2048u, 100000u}) {
    SCOPED_TRACE(size);
    const std::string filler(size, 'x');
    const std::string result = StringPrintf("%s%d", filler.c_str(), 7);
    EXPECT_EQ(filler + "7", result);
  }
  EXPECT_EQ("abc 42 -1.50 ff",
            StringPrintf("%s %d %.2f %x", "abc", 42, -1.5, 255u));
}

TEST(StringPrintfTest, ResultsUpTo32MiBMinusOneAreProduced) {
  const size_t kLimit = 32 * 1024 * 1024;
  const std::string filler(kLimit - 2, 'y');
  std::string result = StringPrintf("%s%s", filler.c_str(), "z");
  EXPECT_EQ(kLimit - 1, result.size());
  EXPECT_EQ('z', result.back());

  std::string dst = "kept";
  StringAppendF(&dst, "%s%s", filler.c_str(), "zz");
  EXPECT_EQ("kept", dst);
  EXPECT_EQ("", StringPrintf("%s%s", filler.c_str(), "zz"));
}

TEST(StringPrintfTest, AppendSetAndArgumentLists) {
  std::string dst = "a";
  StringAppendF(&dst, "%d", 1);
  EXPECT_EQ("a1", dst);
  EXPECT_EQ("x2", SStringPrintf(&dst, "x%d", 2));
  EXPECT_EQ("x2", dst);

  std::string twice;
  AppendTwiceV(&twice, "%s-%d|", "p", 3);
  EXPECT_EQ("p-3|p-3|", twice);
  const std::string big(3000, 'q');
  twice.clear();
  AppendTwiceV(&twice, "%s%d", big.c_str(), 4);
  EXPECT_EQ(big + "4" + big + "4", twice);
}

TEST(StringPrintfTest, RejectedFormatAppendsNothingAndKeepsErrno) {
  // In the C locale a wide character outside ASCII cannot be converted:
  // the C library fails the format with EILSEQ.
  const wchar_t kUnconvertible[] = {0x4E00, 0};
  std::string dst = "kept";
  errno = ENOENT;
  StringAppendF(&dst, "%ls", kUnconvertible);
  EXPECT_EQ("kept", dst);
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ("", StringPrintf("%ls", kUnconvertible));
}

TEST(StringPrintfTest, ErrnoIsPreservedOnEveryPath) {
  const std::string big(5000, 'e');
  std::string dst;
  errno = EAGAIN;
  StringAppendF(&dst, "%d", 5);
  EXPECT_EQ(EAGAIN, errno);
  errno = EINTR;
  StringAppendF(&dst, "%s", big.c_str());
  EXPECT_EQ(EINTR, errno);
  EXPECT_EQ("5" + big, dst);
}

}  // namespace
}  // namespace base
