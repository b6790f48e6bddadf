/*
 * Runs a delegate's work in a loop whose polling, sleeping and waking are delegated to a
 * process-wide table of function pointers. The table must be complete before a pump is
 * constructed, because the constructor calls into it at once to fill the state pointer. Run keeps
 * a frame on its stack and passes it to the hooks that follow run_begin, while nested runs save
 * and restore the state around themselves. Quit only clears a plain flag that Run tests between
 * steps, so it wakes no wait in progress.
 */
#include "base/message_loop/message_pump_loom.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/base_switches.h"
#include "base/check.h"
#include "base/command_line.h"

namespace base {

namespace {

MessagePumpLoomHooks g_hooks = {};

// A process without a command line counts as not having the switch, so the first test must come
// before ForCurrentProcess.
bool LoomWorkerRequested() {
  return CommandLine::InitializedForCurrentProcess() &&
         CommandLine::ForCurrentProcess()->HasSwitch(
             switches::kEnableLoomWorker);
}

// Whole milliseconds of `delay`, truncated toward zero. A due time already
// passed waits not at all: a negative wait would mean "without limit" to a
// runtime with poll's conventions.
int32_t WaitMilliseconds(TimeDelta delay) {
  const int64_t ms = delay.InMilliseconds();
  // Clamping happens in 64 bits, before the cast: narrowing 4294967296 ms first would give 0, a
  // busy loop instead of a long wait.
  return static_cast<int32_t>(
      std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// static
void MessagePumpLoomHooks::Install(const MessagePumpLoomHooks& hooks) {
  g_hooks = hooks;
}

// static
bool MessagePumpLoomHooks::AreInstalled() {
  return g_hooks.construct && g_hooks.destroy && g_hooks.schedule_work &&
         g_hooks.nested_exit && g_hooks.wait_forever && g_hooks.poll &&
         g_hooks.loop_begin && g_hooks.nested_enter && g_hooks.wait_ms &&
         g_hooks.loop_end && g_hooks.run_begin;
}

MessagePumpLoom::MessagePumpLoom() {
  CHECK(MessagePumpLoomHooks::AreInstalled())
      << "a LOOM pump needs all eleven embedder hooks installed";
  g_hooks.construct(&embedder_state_, LoomWorkerRequested());
}

MessagePumpLoom::~MessagePumpLoom() {
  g_hooks.destroy(&embedder_state_);
}

void* MessagePumpLoom::embedder_state() {
  return std::atomic_ref<void*>(embedder_state_)
      .load(std::memory_order_acquire);
}

void MessagePumpLoom::set_embedder_state(void* state) {
  std::atomic_ref<void*>(embedder_state_)
      .store(state, std::memory_order_release);
}

void MessagePumpLoom::Run(Delegate* delegate) {
  ++nesting_depth_;
  const bool nested = nesting_depth_ >= 2;
  LoomRunFrame frame;
  memset(&frame, 0, sizeof(frame));
  frame.run_begin_result = g_hooks.run_begin(this, delegate);
  frame.saved_states = &saved_states_;
  frame.embedder_state = embedder_state_;

  if (nested) {
    // Saved before the hook runs, so nested_enter already finds the outer state on the stack.
    saved_states_.push_back(embedder_state_);
    g_hooks.nested_enter(&frame);
    // Must precede loop_begin and DoWork, so that ScheduleWork calls made during this run reach
    // the nested state.
    set_embedder_state(frame.embedder_state);
  }

  g_hooks.loop_begin(&frame);
  Delegate::NextWorkInfo next_work_info = delegate->DoWork();
  while (keep_running_) {
    delegate->BeforeDoInternalWork();
    g_hooks.poll(&frame);

    if (!next_work_info.is_immediate()) {
      const bool more_idle_work = delegate->DoIdleWork();
      // Idle work may have called Quit; going on to a wait could then sleep with nothing due to
      // wake it.
      if (!keep_running_)
        break;
      if (more_idle_work) {
        delegate->BeforeDoInternalWork();
        g_hooks.poll(&frame);
      } else {
        delegate->BeforeWait();
        // Tested before the subtraction, which would turn "no delayed work" into a finite wait.
        if (next_work_info.delayed_run_time.is_max()) {
          g_hooks.wait_forever(&frame);
        } else {
          g_hooks.wait_ms(&frame,
                          WaitMilliseconds(next_work_info.delayed_run_time -
                                           next_work_info.recent_now));
        }
      }
    }

    next_work_info = delegate->DoWork();
    if (!keep_running_)
      break;
  }
  g_hooks.loop_end(&frame);

  if (nested) {
    g_hooks.nested_exit(&frame);
    set_embedder_state(saved_states_.back());
    saved_states_.pop_back();
  }
  // A quit ends exactly one run.
  keep_running_ = true;
  --nesting_depth_;
}

void MessagePumpLoom::Quit() {
  keep_running_ = false;
}

void MessagePumpLoom::ScheduleWork() {
  g_hooks.schedule_work(embedder_state());
}

void MessagePumpLoom::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

}  // namespace base
