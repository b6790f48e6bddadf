#include "base/trace_event/trace_log.h"

#include <new>

#include "base/process/process_handle.h"
#include "base/trace_event/category_registry.h"

namespace base {
namespace trace_event {

TraceLog* TraceLog::GetInstance() {
  // Never destroyed: emitters may add events until the process ends.
  static TraceLog* const instance = new TraceLog();
  return instance;
}

TraceLog::TraceLog() {
  CategoryRegistry::Initialize();
  SetProcessID(static_cast<int>(GetCurrentProcId()));
}

TraceLog::~TraceLog() = default;

// static
const char* TraceLog::GetCategoryGroupName(
    const unsigned char* category_group_enabled) {
  return CategoryRegistry::GetCategoryByStatePtr(category_group_enabled)
      ->name();
}

void TraceLog::SetProcessID(int process_id) {
  process_id_.store(process_id, std::memory_order_relaxed);
  // One step of 64-bit FNV-1a over the whole id.
  const uint64_t kOffsetBasis = 14695981039346656037ull;
  const uint64_t kFnvPrime = 1099511628211ull;
  const uint64_t pid = static_cast<uint64_t>(process_id);
  process_id_hash_.store((pid ^ kOffsetBasis) * kFnvPrime,
                         std::memory_order_relaxed);
}

}  // namespace trace_event
}  // namespace base
