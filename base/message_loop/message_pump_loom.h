// MessagePumpLoom: the pump of type LOOM, whose loop belongs to an
// embedding runtime. The pump keeps the order of the work (the delegate's
// work, idle work, polls and waits) and reaches the runtime only through
// eleven hooks that the runtime installs once at start-up, before it makes
// the first such pump:
//
//   MessagePumpLoomHooks hooks = {...};   // all eleven set
//   MessagePumpLoomHooks::Install(hooks);
//   std::unique_ptr<MessagePump> pump =
//       MessagePump::Create(MessagePumpType::LOOM);
//
// What each hook does, what the embedder state and the value run_begin
// returns mean, and how the zeroed parts of a run's frame are used, are the
// runtime's business; the calls, their order and arguments, the frame's
// layout and the state hand-over of nested runs are fixed here.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_LOOM_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_LOOM_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/message_loop/message_pump.h"
#include "base/time/time.h"

namespace base {

class MessagePumpLoom;

// The record one MessagePumpLoom::Run keeps on its stack and hands to the
// hooks by address.
struct LoomRunFrame {
  // Zero at entry, for the hooks' use.
  uint8_t embedder_scratch[24];
  // What MessagePumpLoomHooks::run_begin returned.
  uint64_t run_begin_result;
  // The pump's stack of embedder states saved by the enclosing runs.
  std::vector<void*>* saved_states;
  // The embedder state current at entry. A nested-enter hook may replace
  // it; the pump adopts what it finds here after that hook.
  void* embedder_state;
  // Zero at entry.
  uint8_t embedder_reserved[16];
};
static_assert(sizeof(LoomRunFrame) == 64);
static_assert(offsetof(LoomRunFrame, run_begin_result) == 24);
static_assert(offsetof(LoomRunFrame, saved_states) == 32);
static_assert(offsetof(LoomRunFrame, embedder_state) == 40);
static_assert(offsetof(LoomRunFrame, embedder_reserved) == 48);

// The embedding runtime's side of the pump, in this order. All null until
// installed.
struct MessagePumpLoomHooks {
  // From the pump's constructor: where the pump keeps the embedder state,
  // and whether the command line has the switch "enable-loom-worker".
  void (*construct)(void** embedder_state, bool loom_worker);
  // From the pump's destructor.
  void (*destroy)(void** embedder_state);
  // From ScheduleWork, on any thread.
  void (*schedule_work)(void* embedder_state);
  // At the end of a nested run.
  void (*nested_exit)(LoomRunFrame* frame);
  // Waits until woken: no delayed work is due.
  void (*wait_forever)(LoomRunFrame* frame);
  // Every pass of the loop.
  void (*poll)(LoomRunFrame* frame);
  // Before the run's first DoWork.
  void (*loop_begin)(LoomRunFrame* frame);
  // At the start of a nested run.
  void (*nested_enter)(LoomRunFrame* frame);
  // Waits at most `milliseconds` or until woken: delayed work is pending.
  void (*wait_ms)(LoomRunFrame* frame, int32_t milliseconds);
  // After the run's loop.
  void (*loop_end)(LoomRunFrame* frame);
  // At the start of every run.
  uint64_t (*run_begin)(MessagePumpLoom* pump, MessagePump::Delegate* delegate);

  // Replaces the process-wide hooks. Once at start-up, before any LOOM pump
  // exists: they are read without a lock.
  static void Install(const MessagePumpLoomHooks& hooks);
  // Whether all eleven are installed: only then may a LOOM pump be made.
  static bool AreInstalled();
};

class MessagePumpLoom : public MessagePump {
 public:
  // The hooks must be installed.
  MessagePumpLoom();
  MessagePumpLoom(const MessagePumpLoom&) = delete;
  MessagePumpLoom& operator=(const MessagePumpLoom&) = delete;
  ~MessagePumpLoom() override;

  // MessagePump:
  void Run(Delegate* delegate) override;
  // Ends exactly the innermost run.
  void Quit() override;
  // Any thread.
  void ScheduleWork() override;
  // Kept for the runtime; the pump itself takes its waits from DoWork.
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  TimeTicks delayed_work_time() const { return delayed_work_time_; }

 private:
  // The current embedder state; ScheduleWork reads it from other threads.
  void* embedder_state();
  void set_embedder_state(void* state);

  bool keep_running_ = true;
  int nesting_depth_ = 0;
  // The states of the enclosing runs, innermost last.
  std::vector<void*> saved_states_;
  // Filled by the construct hook; swapped by nested runs.
  void* embedder_state_ = nullptr;
  TimeTicks delayed_work_time_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_LOOM_H_
