// Log statements that carry a Mach or bootstrap error code, in the manner
// of LOG and CHECK:
//
//   kern_return_t kr = mach_port_deallocate(mach_task_self(), port);
//   MACH_LOG_IF(ERROR, kr != KERN_SUCCESS, kr) << "mach_port_deallocate";
//   MACH_CHECK(kr == KERN_SUCCESS, kr) << "mach_port_allocate";
//
// The line ends with ": ", the error's text and its code: " (5)" for codes
// below 256, " (0x0000012c)" above. MACH_CHECK and BOOTSTRAP_CHECK are FATAL
// and read "Check failed: <condition>. " before the streamed words.
#ifndef BASE_MAC_MACH_LOGGING_H_
#define BASE_MAC_MACH_LOGGING_H_

#include <mach/mach.h>

#include "base/logging.h"

namespace logging {

class MachLogMessage : public LogMessage {
 public:
  MachLogMessage(const char* file,
                 int line,
                 LogSeverity severity,
                 kern_return_t mach_err);
  MachLogMessage(const MachLogMessage&) = delete;
  MachLogMessage& operator=(const MachLogMessage&) = delete;
  ~MachLogMessage() override;

 private:
  const kern_return_t mach_err_;
};

// The same for the bootstrap server's codes (BOOTSTRAP_*), which read in
// decimal.
class BootstrapLogMessage : public LogMessage {
 public:
  BootstrapLogMessage(const char* file,
                      int line,
                      LogSeverity severity,
                      kern_return_t bootstrap_err);
  BootstrapLogMessage(const BootstrapLogMessage&) = delete;
  BootstrapLogMessage& operator=(const BootstrapLogMessage&) = delete;
  ~BootstrapLogMessage() override;

 private:
  const kern_return_t bootstrap_err_;
};

// The text MachLogMessage and BootstrapLogMessage append: ": <text> (<code>)".
std::string MachErrorSuffix(kern_return_t mach_err);
std::string BootstrapErrorSuffix(kern_return_t bootstrap_err);

}  // namespace logging

#define RX_MACH_LOG_STREAM(severity, mach_err)                             \
  ::logging::MachLogMessage(__FILE__, __LINE__, ::logging::LOG_##severity, \
                            (mach_err))                                    \
      .stream()
#define RX_BOOTSTRAP_LOG_STREAM(severity, bootstrap_err)                     \
  ::logging::BootstrapLogMessage(__FILE__, __LINE__,                         \
                                 ::logging::LOG_##severity, (bootstrap_err)) \
      .stream()

#define MACH_LOG(severity, mach_err) \
  LAZY_STREAM(RX_MACH_LOG_STREAM(severity, mach_err), LOG_IS_ON(severity))
#define MACH_LOG_IF(severity, condition, mach_err)    \
  LAZY_STREAM(RX_MACH_LOG_STREAM(severity, mach_err), \
              LOG_IS_ON(severity) && (condition))
#define MACH_CHECK(condition, mach_err)                          \
  LAZY_STREAM(RX_MACH_LOG_STREAM(FATAL, mach_err), !(condition)) \
      << "Check failed: " #condition ". "

#define BOOTSTRAP_LOG(severity, bootstrap_err)                  \
  LAZY_STREAM(RX_BOOTSTRAP_LOG_STREAM(severity, bootstrap_err), \
              LOG_IS_ON(severity))
#define BOOTSTRAP_LOG_IF(severity, condition, bootstrap_err)    \
  LAZY_STREAM(RX_BOOTSTRAP_LOG_STREAM(severity, bootstrap_err), \
              LOG_IS_ON(severity) && (condition))
#define BOOTSTRAP_CHECK(condition, bootstrap_err)                          \
  LAZY_STREAM(RX_BOOTSTRAP_LOG_STREAM(FATAL, bootstrap_err), !(condition)) \
      << "Check failed: " #condition ". "

// Debug forms: debug checks are off throughout the system, so these are
// compiled but never evaluated.
#define MACH_DLOG(severity, mach_err) DLOG(severity)
#define MACH_DLOG_IF(severity, condition, mach_err) DLOG(severity)
#define MACH_DCHECK(condition, mach_err) DCHECK(condition)
#define BOOTSTRAP_DLOG(severity, bootstrap_err) DLOG(severity)
#define BOOTSTRAP_DCHECK(condition, bootstrap_err) DCHECK(condition)

#endif  // BASE_MAC_MACH_LOGGING_H_
