// Alias: keeps a value visible in crash dumps.
//
// The optimiser may drop a store to a local it can prove nobody reads. Passing
// the local's address to Alias, a call it cannot see through or remove, forces
// the value into memory, where a crash dump of the stack shows it:
//
//   int error_code = errno;
//   base::debug::Alias(&error_code);
#ifndef BASE_DEBUG_ALIAS_H_
#define BASE_DEBUG_ALIAS_H_

namespace base {
namespace debug {

// Does nothing, and is never inlined or removed.
void Alias(const void* address);

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_ALIAS_H_
