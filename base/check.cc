#include "base/check.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace logging {

CheckError CheckError::Check(const char* file, int line,
                             const char* condition) {
  CheckError e(file, line);
  e.stream_ << "Check failed: " << condition << ". ";
  return e;
}

CheckError CheckError::CheckOp(const char* file, int line,
                               CheckOpResult* result) {
  CheckError e(file, line);
  e.stream_ << "Check failed: " << *result->message;
  return e;
}

CheckError CheckError::PCheck(const char* file, int line,
                              const char* condition) {
  int err = errno;
  CheckError e(file, line);
  e.saved_errno_ = err;
  e.errno_message_ = true;
  e.stream_ << "Check failed: " << condition << ". ";
  return e;
}

CheckError::~CheckError() {
  if (errno_message_)
    stream_ << ": " << strerror(saved_errno_) << " (" << saved_errno_ << ")";
  const char* base = strrchr(file_, '/');
  fprintf(stderr, "[FATAL:%s(%d)] %s\n", base ? base + 1 : file_, line_,
          stream_.str().c_str());
  fflush(stderr);
  abort();
}

}  // namespace logging
