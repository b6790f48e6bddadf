// The object runtime's own layout: the header every object of the layer
// starts with, classes and their method caches, and the calls the layer's
// other files use to define classes and keep objects.
//
// One header serves Objective-C objects and Core Foundation objects alike:
//
//   {class pointer, 8 information bytes, reference count}
//
// so that every Core Foundation object is an object of the runtime (toll-free
// bridging): a message sent to a CFStringRef reaches the string's class, and
// CFRetain and -retain count the same references. The first information
// byte belongs to the object's type (a run-loop timer keeps its validity in
// bit value 8 there); the others are the layer's.
//
// The message cache is read by objc_msgSend (objc_msgsend.S) without a lock,
// so its layout is fixed: a class's cache pointer lies 16 bytes into the
// class, and a cache is {mask, {selector, method}...}.
#ifndef COMPAT_INTERNAL_OBJC_RUNTIME_H_
#define COMPAT_INTERNAL_OBJC_RUNTIME_H_

#include <objc/runtime.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

namespace compat::internal {

// ObjectHeader::layer_flags.
inline constexpr uint8_t kObjectImmortal = 1;  // References are not counted.

// The Core Foundation type of objects that are not Core Foundation objects
// (instances of Objective-C classes); 0 is no type at all.
inline constexpr uint16_t kObjCObjectTypeID = 1;

struct ObjectHeader : objc_object {
  constexpr ObjectHeader(Class cls, uint16_t type_id, bool immortal)
      : objc_object{cls},
        layer_flags(immortal ? kObjectImmortal : 0),
        type_id(type_id) {}

  // The type's own flag bits, at the first byte after the class pointer.
  uint8_t type_flags = 0;
  uint8_t layer_flags;
  // The Core Foundation type (CFGetTypeID).
  uint16_t type_id;
  uint32_t type_data = 0;
  std::atomic<int64_t> references{1};
};
static_assert(sizeof(ObjectHeader) == 24);

inline ObjectHeader* HeaderOf(id object) {
  return static_cast<ObjectHeader*>(object);
}
inline ObjectHeader* HeaderOf(const void* object) {
  return static_cast<ObjectHeader*>(const_cast<void*>(object));
}

struct MethodCacheEntry {
  // Written method first, selector last: a reader that finds the selector
  // finds its method (x86-64 keeps stores, and loads, in order).
  std::atomic<SEL> selector;
  std::atomic<IMP> method;
};

struct MethodCache {
  // (capacity - 1) * sizeof(MethodCacheEntry): a selector's address masked
  // with it is the byte offset of its first slot.
  uintptr_t mask_bytes;
  // `capacity` entries follow (one for the shared empty cache).
  MethodCacheEntry entries[1];
};

struct ClassData;

// objc_class::flags.
inline constexpr uint32_t kClassMeta = 1;
inline constexpr uint32_t kClassRoot = 2;
inline constexpr uint32_t kClassRegistered = 4;
inline constexpr uint32_t kClassAllocated = 8;  // Made by a class pair.

extern MethodCache g_empty_method_cache;

}  // namespace compat::internal

// A class is an object: its class pointer is its metaclass.
struct objc_class : objc_object {
  constexpr objc_class(Class meta,
                       Class superclass,
                       const char* name,
                       uint32_t instance_size,
                       uint32_t flags)
      : objc_object{meta},
        superclass(superclass),
        cache(&compat::internal::g_empty_method_cache),
        name(name),
        instance_size(instance_size),
        flags(flags) {}

  bool Has(uint32_t flag) const {
    return flags.load(std::memory_order_relaxed) & flag;
  }

  Class superclass;
  // Read by objc_msgSend at offset 16; replaced whole, never freed.
  std::atomic<compat::internal::MethodCache*> cache;
  const char* name;
  // Grows only before a class pair is registered.
  uint32_t instance_size;
  std::atomic<uint32_t> flags;
  // Methods, protocols and instance variables; guarded by the runtime lock.
  compat::internal::ClassData* data = nullptr;
  // Entries in `cache`; guarded by the runtime lock.
  uint32_t cache_occupied = 0;
};

struct objc_selector {
  const char* name;
};

namespace compat::internal {

// A class and its metaclass, defined as constants so that constant objects
// (the shared booleans, constant strings) can point at their class.
//
//   constinit ClassPair g_thing_class(&g_thing_class, &g_ns_object_class,
//                                     "Thing", sizeof(Thing));
//
// A root class passes null as its superclass.
struct ClassPair {
  constexpr ClassPair(ClassPair* self,
                      ClassPair* superclass,
                      ClassPair* root,
                      const char* name,
                      uint32_t instance_size)
      : meta(&root->meta,
             superclass ? &superclass->meta : &root->cls,
             name,
             sizeof(objc_class),
             kClassMeta | (superclass ? 0 : kClassRoot)),
        cls(&self->meta,
            superclass ? &superclass->cls : nullptr,
            name,
            instance_size,
            superclass ? 0 : kClassRoot) {}

  objc_class meta;
  objc_class cls;
};

// The root of the layer's classes.
extern ClassPair g_ns_object_class;

// Constructor arguments of a class pair under NSObject.
#define COMPAT_CLASS_UNDER(self, superclass, name, size) \
  &(self), &(superclass), &::compat::internal::g_ns_object_class, name, size

// Calls for the layer's own class definitions, made while the runtime loads
// (from LoadRuntime's callees): they neither wait for the runtime to load
// nor check their arguments.
void RegisterBuiltinClass(ClassPair& pair);
void AddMethod(Class cls, const char* selector, IMP method);
template <typename F>
void AddMethod(Class cls, const char* selector, F* method) {
  AddMethod(cls, selector, reinterpret_cast<IMP>(method));
}

// Makes the runtime's classes and methods exist; every entry point that
// looks a class or a method up calls it first. Cheap after the first call.
void EnsureRuntimeLoaded();

// Reference counting shared by -retain/-release and CFRetain/CFRelease.
void RetainObject(ObjectHeader* object);
void ReleaseObject(ObjectHeader* object);
// Into the calling thread's innermost autorelease pool (or, with none open,
// into the thread's own, drained when the thread ends).
void AutoreleaseObject(id object);

// The loaders of the layer's classes, called once by EnsureRuntimeLoaded.
void LoadCoreFoundationClasses();
void LoadFoundationClasses();

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_OBJC_RUNTIME_H_
