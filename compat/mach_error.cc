/*
 * Translates Mach kernel and message codes into readable text by searching a constant table, with
 * a fixed answer for codes that are not in it. The table is never written after compilation, so
 * lookups share no changing state and can run on several threads at once without a lock.
 */
#include <mach/mach_error.h>

#include <mach/message.h>

namespace {

// text has to point to storage that lasts for the whole program, such as a string literal, because
// mach_error_string hands the pointer itself to its caller.
struct ErrorText {
  mach_error_t code;
  const char* text;
};

// The prefix of each text tells where the code comes from: the kernel, a send or a receive. The
// order of entries matters only if two share a code, in which case the first wins.
// MACH_MSG_SUCCESS is 0 like KERN_SUCCESS, so a message call that succeeded gets the first text.
constexpr ErrorText kErrorTexts[] = {
    {KERN_SUCCESS, "(os/kern) successful"},
    {KERN_INVALID_ADDRESS, "(os/kern) invalid address"},
    {KERN_PROTECTION_FAILURE, "(os/kern) protection failure"},
    {KERN_NO_SPACE, "(os/kern) no space available"},
    {KERN_INVALID_ARGUMENT, "(os/kern) invalid argument"},
    {KERN_FAILURE, "(os/kern) failure"},
    {KERN_RESOURCE_SHORTAGE, "(os/kern) resource shortage"},
    {KERN_NOT_RECEIVER, "(os/kern) not receiver"},
    {KERN_NO_ACCESS, "(os/kern) no access"},
    {KERN_ALREADY_IN_SET, "(os/kern) already in set"},
    {KERN_NOT_IN_SET, "(os/kern) not in set"},
    {KERN_NAME_EXISTS, "(os/kern) name exists"},
    {KERN_ABORTED, "(os/kern) aborted"},
    {KERN_INVALID_NAME, "(os/kern) invalid name"},
    {KERN_INVALID_TASK, "(os/kern) invalid task"},
    {KERN_INVALID_RIGHT, "(os/kern) invalid right"},
    {KERN_INVALID_VALUE, "(os/kern) invalid value"},
    {KERN_UREFS_OVERFLOW, "(os/kern) urefs overflow"},
    {KERN_INVALID_CAPABILITY, "(os/kern) invalid capability"},
    {KERN_RIGHT_EXISTS, "(os/kern) right exists"},
    {KERN_NOT_SUPPORTED, "(os/kern) not supported"},
    {KERN_OPERATION_TIMED_OUT, "(os/kern) operation timed out"},
    {MACH_SEND_IN_PROGRESS, "(ipc/send) send in progress"},
    {MACH_SEND_INVALID_DATA, "(ipc/send) invalid data"},
    {MACH_SEND_INVALID_DEST, "(ipc/send) invalid destination port"},
    {MACH_SEND_TIMED_OUT, "(ipc/send) timed out"},
    {MACH_SEND_INVALID_VOUCHER, "(ipc/send) invalid voucher"},
    {MACH_SEND_INTERRUPTED, "(ipc/send) interrupted"},
    {MACH_SEND_MSG_TOO_SMALL,
     "(ipc/send) message size changed while being copied"},
    {MACH_SEND_INVALID_REPLY, "(ipc/send) invalid reply port"},
    {MACH_SEND_INVALID_RIGHT, "(ipc/send) invalid port right"},
    {MACH_SEND_INVALID_NOTIFY, "(ipc/send) invalid notify port"},
    {MACH_SEND_INVALID_MEMORY, "(ipc/send) invalid memory"},
    {MACH_SEND_NO_BUFFER, "(ipc/send) no message buffer"},
    {MACH_SEND_TOO_LARGE, "(ipc/send) message too large"},
    {MACH_SEND_INVALID_TYPE, "(ipc/send) invalid msg-type"},
    {MACH_SEND_INVALID_HEADER, "(ipc/send) invalid msg-header"},
    {MACH_SEND_INVALID_TRAILER, "(ipc/send) invalid msg-trailer"},
    {MACH_RCV_IN_PROGRESS, "(ipc/rcv) receive in progress"},
    {MACH_RCV_INVALID_NAME, "(ipc/rcv) invalid name"},
    {MACH_RCV_TIMED_OUT, "(ipc/rcv) timed out"},
    {MACH_RCV_TOO_LARGE, "(ipc/rcv) msg too large"},
    {MACH_RCV_INTERRUPTED, "(ipc/rcv) interrupted"},
    {MACH_RCV_PORT_CHANGED,
     "(ipc/rcv) port moved into a set during the receive"},
    {MACH_RCV_INVALID_NOTIFY, "(ipc/rcv) invalid notify port"},
    {MACH_RCV_INVALID_DATA, "(ipc/rcv) invalid message buffer"},
    {MACH_RCV_PORT_DIED, "(ipc/rcv) port died"},
    {MACH_RCV_IN_SET, "(ipc/rcv) port is in a set"},
    {MACH_RCV_HEADER_ERROR, "(ipc/rcv) header error"},
    {MACH_RCV_BODY_ERROR, "(ipc/rcv) body error"},
    {MACH_RCV_INVALID_TYPE, "(ipc/rcv) invalid message type"},
    {MACH_RCV_SCATTER_SMALL, "(ipc/rcv) scatter list too small"},
    {MACH_RCV_INVALID_TRAILER, "(ipc/rcv) invalid trailer"},
};

}  // namespace

// The result is never null and must not be freed or changed by the caller.
extern "C" const char* mach_error_string(mach_error_t error_value) {
  for (const ErrorText& entry : kErrorTexts) {
    // The whole code must match: a code with additional bits set, such as MACH_RCV_TOO_LARGE
    // combined with MACH_MSG_IPC_SPACE, falls through to the unknown text.
    if (entry.code == error_value)
      return entry.text;
  }
  return "(unknown/unknown) unknown error code";
}
