// EstimateMemoryUsage: the bytes an object holds outside itself, for memory
// reports. Types with such a block of their own provide an overload here or
// an EstimateMemoryUsage member (`Value::EstimateMemoryUsage`).
#ifndef BASE_TRACE_EVENT_MEMORY_USAGE_ESTIMATOR_H_
#define BASE_TRACE_EVENT_MEMORY_USAGE_ESTIMATOR_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace base {
namespace trace_event {

// The size of the string's separate text block (its capacity and the
// terminator), or 0 when the text is held inside the string object itself.
template <typename C, typename T, typename A>
size_t EstimateMemoryUsage(const std::basic_string<C, T, A>& string) {
  const uintptr_t object = reinterpret_cast<uintptr_t>(&string);
  const uintptr_t text = reinterpret_cast<uintptr_t>(string.data());
  if (text >= object && text < object + sizeof(string))
    return 0;
  return (string.capacity() + 1) * sizeof(C);
}

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_USAGE_ESTIMATOR_H_
