// Notifications the kernel sends on ports.
#ifndef COMPAT_MACH_NOTIFY_H_
#define COMPAT_MACH_NOTIFY_H_

#include <mach/message.h>

// Sent through a send-once right that was destroyed unused.
#define MACH_NOTIFY_SEND_ONCE 71

typedef struct {
  mach_msg_header_t not_header;
  mach_msg_format_0_trailer_t trailer;
} mach_send_once_notification_t;

#endif  // COMPAT_MACH_NOTIFY_H_
