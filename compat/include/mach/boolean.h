// Mach's boolean type: an int on x86-64, with TRUE and FALSE.
#ifndef COMPAT_MACH_BOOLEAN_H_
#define COMPAT_MACH_BOOLEAN_H_

typedef int boolean_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#endif  // COMPAT_MACH_BOOLEAN_H_
