// A minimal object runtime: the autorelease pool class and selectors.

#include <objc/runtime.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compat/internal/mutex.h"

struct objc_class {
  const char* name;
};

struct objc_selector {
  std::string name;
};

struct objc_object {
  Class isa;
};

namespace compat::internal {
namespace {

objc_class g_autorelease_pool_class = {"NSAutoreleasePool"};

struct AutoreleasePool : objc_object {};

// The pools open on this thread, innermost last. Pools still open when the
// thread ends are drained then.
struct ThreadPools {
  ~ThreadPools() {
    for (AutoreleasePool* pool : pools)
      delete pool;
  }
  std::vector<AutoreleasePool*> pools;
};
thread_local ThreadPools t_pools;

[[noreturn]] void Unrecognized(id self, SEL op) {
  fprintf(stderr, "objc: unrecognized selector %s sent to an instance of %s\n",
          op ? op->name.c_str() : "(null)",
          self && self->isa ? self->isa->name : "(nil)");
  abort();
}

void Drain(AutoreleasePool* pool) {
  std::vector<AutoreleasePool*>& pools = t_pools.pools;
  auto it = std::find(pools.begin(), pools.end(), pool);
  if (it == pools.end()) {
    fprintf(stderr, "objc: drain of a pool not open on this thread\n");
    abort();
  }
  // Draining a pool drains the ones opened after it.
  for (auto inner = it; inner != pools.end(); ++inner)
    delete *inner;
  pools.erase(it, pools.end());
}

// The method behind every message: `self` and `op` arrive in the first two
// argument registers, as the callers' casts of objc_msgSend pass them.
extern "C" id MessageSend(id self, SEL op) __asm__("objc_msgSend");
extern "C" id MessageSend(id self, SEL op) {
  if (!self)
    return nullptr;  // Messages to nil answer nil.
  if (self->isa == &g_autorelease_pool_class) {
    auto* pool = static_cast<AutoreleasePool*>(self);
    if (op->name == "init") {
      t_pools.pools.push_back(pool);
      return self;
    }
    if (op->name == "drain" || op->name == "release") {
      Drain(pool);
      return nullptr;
    }
  }
  Unrecognized(self, op);
}

Mutex g_selectors_lock;

}  // namespace
}  // namespace compat::internal

extern "C" {

Class objc_getClass(const char* name) {
  using compat::internal::g_autorelease_pool_class;
  return strcmp(name, g_autorelease_pool_class.name) == 0
             ? &g_autorelease_pool_class
             : nullptr;
}

SEL sel_registerName(const char* name) {
  using compat::internal::g_selectors_lock;
  struct Less {
    using is_transparent = void;
    bool operator()(const objc_selector* a, const objc_selector* b) const {
      return a->name < b->name;
    }
  };
  // Never destroyed: selectors live as long as the process.
  static auto* selectors = new std::set<objc_selector*, Less>();
  compat::internal::MutexLock lock(g_selectors_lock);
  objc_selector probe{name};
  auto it = selectors->find(&probe);
  if (it != selectors->end())
    return *it;
  return *selectors->insert(new objc_selector{name}).first;
}

const char* sel_getName(SEL selector) {
  return selector->name.c_str();
}

id objc_alloc(Class cls) {
  if (cls != &compat::internal::g_autorelease_pool_class)
    return nullptr;
  auto* pool = new compat::internal::AutoreleasePool();
  pool->isa = cls;
  return pool;
}

}  // extern "C"
