// ThreadInstructionCount: the calling thread's retired-instruction count,
// which this platform does not offer. Trace events record -1 ("none") in
// its place and write no instruction members.
#ifndef BASE_TRACE_EVENT_THREAD_INSTRUCTION_COUNT_H_
#define BASE_TRACE_EVENT_THREAD_INSTRUCTION_COUNT_H_

#include <stdint.h>

namespace base {
namespace trace_event {

class ThreadInstructionCount {
 public:
  // The value that stands for "no count was taken".
  static constexpr int64_t kNone = -1;

  static constexpr bool IsSupported() { return false; }
  static constexpr int64_t Now() { return kNone; }
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_THREAD_INSTRUCTION_COUNT_H_
