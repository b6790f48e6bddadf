// What the rendezvous tests and their child program share: the keys, the
// message ids and two small message helpers.
#ifndef BASE_MAC_MACH_PORT_RENDEZVOUS_TEST_UTIL_H_
#define BASE_MAC_MACH_PORT_RENDEZVOUS_TEST_UTIL_H_

#include <mach/mach.h>
#include <string.h>

namespace base::test {

inline constexpr uint32_t kReceiveKey = 1;
inline constexpr uint32_t kSendKey = 2;
inline constexpr uint32_t kCopyKey = 3;

inline constexpr mach_msg_id_t kAfterLaunchId = 10;
inline constexpr mach_msg_id_t kFromChildId = 11;

// The child's descriptor that, once readable, lets it go on.
inline constexpr int kGateFd = 3;

// Long enough for a loaded machine; a broken exchange fails, not hangs.
inline constexpr mach_msg_timeout_t kTimeoutMs = 30000;

inline mach_msg_return_t SendHeader(
    mach_port_t to,
    mach_msg_id_t id,
    mach_msg_type_name_t disposition = MACH_MSG_TYPE_COPY_SEND) {
  mach_msg_header_t h = {};
  h.msgh_bits = MACH_MSGH_BITS(disposition, 0);
  h.msgh_size = sizeof(h);
  h.msgh_remote_port = to;
  h.msgh_id = id;
  return mach_msg(&h, MACH_SEND_MSG, sizeof(h), 0, MACH_PORT_NULL, 0,
                  MACH_PORT_NULL);
}

struct AuditedMessage {
  mach_msg_header_t header;
  uint8_t body[64];
  mach_msg_audit_trailer_t trailer;
};

// Receives a message of up to 64 bytes of body with the audit trailer.
inline mach_msg_return_t ReceiveAudited(
    mach_port_t from,
    AuditedMessage* out,
    mach_msg_timeout_t timeout = kTimeoutMs) {
  memset(out, 0, sizeof(*out));
  return mach_msg(&out->header,
                  MACH_RCV_MSG | MACH_RCV_TIMEOUT |
                      MACH_RCV_TRAILER_TYPE(MACH_MSG_TRAILER_FORMAT_0) |
                      MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT),
                  0, sizeof(*out), from, timeout, MACH_PORT_NULL);
}

// The audit trailer right after the received message.
inline const mach_msg_audit_trailer_t* TrailerOf(const AuditedMessage& m) {
  return reinterpret_cast<const mach_msg_audit_trailer_t*>(
      reinterpret_cast<const uint8_t*>(&m) + m.header.msgh_size);
}

}  // namespace base::test

#endif  // BASE_MAC_MACH_PORT_RENDEZVOUS_TEST_UTIL_H_
