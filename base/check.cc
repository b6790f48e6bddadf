/*
 * Builds, fills and releases the messages of failed checks. A factory allocates a log message,
 * streams the opening text into it and wraps it in a CheckError; the check macro then appends the
 * caller's text through stream(), and destroying the temporary at the end of the statement emits
 * the whole. For comparisons, the operands are first rendered to malloc'ed texts, joined into one,
 * and handed to CheckOp, which frees it. Each step takes over the texts it is given.
 */
#include "base/check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>

#include "base/logging.h"

namespace logging {

namespace {

// Value texts are formatted into a buffer of this size; longer ones (only
// doubles of very large magnitude) are cut.
constexpr size_t kValueBufferSize = 50;

// The result comes from strdup, so it is released with free(), not delete. snprintf cuts at 49
// characters plus the terminator: 1e300 printed with "%.6lf" has 301 digits before the point, and
// the first 49 remain.
template <typename T>
char* FormatValue(const char* format, T value) {
  char buffer[kValueBufferSize];
  snprintf(buffer, sizeof(buffer), format, value);
  return strdup(buffer);
}

}  // namespace

// Can stay null because the debug macros name it just in the untaken arm of a `true ?`
// conditional.
std::ostream* g_swallow_stream = nullptr;

CheckError CheckError::Check(const char* file,
                             int line,
                             const char* condition) {
  auto* log_message = new LogMessage(file, line, LOG_FATAL);
  // The trailing ". " separates the condition from the caller's text, as in "Check failed: a > b.
  // extra 42".
  log_message->stream() << "Check failed: " << condition << ". ";
  return CheckError(log_message);
}

CheckError CheckError::CheckOp(const char* file,
                               int line,
                               char** comparison_text) {
  auto* log_message = new LogMessage(file, line, LOG_FATAL);
  // No ". " here: the text ends in the bracketed values, and streamed text follows directly.
  log_message->stream() << "Check failed: " << *comparison_text;
  free(*comparison_text);
  *comparison_text = nullptr;
  return CheckError(log_message);
}

CheckError CheckError::PCheck(const char* file,
                              int line,
                              const char* condition) {
  // Has to come first, since the allocation and the streaming below may change errno.
  SystemErrorCode err_code = GetLastSystemErrorCode();
  auto* log_message = new ErrnoLogMessage(file, line, LOG_FATAL, err_code);
  log_message->stream() << "Check failed: " << condition << ". ";
  return CheckError(log_message);
}

CheckError CheckError::PCheck(const char* file, int line) {
  return PCheck(file, line, "");
}

CheckError CheckError::DCheck(const char* file,
                              int line,
                              const char* condition) {
  return Check(file, line, condition);
}

CheckError CheckError::DCheckOp(const char* file,
                                int line,
                                char** comparison_text) {
  return CheckOp(file, line, comparison_text);
}

CheckError CheckError::DPCheck(const char* file,
                               int line,
                               const char* condition) {
  return PCheck(file, line, condition);
}

CheckError CheckError::NotImplemented(const char* file,
                                      int line,
                                      const char* function) {
  auto* log_message = new LogMessage(file, line, LOG_ERROR);
  log_message->stream() << "Not implemented reached in " << function;
  return CheckError(log_message);
}

// A moved-from CheckError holds null, which delete ignores, so a message is emitted once, by its
// final owner.
CheckError::~CheckError() {
  // Emits the message; for a FATAL one this ends the process unless an
  // assert handler is installed.
  delete log_message_;
}

std::ostream& CheckError::stream() {
  return log_message_->stream();
}

char* MakeCheckOpValueString(int v) {
  return FormatValue("%d", v);
}

char* MakeCheckOpValueString(unsigned v) {
  return FormatValue("%u", v);
}

char* MakeCheckOpValueString(long v) {
  return FormatValue("%ld", v);
}

char* MakeCheckOpValueString(unsigned long v) {
  return FormatValue("%lu", v);
}

char* MakeCheckOpValueString(long long v) {
  return FormatValue("%lld", v);
}

char* MakeCheckOpValueString(unsigned long long v) {
  return FormatValue("%llu", v);
}

char* MakeCheckOpValueString(const void* v) {
  return FormatValue("%p", v);
}

// Copies the literal to the heap so that the caller can free it like the other value texts.
char* MakeCheckOpValueString(std::nullptr_t v) {
  return strdup("nullptr");
}

char* MakeCheckOpValueString(double v) {
  return FormatValue("%.6lf", v);
}

// `stream_func` must cast `v` back to the type it really points to. The copy ends at the first
// null character in the output.
char* StreamValToStr(const void* v,
                     void (*stream_func)(std::ostream&, const void*)) {
  std::ostringstream ss;
  stream_func(ss, v);
  return strdup(ss.str().c_str());
}

char* MakeCheckOpString(const char* expression, char* v1, char* v2) {
  return CreateCheckOpLogMessageString(expression, v1, v2);
}

char* CreateCheckOpLogMessageString(const char* expression,
                                    char* v1,
                                    char* v2) {
  std::ostringstream ss;
  ss << expression << " (" << v1 << " vs. " << v2 << ")";
  // Both texts are already copied into the stream by now. They must be separate malloc'ed blocks,
  // since each is freed here.
  free(v1);
  free(v2);
  return strdup(ss.str().c_str());
}

namespace internal {

// Shares the signature of the other stream functions, so StreamValToStr can serve types that have
// no stream operator; the value is not read.
void StreamUnprintable(std::ostream& os, const void* v) {
  os << "<unprintable>";
}

}  // namespace internal

void RawCheck(const char* message) {
  RawLog(LOG_FATAL, message);
}

}  // namespace logging
