#include "base/logging.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace logging {
namespace {

const char* const kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

}  // namespace

bool ShouldCreateLogMessage(int severity) {
  return severity >= LOG_INFO;
}

int GetVlogLevelHelper(const char* file, size_t n) {
  return -1;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity), saved_errno_(errno) {
  const char* base = strrchr(file, '/');
  stream_ << "[";
  if (severity >= 0 && severity <= LOG_FATAL)
    stream_ << kSeverityNames[severity];
  else
    stream_ << "VERBOSE" << -severity;
  stream_ << ":" << (base ? base + 1 : file) << "(" << line << ")] ";
}

LogMessage::~LogMessage() {
  stream_ << "\n";
  std::string text = stream_.str();
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
  if (severity_ == LOG_FATAL)
    abort();
  errno = saved_errno_;
}

ErrnoLogMessage::ErrnoLogMessage(const char* file, int line,
                                 LogSeverity severity, int err)
    : LogMessage(file, line, severity), err_(err) {}

ErrnoLogMessage::~ErrnoLogMessage() {
  stream() << ": " << strerror(err_) << " (" << err_ << ")";
}

}  // namespace logging
