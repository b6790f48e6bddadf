#include "base/mac/scoped_nsautorelease_pool.h"

#include <objc/message.h>

namespace base::mac {
namespace {

// The class and selectors are looked up once: a pump recycles its pool on
// every pass, and a lookup by name takes the runtime's lock.
struct PoolRuntime {
  PoolRuntime()
      : pool_class(objc_getClass("NSAutoreleasePool")),
        init(sel_registerName("init")),
        drain(sel_registerName("drain")) {}

  Class pool_class;
  SEL init;
  SEL drain;
};

const PoolRuntime& GetPoolRuntime() {
  static const PoolRuntime runtime;
  return runtime;
}

// Every message here is sent through the same function type: the runtime
// answers each with an object (nil when there is nothing to answer).
id Send(id receiver, SEL selector) {
  return reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(receiver, selector);
}

// [[NSAutoreleasePool alloc] init]
id NewPool() {
  const PoolRuntime& runtime = GetPoolRuntime();
  return Send(objc_alloc(runtime.pool_class), runtime.init);
}

// [pool drain]
void DrainPool(id pool) {
  Send(pool, GetPoolRuntime().drain);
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
