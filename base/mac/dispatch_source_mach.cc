#include "base/mac/dispatch_source_mach.h"

namespace base::mac {

DispatchSourceMach::DispatchSourceMach(const char* name,
                                       mach_port_t port,
                                       void* context,
                                       dispatch_function_t handler)
    : DispatchSourceMach(dispatch_queue_create(name, DISPATCH_QUEUE_SERIAL),
                         port,
                         context,
                         handler) {
  // The delegated constructor took its own reference: this object now holds
  // the only one.
  dispatch_release(queue_);
}

DispatchSourceMach::DispatchSourceMach(dispatch_queue_t queue,
                                       mach_port_t port,
                                       void* context,
                                       dispatch_function_t handler)
    : queue_(queue),
      source_(dispatch_source_create(DISPATCH_SOURCE_TYPE_MACH_RECV,
                                     port,
                                     0,
                                     queue)),
      source_canceled_(dispatch_semaphore_create(0)),
      context_(context),
      handler_(handler) {
  if (queue_)
    dispatch_retain(queue_);
  // Both handlers get the source's context: this object.
  dispatch_set_context(source_, this);
  dispatch_source_set_event_handler_f(source_, &DispatchSourceMach::OnEvent);
  dispatch_source_set_cancel_handler_f(source_, &DispatchSourceMach::OnCancel);
}

DispatchSourceMach::~DispatchSourceMach() {
  // Once the cancellation handler has run on the queue, no event handler
  // runs any more.
  dispatch_source_cancel(source_);
  dispatch_release(source_);
  source_ = nullptr;
  dispatch_semaphore_wait(source_canceled_, DISPATCH_TIME_FOREVER);
  dispatch_release(source_canceled_);
  if (queue_)
    dispatch_release(queue_);
}

void DispatchSourceMach::Resume() {
  dispatch_resume(source_);
}

// static
void DispatchSourceMach::OnEvent(void* self) {
  auto* source = static_cast<DispatchSourceMach*>(self);
  source->handler_(source->context_);
}

// static
void DispatchSourceMach::OnCancel(void* self) {
  dispatch_semaphore_signal(
      static_cast<DispatchSourceMach*>(self)->source_canceled_);
}

}  // namespace base::mac
