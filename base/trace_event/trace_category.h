// TraceCategory: one entry of the fixed category registry
// (category_registry.h), whose first byte is the state that every trace
// event emitter tests before it does any work.
//
//   const TraceCategory* category = ...;   // a fixed entry, kept for good
//   if (category->IsEnabledFor(TraceCategory::kEnabledForAnyUse)) {
//     ... build and add the event ...
//   }
//
// The address of an entry is its category state pointer: entries never move
// and are never freed, so the pointer may be cached for the life of the
// process. All fields are read without a lock, each as one atomic access.
#ifndef BASE_TRACE_EVENT_TRACE_CATEGORY_H_
#define BASE_TRACE_EVENT_TRACE_CATEGORY_H_

#include <stdint.h>

namespace base {
namespace trace_event {

struct TraceCategory {
  // State bits.
  enum StateFlags : uint8_t {
    // Events are recorded.
    ENABLED_FOR_RECORDING = 1 << 0,
    // Tested together with recording; nothing in this system sets it.
    ENABLED_FOR_EXPORT = 1 << 3,
    // Some event filter wants the events.
    ENABLED_FOR_FILTERING = 1 << 4,
  };
  // What an emitter tests: the events are wanted for recording or
  // filtering, or only when they will be recorded.
  static constexpr uint8_t kEnabledForAnyUse =
      ENABLED_FOR_RECORDING | ENABLED_FOR_EXPORT | ENABLED_FOR_FILTERING;
  static constexpr uint8_t kEnabledForRecordingOnly =
      ENABLED_FOR_RECORDING | ENABLED_FOR_EXPORT;

  static const TraceCategory* FromStatePtr(const uint8_t* state_ptr) {
    return reinterpret_cast<const TraceCategory*>(state_ptr);
  }

  // One relaxed byte load: the test on the emitters' hot path.
  uint8_t state() const { return __atomic_load_n(&state_, __ATOMIC_RELAXED); }
  bool IsEnabledFor(uint8_t mask) const { return (state() & mask) != 0; }
  bool is_enabled() const { return state() != 0; }
  const uint8_t* state_ptr() const { return &state_; }
  void set_state(uint8_t state) {
    __atomic_store_n(&state_, state, __ATOMIC_RELAXED);
  }

  // Bit i: filter i of the process-wide filter list sees these events.
  uint32_t enabled_filters() const {
    return __atomic_load_n(&enabled_filters_, __ATOMIC_RELAXED);
  }
  void set_enabled_filters(uint32_t filters) {
    __atomic_store_n(&enabled_filters_, filters, __ATOMIC_RELAXED);
  }

  const char* name() const { return __atomic_load_n(&name_, __ATOMIC_RELAXED); }
  void set_name(const char* name) {
    __atomic_store_n(&name_, name, __ATOMIC_RELAXED);
  }

  // Plain fields so that the table is built at compile time; use the
  // accessors, which read and write each field atomically. The state must
  // stay first: its address is the entry's address.
  uint8_t state_;
  uint32_t enabled_filters_;
  const char* name_;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_CATEGORY_H_
