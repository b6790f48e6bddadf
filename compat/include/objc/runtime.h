// The object runtime's C interface, as far as the system uses it: classes
// found by name, selectors, and allocation.
//
// The runtime here knows one class, NSAutoreleasePool, which answers
// "init", "drain" and "release"; pools nest per thread, and draining a pool
// drains the pools opened on its thread after it.
#ifndef COMPAT_OBJC_RUNTIME_H_
#define COMPAT_OBJC_RUNTIME_H_

typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;

#ifndef nil
#define nil nullptr
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The class of that name, or nil.
Class objc_getClass(const char* name);

// The selector of that name; the same pointer for the same name.
SEL sel_registerName(const char* name);
const char* sel_getName(SEL selector);

// A new instance of the class, as +alloc gives it.
id objc_alloc(Class cls);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_OBJC_RUNTIME_H_
