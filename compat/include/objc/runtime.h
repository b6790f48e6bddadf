// The object runtime's C interface: classes found by name or made at run
// time, their methods, instance variables and protocols, selectors and
// instances.
//
// A class and its methods, made from C++:
//
//   Class cls = objc_allocateClassPair(objc_getClass("NSObject"), "Probe", 0);
//   class_addMethod(cls, sel_registerName("answer"),
//                   reinterpret_cast<IMP>(+[](id, SEL) -> int { return 42; }),
//                   "i@:");
//   class_addMethod(object_getClass(cls), sel_registerName("make"), ...);  //
//   +make objc_registerClassPair(cls);
//
// A protocol made at run time:
//
//   Protocol* p = objc_allocateProtocol("Answering");
//   protocol_addMethodDescription(p, sel_registerName("answer"), "i@:",
//                                 YES, YES);
//   objc_registerProtocol(p);
//   class_addProtocol(cls, p);   // before or after the class is registered
//
// Everything the runtime hands out lives as long as the process, except
// instances and the class pairs disposed of.
#ifndef COMPAT_OBJC_RUNTIME_H_
#define COMPAT_OBJC_RUNTIME_H_

#include <stddef.h>
#include <stdint.h>

#include <objc/objc.h>

typedef struct objc_ivar* Ivar;
// A protocol is an object (of the class Protocol).
typedef struct objc_object Protocol;

struct objc_method_description {
  SEL name;
  char* types;
};

#ifdef __cplusplus
extern "C" {
#endif

// Classes by name: nil when no registered class has the name.
Class objc_getClass(const char* name);
Class objc_lookUpClass(const char* name);
Class objc_getMetaClass(const char* name);

// The object's class (for a class, its metaclass); nil for nil.
Class object_getClass(id obj);
const char* object_getClassName(id obj);

const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
BOOL class_isMetaClass(Class cls);
// Bytes of an instance, the object header included.
size_t class_getInstanceSize(Class cls);

// Whether instances of `cls` (for a metaclass: the class itself) answer the
// selector, with a method of their own or inherited.
BOOL class_respondsToSelector(Class cls, SEL sel);
// The method that answers the selector for instances of `cls`, or nil.
IMP class_getMethodImplementation(Class cls, SEL sel);

// Adds a method to the class (a class method: to its metaclass). NO when
// the class itself already has one for the selector; an inherited one is
// overridden.
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);

// Adds an instance variable to a class made with objc_allocateClassPair
// and not registered yet; NO otherwise or when the name is taken.
BOOL class_addIvar(Class cls,
                   const char* name,
                   size_t size,
                   uint8_t log2_alignment,
                   const char* types);
Ivar class_getInstanceVariable(Class cls, const char* name);
// Where the variable lies, in bytes from the start of the object.
ptrdiff_t ivar_getOffset(Ivar ivar);

BOOL class_addProtocol(Class cls, Protocol* protocol);
// Whether the class adopts the protocol, or one that incorporates it. The
// protocols of superclasses are not consulted (as on the platform).
BOOL class_conformsToProtocol(Class cls, Protocol* protocol);

// A new instance, zero-filled, with `extra_bytes` more after its instance
// variables (object_getIndexedIvars), and one reference.
id class_createInstance(Class cls, size_t extra_bytes);
void* object_getIndexedIvars(id obj);

// A new class and its metaclass, to fill with methods, variables and
// protocols before objc_registerClassPair; nil when the name is taken.
// `extra_bytes` are reserved after the class object itself.
Class objc_allocateClassPair(Class superclass,
                             const char* name,
                             size_t extra_bytes);
void objc_registerClassPair(Class cls);
// Frees a class made with objc_allocateClassPair that has no instances or
// subclasses left.
void objc_disposeClassPair(Class cls);

Protocol* objc_getProtocol(const char* name);
// A new protocol to describe before objc_registerProtocol; nil when the
// name is taken.
Protocol* objc_allocateProtocol(const char* name);
void objc_registerProtocol(Protocol* protocol);
// Adds a method description or an incorporated protocol to a protocol not
// yet registered.
void protocol_addMethodDescription(Protocol* protocol,
                                   SEL name,
                                   const char* types,
                                   BOOL is_required_method,
                                   BOOL is_instance_method);
void protocol_addProtocol(Protocol* protocol, Protocol* addition);
// {nil, nil} when the protocol has no such description.
struct objc_method_description protocol_getMethodDescription(
    Protocol* protocol,
    SEL name,
    BOOL is_required_method,
    BOOL is_instance_method);
// Whether `protocol` is `other` or incorporates it.
BOOL protocol_conformsToProtocol(Protocol* protocol, Protocol* other);
BOOL protocol_isEqual(Protocol* protocol, Protocol* other);
const char* protocol_getName(Protocol* protocol);

// The selector of that name; the same pointer for the same name.
SEL sel_registerName(const char* name);
const char* sel_getName(SEL selector);

// A new instance, as +alloc gives it.
id objc_alloc(Class cls);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_OBJC_RUNTIME_H_
