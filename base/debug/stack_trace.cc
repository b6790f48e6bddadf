#include "base/debug/stack_trace.h"

#include <string.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include "base/check.h"

namespace base {
namespace debug {

namespace {

// A walk gives up on a link that reaches further than any frame of ours
// would: such a link is a stale or foreign value, not a saved frame pointer.
constexpr uintptr_t kMaxStackFrameSize = 100000;
// A return address below this lies in the never-mapped low pages.
constexpr uintptr_t kMinReturnAddress = 32768;

// The parent frame pointer saved at `fp`, or 0 when that link must not be
// followed.
uintptr_t NextStackFrame(uintptr_t fp, uintptr_t stack_end) {
  uintptr_t next = *reinterpret_cast<const uintptr_t*>(fp);
  if (next % sizeof(void*) != 0)
    return 0;
  if (next <= fp || next - fp > kMaxStackFrameSize)
    return 0;
  if (stack_end) {
    if (next > stack_end - 2 * sizeof(void*))
      return 0;
    if (reinterpret_cast<const uintptr_t*>(next)[1] < kMinReturnAddress)
      return 0;
  }
  return next;
}

}  // namespace

StackTrace::StackTrace() : StackTrace(kMaxTraces) {}

StackTrace::StackTrace(size_t count) {
  count_ = CollectStackTrace(trace_, std::min(count, kMaxTraces));
}

StackTrace::StackTrace(const void* const* trace, size_t count) {
  count_ = std::min(count, kMaxTraces);
  if (count_)
    memcpy(trace_, trace, count_ * sizeof(trace_[0]));
}

const void* const* StackTrace::Addresses(size_t* count) const {
  *count = count_;
  return count_ ? trace_ : nullptr;
}

void StackTrace::OutputToStream(std::ostream* os) const {
  OutputToStreamWithPrefix(os, nullptr);
}

std::string StackTrace::ToString() const {
  return ToStringWithPrefix(nullptr);
}

std::string StackTrace::ToStringWithPrefix(const char* prefix) const {
  std::ostringstream stream;
  OutputToStreamWithPrefix(&stream, prefix);
  return stream.str();
}

std::ostream& operator<<(std::ostream& os, const StackTrace& trace) {
  trace.OutputToStream(&os);
  return os;
}

// This file is built with frame pointers, so the walk can start from this
// function's own frame.
size_t TraceStackFramePointers(const void** out_trace,
                               size_t max_depth,
                               size_t skip_initial) {
  uintptr_t fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t stack_end = GetStackEnd();
  size_t depth = 0;
  while (depth < max_depth) {
    if (skip_initial != 0) {
      --skip_initial;
    } else {
      out_trace[depth++] = reinterpret_cast<const void* const*>(fp)[1];
    }
    fp = NextStackFrame(fp, stack_end);
    if (!fp)
      break;
  }
  return depth;
}

ScopedStackFrameLinker::ScopedStackFrameLinker(void* fp, void* parent_fp)
    : fp_(fp),
      parent_fp_(parent_fp),
      original_parent_fp_(*static_cast<void**>(fp)) {
  *static_cast<void**>(fp_) = parent_fp_;
}

ScopedStackFrameLinker::~ScopedStackFrameLinker() {
  void* previous_parent_fp = *static_cast<void**>(fp_);
  *static_cast<void**>(fp_) = original_parent_fp_;
  CHECK_EQ(parent_fp_, previous_parent_fp)
      << "Stack frame's parent pointer has changed!";
}

}  // namespace debug
}  // namespace base
