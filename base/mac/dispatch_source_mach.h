// DispatchSourceMach: a Mach-receive dispatch source whose destruction
// waits until the source is fully cancelled, so that no handler runs once
// the object is gone.
//
//   base::mac::DispatchSourceMach source("org.velmoran.Example", port,
//                                        this, &Example::OnMessage);
//   source.Resume();
//   // OnMessage(this) runs on the source's serial queue while a message
//   // is queued on `port`; it is expected to receive it.
//
// Rules: resume the source before destroying it (a suspended source never
// runs its cancellation handler), and destroy it from a thread that is not
// running a function of its queue (a serial queue would wait on itself).
#ifndef BASE_MAC_DISPATCH_SOURCE_MACH_H_
#define BASE_MAC_DISPATCH_SOURCE_MACH_H_

#include <dispatch/dispatch.h>
#include <mach/mach.h>

namespace base::mac {

class DispatchSourceMach {
 public:
  // A source on a new serial queue labelled `name`.
  DispatchSourceMach(const char* name,
                     mach_port_t port,
                     void* context,
                     dispatch_function_t handler);
  // A source on `queue`, which the object retains.
  DispatchSourceMach(dispatch_queue_t queue,
                     mach_port_t port,
                     void* context,
                     dispatch_function_t handler);
  DispatchSourceMach(const DispatchSourceMach&) = delete;
  DispatchSourceMach& operator=(const DispatchSourceMach&) = delete;
  ~DispatchSourceMach();

  // Starts delivering: nothing is delivered before.
  void Resume();

  // The queue the handler runs on, for other sources that share it.
  dispatch_queue_t queue() const { return queue_; }

 private:
  static void OnEvent(void* self);
  static void OnCancel(void* self);

  dispatch_queue_t queue_;
  dispatch_source_t source_;
  // Signalled by the cancellation handler.
  dispatch_semaphore_t source_canceled_;
  void* const context_;
  const dispatch_function_t handler_;
};

}  // namespace base::mac

#endif  // BASE_MAC_DISPATCH_SOURCE_MACH_H_
