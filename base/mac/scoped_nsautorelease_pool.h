// ScopedNSAutoreleasePool: an autorelease pool for the life of a scope, on
// the thread that made it. Objects autoreleased meanwhile are released
// when the scope ends, or at each Recycle.
//
//   while (keep_running) {
//     base::mac::ScopedNSAutoreleasePool pool;
//     DoWork();   // Whatever it autoreleases goes with the pool.
//   }
#ifndef BASE_MAC_SCOPED_NSAUTORELEASE_POOL_H_
#define BASE_MAC_SCOPED_NSAUTORELEASE_POOL_H_

#include <objc/runtime.h>

namespace base::mac {

class ScopedNSAutoreleasePool {
 public:
  ScopedNSAutoreleasePool();
  ScopedNSAutoreleasePool(const ScopedNSAutoreleasePool&) = delete;
  ScopedNSAutoreleasePool& operator=(const ScopedNSAutoreleasePool&) = delete;
  ~ScopedNSAutoreleasePool();

  // Drains the pool and opens a fresh one in its place.
  void Recycle();

 private:
  id autorelease_pool_;
};

}  // namespace base::mac

#endif  // BASE_MAC_SCOPED_NSAUTORELEASE_POOL_H_
