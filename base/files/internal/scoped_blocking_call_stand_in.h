// STAND-IN, to be removed: base/threading/scoped_blocking_call.h is not in
// the tree yet. This declares its interface and does nothing, so that the
// file operations open their scopes where the real ones will be opened; the
// include switches to the real header once it is there.
#ifndef BASE_FILES_INTERNAL_SCOPED_BLOCKING_CALL_STAND_IN_H_
#define BASE_FILES_INTERNAL_SCOPED_BLOCKING_CALL_STAND_IN_H_

#if __has_include("base/location.h")
#include "base/location.h"
#else
#define FROM_HERE nullptr
#endif

namespace base {

enum class BlockingType { MAY_BLOCK, WILL_BLOCK };

class ScopedBlockingCall {
 public:
  template <typename Location>
  ScopedBlockingCall(const Location& from_here, BlockingType blocking_type) {}
  ScopedBlockingCall(const ScopedBlockingCall&) = delete;
  ScopedBlockingCall& operator=(const ScopedBlockingCall&) = delete;
  ~ScopedBlockingCall() {}
};

}  // namespace base

#endif  // BASE_FILES_INTERNAL_SCOPED_BLOCKING_CALL_STAND_IN_H_
