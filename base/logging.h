// Logging: LOG, PLOG, VLOG and their conditional forms.
//
//   LOG(ERROR) << "Could not read " << path;
//   PLOG(WARNING) << "open";          // appends ": <error text> (<errno>)"
//   VLOG(1) << "details";
//
// Interim form: the statement macros and severities are final; the emission
// path is a minimal one (standard error, default prefix) until logging lands.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <sstream>
#include <string>

#include "base/check.h"

namespace logging {

using LogSeverity = int;
constexpr LogSeverity LOG_VERBOSE = -1;
constexpr LogSeverity LOG_INFO = 0;
constexpr LogSeverity LOG_WARNING = 1;
constexpr LogSeverity LOG_ERROR = 2;
constexpr LogSeverity LOG_FATAL = 3;

bool ShouldCreateLogMessage(int severity);
int GetVlogLevelHelper(const char* file, size_t n);

// One log line: the constructor writes the prefix, the caller streams the
// text, the destructor emits the line (and ends the process for FATAL).
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  virtual ~LogMessage();

  std::ostream& stream() { return stream_; }
  LogSeverity severity() const { return severity_; }

 private:
  LogSeverity severity_;
  std::ostringstream stream_;
  int saved_errno_;
};

// A LogMessage that appends the text of a system error code.
class ErrnoLogMessage : public LogMessage {
 public:
  ErrnoLogMessage(const char* file, int line, LogSeverity severity, int err);
  ~ErrnoLogMessage() override;

 private:
  int err_;
};

}  // namespace logging

#define RX_LOG_STREAM(severity) \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_##severity).stream()
#define RX_PLOG_STREAM(severity)                                     \
  ::logging::ErrnoLogMessage(__FILE__, __LINE__,                     \
                             ::logging::LOG_##severity, errno)       \
      .stream()

#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::Voidify() & (stream)

#define LOG_IS_ON(severity) \
  (::logging::ShouldCreateLogMessage(::logging::LOG_##severity))
#define VLOG_IS_ON(verbose_level) \
  ((verbose_level) <= ::logging::GetVlogLevelHelper(__FILE__, sizeof(__FILE__)))

#define LOG(severity) LAZY_STREAM(RX_LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(RX_LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define PLOG(severity) LAZY_STREAM(RX_PLOG_STREAM(severity), LOG_IS_ON(severity))
#define PLOG_IF(severity, condition) \
  LAZY_STREAM(RX_PLOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define VLOG(verbose_level)                                                  \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verbose_level))   \
                  .stream(),                                                 \
              VLOG_IS_ON(verbose_level))

// Debug logging is switched off with the debug checks: never evaluated.
#define DLOG(severity) \
  while (false) ::logging::Voidify() & *static_cast<std::ostream*>(nullptr)
#define DLOG_IF(severity, condition) DLOG(severity)
#define DPLOG(severity) DLOG(severity)
#define DVLOG(verbose_level) DLOG(INFO)

#define NOTIMPLEMENTED() LOG(ERROR) << "Not implemented reached in " << __func__

#endif  // BASE_LOGGING_H_
