// TraceEvent: one trace event as the trace log stores it (64 of them fill a
// buffer chunk), and its JSON form.
//
//   TraceEvent event(thread_id, now, thread_now, ThreadInstructionCount::kNone,
//                    TRACE_EVENT_PHASE_INSTANT, category, "Tick", nullptr, 0,
//                    0, &args, TRACE_EVENT_SCOPE_THREAD);
//   std::string json;
//   event.AppendAsJSON(&json, ArgumentFilterPredicate());
//
// A record owns its arguments (and the convertables among them) and the
// copies of the texts its flags ask to copy. Names, scopes and argument
// names that are not copied must be static text.
#ifndef BASE_TRACE_EVENT_TRACE_EVENT_IMPL_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_IMPL_H_

#include <stdint.h>

#include <ostream>
#include <string>

#include "base/callback.h"
#include "base/time/time.h"
#include "base/trace_event/trace_arguments.h"
#include "base/trace_event/trace_event_flags.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// Whether the argument named `arg_name` may be written.
using ArgumentNameFilterPredicate =
    RepeatingCallback<bool(const char* arg_name)>;

// Whether the arguments of an event may be written at all; it may also hand
// out a filter of single arguments.
using ArgumentFilterPredicate =
    RepeatingCallback<bool(const char* category_group_name,
                           const char* event_name,
                           ArgumentNameFilterPredicate* arg_name_filter)>;

class TraceEvent {
 public:
  // Duration, thread duration and instruction count of an event that has
  // none (yet).
  static constexpr int64_t kNoDuration = -1;

  TraceEvent();
  TraceEvent(int thread_id,
             TimeTicks timestamp,
             ThreadTicks thread_timestamp,
             int64_t thread_instruction_count,
             char phase,
             const unsigned char* category_group_enabled,
             const char* name,
             const char* scope,
             unsigned long long id,
             unsigned long long bind_id,
             TraceArguments* args,
             unsigned int flags);
  TraceEvent(const TraceEvent&) = delete;
  TraceEvent& operator=(const TraceEvent&) = delete;
  // `other` keeps no arguments and no copied texts.
  TraceEvent(TraceEvent&& other) noexcept;
  TraceEvent& operator=(TraceEvent&& other) noexcept;
  ~TraceEvent();

  // Drops the arguments and the copied texts, and opens the duration
  // again; a recycled chunk does this to each record, under the trace
  // log's lock, so it is inline.
  void Reset() {
    duration_ = TimeDelta::FromInternalValue(kNoDuration);
    thread_duration_ = TimeDelta::FromInternalValue(kNoDuration);
    thread_instruction_delta_ = 0;
    args_.Reset();
    parameter_copy_storage_.Reset();
  }
  // Reset, then everything the constructor does.
  void Reset(int thread_id,
             TimeTicks timestamp,
             ThreadTicks thread_timestamp,
             int64_t thread_instruction_count,
             char phase,
             const unsigned char* category_group_enabled,
             const char* name,
             const char* scope,
             unsigned long long id,
             unsigned long long bind_id,
             TraceArguments* args,
             unsigned int flags);
  void MoveFrom(TraceEvent&& other);

  // Closes a complete event.
  void UpdateDuration(const TimeTicks& now,
                      const ThreadTicks& thread_now,
                      int64_t thread_instruction_count_now);

  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

  // Appends the event's JSON object. With a predicate, an event that has
  // arguments is asked about first (its "args" may become "__stripped__").
  void AppendAsJSON(
      std::string* out,
      const ArgumentFilterPredicate& argument_filter_predicate) const;
  // "name[category], {arg:value, ...}", for the console echo.
  void AppendPrettyPrinted(std::ostream* out) const;

  TimeTicks timestamp() const { return timestamp_; }
  ThreadTicks thread_timestamp() const { return thread_timestamp_; }
  TimeDelta duration() const { return duration_; }
  TimeDelta thread_duration() const { return thread_duration_; }
  int64_t thread_instruction_count() const { return thread_instruction_count_; }
  int64_t thread_instruction_delta() const { return thread_instruction_delta_; }
  const char* scope() const { return scope_; }
  unsigned long long id() const { return id_; }
  const unsigned char* category_group_enabled() const {
    return category_group_enabled_;
  }
  const char* name() const { return name_; }
  const TraceArguments& args() const { return args_; }
  size_t arg_size() const { return args_.size(); }
  const char* arg_name(size_t index) const { return args_.names()[index]; }
  unsigned char arg_type(size_t index) const { return args_.types()[index]; }
  const TraceValue& arg_value(size_t index) const {
    return args_.values()[index];
  }
  const StringStorage& parameter_copy_storage() const {
    return parameter_copy_storage_;
  }
  int thread_id() const { return thread_id_; }
  unsigned int flags() const { return flags_; }
  unsigned long long bind_id() const { return bind_id_; }
  char phase() const { return phase_; }

  // The name of the event's category ("cat").
  const char* category_name() const;

 private:
  void InitArgs(TraceArguments* args);

  TimeTicks timestamp_;
  ThreadTicks thread_timestamp_;
  TimeDelta duration_ = TimeDelta::FromInternalValue(kNoDuration);
  TimeDelta thread_duration_ = TimeDelta::FromInternalValue(kNoDuration);
  int64_t thread_instruction_count_ = kNoDuration;
  int64_t thread_instruction_delta_ = 0;
  const char* scope_ = nullptr;
  unsigned long long id_ = 0u;
  const unsigned char* category_group_enabled_ = nullptr;
  const char* name_ = nullptr;
  StringStorage parameter_copy_storage_;
  TraceArguments args_;
  // A process id when flags_ holds TRACE_EVENT_FLAG_HAS_PROCESS_ID.
  int thread_id_ = 0;
  unsigned int flags_ = 0;
  unsigned long long bind_id_ = 0;
  char phase_ = TRACE_EVENT_PHASE_BEGIN;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_IMPL_H_
