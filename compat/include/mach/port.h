// Port names, right kinds and the options of port construction.
#ifndef COMPAT_MACH_PORT_H_
#define COMPAT_MACH_PORT_H_

#include <mach/mach_types.h>

// Defines plain numbers and plain structures for naming ports and describing new ones; nothing
// here calls the kernel. Options pair a flag word with a nested limits structure, so a queue limit
// travels beside the flag bits.
#define MACH_PORT_NULL ((mach_port_name_t)0)
#define MACH_PORT_DEAD ((mach_port_name_t)~0u)
// Rules out only the two reserved names, 0 and 0xffffffff; it does not show that the name holds a
// right. The argument is evaluated twice, so it must have no side effects.
#define MACH_PORT_VALID(name) \
  (((name) != MACH_PORT_NULL) && ((name) != MACH_PORT_DEAD))

typedef natural_t mach_port_right_t;
// Right kinds are consecutive numbers, not bits: compare with ==, since SEND is 0.
#define MACH_PORT_RIGHT_SEND ((mach_port_right_t)0)
#define MACH_PORT_RIGHT_RECEIVE ((mach_port_right_t)1)
#define MACH_PORT_RIGHT_SEND_ONCE ((mach_port_right_t)2)
#define MACH_PORT_RIGHT_PORT_SET ((mach_port_right_t)3)
#define MACH_PORT_RIGHT_DEAD_NAME ((mach_port_right_t)4)

typedef natural_t mach_port_urefs_t;
typedef integer_t mach_port_delta_t;
typedef natural_t mach_port_msgcount_t;
typedef natural_t mach_port_seqno_t;
typedef uint64_t mach_port_context_t;

// The most user references one name can hold for one right kind.
#define MACH_PORT_UREFS_MAX ((mach_port_urefs_t)0xffff)

#define MACH_PORT_QLIMIT_ZERO ((mach_port_msgcount_t)0)
#define MACH_PORT_QLIMIT_BASIC ((mach_port_msgcount_t)5)
#define MACH_PORT_QLIMIT_DEFAULT MACH_PORT_QLIMIT_BASIC
#define MACH_PORT_QLIMIT_MAX ((mach_port_msgcount_t)1024)

typedef struct mach_port_limits {
  mach_port_msgcount_t mpl_qlimit;
} mach_port_limits_t;

// mach_port_construct's options.
typedef struct mach_port_options {
  uint32_t flags;
  mach_port_limits_t mpl;
  uint64_t reserved[2];
} mach_port_options_t;
typedef mach_port_options_t* mach_port_options_ptr_t;

// Single bits, combined with OR: MPO_QLIMIT | MPO_INSERT_SEND_RIGHT gives 0x12.
#define MPO_CONTEXT_AS_GUARD 0x01
#define MPO_QLIMIT 0x02
#define MPO_TEMPOWNER 0x04
#define MPO_IMPORTANCE_RECEIVER 0x08
#define MPO_INSERT_SEND_RIGHT 0x10
#define MPO_STRICT 0x20

#endif  // COMPAT_MACH_PORT_H_
