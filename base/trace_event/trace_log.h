// TraceLog: the process-wide recorder through which every trace event
// passes.
//
//   TraceLog* log = TraceLog::GetInstance();
//   const char* category = TraceLog::GetCategoryGroupName(state_ptr);
//
// The trace log is created on first use and never destroyed.
#ifndef BASE_TRACE_EVENT_TRACE_LOG_H_
#define BASE_TRACE_EVENT_TRACE_LOG_H_

#include <stdint.h>

#include <atomic>

namespace base {
namespace trace_event {

class TraceLog {
 public:
  static TraceLog* GetInstance();

  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // The name of the category whose state byte `category_group_enabled` is.
  static const char* GetCategoryGroupName(
      const unsigned char* category_group_enabled);

  // The process id written into every event; the operating system's id
  // unless set. Also keys the mangling of event ids.
  void SetProcessID(int process_id);
  int process_id() const { return process_id_.load(std::memory_order_relaxed); }

  // `id` made unique to this process.
  uint64_t MangleEventId(uint64_t id) {
    return id ^ process_id_hash_.load(std::memory_order_relaxed);
  }

 private:
  TraceLog();
  ~TraceLog();

  std::atomic<uint64_t> process_id_hash_{0};
  std::atomic<int> process_id_{0};
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_LOG_H_
