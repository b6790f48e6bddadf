// libdispatch, in the function forms (`_f`): serial and concurrent queues,
// semaphores, groups, and sources for Mach messages and process exits.
//
//   dispatch_queue_t queue = dispatch_queue_create("org.example.Q", nullptr);
//   dispatch_async_f(queue, context, &Function);   // runs Function(context)
//   dispatch_release(queue);
//
// Objects start with one reference; dispatch_retain and dispatch_release
// count them. Sources are created suspended and deliver nothing until
// resumed; a cancelled source runs its cancellation handler on its queue
// after its last event handler has returned.
#ifndef COMPAT_DISPATCH_DISPATCH_H_
#define COMPAT_DISPATCH_DISPATCH_H_

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#error "This layer provides libdispatch for C++ only."
#endif

// The object types form one hierarchy, so that any of them converts to
// dispatch_object_t. Their insides belong to the layer.
struct dispatch_object_s {
  dispatch_object_s(const dispatch_object_s&) = delete;
  dispatch_object_s& operator=(const dispatch_object_s&) = delete;

 protected:
  dispatch_object_s() = default;
  virtual ~dispatch_object_s() = default;
};
struct dispatch_queue_s : dispatch_object_s {};
struct dispatch_source_s : dispatch_object_s {};
struct dispatch_semaphore_s : dispatch_object_s {};
struct dispatch_group_s : dispatch_object_s {};

typedef dispatch_object_s* dispatch_object_t;
typedef dispatch_queue_s* dispatch_queue_t;
typedef dispatch_source_s* dispatch_source_t;
typedef dispatch_semaphore_s* dispatch_semaphore_t;
typedef dispatch_group_s* dispatch_group_t;

typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
typedef const struct dispatch_source_type_s* dispatch_source_type_t;
typedef void (*dispatch_function_t)(void* context);

// Time: nanoseconds of mach_absolute_time's clock.
typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define NSEC_PER_USEC 1000ull
#define USEC_PER_SEC 1000000ull

extern "C" {

extern struct dispatch_queue_attr_s compat_dispatch_queue_attr_concurrent;
extern const struct dispatch_source_type_s
    compat_dispatch_source_type_mach_recv;
extern const struct dispatch_source_type_s compat_dispatch_source_type_proc;
}

#define DISPATCH_QUEUE_SERIAL (static_cast<dispatch_queue_attr_t>(nullptr))
#define DISPATCH_QUEUE_CONCURRENT (&compat_dispatch_queue_attr_concurrent)

// A source that fires while a message is queued on the receive right given
// as its handle (mask 0).
#define DISPATCH_SOURCE_TYPE_MACH_RECV (&compat_dispatch_source_type_mach_recv)
// A source that fires once the process given as its handle has exited
// (mask DISPATCH_PROC_EXIT).
#define DISPATCH_SOURCE_TYPE_PROC (&compat_dispatch_source_type_proc)
#define DISPATCH_PROC_EXIT 0x80000000ul

extern "C" {

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

void dispatch_retain(dispatch_object_t object);
void dispatch_release(dispatch_object_t object);
void dispatch_set_context(dispatch_object_t object, void* context);
void* dispatch_get_context(dispatch_object_t object);
// Queues and sources. Resuming more often than suspending (a source starts
// suspended once) ends the process.
void dispatch_suspend(dispatch_object_t object);
void dispatch_resume(dispatch_object_t object);

// A serial queue (attr DISPATCH_QUEUE_SERIAL) runs one function at a time
// in submission order; a concurrent one runs them as threads allow.
dispatch_queue_t dispatch_queue_create(const char* label,
                                       dispatch_queue_attr_t attr);
void dispatch_async_f(dispatch_queue_t queue,
                      void* context,
                      dispatch_function_t work);
// Runs `work` on the calling thread once everything queued before it has
// run; a serial queue runs nothing else meanwhile.
void dispatch_sync_f(dispatch_queue_t queue,
                     void* context,
                     dispatch_function_t work);

// Null for a negative value.
dispatch_semaphore_t dispatch_semaphore_create(intptr_t value);
// 0 once the count could be taken, non-zero when the time-out passed.
intptr_t dispatch_semaphore_wait(dispatch_semaphore_t semaphore,
                                 dispatch_time_t timeout);
// Non-zero when a waiter was woken.
intptr_t dispatch_semaphore_signal(dispatch_semaphore_t semaphore);

dispatch_group_t dispatch_group_create(void);
void dispatch_group_async_f(dispatch_group_t group,
                            dispatch_queue_t queue,
                            void* context,
                            dispatch_function_t work);
// 0 once every function of the group has run, non-zero at the time-out.
intptr_t dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout);

dispatch_source_t dispatch_source_create(dispatch_source_type_t type,
                                         uintptr_t handle,
                                         uintptr_t mask,
                                         dispatch_queue_t queue);
// Handlers are called with the source's context (dispatch_set_context).
void dispatch_source_set_event_handler_f(dispatch_source_t source,
                                         dispatch_function_t handler);
void dispatch_source_set_cancel_handler_f(dispatch_source_t source,
                                          dispatch_function_t handler);
void dispatch_source_cancel(dispatch_source_t source);
intptr_t dispatch_source_testcancel(dispatch_source_t source);
uintptr_t dispatch_source_get_handle(dispatch_source_t source);
uintptr_t dispatch_source_get_mask(dispatch_source_t source);
// The events seen by the running handler (DISPATCH_PROC_EXIT for a
// process source); 0 for a Mach-receive source.
uintptr_t dispatch_source_get_data(dispatch_source_t source);

}  // extern "C"

#endif  // COMPAT_DISPATCH_DISPATCH_H_
