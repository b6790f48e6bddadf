// What the JSON writer and parser share.
#ifndef BASE_JSON_JSON_COMMON_H_
#define BASE_JSON_JSON_COMMON_H_

#include <stddef.h>

namespace base {
namespace internal {

// The deepest nesting the writer and the parser accept as their limit. Both
// recurse once per level, so the limit also bounds their stack use.
inline constexpr size_t kAbsoluteMaxDepth = 200;

}  // namespace internal
}  // namespace base

#endif  // BASE_JSON_JSON_COMMON_H_
