#include "base/trace_event/trace_log_message.h"

#include "base/json/string_escape.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

TraceLogMessage::TraceLogMessage(const char* file,
                                 StringPiece message,
                                 int line)
    : file_(file), message_(message), line_(line) {}

TraceLogMessage::~TraceLogMessage() = default;

void TraceLogMessage::AppendAsTraceFormat(std::string* out) const {
  StringAppendF(out, "{\"line\":\"%d\",\"message\":", line_);
  EscapeJSONString(message_, true, out);
  // Escaped like the message: a file name is text too, and must not break
  // the document.
  out->append(",\"file\":");
  EscapeJSONString(file_ ? file_ : "", true, out);
  out->append("}");
}

void TraceLogMessage::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead* overhead) {
  overhead->Add(TraceEventMemoryOverhead::kOther, sizeof(*this));
  overhead->AddString(message_);
}

}  // namespace trace_event
}  // namespace base
