#include "base/process/memory.h"

#include <stdlib.h>

#include "base/debug/alias.h"
#include "base/logging.h"

namespace base {

void TerminateBecauseOutOfMemory(size_t size) {
  // A copy in this frame: the crash dump of the stack then shows how much
  // was asked for.
  size_t tmp_size = size;
  debug::Alias(&tmp_size);
  LOG(FATAL) << "Out of memory. size=" << tmp_size;
  // A FATAL message handled by an assert handler returns; running out of
  // memory must not.
  abort();
}

}  // namespace base
