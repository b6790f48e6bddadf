/*
 * Checks the JSON that one log line writes as a trace argument, and what it adds to the
 * memory-overhead tally.
 */
#include "base/trace_event/trace_log_message.h"

#include <string>

#include <gtest/gtest.h>

#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {
namespace {

TEST(TraceLogMessageTest, WritesTheLineAsATextAndEscapesTheRest) {
  std::string text = "said \"hi\"\n";
  TraceLogMessage message("base/a\"b.cc", text, 12);
  // Changing the source string after construction shows that the message holds its own copy.
  text = "changed";
  EXPECT_EQ(
      "{\"line\":\"12\",\"message\":\"said \\\"hi\\\"\\n\","
      "\"file\":\"base/a\\\"b.cc\"}",
      message.ToString());

  TraceEventMemoryOverhead overhead;
  TraceLogMessage long_message("f.cc", std::string(200, 'x'), 1);
  long_message.EstimateTraceMemoryOverhead(&overhead);
  EXPECT_EQ(1u, overhead.GetCount(TraceEventMemoryOverhead::kOther));
  EXPECT_EQ(sizeof(TraceLogMessage),
            overhead.GetAllocatedSize(TraceEventMemoryOverhead::kOther));
  // 200 characters and the terminator need 201 bytes, so the heap string is counted apart from the
  // object.
  EXPECT_GE(overhead.GetAllocatedSize(TraceEventMemoryOverhead::kStdString),
            201u);
}

}  // namespace
}  // namespace trace_event
}  // namespace base
