// What the transport's tests and their child program share: one message
// shape with two port descriptors and a little text, sent and received in
// both processes, and the modes the child program runs in.
#ifndef COMPAT_TRANSPORT_TEST_UTIL_H_
#define COMPAT_TRANSPORT_TEST_UTIL_H_

#include <mach/mach.h>
#include <string.h>

namespace compat::test {

// Long enough for a loaded machine, short enough that a broken exchange
// fails the test rather than hanging it.
inline constexpr mach_msg_timeout_t kExchangeTimeoutMs = 30000;

struct RightsMessage {
  mach_msg_header_t header;
  mach_msg_body_t body;
  mach_msg_port_descriptor_t ports[2];
  char text[16];
};

struct ReceivedRights {
  RightsMessage message;
  mach_msg_audit_trailer_t trailer;
};

struct Carried {
  mach_port_t name = MACH_PORT_NULL;
  mach_msg_type_name_t disposition = 0;
};

inline mach_msg_return_t SendRights(mach_port_t dest,
                                    mach_msg_type_name_t dest_disposition,
                                    mach_msg_id_t id,
                                    Carried reply = {},
                                    Carried first = {},
                                    Carried second = {},
                                    const char* text = "",
                                    mach_msg_option_t options = 0,
                                    mach_msg_timeout_t timeout = 0) {
  RightsMessage m = {};
  m.header.msgh_bits = MACH_MSGH_BITS(dest_disposition, reply.disposition) |
                       MACH_MSGH_BITS_COMPLEX;
  m.header.msgh_size = sizeof(m);
  m.header.msgh_remote_port = dest;
  m.header.msgh_local_port = reply.name;
  m.header.msgh_id = id;
  m.body.msgh_descriptor_count = 2;
  const Carried carried[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    m.ports[i].name = carried[i].name;
    m.ports[i].disposition = carried[i].disposition;
    m.ports[i].type = MACH_MSG_PORT_DESCRIPTOR;
  }
  strncpy(m.text, text, sizeof(m.text) - 1);
  return mach_msg(&m.header, MACH_SEND_MSG | options, sizeof(m), 0,
                  MACH_PORT_NULL, timeout, MACH_PORT_NULL);
}

// A message with no descriptors, through a copied send right.
inline mach_msg_return_t SendPlain(
    mach_port_t dest,
    mach_msg_id_t id,
    mach_msg_type_name_t disposition = MACH_MSG_TYPE_COPY_SEND,
    mach_msg_option_t options = 0,
    mach_msg_timeout_t timeout = 0) {
  mach_msg_header_t h = {};
  h.msgh_bits = MACH_MSGH_BITS(disposition, 0);
  h.msgh_size = sizeof(h);
  h.msgh_remote_port = dest;
  h.msgh_id = id;
  return mach_msg(&h, MACH_SEND_MSG | options, sizeof(h), 0, MACH_PORT_NULL,
                  timeout, MACH_PORT_NULL);
}

// Receives any message of at most RightsMessage's size, with the audit
// trailer; messages without descriptors fill only the header.
inline mach_msg_return_t ReceiveRights(
    mach_port_t from,
    ReceivedRights* out,
    mach_msg_timeout_t timeout = kExchangeTimeoutMs) {
  memset(out, 0, sizeof(*out));
  return mach_msg(&out->message.header,
                  MACH_RCV_MSG | MACH_RCV_TIMEOUT |
                      MACH_RCV_TRAILER_TYPE(MACH_MSG_TRAILER_FORMAT_0) |
                      MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT),
                  0, sizeof(*out), from, timeout, MACH_PORT_NULL);
}

// The audit trailer of a received message, wherever the message ended.
inline const mach_msg_audit_trailer_t* TrailerOf(const ReceivedRights& r) {
  return reinterpret_cast<const mach_msg_audit_trailer_t*>(
      reinterpret_cast<const char*>(&r.message) + r.message.header.msgh_size);
}

inline mach_port_t NewReceiveRight(bool send, mach_port_msgcount_t qlimit = 0) {
  mach_port_options_t options = {};
  options.flags = send ? MPO_INSERT_SEND_RIGHT : 0;
  if (qlimit) {
    options.flags |= MPO_QLIMIT;
    options.mpl.mpl_qlimit = qlimit;
  }
  mach_port_t name = MACH_PORT_NULL;
  if (mach_port_construct(mach_task_self(), &options, 0, &name) !=
      KERN_SUCCESS) {
    return MACH_PORT_NULL;
  }
  return name;
}

// Message ids of the exchanges.
enum : mach_msg_id_t {
  kHelloId = 100,
  kReplyId,
  kToChildPortId,
  kDoneId,
  kExitId,
  kOnceToDestroyId = 200,
  kOnceToKeepId,
  kReceiveRightId = 300,
  kGotQueueId,
  kAfterMoveId,
  kMemoryId = 400,
  kMemoryReadId,
  kFillId = 500,
  kDrainId,
};

}  // namespace compat::test

#endif  // COMPAT_TRANSPORT_TEST_UTIL_H_
