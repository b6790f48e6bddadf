/*
 * Records where a call was made and formats that record for diagnostics, keeping only the pointers
 * it is given, so the name strings must outlive every copy.
 */
#include "base/location.h"

#include "base/strings/stringprintf.h"

namespace base {

// The function name stays null and the line -1, which sends ToString() to its program counter
// form.
Location::Location(const char* file_name, const void* program_counter)
    : file_name_(file_name), program_counter_(program_counter) {}

Location::Location(const char* function_name,
                   const char* file_name,
                   int line_number,
                   const void* program_counter)
    : function_name_(function_name),
      file_name_(file_name),
      line_number_(line_number),
      program_counter_(program_counter) {}

// Not inlined, so that the return address is the creating site's own.
__attribute__((noinline)) Location Location::CreateFromHere(
    const char* function_name,
    const char* file_name,
    int line_number) {
  return Location(function_name, file_name, line_number,
                  __builtin_return_address(0));
}

std::string Location::ToString() const {
  // Both are checked because passing null to %s is undefined behaviour.
  if (function_name_ == nullptr || file_name_ == nullptr)
    return StringPrintf("pc:%p", program_counter_);
  return StringPrintf("%s@%s:%d", function_name_, file_name_, line_number_);
}

// If inlined, level 0 would be the return address of the caller's own frame, a place outside the
// caller.
__attribute__((noinline)) const void* GetProgramCounter() {
  return __builtin_return_address(0);
}

}  // namespace base
