#include "base/debug/activity_tracker.h"

namespace base {
namespace debug {

std::atomic<GlobalActivityTracker*> GlobalActivityTracker::g_tracker_{nullptr};

}  // namespace debug
}  // namespace base
