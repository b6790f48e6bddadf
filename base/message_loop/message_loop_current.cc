/*
 * Forwards loop operations to the calling thread's sequence manager, whose pointer a handle stores
 * when Get() makes it. The forwarding methods use that pointer without a null test, so callers ask
 * IsSet() first. The UI and IO forms add a check of the pump type, and the IO form registers
 * file-descriptor and Mach-port watches with the kqueue pump.
 */
#include "base/message_loop/message_loop_current.h"

#include <utility>

#include "base/message_loop/message_pump_type.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

using sequence_manager::internal::SequenceManagerImpl;

// static
MessageLoopCurrent MessageLoopCurrent::Get() {
  return MessageLoopCurrent(SequenceManagerImpl::GetCurrent());
}

// static
MessageLoopCurrent MessageLoopCurrent::GetNull() {
  return MessageLoopCurrent(nullptr);
}

// static
bool MessageLoopCurrent::IsSet() {
  return SequenceManagerImpl::GetCurrent() != nullptr;
}

// static
SequenceManagerImpl* MessageLoopCurrent::GetCurrentSequenceManagerImpl() {
  return SequenceManagerImpl::GetCurrent();
}

bool MessageLoopCurrent::IsBoundToCurrentThread() const {
  // Only compares pointers, so a null handle is allowed; on a thread without a sequence manager it
  // answers true, as both sides are null.
  return current_ == SequenceManagerImpl::GetCurrent();
}

void MessageLoopCurrent::AddDestructionObserver(
    DestructionObserver* destruction_observer) {
  current_->AddDestructionObserver(destruction_observer);
}

void MessageLoopCurrent::RemoveDestructionObserver(
    DestructionObserver* destruction_observer) {
  current_->RemoveDestructionObserver(destruction_observer);
}

void MessageLoopCurrent::SetTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  current_->SetTaskRunner(std::move(task_runner));
}

bool MessageLoopCurrent::IsIdleForTesting() {
  return current_->IsIdleForTesting();
}

void MessageLoopCurrent::AddTaskObserver(TaskObserver* task_observer) {
  current_->AddTaskObserver(task_observer);
}

void MessageLoopCurrent::RemoveTaskObserver(TaskObserver* task_observer) {
  current_->RemoveTaskObserver(task_observer);
}

void MessageLoopCurrent::SetAddQueueTimeToTasks(bool enable) {
  current_->SetAddQueueTimeToTasks(enable ? 1 : 0);
}

void MessageLoopCurrent::SetNestableTasksAllowed(bool allowed) {
  current_->SetTaskExecutionAllowed(allowed);
}

bool MessageLoopCurrent::NestableTasksAllowed() const {
  return current_->IsTaskExecutionAllowed();
}

MessagePump* MessageLoopCurrent::GetMessagePump() const {
  return current_->GetMessagePump();
}

// Needs a sequence manager on the calling thread, since the pointer is dereferenced untested. The
// initialisers depend on the declaration order of the members: old_state_ is read through
// sequence_manager_.
MessageLoopCurrent::ScopedNestableTaskAllower::ScopedNestableTaskAllower()
    : sequence_manager_(SequenceManagerImpl::GetCurrent()),
      old_state_(sequence_manager_->IsTaskExecutionAllowed()) {
  sequence_manager_->SetTaskExecutionAllowed(true);
}

MessageLoopCurrent::ScopedNestableTaskAllower::~ScopedNestableTaskAllower() {
  // Restores the saved value rather than false. If the permission starts as false, an outer scope
  // saves false and an inner one saves true; ending the inner scope leaves it true, and ending the
  // outer one returns it to false.
  sequence_manager_->SetTaskExecutionAllowed(old_state_);
}

// static
MessageLoopCurrentForUI MessageLoopCurrentForUI::Get() {
  // The pump type is not checked here: on an IO thread this still returns a handle, so ask this
  // class's IsSet() beforehand.
  return MessageLoopCurrentForUI(SequenceManagerImpl::GetCurrent());
}

// static
bool MessageLoopCurrentForUI::IsSet() {
  SequenceManagerImpl* sequence_manager = SequenceManagerImpl::GetCurrent();
  // Stricter than the base class query it hides: a thread with a sequence manager of another pump
  // type answers false. The null test comes first so that a thread without one also answers false.
  return sequence_manager && sequence_manager->IsType(MessagePumpType::UI);
}

MessagePump* MessageLoopCurrentForUI::GetMessagePumpForUI() const {
  return GetMessagePump();
}

// static
MessageLoopCurrentForIO MessageLoopCurrentForIO::Get() {
  return MessageLoopCurrentForIO(SequenceManagerImpl::GetCurrent());
}

// static
bool MessageLoopCurrentForIO::IsSet() {
  SequenceManagerImpl* sequence_manager = SequenceManagerImpl::GetCurrent();
  return sequence_manager && sequence_manager->IsType(MessagePumpType::IO);
}

// The downcast is unchecked and Get() does not verify the type, so the caller must have made sure
// that the thread is of type IO.
MessagePumpKqueue* MessageLoopCurrentForIO::GetMessagePumpForIO() const {
  // The pump type IO is always the kqueue pump.
  return static_cast<MessagePumpKqueue*>(GetMessagePump());
}

bool MessageLoopCurrentForIO::WatchFileDescriptor(
    int fd,
    bool persistent,
    int mode,
    MessagePumpKqueue::FdWatchController* controller,
    MessagePumpKqueue::FdWatcher* watcher) {
  // The handle keeps nothing about the watch, so a temporary one from Get() is enough for this
  // call.
  return GetMessagePumpForIO()->WatchFileDescriptor(fd, persistent, mode,
                                                    controller, watcher);
}

bool MessageLoopCurrentForIO::WatchMachReceivePort(
    mach_port_t port,
    MessagePumpKqueue::MachPortWatchController* controller,
    MessagePumpKqueue::MachPortWatcher* watcher) {
  return GetMessagePumpForIO()->WatchMachReceivePort(port, controller, watcher);
}

}  // namespace base
