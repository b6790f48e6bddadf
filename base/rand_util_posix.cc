#include "base/rand_util.h"

#include <stdlib.h>

namespace base {

// The kernel's generator, reached without a descriptor of our own: a
// descriptor kept open for the process's lifetime could be closed or
// replaced by code that closes descriptors it does not own, and every later
// read would then come from whatever file took its number. arc4random_buf
// fills buffers of any length and ends the process itself if the kernel
// cannot supply entropy.
void RandBytes(void* output, size_t output_length) {
  if (output_length == 0)
    return;
  arc4random_buf(output, output_length);
}

}  // namespace base
