// MessageLoopCurrent: the handle through which code running on a thread
// reaches that thread's loop (its sequence manager) without owning it: it
// asks whether the thread runs one, observes its destruction, switches
// nested-task permission and replaces its default task runner. The typed
// forms MessageLoopCurrentForUI and MessageLoopCurrentForIO also reach the
// thread's message pump.
//
//   if (MessageLoopCurrent::IsSet())
//     MessageLoopCurrent::Get().AddDestructionObserver(&observer);
//
//   class Watcher : public MessageLoopCurrent::DestructionObserver {
//     void WillDestroyCurrentMessageLoop() override { ... }
//   };
//
// A handle is a pointer-sized value; it holds no state of its own. Except
// for the static queries, IsBoundToCurrentThread and the comparison, use
// it only on the thread whose loop it holds, and never on a null handle.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_CURRENT_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_CURRENT_H_

#include <mach/mach.h>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump_kqueue.h"

namespace base {

class MessagePump;
class SingleThreadTaskRunner;
class TaskObserver;

namespace sequence_manager::internal {
class SequenceManagerImpl;
}  // namespace sequence_manager::internal

class MessageLoopCurrent {
 public:
  class DestructionObserver {
   public:
    virtual ~DestructionObserver() = default;
    // Called on the loop's thread while its sequence manager is destroyed.
    virtual void WillDestroyCurrentMessageLoop() = 0;
  };

  // Lets tasks run inside nested loops for the scope's life, then puts back
  // what it found. Scopes nest; each restores its own finding.
  class ScopedNestableTaskAllower {
   public:
    ScopedNestableTaskAllower();
    ScopedNestableTaskAllower(const ScopedNestableTaskAllower&) = delete;
    ScopedNestableTaskAllower& operator=(const ScopedNestableTaskAllower&) =
        delete;
    ~ScopedNestableTaskAllower();

   private:
    sequence_manager::internal::SequenceManagerImpl* const sequence_manager_;
    const bool old_state_;
  };

  MessageLoopCurrent(const MessageLoopCurrent& other) = default;
  MessageLoopCurrent& operator=(const MessageLoopCurrent& other) = default;

  // The calling thread's loop; the null handle when it runs none.
  static MessageLoopCurrent Get();
  static MessageLoopCurrent GetNull();
  // Whether the calling thread runs a sequence manager.
  static bool IsSet();
  static sequence_manager::internal::SequenceManagerImpl*
  GetCurrentSequenceManagerImpl();

  // Same loop. Any thread.
  bool operator==(const MessageLoopCurrent& other) const {
    return current_ == other.current_;
  }
  // The held loop is the calling thread's. Any thread.
  bool IsBoundToCurrentThread() const;

  void AddDestructionObserver(DestructionObserver* destruction_observer);
  void RemoveDestructionObserver(DestructionObserver* destruction_observer);

  // The thread's default task runner becomes `task_runner`.
  void SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner);

  // No queue has runnable work.
  bool IsIdleForTesting();

  // Told before and after each task of the loop.
  void AddTaskObserver(TaskObserver* task_observer);
  void RemoveTaskObserver(TaskObserver* task_observer);

  // While enabled, every task posted to the loop records when it was
  // posted.
  void SetAddQueueTimeToTasks(bool enable);

  // Whether tasks may run inside a nested loop.
  void SetNestableTasksAllowed(bool allowed);
  bool NestableTasksAllowed() const;

 protected:
  explicit MessageLoopCurrent(
      sequence_manager::internal::SequenceManagerImpl* current)
      : current_(current) {}

  // The bound pump of the held loop.
  MessagePump* GetMessagePump() const;

  sequence_manager::internal::SequenceManagerImpl* current_;
};

// The handle on a thread whose pump is the platform's user-interface loop
// (type UI).
class MessageLoopCurrentForUI : public MessageLoopCurrent {
 public:
  // As MessageLoopCurrent::Get.
  static MessageLoopCurrentForUI Get();
  // The calling thread runs a sequence manager of pump type UI.
  static bool IsSet();

  // The pump the loop is bound to.
  MessagePump* GetMessagePumpForUI() const;

 private:
  explicit MessageLoopCurrentForUI(
      sequence_manager::internal::SequenceManagerImpl* current)
      : MessageLoopCurrent(current) {}
};

// The handle on a thread whose pump is the kqueue pump (type IO).
class MessageLoopCurrentForIO : public MessageLoopCurrent {
 public:
  // As MessageLoopCurrent::Get.
  static MessageLoopCurrentForIO Get();
  // The calling thread runs a sequence manager of pump type IO.
  static bool IsSet();

  // The kqueue pump the loop is bound to. Only on a thread of type IO.
  MessagePumpKqueue* GetMessagePumpForIO() const;

  // MessagePumpKqueue::WatchFileDescriptor and WatchMachReceivePort of the
  // thread's pump.
  [[nodiscard]] bool WatchFileDescriptor(
      int fd,
      bool persistent,
      int mode,
      MessagePumpKqueue::FdWatchController* controller,
      MessagePumpKqueue::FdWatcher* watcher);
  [[nodiscard]] bool WatchMachReceivePort(
      mach_port_t port,
      MessagePumpKqueue::MachPortWatchController* controller,
      MessagePumpKqueue::MachPortWatcher* watcher);

 private:
  explicit MessageLoopCurrentForIO(
      sequence_manager::internal::SequenceManagerImpl* current)
      : MessageLoopCurrent(current) {}
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_CURRENT_H_
