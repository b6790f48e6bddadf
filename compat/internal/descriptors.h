// Descriptor bookkeeping shared by kqueue and close$NOCANCEL.
#ifndef COMPAT_INTERNAL_DESCRIPTORS_H_
#define COMPAT_INTERNAL_DESCRIPTORS_H_

namespace compat::internal {

// The close system call itself, never retried: Linux releases the
// descriptor even when it reports EINTR.
int RawClose(int fd);

// Forgets the kqueue behind `fd`, if it is one, before the descriptor is
// closed.
void ForgetKqueue(int fd);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_DESCRIPTORS_H_
