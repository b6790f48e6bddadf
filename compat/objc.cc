// The object runtime: selectors, classes with their metaclasses and
// methods, instance variables, protocols, class pairs, the NSObject root
// class and autorelease pools.
//
// objc_msgSend (objc_msgsend.S) reads a class's method cache without a
// lock; everything else here is guarded by one runtime lock. A cache only
// ever gains entries in place (method before selector, so a reader that
// sees the selector sees its method); a full cache is replaced by a larger
// copy, and adding a method replaces every cache by the empty one. Replaced
// caches are never freed, since a reader on another thread may still be
// probing one.
//
// A pump opens and drains a pool around every pass, so a pool's life is on
// the hot path of every task: its messages are cached like any other, a
// thread keeps the objects of drained pools for the next ones, and the
// objects a pool holds sit on one per-thread stack, so opening and draining
// an empty pool touches no allocator.

#include <objc/message.h>
#include <objc/runtime.h>

#include <CoreFoundation/CoreFoundation.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/cf_object.h"
#include "internal/mutex.h"
#include "internal/objc_runtime.h"
#include "internal/run_loop_classes.h"

struct objc_ivar {
  const char* name;
  const char* types;
  ptrdiff_t offset;
};

namespace compat::internal {

constinit MethodCache g_empty_method_cache = {0, {}};

struct ClassData {
  std::unordered_map<SEL, IMP> methods;
  std::vector<Protocol*> protocols;
  std::vector<objc_ivar*> ivars;
};

namespace {

// The class of protocol objects and of autorelease pools.
constinit ClassPair g_protocol_class(
    COMPAT_CLASS_UNDER(g_protocol_class, g_ns_object_class, "Protocol", 0));
struct AutoreleasePool;
constinit ClassPair g_autorelease_pool_class(
    COMPAT_CLASS_UNDER(g_autorelease_pool_class,
                       g_ns_object_class,
                       "NSAutoreleasePool",
                       0));

struct ProtocolObject : ObjectHeader {
  explicit ProtocolObject(const char* name)
      : ObjectHeader(&g_protocol_class.cls,
                     kObjCObjectTypeID,
                     /*immortal=*/true),
        name(strdup(name)) {}

  struct Description {
    SEL name;
    char* types;
    bool required;
    bool instance;
  };

  const char* const name;
  bool registered = false;
  std::vector<ProtocolObject*> incorporated;
  std::vector<Description> methods;
};

ProtocolObject* AsProtocol(Protocol* protocol) {
  return static_cast<ProtocolObject*>(protocol);
}

// Selectors the runtime itself sends or answers on hot paths, constant so
// that they exist before anything registers a name. 16 bytes apart, as the
// registry hands them out, so that consecutive selectors take consecutive
// cache slots.
enum BuiltinSelector {
  kAllocSelector,
  kInitSelector,
  kDrainSelector,
  kReleaseSelector,
  kDeallocSelector,
  kBuiltinSelectorCount,
};
constinit objc_selector g_builtin_selectors[kBuiltinSelectorCount] = {
    {"alloc"}, {"init"}, {"drain"}, {"release"}, {"dealloc"},
};
SEL Builtin(BuiltinSelector which) {
  return &g_builtin_selectors[which];
}

// Every selector handed out, by name. Selectors live as long as the process.
struct SelectorRegistry {
  SelectorRegistry() {
    for (objc_selector& known : g_builtin_selectors)
      selectors.emplace(known.name, &known);
  }

  SEL Register(const char* name) {
    MutexLock lock(mutex);
    auto found = selectors.find(std::string_view(name));
    if (found != selectors.end())
      return found->second;
    if (free_slots.empty()) {
      // Handed out from blocks, so that they lie 16 bytes apart.
      constexpr size_t kBlock = 256;
      objc_selector* block = new objc_selector[kBlock];
      for (size_t i = kBlock; i > 0; --i)
        free_slots.push_back(&block[i - 1]);
    }
    objc_selector* selector = free_slots.back();
    free_slots.pop_back();
    selector->name = strdup(name);
    selectors.emplace(selector->name, selector);
    return selector;
  }

  Mutex mutex;
  std::unordered_map<std::string_view, SEL> selectors COMPAT_GUARDED_BY(mutex);
  std::vector<objc_selector*> free_slots COMPAT_GUARDED_BY(mutex);
};

SelectorRegistry& Selectors() {
  // Never destroyed: a selector handed out stays valid through exit.
  static SelectorRegistry* const registry = new SelectorRegistry();
  return *registry;
}

struct Runtime {
  Mutex mutex;
  // Registered classes, and the names of class pairs not registered yet.
  std::unordered_map<std::string_view, Class> classes COMPAT_GUARDED_BY(mutex);
  std::unordered_map<std::string_view, Class> pending COMPAT_GUARDED_BY(mutex);
  // Every class and metaclass whose cache may fill.
  std::vector<Class> all_classes COMPAT_GUARDED_BY(mutex);
  std::vector<MethodCache*> retired_caches COMPAT_GUARDED_BY(mutex);
  bool caches_filled COMPAT_GUARDED_BY(mutex) = false;
  std::unordered_map<std::string_view, ProtocolObject*> protocols
      COMPAT_GUARDED_BY(mutex);
};

Runtime& GetRuntime() {
  static Runtime* const runtime = new Runtime();
  return *runtime;
}

ClassData* DataOf(Class cls) {
  if (!cls->data)
    cls->data = new ClassData();
  return cls->data;
}

MethodCacheEntry* EntryAt(MethodCache* cache, uintptr_t offset) {
  return reinterpret_cast<MethodCacheEntry*>(
      reinterpret_cast<char*>(cache) + offsetof(MethodCache, entries) + offset);
}

size_t CapacityOf(const MethodCache* cache) {
  return cache->mask_bytes / sizeof(MethodCacheEntry) + 1;
}

MethodCache* NewCache(size_t capacity) {
  void* memory = calloc(
      1, offsetof(MethodCache, entries) + capacity * sizeof(MethodCacheEntry));
  if (!memory)
    abort();
  auto* cache = static_cast<MethodCache*>(memory);
  cache->mask_bytes = (capacity - 1) * sizeof(MethodCacheEntry);
  for (size_t i = 0; i < capacity; ++i)
    new (EntryAt(cache, i * sizeof(MethodCacheEntry))) MethodCacheEntry{};
  return cache;
}

void InsertIntoCache(MethodCache* cache, SEL selector, IMP method) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(selector) & cache->mask_bytes;
  while (EntryAt(cache, offset)->selector.load(std::memory_order_relaxed))
    offset = (offset + sizeof(MethodCacheEntry)) & cache->mask_bytes;
  MethodCacheEntry* entry = EntryAt(cache, offset);
  entry->method.store(method, std::memory_order_relaxed);
  entry->selector.store(selector, std::memory_order_release);
}

void FillCache(Runtime& runtime, Class cls, SEL selector, IMP method)
    COMPAT_REQUIRES(runtime.mutex) {
  MethodCache* cache = cls->cache.load(std::memory_order_relaxed);
  const bool empty = cache == &g_empty_method_cache;
  const size_t capacity = CapacityOf(cache);
  // At most three quarters full, so that a probe soon meets an empty slot.
  if (empty || (cls->cache_occupied + 1) * 4 > capacity * 3) {
    MethodCache* larger = NewCache(empty ? 8 : capacity * 2);
    uint32_t occupied = 0;
    if (!empty) {
      for (size_t i = 0; i < capacity; ++i) {
        MethodCacheEntry* entry = EntryAt(cache, i * sizeof(MethodCacheEntry));
        if (SEL old = entry->selector.load(std::memory_order_relaxed)) {
          InsertIntoCache(larger, old,
                          entry->method.load(std::memory_order_relaxed));
          ++occupied;
        }
      }
      runtime.retired_caches.push_back(cache);
    }
    cls->cache.store(larger, std::memory_order_release);
    cls->cache_occupied = occupied;
    cache = larger;
  }
  InsertIntoCache(cache, selector, method);
  ++cls->cache_occupied;
  runtime.caches_filled = true;
}

// A new method may override what a cache holds for a subclass: start every
// cache afresh.
void FlushCaches(Runtime& runtime) COMPAT_REQUIRES(runtime.mutex) {
  if (!runtime.caches_filled)
    return;
  for (Class cls : runtime.all_classes) {
    MethodCache* cache = cls->cache.load(std::memory_order_relaxed);
    if (cache == &g_empty_method_cache)
      continue;
    cls->cache.store(&g_empty_method_cache, std::memory_order_release);
    cls->cache_occupied = 0;
    runtime.retired_caches.push_back(cache);
  }
  runtime.caches_filled = false;
}

IMP FindMethod(Runtime& runtime, Class cls, SEL selector)
    COMPAT_REQUIRES(runtime.mutex) {
  for (Class c = cls; c; c = c->superclass) {
    if (!c->data)
      continue;
    auto found = c->data->methods.find(selector);
    if (found != c->data->methods.end())
      return found->second;
  }
  return nullptr;
}

// The method for instances of `cls` (for a metaclass: for the class), with
// the class's cache filled; null when nothing answers.
IMP LookUp(Class cls, SEL selector) {
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  IMP method = FindMethod(runtime, cls, selector);
  if (method)
    FillCache(runtime, cls, selector, method);
  return method;
}

void AddMethodLocked(Runtime& runtime, Class cls, SEL selector, IMP method)
    COMPAT_REQUIRES(runtime.mutex) {
  DataOf(cls)->methods[selector] = method;
  FlushCaches(runtime);
}

[[noreturn, gnu::noinline, gnu::cold]] void Unrecognized(id self, SEL op) {
  const bool is_class = self && (self->isa->Has(kClassMeta));
  fprintf(stderr, "objc: unrecognized selector %c[%s %s] sent to %s %p\n",
          is_class ? '+' : '-', self ? self->isa->name : "(nil)",
          op ? op->name : "(null)", is_class ? "class" : "instance",
          static_cast<void*>(self));
  abort();
}

[[noreturn, gnu::noinline, gnu::cold]] void Fail(const char* message) {
  fprintf(stderr, "objc: %s\n", message);
  abort();
}

size_t RoundUp16(size_t size) {
  return (size + 15) & ~static_cast<size_t>(15);
}

void* MustAllocate(size_t size) {
  void* memory = calloc(1, size);
  if (!memory)
    Fail("out of memory");
  return memory;
}

// The pools open on this thread, innermost last, the objects they hold
// (each pool holds those from its `first` up to the next pool's), and the
// objects of drained pools kept for reuse. What is still held when the
// thread ends is released then.
struct AutoreleasePool : ObjectHeader {
  AutoreleasePool()
      : ObjectHeader(&g_autorelease_pool_class.cls,
                     kObjCObjectTypeID,
                     /*immortal=*/true) {}
  size_t first = 0;
};

struct ThreadPools {
  // Enough for the nesting a thread meets (a pump's pool, one nested loop's
  // pool) without holding memory for a deep burst forever.
  static constexpr size_t kMaxSpares = 4;

  ~ThreadPools() {
    for (size_t i = 0; i < open_count; ++i)
      delete open[i];
    for (size_t i = 0; i < spare_count; ++i)
      delete spares[i];
    free(open);
  }

  // The hot paths below stay small: what allocates or frees is out of line.
  AutoreleasePool* Allocate() {
    if (__builtin_expect(spare_count == 0, 0))
      return NewPool();
    return spares[--spare_count];
  }

  void Free(AutoreleasePool* pool) {
    if (__builtin_expect(spare_count == kMaxSpares, 0))
      return DeletePool(pool);
    spares[spare_count++] = pool;
  }

  void PushOpen(AutoreleasePool* pool) {
    if (__builtin_expect(open_count == open_capacity, 0))
      GrowOpen();
    open[open_count++] = pool;
  }

  AutoreleasePool* Innermost() const {
    return open_count ? open[open_count - 1] : nullptr;
  }

  [[gnu::noinline]] static AutoreleasePool* NewPool() {
    return new AutoreleasePool();
  }
  [[gnu::noinline]] static void DeletePool(AutoreleasePool* pool) {
    delete pool;
  }
  [[gnu::noinline]] void GrowOpen() {
    open_capacity = open_capacity ? open_capacity * 2 : 8;
    open = static_cast<AutoreleasePool**>(
        realloc(open, open_capacity * sizeof(AutoreleasePool*)));
    if (!open)
      abort();
  }

  // Last in, first out; an object's release may autorelease more, which
  // lands above `first` and goes too.
  [[gnu::noinline]] void ReleaseFrom(size_t first) {
    while (objects.size() > first) {
      id object = objects.back();
      objects.pop_back();
      ReleaseObject(HeaderOf(object));
    }
  }

  AutoreleasePool** open = nullptr;
  size_t open_count = 0;
  size_t open_capacity = 0;
  AutoreleasePool* spares[kMaxSpares] = {};
  size_t spare_count = 0;
  std::vector<id> objects;
};

// A plain pointer, so that the pool messages reach the thread's pools with
// one load; the owner below, touched only when the pools are made, frees
// them when the thread ends.
thread_local ThreadPools* t_pools = nullptr;
// Set once the thread's pools were freed: what is autoreleased later (by
// other thread-local destructors) is kept for good rather than touch them.
thread_local bool t_pools_gone = false;

struct ThreadPoolsOwner {
  ~ThreadPoolsOwner() {
    ThreadPools* pools = t_pools;
    if (!pools)
      return;
    pools->ReleaseFrom(0);
    t_pools_gone = true;
    t_pools = nullptr;
    delete pools;
  }
  bool armed = false;
};
thread_local ThreadPoolsOwner t_pools_owner;

[[gnu::noinline]] ThreadPools* CreateThreadPools() {
  auto* pools = new ThreadPools();
  t_pools = pools;
  if (!t_pools_gone)
    t_pools_owner.armed = true;  // Registers the owner's destructor.
  return pools;
}

inline ThreadPools& Pools() {
  ThreadPools* pools = t_pools;
  if (__builtin_expect(!pools, 0))
    pools = CreateThreadPools();
  return *pools;
}

// A pool that is not the innermost one: it goes with every pool opened
// after it.
[[gnu::noinline]] void DrainWithInnerPools(AutoreleasePool* pool) {
  ThreadPools& pools = Pools();
  if (std::find(pools.open, pools.open + pools.open_count, pool) ==
      pools.open + pools.open_count) {
    Fail("drain of a pool not open on this thread");
  }
  for (;;) {
    AutoreleasePool* inner = pools.Innermost();
    pools.ReleaseFrom(inner->first);
    --pools.open_count;
    pools.Free(inner);
    if (inner == pool)
      return;
  }
}

void Drain(AutoreleasePool* pool) {
  // The innermost pool is the one drained nearly always, and usually holds
  // nothing.
  ThreadPools& pools = Pools();
  if (pools.Innermost() != pool)
    return DrainWithInnerPools(pool);
  if (pools.objects.size() > pool->first)
    pools.ReleaseFrom(pool->first);
  --pools.open_count;
  pools.Free(pool);
}

AutoreleasePool* NewPoolObject() {
  return Pools().Allocate();
}

// NSAutoreleasePool's methods.
id PoolAlloc(Class, SEL) {
  return NewPoolObject();
}
id PoolInit(id self, SEL) {
  auto* pool = static_cast<AutoreleasePool*>(self);
  ThreadPools& pools = Pools();
  pool->first = pools.objects.size();
  pools.PushOpen(pool);
  return self;
}
void PoolDrain(id self, SEL) {
  Drain(static_cast<AutoreleasePool*>(self));
}
id PoolRetain(id, SEL) {
  Fail("an autorelease pool cannot be retained");
}
id PoolAutorelease(id, SEL) {
  Fail("an autorelease pool cannot be autoreleased");
}
void PoolAddObject(id, SEL, id object) {
  AutoreleaseObject(object);
}

id Send(id receiver, SEL selector) {
  return reinterpret_cast<id (*)(id, SEL)>(objc_msgSend)(receiver, selector);
}

id NewString(const char* text) {
  return reinterpret_cast<id>(const_cast<__CFString*>(
      CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8)));
}

id Autoreleased(id object) {
  if (object)
    AutoreleaseObject(object);
  return object;
}

bool InheritsFrom(Class cls, Class ancestor) {
  for (Class c = cls; c; c = c->superclass) {
    if (c == ancestor)
      return true;
  }
  return false;
}

bool ClassChainConforms(Class cls, Protocol* protocol) {
  for (Class c = cls; c; c = c->superclass) {
    if (class_conformsToProtocol(c, protocol))
      return true;
  }
  return false;
}

// NSObject's instance methods. Class objects reach them too (the root
// metaclass inherits from the root class), except those that NSObject's
// class methods override.
id ObjectRetain(id self, SEL) {
  RetainObject(HeaderOf(self));
  return self;
}
void ObjectRelease(id self, SEL) {
  ReleaseObject(HeaderOf(self));
}
id ObjectAutorelease(id self, SEL) {
  AutoreleaseObject(self);
  return self;
}
unsigned long ObjectRetainCount(id self, SEL) {
  const ObjectHeader* header = HeaderOf(self);
  if (header->layer_flags & kObjectImmortal)
    return static_cast<unsigned long>(-1);
  return static_cast<unsigned long>(
      header->references.load(std::memory_order_relaxed));
}
void ObjectDealloc(id self, SEL) {
  // Instances of classes: made by class_createInstance.
  HeaderOf(self)->~ObjectHeader();
  free(self);
}
id ObjectSelf(id self, SEL) {
  return self;
}
Class ObjectClass(id self, SEL) {
  return self->isa;
}
Class ObjectSuperclass(id self, SEL) {
  return self->isa->superclass;
}
BOOL ObjectIsKindOfClass(id self, SEL, Class cls) {
  return InheritsFrom(self->isa, cls);
}
BOOL ObjectIsMemberOfClass(id self, SEL, Class cls) {
  return self->isa == cls;
}
BOOL ObjectRespondsToSelector(id self, SEL, SEL selector) {
  return class_respondsToSelector(self->isa, selector);
}
BOOL ObjectConformsToProtocol(id self, SEL, Protocol* protocol) {
  return ClassChainConforms(self->isa, protocol);
}
id ObjectDescription(id self, SEL) {
  char text[256];
  snprintf(text, sizeof(text), "<%s: %p>", self->isa->name,
           static_cast<void*>(self));
  return Autoreleased(NewString(text));
}
BOOL ObjectIsEqual(id self, SEL, id other) {
  return self == other;
}
unsigned long ObjectHash(id self, SEL) {
  return reinterpret_cast<uintptr_t>(self);
}

// NSObject's class methods. Classes live for the whole process, so they
// count no references.
id ClassAlloc(Class self, SEL) {
  return class_createInstance(self, 0);
}
id ClassNew(Class self, SEL) {
  return Send(Send(reinterpret_cast<id>(self), Builtin(kAllocSelector)),
              Builtin(kInitSelector));
}
Class ClassSelf(Class self, SEL) {
  return self;
}
Class ClassSuperclass(Class self, SEL) {
  return self->superclass;
}
id ClassDescription(Class self, SEL) {
  return Autoreleased(NewString(self->name));
}
id ClassRetain(id self, SEL) {
  return self;
}
void ClassRelease(id, SEL) {}
unsigned long ClassRetainCount(id, SEL) {
  return static_cast<unsigned long>(-1);
}
BOOL ClassIsSubclassOfClass(Class self, SEL, Class other) {
  return InheritsFrom(self, other);
}
BOOL ClassInstancesRespondToSelector(Class self, SEL, SEL selector) {
  return class_respondsToSelector(self, selector);
}
BOOL ClassConformsToProtocol(Class self, SEL, Protocol* protocol) {
  return ClassChainConforms(self, protocol);
}

void LoadRuntime() {
  RegisterBuiltinClass(g_ns_object_class);
  Class object = &g_ns_object_class.cls;
  AddMethod(object, "retain", ObjectRetain);
  AddMethod(object, "release", ObjectRelease);
  AddMethod(object, "autorelease", ObjectAutorelease);
  AddMethod(object, "retainCount", ObjectRetainCount);
  AddMethod(object, "dealloc", ObjectDealloc);
  AddMethod(object, "init", ObjectSelf);
  AddMethod(object, "self", ObjectSelf);
  AddMethod(object, "class", ObjectClass);
  AddMethod(object, "superclass", ObjectSuperclass);
  AddMethod(object, "isKindOfClass:", ObjectIsKindOfClass);
  AddMethod(object, "isMemberOfClass:", ObjectIsMemberOfClass);
  AddMethod(object, "respondsToSelector:", ObjectRespondsToSelector);
  AddMethod(object, "conformsToProtocol:", ObjectConformsToProtocol);
  AddMethod(object, "description", ObjectDescription);
  AddMethod(object, "isEqual:", ObjectIsEqual);
  AddMethod(object, "hash", ObjectHash);

  Class object_meta = &g_ns_object_class.meta;
  AddMethod(object_meta, "alloc", ClassAlloc);
  AddMethod(object_meta, "new", ClassNew);
  AddMethod(object_meta, "class", ClassSelf);
  AddMethod(object_meta, "superclass", ClassSuperclass);
  AddMethod(object_meta, "description", ClassDescription);
  AddMethod(object_meta, "retain", ClassRetain);
  AddMethod(object_meta, "autorelease", ClassRetain);
  AddMethod(object_meta, "release", ClassRelease);
  AddMethod(object_meta, "retainCount", ClassRetainCount);
  AddMethod(object_meta, "isSubclassOfClass:", ClassIsSubclassOfClass);
  AddMethod(object_meta,
            "instancesRespondToSelector:", ClassInstancesRespondToSelector);
  AddMethod(object_meta, "conformsToProtocol:", ClassConformsToProtocol);

  RegisterBuiltinClass(g_protocol_class);

  RegisterBuiltinClass(g_autorelease_pool_class);
  Class pool = &g_autorelease_pool_class.cls;
  AddMethod(&g_autorelease_pool_class.meta, "alloc", PoolAlloc);
  AddMethod(&g_autorelease_pool_class.meta, "addObject:", PoolAddObject);
  AddMethod(pool, "init", PoolInit);
  AddMethod(pool, "drain", PoolDrain);
  AddMethod(pool, "release", PoolDrain);
  AddMethod(pool, "retain", PoolRetain);
  AddMethod(pool, "autorelease", PoolAutorelease);
  AddMethod(pool, "addObject:", PoolAddObject);

  LoadCoreFoundationClasses();
  LoadFoundationClasses();
  LoadRunLoopFoundationClasses();
  LoadAppKitClasses();
}

}  // namespace

constinit ClassPair g_ns_object_class(&g_ns_object_class,
                                      nullptr,
                                      &g_ns_object_class,
                                      "NSObject",
                                      sizeof(ObjectHeader));

void EnsureRuntimeLoaded() {
  static const bool loaded = (LoadRuntime(), true);
  (void)loaded;
}

void RegisterBuiltinClass(ClassPair& pair) {
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  pair.cls.flags.fetch_or(kClassRegistered, std::memory_order_relaxed);
  pair.meta.flags.fetch_or(kClassRegistered, std::memory_order_relaxed);
  runtime.classes.emplace(pair.cls.name, &pair.cls);
  runtime.all_classes.push_back(&pair.cls);
  runtime.all_classes.push_back(&pair.meta);
}

void AddMethod(Class cls, const char* selector, IMP method) {
  Runtime& runtime = GetRuntime();
  SEL sel = Selectors().Register(selector);
  MutexLock lock(runtime.mutex);
  AddMethodLocked(runtime, cls, sel, method);
}

void RetainObject(ObjectHeader* object) {
  if (object->layer_flags & kObjectImmortal)
    return;
  object->references.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseObject(ObjectHeader* object) {
  if (object->layer_flags & kObjectImmortal)
    return;
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  if (object->type_id == kObjCObjectTypeID) {
    // An instance of a class: the class (or a subclass) frees it.
    Send(object, Builtin(kDeallocSelector));
    return;
  }
  DestroyCFObject(object);
}

void AutoreleaseObject(id object) {
  Pools().objects.push_back(object);
}

}  // namespace compat::internal

using compat::internal::ClassData;
using compat::internal::EnsureRuntimeLoaded;
using compat::internal::GetRuntime;
using compat::internal::MutexLock;
using compat::internal::ProtocolObject;
using compat::internal::Runtime;

// The runtime's half of a message whose method is not cached yet, called by
// objc_msgSend with the message's own first two arguments.
extern "C" IMP compat_objc_LookUpMethod(id self, SEL op) {
  EnsureRuntimeLoaded();
  IMP method = compat::internal::LookUp(self->isa, op);
  if (!method)
    compat::internal::Unrecognized(self, op);
  return method;
}

extern "C" IMP compat_objc_LookUpSuperMethod(objc_super* super, SEL op) {
  EnsureRuntimeLoaded();
  IMP method = compat::internal::LookUp(super->super_class, op);
  if (!method)
    compat::internal::Unrecognized(super->receiver, op);
  return method;
}

extern "C" {

Class objc_getClass(const char* name) {
  if (!name)
    return nil;
  EnsureRuntimeLoaded();
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  auto found = runtime.classes.find(std::string_view(name));
  return found == runtime.classes.end() ? nil : found->second;
}

Class objc_lookUpClass(const char* name) {
  return objc_getClass(name);
}

Class objc_getMetaClass(const char* name) {
  Class cls = objc_getClass(name);
  return cls ? cls->isa : nil;
}

Class object_getClass(id obj) {
  return obj ? obj->isa : nil;
}

const char* object_getClassName(id obj) {
  return obj ? obj->isa->name : "nil";
}

const char* class_getName(Class cls) {
  return cls ? cls->name : "nil";
}

Class class_getSuperclass(Class cls) {
  return cls ? cls->superclass : nil;
}

BOOL class_isMetaClass(Class cls) {
  return cls && (cls->Has(compat::internal::kClassMeta));
}

size_t class_getInstanceSize(Class cls) {
  return cls ? cls->instance_size : 0;
}

IMP class_getMethodImplementation(Class cls, SEL sel) {
  if (!cls || !sel)
    return nullptr;
  EnsureRuntimeLoaded();
  return compat::internal::LookUp(cls, sel);
}

BOOL class_respondsToSelector(Class cls, SEL sel) {
  return class_getMethodImplementation(cls, sel) != nullptr;
}

BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types) {
  if (!cls || !name || !imp)
    return NO;
  EnsureRuntimeLoaded();
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  ClassData* data = compat::internal::DataOf(cls);
  if (data->methods.count(name))
    return NO;
  compat::internal::AddMethodLocked(runtime, cls, name, imp);
  return YES;
}

BOOL class_addIvar(Class cls,
                   const char* name,
                   size_t size,
                   uint8_t log2_alignment,
                   const char* types) {
  if (!cls || !name || log2_alignment > 4 ||
      (cls->Has(compat::internal::kClassMeta))) {
    return NO;
  }
  EnsureRuntimeLoaded();
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  if (!cls->Has(compat::internal::kClassAllocated) ||
      cls->Has(compat::internal::kClassRegistered)) {
    return NO;
  }
  ClassData* data = compat::internal::DataOf(cls);
  for (objc_ivar* ivar : data->ivars) {
    if (strcmp(ivar->name, name) == 0)
      return NO;
  }
  const size_t alignment = size_t{1} << log2_alignment;
  const size_t offset = (cls->instance_size + alignment - 1) & ~(alignment - 1);
  data->ivars.push_back(new objc_ivar{strdup(name), types ? strdup(types) : "",
                                      static_cast<ptrdiff_t>(offset)});
  cls->instance_size = static_cast<uint32_t>(offset + size);
  return YES;
}

Ivar class_getInstanceVariable(Class cls, const char* name) {
  if (!name)
    return nullptr;
  EnsureRuntimeLoaded();
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  for (Class c = cls; c; c = c->superclass) {
    if (!c->data)
      continue;
    for (objc_ivar* ivar : c->data->ivars) {
      if (strcmp(ivar->name, name) == 0)
        return ivar;
    }
  }
  return nullptr;
}

ptrdiff_t ivar_getOffset(Ivar ivar) {
  return ivar ? ivar->offset : 0;
}

BOOL class_addProtocol(Class cls, Protocol* protocol) {
  if (!cls || !protocol)
    return NO;
  if (class_conformsToProtocol(cls, protocol))
    return NO;
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  compat::internal::DataOf(cls)->protocols.push_back(protocol);
  return YES;
}

BOOL class_conformsToProtocol(Class cls, Protocol* protocol) {
  if (!cls || !protocol)
    return NO;
  EnsureRuntimeLoaded();
  std::vector<Protocol*> adopted;
  {
    Runtime& runtime = GetRuntime();
    MutexLock lock(runtime.mutex);
    if (!cls->data)
      return NO;
    adopted = cls->data->protocols;
  }
  for (Protocol* p : adopted) {
    if (protocol_conformsToProtocol(p, protocol))
      return YES;
  }
  return NO;
}

id class_createInstance(Class cls, size_t extra_bytes) {
  if (!cls)
    return nil;
  const size_t size =
      compat::internal::RoundUp16(cls->instance_size) + extra_bytes;
  void* memory = compat::internal::MustAllocate(size);
  return new (memory) compat::internal::ObjectHeader(
      cls, compat::internal::kObjCObjectTypeID, /*immortal=*/false);
}

void* object_getIndexedIvars(id obj) {
  if (!obj)
    return nullptr;
  return reinterpret_cast<char*>(obj) +
         compat::internal::RoundUp16(obj->isa->instance_size);
}

Class objc_allocateClassPair(Class superclass,
                             const char* name,
                             size_t extra_bytes) {
  if (!name)
    return nil;
  EnsureRuntimeLoaded();
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  if (runtime.classes.count(std::string_view(name)) ||
      runtime.pending.count(std::string_view(name))) {
    return nil;
  }
  using compat::internal::kClassAllocated;
  using compat::internal::kClassMeta;
  using compat::internal::kClassRoot;
  const char* stored_name = strdup(name);
  // The class object may carry indexed variables of its own.
  void* memory = compat::internal::MustAllocate(
      compat::internal::RoundUp16(sizeof(objc_class)) + extra_bytes);
  Class meta;
  Class cls;
  if (superclass) {
    meta = new objc_class(superclass->isa->isa, superclass->isa, stored_name,
                          sizeof(objc_class), kClassMeta | kClassAllocated);
    cls = new (memory) objc_class(meta, superclass, stored_name,
                                  superclass->instance_size, kClassAllocated);
  } else {
    // A new root: its metaclass is its own class's and the root of its
    // metaclass chain.
    cls = new (memory) objc_class(nullptr, nullptr, stored_name,
                                  sizeof(compat::internal::ObjectHeader),
                                  kClassRoot | kClassAllocated);
    meta = new objc_class(nullptr, cls, stored_name, sizeof(objc_class),
                          kClassMeta | kClassRoot | kClassAllocated);
    meta->isa = meta;
    cls->isa = meta;
  }
  runtime.pending.emplace(stored_name, cls);
  runtime.all_classes.push_back(cls);
  runtime.all_classes.push_back(meta);
  return cls;
}

void objc_registerClassPair(Class cls) {
  if (!cls)
    return;
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  auto found = runtime.pending.find(std::string_view(cls->name));
  if (found == runtime.pending.end() || found->second != cls)
    compat::internal::Fail("objc_registerClassPair of a class not allocated");
  runtime.pending.erase(found);
  cls->flags.fetch_or(compat::internal::kClassRegistered,
                      std::memory_order_relaxed);
  cls->isa->flags.fetch_or(compat::internal::kClassRegistered,
                           std::memory_order_relaxed);
  runtime.classes.emplace(cls->name, cls);
}

void objc_disposeClassPair(Class cls) {
  if (!cls || !cls->Has(compat::internal::kClassAllocated))
    return;
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  Class meta = cls->isa;
  runtime.classes.erase(std::string_view(cls->name));
  runtime.pending.erase(std::string_view(cls->name));
  auto& all = runtime.all_classes;
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](Class c) { return c == cls || c == meta; }),
            all.end());
  for (Class c : {cls, meta}) {
    compat::internal::MethodCache* cache =
        c->cache.load(std::memory_order_relaxed);
    if (cache != &compat::internal::g_empty_method_cache)
      runtime.retired_caches.push_back(cache);
    if (c->data) {
      for (objc_ivar* ivar : c->data->ivars)
        delete ivar;
      delete c->data;
    }
  }
  const char* name = cls->name;
  delete meta;
  cls->~objc_class();
  free(cls);
  free(const_cast<char*>(name));
}

Protocol* objc_getProtocol(const char* name) {
  if (!name)
    return nullptr;
  EnsureRuntimeLoaded();
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  auto found = runtime.protocols.find(std::string_view(name));
  if (found == runtime.protocols.end() || !found->second->registered)
    return nullptr;
  return found->second;
}

Protocol* objc_allocateProtocol(const char* name) {
  if (!name)
    return nullptr;
  EnsureRuntimeLoaded();
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  if (runtime.protocols.count(std::string_view(name)))
    return nullptr;
  auto* protocol = new ProtocolObject(name);
  runtime.protocols.emplace(protocol->name, protocol);
  return protocol;
}

void objc_registerProtocol(Protocol* protocol) {
  if (!protocol)
    return;
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  compat::internal::AsProtocol(protocol)->registered = true;
}

void protocol_addMethodDescription(Protocol* protocol,
                                   SEL name,
                                   const char* types,
                                   BOOL is_required_method,
                                   BOOL is_instance_method) {
  if (!protocol || !name)
    return;
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  ProtocolObject* p = compat::internal::AsProtocol(protocol);
  if (p->registered)
    return;
  p->methods.push_back({name, strdup(types ? types : ""),
                        is_required_method != NO, is_instance_method != NO});
}

void protocol_addProtocol(Protocol* protocol, Protocol* addition) {
  if (!protocol || !addition)
    return;
  Runtime& runtime = GetRuntime();
  MutexLock lock(runtime.mutex);
  ProtocolObject* p = compat::internal::AsProtocol(protocol);
  if (p->registered)
    return;
  p->incorporated.push_back(compat::internal::AsProtocol(addition));
}

struct objc_method_description protocol_getMethodDescription(
    Protocol* protocol,
    SEL name,
    BOOL is_required_method,
    BOOL is_instance_method) {
  if (protocol) {
    Runtime& runtime = GetRuntime();
    MutexLock lock(runtime.mutex);
    for (const ProtocolObject::Description& d :
         compat::internal::AsProtocol(protocol)->methods) {
      if (d.name == name && d.required == (is_required_method != NO) &&
          d.instance == (is_instance_method != NO)) {
        return {d.name, d.types};
      }
    }
  }
  return {nullptr, nullptr};
}

BOOL protocol_conformsToProtocol(Protocol* protocol, Protocol* other) {
  if (!protocol || !other)
    return NO;
  if (protocol == other)
    return YES;
  std::vector<ProtocolObject*> incorporated;
  {
    Runtime& runtime = GetRuntime();
    MutexLock lock(runtime.mutex);
    incorporated = compat::internal::AsProtocol(protocol)->incorporated;
  }
  for (ProtocolObject* p : incorporated) {
    if (protocol_conformsToProtocol(p, other))
      return YES;
  }
  return NO;
}

BOOL protocol_isEqual(Protocol* protocol, Protocol* other) {
  return protocol == other;
}

const char* protocol_getName(Protocol* protocol) {
  return protocol ? compat::internal::AsProtocol(protocol)->name : nullptr;
}

SEL sel_registerName(const char* name) {
  return compat::internal::Selectors().Register(name);
}

const char* sel_getName(SEL selector) {
  return selector ? selector->name : "<null selector>";
}

id objc_alloc(Class cls) {
  if (!cls)
    return nil;
  // The pump's pools come this way on every pass: no message for them.
  if (cls == &compat::internal::g_autorelease_pool_class.cls)
    return compat::internal::NewPoolObject();
  return compat::internal::Send(
      reinterpret_cast<id>(cls),
      compat::internal::Builtin(compat::internal::kAllocSelector));
}

}  // extern "C"
