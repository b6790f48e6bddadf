#include "base/debug/debugger.h"

#include <sys/sysctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace base {
namespace debug {

namespace {

// The first answer, published once. Threads that race on the first call all
// compute the same answer, so the race is benign; the release/acquire pair
// makes sure a reader that sees `g_asked` also sees the answer.
std::atomic<bool> g_asked{false};
std::atomic<bool> g_being_debugged{false};

}  // namespace

bool BeingDebugged() {
  if (g_asked.load(std::memory_order_acquire))
    return g_being_debugged.load(std::memory_order_relaxed);

  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, getpid()};
  struct kinfo_proc info;
  size_t length = sizeof(info);
  bool traced = false;
  if (sysctl(mib, sizeof(mib) / sizeof(mib[0]), &info, &length, nullptr, 0) ==
          0 &&
      length == sizeof(info)) {
    traced = (info.kp_proc.p_flag & P_TRACED) != 0;
  }
  g_being_debugged.store(traced, std::memory_order_relaxed);
  g_asked.store(true, std::memory_order_release);
  return traced;
}

}  // namespace debug
}  // namespace base
