#include "base/strings/stringprintf.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>

#include <memory>

namespace base {

namespace {

constexpr size_t kStackBufferSize = 1024;
// The largest heap buffer tried; a result needs one byte more than its
// length for the terminator.
constexpr size_t kMaxBufferSize = 32 * 1024 * 1024;

// Formats with a copy of ap, so that the caller's list survives every try.
__attribute__((format(printf, 3, 0))) int FormatWithCopy(char* buffer,
                                                         size_t size,
                                                         const char* format,
                                                         va_list ap) {
  va_list ap_copy;
  va_copy(ap_copy, ap);
  int result = vsnprintf(buffer, size, format, ap_copy);
  va_end(ap_copy);
  return result;
}

}  // namespace

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  const int saved_errno = errno;
  errno = 0;

  char stack_buf[kStackBufferSize];
  int result = FormatWithCopy(stack_buf, sizeof(stack_buf), format, ap);
  if (result >= 0 && static_cast<size_t>(result) < sizeof(stack_buf)) {
    dst->append(stack_buf, static_cast<size_t>(result));
    errno = saved_errno;
    return;
  }

  // The text is formatted into a buffer of its own rather than into dst:
  // an argument may point into dst, which growing it would move.
  size_t buffer_size = kStackBufferSize;
  while (true) {
    if (result < 0) {
      // Only a result too long for an int gets a bigger try; any other
      // error is the format's and would fail again.
      if (errno != 0 && errno != EOVERFLOW)
        break;
      buffer_size *= 2;
    } else {
      buffer_size = static_cast<size_t>(result) + 1;
    }
    if (buffer_size > kMaxBufferSize)
      break;
    std::unique_ptr<char[]> buffer(new char[buffer_size]);
    result = FormatWithCopy(buffer.get(), buffer_size, format, ap);
    if (result >= 0 && static_cast<size_t>(result) < buffer_size) {
      dst->append(buffer.get(), static_cast<size_t>(result));
      break;
    }
  }
  errno = saved_errno;
}

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string result;
  StringAppendV(&result, format, ap);
  va_end(ap);
  return result;
}

std::string StringPrintV(const char* format, va_list ap) {
  std::string result;
  StringAppendV(&result, format, ap);
  return result;
}

const std::string& SStringPrintf(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  dst->clear();
  StringAppendV(dst, format, ap);
  va_end(ap);
  return *dst;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

}  // namespace base
