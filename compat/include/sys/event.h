// kqueue: waiting for events on descriptors, Mach ports and processes.
#ifndef COMPAT_SYS_EVENT_H_
#define COMPAT_SYS_EVENT_H_

#include <stdint.h>
#include <time.h>

#define EVFILT_READ (-1)
#define EVFILT_WRITE (-2)
#define EVFILT_PROC (-5)
#define EVFILT_MACHPORT (-8)

// Flags of a change.
#define EV_ADD 0x0001
#define EV_DELETE 0x0002
#define EV_ENABLE 0x0004
#define EV_DISABLE 0x0008
#define EV_ONESHOT 0x0010
// Flags of a returned event.
#define EV_ERROR 0x4000
#define EV_EOF 0x8000

// EVFILT_PROC: the process has exited.
#define NOTE_EXIT 0x80000000u

// kevent64 flags.
#define KEVENT_FLAG_NONE 0x0
#define KEVENT_FLAG_IMMEDIATE 0x1

struct kevent {
  uintptr_t ident;
  int16_t filter;
  uint16_t flags;
  uint32_t fflags;
  intptr_t data;
  void* udata;
};

struct kevent64_s {
  uint64_t ident;
  int16_t filter;
  uint16_t flags;
  uint32_t fflags;
  int64_t data;
  uint64_t udata;
  uint64_t ext[2];
};

#define EV_SET(kevp, a, b, c, d, e, f) \
  do {                                 \
    struct kevent* kevp_ = (kevp);     \
    kevp_->ident = (a);                \
    kevp_->filter = (b);               \
    kevp_->flags = (c);                \
    kevp_->fflags = (d);               \
    kevp_->data = (e);                 \
    kevp_->udata = (f);                \
  } while (0)

#define EV_SET64(kevp, a, b, c, d, e, f, g, h) \
  do {                                         \
    struct kevent64_s* kevp_ = (kevp);         \
    kevp_->ident = (a);                        \
    kevp_->filter = (b);                       \
    kevp_->flags = (c);                        \
    kevp_->fflags = (d);                       \
    kevp_->data = (e);                         \
    kevp_->udata = (f);                        \
    kevp_->ext[0] = (g);                       \
    kevp_->ext[1] = (h);                       \
  } while (0)

#ifdef __cplusplus
extern "C" {
#endif

// A new kqueue descriptor. Close it with close$NOCANCEL, which also
// forgets its registrations.
int kqueue(void);

// Applies `changelist`, then waits until at least one registered event is
// ready (or `timeout` passes; null waits without limit) and fills at most
// `nevents` of `eventlist`. A change that fails is reported as an EV_ERROR
// event when there is room, else as -1 with errno.
int kevent(int kq,
           const struct kevent* changelist,
           int nchanges,
           struct kevent* eventlist,
           int nevents,
           const struct timespec* timeout);
int kevent64(int kq,
             const struct kevent64_s* changelist,
             int nchanges,
             struct kevent64_s* eventlist,
             int nevents,
             unsigned int flags,
             const struct timespec* timeout);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_SYS_EVENT_H_
