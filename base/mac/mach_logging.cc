/*
 * Puts an error's text and code at the end of a log line. The message objects merely store the
 * code when built; their destructors append the suffix, after the caller's streamed words and
 * before the LogMessage destructor runs. Both suffix builders share one code format, except that
 * published bootstrap codes are written in decimal.
 */
#include "base/mac/mach_logging.h"

#include <mach/mach_error.h>
#include <servers/bootstrap.h>
#include <stdio.h>

#include <string>

namespace logging {
namespace {

// " (5)" for small codes, " (0x0000012c)" for the rest, read as unsigned
// so that negative codes print as their 32-bit pattern.
std::string FormatCode(kern_return_t code) {
  // The longest result, such as " (0x0000012c)", takes 13 characters and a NUL.
  char buffer[24];
  // As unsigned, -1 becomes 0xffffffff and takes the hexadecimal branch; a signed comparison would
  // count it as small.
  const auto bits = static_cast<uint32_t>(code);
  if (bits < 256)
    snprintf(buffer, sizeof(buffer), " (%d)", code);
  else
    snprintf(buffer, sizeof(buffer), " (0x%08x)", bits);
  return buffer;
}

// The range includes both ends: 1102 lies inside, 1107 just past it.
bool IsPublishedBootstrapCode(kern_return_t code) {
  return code == BOOTSTRAP_SUCCESS ||
         (code >= BOOTSTRAP_NOT_PRIVILEGED && code <= BOOTSTRAP_NO_CHILDREN);
}

}  // namespace

std::string MachErrorSuffix(kern_return_t mach_err) {
  return std::string(": ") + mach_error_string(mach_err) + FormatCode(mach_err);
}

std::string BootstrapErrorSuffix(kern_return_t bootstrap_err) {
  std::string suffix = std::string(": ") + bootstrap_strerror(bootstrap_err);
  if (IsPublishedBootstrapCode(bootstrap_err))
    return suffix + " (" + std::to_string(bootstrap_err) + ")";
  // Other codes keep the general format: 5 gives " (5)", 1107 gives " (0x00000453)".
  return suffix + FormatCode(bootstrap_err);
}

MachLogMessage::MachLogMessage(const char* file,
                               int line,
                               LogSeverity severity,
                               kern_return_t mach_err)
    : LogMessage(file, line, severity), mach_err_(mach_err) {}

MachLogMessage::~MachLogMessage() {
  stream() << MachErrorSuffix(mach_err_);
}

BootstrapLogMessage::BootstrapLogMessage(const char* file,
                                         int line,
                                         LogSeverity severity,
                                         kern_return_t bootstrap_err)
    : LogMessage(file, line, severity), bootstrap_err_(bootstrap_err) {}

BootstrapLogMessage::~BootstrapLogMessage() {
  stream() << BootstrapErrorSuffix(bootstrap_err_);
}

}  // namespace logging
