// Small helpers shared by the Mach tests of this folder.
#ifndef COMPAT_MACH_TEST_UTIL_H_
#define COMPAT_MACH_TEST_UTIL_H_

#include <mach/mach.h>

#include <chrono>
#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

namespace compat::test {

// The user references `name` holds of `right`, or kNoName when the name is
// gone.
inline constexpr mach_port_urefs_t kNoName = 0xdead;
inline mach_port_urefs_t Refs(mach_port_t name, mach_port_right_t right) {
  mach_port_urefs_t refs = 0;
  kern_return_t kr = mach_port_get_refs(mach_task_self(), name, right, &refs);
  return kr == KERN_SUCCESS ? refs : kNoName;
}

// A receive right, with a send right under the same name when `send`.
inline mach_port_t NewPort(bool send, mach_port_msgcount_t qlimit = 0) {
  mach_port_options_t options = {};
  options.flags = send ? MPO_INSERT_SEND_RIGHT : 0;
  if (qlimit) {
    options.flags |= MPO_QLIMIT;
    options.mpl.mpl_qlimit = qlimit;
  }
  mach_port_t name = MACH_PORT_NULL;
  EXPECT_EQ(mach_port_construct(mach_task_self(), &options, 0, &name),
            KERN_SUCCESS);
  return name;
}

// Destroys the receive right and the send rights of `name`.
inline void DestroyPort(mach_port_t name) {
  mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
  mach_port_urefs_t dead = Refs(name, MACH_PORT_RIGHT_DEAD_NAME);
  if (dead != kNoName && dead > 0) {
    mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_DEAD_NAME,
                       -static_cast<mach_port_delta_t>(dead));
  }
}

// A port set holding `members`.
inline mach_port_t NewPortSet(std::initializer_list<mach_port_t> members) {
  mach_port_t set = MACH_PORT_NULL;
  EXPECT_EQ(
      mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET, &set),
      KERN_SUCCESS);
  for (mach_port_t member : members) {
    EXPECT_EQ(mach_port_insert_member(mach_task_self(), member, set),
              KERN_SUCCESS);
  }
  return set;
}

inline void DestroyPortSet(mach_port_t set) {
  mach_port_mod_refs(mach_task_self(), set, MACH_PORT_RIGHT_PORT_SET, -1);
}

// Sends a header-only message with the given id.
inline mach_msg_return_t SendEmpty(
    mach_port_t to,
    mach_msg_id_t id,
    mach_msg_type_name_t disposition = MACH_MSG_TYPE_COPY_SEND,
    mach_msg_option_t options = MACH_SEND_TIMEOUT,
    mach_msg_timeout_t timeout = 0) {
  mach_msg_header_t header = {};
  header.msgh_bits = MACH_MSGH_BITS(disposition, 0);
  header.msgh_size = sizeof(header);
  header.msgh_remote_port = to;
  header.msgh_id = id;
  return mach_msg(&header, MACH_SEND_MSG | options, sizeof(header), 0,
                  MACH_PORT_NULL, timeout, MACH_PORT_NULL);
}

struct EmptyMessage {
  mach_msg_header_t header;
  mach_msg_trailer_t trailer;
};

// Receives one header-only message, waiting at most `timeout` ms.
inline mach_msg_return_t ReceiveEmpty(mach_port_t from,
                                      EmptyMessage* out,
                                      mach_msg_timeout_t timeout = 0) {
  return mach_msg(&out->header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                  sizeof(*out), from, timeout, MACH_PORT_NULL);
}

// Every 64th answer of an exchange comes late: long enough for a waiting
// side to give up watching and sleep. A busy delay, not a sleep, so that the
// partner stays on its processor as a working thread would.
inline void DelayEvery64th(mach_msg_id_t id) {
  if (id % 64 != 0)
    return;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// The other side of an exchange: on its own thread, answers each message
// 1..`rounds` received on `ping` with one of the same id sent to `pong`,
// every 64th of them late.
inline std::thread AnswerEachMessage(mach_port_t ping,
                                     mach_port_t pong,
                                     mach_msg_id_t rounds) {
  return std::thread([=] {
    for (mach_msg_id_t id = 1; id <= rounds; ++id) {
      EmptyMessage message;
      ASSERT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message),
                         ping, 0, MACH_PORT_NULL),
                MACH_MSG_SUCCESS);
      ASSERT_EQ(message.header.msgh_id, id);
      DelayEvery64th(id);
      ASSERT_EQ(SendEmpty(pong, id), MACH_MSG_SUCCESS);
    }
  });
}

}  // namespace compat::test

#endif  // COMPAT_MACH_TEST_UTIL_H_
