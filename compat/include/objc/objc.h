// The object runtime's basic types: objects, classes, selectors, method
// implementations and the boolean type.
//
// Every object starts with its class pointer; a class is an object whose
// class is its metaclass. Messages are sent with objc_msgSend
// (objc/message.h), cast to the method's own type.
#ifndef COMPAT_OBJC_OBJC_H_
#define COMPAT_OBJC_OBJC_H_

typedef struct objc_class* Class;
typedef struct objc_selector* SEL;

struct objc_object {
  Class isa;
};
typedef struct objc_object* id;

// A method's code: a function whose first two arguments are the receiver
// and the selector, cast to its real type when called or added.
typedef void (*IMP)(void);

// As on x86-64 macOS, a signed char.
typedef signed char BOOL;
#define YES ((BOOL)1)
#define NO ((BOOL)0)

#ifndef nil
#define nil nullptr
#endif
#ifndef Nil
#define Nil nullptr
#endif

#endif  // COMPAT_OBJC_OBJC_H_
