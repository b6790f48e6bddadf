#include "base/mac/scoped_nsautorelease_pool.h"

#include <objc/message.h>

namespace base::mac {
namespace {

// [[NSAutoreleasePool alloc] init]
id NewPool() {
  id pool = objc_alloc(objc_getClass("NSAutoreleasePool"));
  return reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(
      pool, sel_registerName("init"));
}

// [pool drain]. Sent through the same function type as every other
// message: the runtime answers each with an object (here nil).
void DrainPool(id pool) {
  reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(pool,
                                                  sel_registerName("drain"));
}

}  // namespace

ScopedNSAutoreleasePool::ScopedNSAutoreleasePool()
    : autorelease_pool_(NewPool()) {}

ScopedNSAutoreleasePool::~ScopedNSAutoreleasePool() {
  DrainPool(autorelease_pool_);
}

void ScopedNSAutoreleasePool::Recycle() {
  DrainPool(autorelease_pool_);
  autorelease_pool_ = NewPool();
}

}  // namespace base::mac
