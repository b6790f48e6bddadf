#include "base/memory/shared_memory_tracker.h"

#include "base/memory/shared_memory_mapping.h"
#include "base/token.h"

namespace base {

// static
SharedMemoryTracker* SharedMemoryTracker::GetInstance() {
  // Race-free creation on first use; never destroyed, as mappings may be
  // unmapped while the process exits. Registering with the memory-dump
  // manager belongs here, once, when the manager exists in this build.
  static SharedMemoryTracker* instance = new SharedMemoryTracker();
  return instance;
}

// static
std::string SharedMemoryTracker::GetDumpNameForTracing(
    const UnguessableToken& id) {
  return "shared_memory/" +
         Token(id.GetHighForSerialization(), id.GetLowForSerialization())
             .ToString();
}

SharedMemoryTracker::SharedMemoryTracker() = default;

void SharedMemoryTracker::IncrementMemoryUsage(
    const SharedMemoryMapping& mapping) {
  AutoLock hold(usages_lock_);
  usages_.emplace(mapping.raw_memory_ptr(),
                  UsageEntry{mapping.mapped_size(), mapping.guid()});
}

void SharedMemoryTracker::DecrementMemoryUsage(
    const SharedMemoryMapping& mapping) {
  AutoLock hold(usages_lock_);
  usages_.erase(mapping.raw_memory_ptr());
}

std::map<void*, SharedMemoryTracker::UsageEntry>
SharedMemoryTracker::GetUsageForTesting() const {
  AutoLock hold(usages_lock_);
  return usages_;
}

}  // namespace base
