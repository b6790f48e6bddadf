// Timers run a closure after a delay on the sequence that uses them:
// OneShotTimer once, RepeatingTimer every `delay` until stopped, and
// RetainingOneShotTimer once per start, keeping its closure so that Reset
// runs it again.
//
//   class Saver {
//     void OnChange() {
//       // However often this runs, Save runs 10 s after the last change.
//       timer_.Start(FROM_HERE, TimeDelta::FromSeconds(10),
//                    BindOnce(&Saver::Save, Unretained(this)));
//     }
//     OneShotTimer timer_;
//   };
//
// A timer keeps at most one task posted. Restarting it with a deadline that
// is not earlier than the posted task's keeps that task, which reposts for
// the remainder when it runs, so a timer restarted often does not flood its
// queue. A stopped timer's posted task stays queued and does nothing.
//
// A timer is started, stopped, reset and destroyed on one sequence, where
// its tasks also run; the user task may restart or destroy its own timer.
// Without SetTaskRunner, each post goes to the runner of the calling
// sequence (SequencedTaskRunnerHandle).
#ifndef BASE_TIMER_TIMER_H_
#define BASE_TIMER_TIMER_H_

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"

namespace base {

class SequencedTaskRunner;
class TickClock;

namespace internal {

class BaseTimerTaskInternal;

// What the three timers share: the posted task, its deadlines and the reuse
// of a posted task on restart.
class TimerBase {
 public:
  TimerBase();
  // The clock is not owned and must outlive the timer; null reads
  // TimeTicks::Now.
  explicit TimerBase(const TickClock* tick_clock);
  TimerBase(const Location& posted_from, TimeDelta delay);
  TimerBase(const Location& posted_from,
            TimeDelta delay,
            const TickClock* tick_clock);
  TimerBase(const TimerBase&) = delete;
  TimerBase& operator=(const TimerBase&) = delete;

  // Leaves a posted task behind, harmless: it finds no timer.
  virtual ~TimerBase();

  bool IsRunning() const { return is_running_; }
  TimeDelta GetCurrentDelay() const { return delay_; }

  // Posts to `task_runner` from now on instead of the calling sequence's
  // runner.
  virtual void SetTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner);

  // Stops the timer; its posted task, if any, will run idle.
  virtual void Stop();

  // Restarts the timer with the last delay and user task, counting the
  // delay from now. A OneShotTimer that ran or was stopped has no task
  // left: its Reset runs nothing.
  virtual void Reset();

 protected:
  // Stores the location and delay and resets; the concrete timers store
  // their user task first.
  void StartInternal(const Location& posted_from, TimeDelta delay);

  // Called by Stop, after the running flag is cleared.
  virtual void OnStop() = 0;
  // Runs the user task when the deadline has come.
  virtual void RunUserTask() = 0;

  TimeTicks Now() const;
  // Forgets the posted task, which then runs idle.
  void AbandonScheduledTask();

  TimeDelta delay() const { return delay_; }
  const Location& posted_from() const { return posted_from_; }

  // Posts a new task to run after `delay` and marks the timer running.
  void PostNewScheduledTask(TimeDelta delay);

 private:
  friend class BaseTimerTaskInternal;

  scoped_refptr<SequencedTaskRunner> GetTaskRunner();

  // The posted task has come due.
  void RunScheduledTask();

  scoped_refptr<SequencedTaskRunner> task_runner_;
  // The record of the task currently posted; it points back here until the
  // task runs or is abandoned. Null when no live task is posted.
  BaseTimerTaskInternal* scheduled_task_ = nullptr;
  Location posted_from_;
  TimeDelta delay_;
  // When the user task should run, and when the posted task will; the
  // first may lie after the second once a restart reused the posted task.
  // Null for an immediate run.
  TimeTicks desired_run_time_;
  TimeTicks scheduled_run_time_;
  const TickClock* const tick_clock_;
  bool is_running_ = false;
};

}  // namespace internal

// Runs its closure once; stopping it drops the closure.
class OneShotTimer : public internal::TimerBase {
 public:
  OneShotTimer();
  explicit OneShotTimer(const TickClock* tick_clock);
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;
  ~OneShotTimer() override;

  // Runs `user_task` after `delay`, replacing a pending one.
  virtual void Start(const Location& posted_from,
                     TimeDelta delay,
                     OnceClosure user_task);

 private:
  void OnStop() override;
  void RunUserTask() override;

  OnceClosure user_task_;
};

// Runs its closure every `delay` until stopped; the closure stays for a
// later Reset.
class RepeatingTimer : public internal::TimerBase {
 public:
  RepeatingTimer();
  explicit RepeatingTimer(const TickClock* tick_clock);
  RepeatingTimer(const Location& posted_from,
                 TimeDelta delay,
                 RepeatingClosure user_task);
  RepeatingTimer(const Location& posted_from,
                 TimeDelta delay,
                 RepeatingClosure user_task,
                 const TickClock* tick_clock);
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;
  ~RepeatingTimer() override;

  virtual void Start(const Location& posted_from,
                     TimeDelta delay,
                     RepeatingClosure user_task);

 private:
  void OnStop() override;
  void RunUserTask() override;

  RepeatingClosure user_task_;
};

// Runs its closure once per start or Reset, keeping it in between.
class RetainingOneShotTimer : public internal::TimerBase {
 public:
  RetainingOneShotTimer();
  explicit RetainingOneShotTimer(const TickClock* tick_clock);
  RetainingOneShotTimer(const Location& posted_from,
                        TimeDelta delay,
                        RepeatingClosure user_task);
  RetainingOneShotTimer(const Location& posted_from,
                        TimeDelta delay,
                        RepeatingClosure user_task,
                        const TickClock* tick_clock);
  RetainingOneShotTimer(const RetainingOneShotTimer&) = delete;
  RetainingOneShotTimer& operator=(const RetainingOneShotTimer&) = delete;
  ~RetainingOneShotTimer() override;

  virtual void Start(const Location& posted_from,
                     TimeDelta delay,
                     RepeatingClosure user_task);

 private:
  void OnStop() override;
  void RunUserTask() override;

  RepeatingClosure user_task_;
};

}  // namespace base

#endif  // BASE_TIMER_TIMER_H_
