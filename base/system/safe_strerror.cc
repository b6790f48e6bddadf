#include "base/system/safe_strerror.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace base {

namespace {

// strerror_r has two forms, told apart here by what they return, so that
// this file needs no knowledge of which one the C library declares.

// The standard form: 0 on success, otherwise an error number (either
// returned or, from older libraries, left in errno with a result of -1).
[[maybe_unused]] void FinishStrerror(int result,
                                     char* buf,
                                     size_t len,
                                     int err,
                                     int errno_before) {
  if (result == 0) {
    buf[len - 1] = '\0';
    return;
  }
  int strerror_error = errno == errno_before ? result : errno;
  snprintf(buf, len, "Error %d while retrieving error %d", strerror_error, err);
}

// The extended form always succeeds and returns the text, which may be a
// constant string rather than the buffer.
[[maybe_unused]] void FinishStrerror(char* result,
                                     char* buf,
                                     size_t len,
                                     int err,
                                     int errno_before) {
  if (result != buf) {
    size_t length = strnlen(result, len - 1);
    memcpy(buf, result, length);
    buf[length] = '\0';
  }
  buf[len - 1] = '\0';
}

}  // namespace

void safe_strerror_r(int err, char* buf, size_t len) {
  if (!buf || len == 0)
    return;
  int errno_before = errno;
  FinishStrerror(strerror_r(err, buf, len), buf, len, err, errno_before);
  errno = errno_before;
}

std::string safe_strerror(int err) {
  char buf[256];
  safe_strerror_r(err, buf, sizeof(buf));
  return buf;
}

}  // namespace base
