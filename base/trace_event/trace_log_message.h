// TraceLogMessage: one log line as a trace argument, so that logging can
// record every line it emits as a "LogMessage" event of the "log" category.
//
//   TRACE_EVENT_INSTANT1("log", "LogMessage", TRACE_EVENT_SCOPE_THREAD,
//                        "message", std::make_unique<TraceLogMessage>(
//                                       __FILE__, text, __LINE__));
//
// It writes {"line":"12","message":"...","file":"..."}: the line number is
// a string.
#ifndef BASE_TRACE_EVENT_TRACE_LOG_MESSAGE_H_
#define BASE_TRACE_EVENT_TRACE_LOG_MESSAGE_H_

#include <string>

#include "base/strings/string_piece.h"
#include "base/trace_event/trace_arguments.h"

namespace base {
namespace trace_event {

class TraceLogMessage : public ConvertableToTraceFormat {
 public:
  // Copies the message; `file` must be static text.
  TraceLogMessage(const char* file, StringPiece message, int line);
  ~TraceLogMessage() override;

  void AppendAsTraceFormat(std::string* out) const override;
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

  const std::string& message() const { return message_; }

 private:
  const char* const file_;
  const std::string message_;
  const int line_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_LOG_MESSAGE_H_
