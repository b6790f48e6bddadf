// Stack traces of the calling thread, and the in-process crash report.
//
// A StackTrace captures return addresses when it is constructed and renders
// them later, symbolised and demangled where the platform can name them:
//
//   base::debug::StackTrace().Print();            // to standard error
//   LOG(ERROR) << base::debug::StackTrace();      // into a stream
//
// EnableInProcessStackDumping installs handlers for the crash signals that
// print "Received signal ..." with the raw addresses of the crashed thread,
// ending with "[end of stack trace]", before the process dies of the signal.
#ifndef BASE_DEBUG_STACK_TRACE_H_
#define BASE_DEBUG_STACK_TRACE_H_

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#include <iosfwd>
#include <string>

namespace base {
namespace debug {

class StackTrace {
 public:
  // Captures the calling thread's frames, at most kMaxTraces of them, or
  // `count` when that is fewer.
  StackTrace();
  explicit StackTrace(size_t count);
  // Takes the given addresses (at most kMaxTraces).
  StackTrace(const void* const* trace, size_t count);

  // The captured addresses, innermost first; null when there are none.
  const void* const* Addresses(size_t* count) const;

  // Render one line per frame, each preceded by `prefix` when given. Inside
  // the crash handler the lines are the raw addresses, and nothing is
  // allocated.
  void Print() const;
  void PrintWithPrefix(const char* prefix) const;
  void OutputToStream(std::ostream* os) const;
  void OutputToStreamWithPrefix(std::ostream* os, const char* prefix) const;
  std::string ToString() const;
  std::string ToStringWithPrefix(const char* prefix) const;

  static constexpr size_t kMaxTraces = 250;

 private:
  void* trace_[kMaxTraces];
  size_t count_;
};

std::ostream& operator<<(std::ostream& os, const StackTrace& trace);

// Fills `trace` with up to `count` return addresses of the calling thread;
// returns how many were stored.
size_t CollectStackTrace(void** trace, size_t count);

// Follows the chain of saved frame pointers from the caller's frame, skipping
// the first `skip_initial` return addresses and storing up to `max_depth`.
// Stops at the first link that does not look like a frame of this stack.
// Returns the number stored. Meaningful only for code built with frame
// pointers.
size_t TraceStackFramePointers(const void** out_trace,
                               size_t max_depth,
                               size_t skip_initial);

// The highest address of the calling thread's stack, or 0 when unknown.
uintptr_t GetStackEnd();

// Splices a frame-pointer chain: while it lives, the frame at `fp` claims
// `parent_fp` as its parent, so that a walk continues into another stack.
//
//   ScopedStackFrameLinker linker(__builtin_frame_address(0), other_fp);
class ScopedStackFrameLinker {
 public:
  ScopedStackFrameLinker(void* fp, void* parent_fp);
  ScopedStackFrameLinker(const ScopedStackFrameLinker&) = delete;
  ScopedStackFrameLinker& operator=(const ScopedStackFrameLinker&) = delete;
  // Restores the frame's own parent; the spliced link must still be there.
  ~ScopedStackFrameLinker();

 private:
  void* fp_;
  void* parent_fp_;
  void* original_parent_fp_;
};

// Ignores SIGPIPE and installs the crash report for SIGILL, SIGABRT, SIGFPE,
// SIGBUS, SIGSEGV and SIGSYS. Returns true when every handler was installed.
bool EnableInProcessStackDumping();

// A handler the crash report consults first; when it returns true, it has
// dealt with the signal: no report is printed and the crash handler stays
// installed for the next one. Always returns true.
using SignalHandlerFunction = bool (*)(int signal,
                                       siginfo_t* info,
                                       void* context);
bool SetStackDumpFirstChanceCallback(SignalHandlerFunction handler);

namespace internal {

// Formats `value` in `base` (2 to 16) with at least `padding` digits into
// `buffer`, NUL-terminated, without allocating: usable in a signal handler.
// Only base 10 shows a sign. Returns `buffer`, or null when the base is out
// of range or the text does not fit (the buffer is then left empty, unless
// its size is 0).
char* itoa_r(intptr_t value,
             char* buffer,
             size_t size,
             int base,
             size_t padding);

}  // namespace internal

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_STACK_TRACE_H_
