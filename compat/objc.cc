// A minimal object runtime: the autorelease pool class and selectors.
//
// A pump opens and drains a pool around every pass, so a pool's life is on
// the hot path of every task: its messages dispatch on selector identity
// (never on the text), and a thread keeps the objects of drained pools for
// the next ones instead of going to the allocator each time.

#include <objc/runtime.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "compat/internal/mutex.h"

struct objc_class {
  const char* name;
};

struct objc_selector {
  const char* name;
};

struct objc_object {
  Class isa;
};

namespace compat::internal {
namespace {

objc_class g_autorelease_pool_class = {"NSAutoreleasePool"};

struct AutoreleasePool : objc_object {};

// The selectors the runtime itself answers exist from the start, so that a
// message is told by its selector's address.
constinit objc_selector g_init_selector = {"init"};
constinit objc_selector g_drain_selector = {"drain"};
constinit objc_selector g_release_selector = {"release"};

// Every selector handed out, by name. Selectors live as long as the process.
struct SelectorRegistry {
  struct Less {
    using is_transparent = void;
    bool operator()(const objc_selector* a, const objc_selector* b) const {
      return strcmp(a->name, b->name) < 0;
    }
    bool operator()(const objc_selector* a, const char* b) const {
      return strcmp(a->name, b) < 0;
    }
    bool operator()(const char* a, const objc_selector* b) const {
      return strcmp(a, b->name) < 0;
    }
  };

  SelectorRegistry() {
    for (objc_selector* known :
         {&g_init_selector, &g_drain_selector, &g_release_selector}) {
      registered.insert(known);
    }
  }

  Mutex lock;
  std::set<objc_selector*, Less> registered COMPAT_GUARDED_BY(lock);
};

SelectorRegistry& GetSelectorRegistry() {
  // Never destroyed: a selector handed out stays valid through exit.
  static SelectorRegistry* const registry = new SelectorRegistry();
  return *registry;
}

// The pools open on this thread, innermost last, and the objects of
// drained pools kept for reuse. Pools still open when the thread ends are
// drained then.
struct ThreadPools {
  // Enough for the nesting a thread meets (a pump's pool, one nested loop's
  // pool) without holding memory for a deep burst forever.
  static constexpr size_t kMaxSpares = 4;

  ~ThreadPools() {
    for (AutoreleasePool* pool : open)
      delete pool;
    for (AutoreleasePool* pool : spares)
      delete pool;
  }

  AutoreleasePool* Allocate() {
    if (spares.empty())
      return new AutoreleasePool();
    AutoreleasePool* pool = spares.back();
    spares.pop_back();
    return pool;
  }

  void Free(AutoreleasePool* pool) {
    if (spares.size() < kMaxSpares)
      spares.push_back(pool);
    else
      delete pool;
  }

  std::vector<AutoreleasePool*> open;
  std::vector<AutoreleasePool*> spares;
};
thread_local ThreadPools t_pools;

[[noreturn, gnu::noinline, gnu::cold]] void Unrecognized(id self, SEL op) {
  fprintf(stderr, "objc: unrecognized selector %s sent to an instance of %s\n",
          op ? op->name : "(null)",
          self && self->isa ? self->isa->name : "(nil)");
  abort();
}

// A pool that is not the innermost one: it goes with every pool opened
// after it.
[[gnu::noinline]] void DrainWithInnerPools(AutoreleasePool* pool) {
  std::vector<AutoreleasePool*>& open = t_pools.open;
  auto it = std::find(open.rbegin(), open.rend(), pool);
  if (it == open.rend()) {
    fprintf(stderr, "objc: drain of a pool not open on this thread\n");
    abort();
  }
  auto first = it.base() - 1;
  for (auto inner = first; inner != open.end(); ++inner)
    t_pools.Free(*inner);
  open.erase(first, open.end());
}

void Drain(AutoreleasePool* pool) {
  // The innermost pool is the one drained nearly always.
  ThreadPools& pools = t_pools;
  if (!pools.open.empty() && pools.open.back() == pool) {
    pools.open.pop_back();
    pools.Free(pool);
    return;
  }
  DrainWithInnerPools(pool);
}

// The method behind every message: `self` and `op` arrive in the first two
// argument registers, as the callers' casts of objc_msgSend pass them.
extern "C" id MessageSend(id self, SEL op) __asm__("objc_msgSend");
extern "C" id MessageSend(id self, SEL op) {
  if (!self)
    return nullptr;  // Messages to nil answer nil.
  if (self->isa == &g_autorelease_pool_class) {
    auto* pool = static_cast<AutoreleasePool*>(self);
    if (op == &g_init_selector) {
      t_pools.open.push_back(pool);
      return self;
    }
    if (op == &g_drain_selector || op == &g_release_selector) {
      Drain(pool);
      return nullptr;
    }
  }
  Unrecognized(self, op);
}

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
  compat::internal::SelectorRegistry& registry =
      compat::internal::GetSelectorRegistry();
  compat::internal::MutexLock lock(registry.lock);
  auto it = registry.registered.find(name);
  if (it != registry.registered.end())
    return *it;
  return *registry.registered.insert(new objc_selector{strdup(name)}).first;
}

const char* sel_getName(SEL selector) {
  return selector->name;
}

id objc_alloc(Class cls) {
  if (cls != &compat::internal::g_autorelease_pool_class)
    return nullptr;
  compat::internal::AutoreleasePool* pool =
      compat::internal::t_pools.Allocate();
  pool->isa = cls;
  return pool;
}

}  // extern "C"
