#include "base/debug/alias.h"

namespace base {
namespace debug {

// The empty asm with the address as input and a memory clobber tells the
// compiler that the pointee is read here, even under whole-program
// optimisation, which could otherwise see that the body is empty.
__attribute__((noinline)) void Alias(const void* address) {
  asm volatile("" : : "r"(address) : "memory");
}

}  // namespace debug
}  // namespace base
