// The process-wide response to running out of memory.
#ifndef BASE_PROCESS_MEMORY_H_
#define BASE_PROCESS_MEMORY_H_

#include <stddef.h>

namespace base {

// Ends the process with the FATAL message "Out of memory. size=<size>",
// keeping the size where a crash dump shows it.
[[noreturn]] void TerminateBecauseOutOfMemory(size_t size);

}  // namespace base

#endif  // BASE_PROCESS_MEMORY_H_
