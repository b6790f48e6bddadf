// The process-wide activity-tracker pointer, on its own so that Lock can
// test it inline without pulling in the tracker (whose own locks need
// Lock). Everything else about the tracker is in activity_tracker.h.
#ifndef BASE_DEBUG_ACTIVITY_TRACKER_INTERNAL_H_
#define BASE_DEBUG_ACTIVITY_TRACKER_INTERNAL_H_

#include <atomic>

namespace base {
namespace debug {

class GlobalActivityTracker;

namespace internal {

// Null unless a program creates a tracker. Read on every lock acquisition
// and every activity scope; a tracker installed concurrently may be seen
// one read late. The load acquires (free on x86) so that a thread that
// sees the pointer also sees the tracker it names fully built.
inline constinit std::atomic<GlobalActivityTracker*> g_global_activity_tracker{
    nullptr};

inline GlobalActivityTracker* GetGlobalActivityTracker() {
  return g_global_activity_tracker.load(std::memory_order_acquire);
}

}  // namespace internal
}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_ACTIVITY_TRACKER_INTERNAL_H_
