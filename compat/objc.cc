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
#include <string>
#include <string_view>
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

// Selectors live as long as the process; the ones the runtime itself
// answers exist from the start, so that a message can be told by its
// selector's address.
struct Selectors {
  struct Less {
    using is_transparent = void;
    bool operator()(const objc_selector* a, const objc_selector* b) const {
      return a->name < b->name;
    }
    bool operator()(const objc_selector* a, std::string_view b) const {
      return a->name < b;
    }
    bool operator()(std::string_view a, const objc_selector* b) const {
      return a < b->name;
    }
  };

  Selectors() {
    for (objc_selector* known : {&init, &drain, &release})
      registered.insert(known);
  }

  objc_selector init{"init"};
  objc_selector drain{"drain"};
  objc_selector release{"release"};
  Mutex lock;
  std::set<objc_selector*, Less> registered COMPAT_GUARDED_BY(lock);
};

Selectors& GetSelectors() {
  // Never destroyed: a selector handed out stays valid through exit.
  static Selectors* const selectors = new Selectors();
  return *selectors;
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

[[noreturn]] void Unrecognized(id self, SEL op) {
  fprintf(stderr, "objc: unrecognized selector %s sent to an instance of %s\n",
          op ? op->name.c_str() : "(null)",
          self && self->isa ? self->isa->name : "(nil)");
  abort();
}

void Drain(AutoreleasePool* pool) {
  std::vector<AutoreleasePool*>& open = t_pools.open;
  // The innermost pool is the one drained nearly always: search from it.
  auto it = std::find(open.rbegin(), open.rend(), pool);
  if (it == open.rend()) {
    fprintf(stderr, "objc: drain of a pool not open on this thread\n");
    abort();
  }
  // Draining a pool drains the ones opened after it.
  auto first = it.base() - 1;
  for (auto inner = first; inner != open.end(); ++inner)
    t_pools.Free(*inner);
  open.erase(first, open.end());
}

// The method behind every message: `self` and `op` arrive in the first two
// argument registers, as the callers' casts of objc_msgSend pass them.
extern "C" id MessageSend(id self, SEL op) __asm__("objc_msgSend");
extern "C" id MessageSend(id self, SEL op) {
  if (!self)
    return nullptr;  // Messages to nil answer nil.
  if (self->isa == &g_autorelease_pool_class) {
    auto* pool = static_cast<AutoreleasePool*>(self);
    Selectors& selectors = GetSelectors();
    if (op == &selectors.init) {
      t_pools.open.push_back(pool);
      return self;
    }
    if (op == &selectors.drain || op == &selectors.release) {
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
  compat::internal::Selectors& selectors = compat::internal::GetSelectors();
  compat::internal::MutexLock lock(selectors.lock);
  auto it = selectors.registered.find(std::string_view(name));
  if (it != selectors.registered.end())
    return *it;
  return *selectors.registered.insert(new objc_selector{name}).first;
}

const char* sel_getName(SEL selector) {
  return selector->name.c_str();
}

id objc_alloc(Class cls) {
  if (cls != &compat::internal::g_autorelease_pool_class)
    return nullptr;
  compat::internal::AutoreleasePool* pool = compat::internal::t_pools.Allocate();
  pool->isa = cls;
  return pool;
}

}  // extern "C"
