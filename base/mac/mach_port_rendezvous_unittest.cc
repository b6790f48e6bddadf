/*
 * Tests the rendezvous at three levels. The first tests compare the reply's bytes and the service
 * name and watch reference counts change as port entries are destroyed. The next send real
 * messages through a port of this process, some of them spoilt, and give what arrives to the
 * client's reply check. The last spawn a helper program, register rights for it and judge by its
 * exit status, by the messages it sends back and by the rights left in this process. Send-once
 * rights serve as probes throughout: destroying one unused makes the kernel notify its port.
 */
#include "base/mac/mach_port_rendezvous.h"

#include <bsm/libbsm.h>
#include <fcntl.h>
#include <mach/notify.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/mac/foundation_util.h"
#include "base/mac/mach_port_rendezvous_test_util.h"

// Passed to posix_spawn, so that the children run with this process's environment.
extern char** environ;

namespace base {
namespace {

using namespace base::test;

// Tells a name this task does not have from one that exists with no reference of the kind asked
// for, which counts 0. A test expecting 0 thus also checks that the name is still there.
constexpr mach_port_urefs_t kNoName = 0xdead;

mach_port_urefs_t Refs(mach_port_t name, mach_port_right_t right) {
  mach_port_urefs_t refs = 0;
  return mach_port_get_refs(mach_task_self(), name, right, &refs) ==
                 KERN_SUCCESS
             ? refs
             : kNoName;
}

// One name is enough for both rights: in a single task the send and the receive right to a port
// share it. The caller owns what the name holds, one receive right and, with `send`, one send
// reference.
mach_port_t NewPort(bool send) {
  mac::ScopedMachReceiveRight receive;
  mac::ScopedMachSendRight send_right;
  EXPECT_TRUE(mac::CreateMachPort(&receive, send ? &send_right : nullptr));
  (void)send_right.release();
  return receive.release();
}

// A send-once right to `port`, under a name of its own: made in a message
// to a scratch port and received back.
mach_port_t NewSendOnceRight(mach_port_t port) {
  // The scratch port needs a send right of its own, because the message below is addressed to it
  // with a copied one.
  const mach_port_t scratch = NewPort(true);
  struct {
    mach_msg_header_t header;
    mach_msg_body_t body;
    mach_msg_port_descriptor_t right;
  } m = {};
  m.header.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX;
  m.header.msgh_size = sizeof(m);
  m.header.msgh_remote_port = scratch;
  m.body.msgh_descriptor_count = 1;
  m.right.name = port;
  // Making a send-once right takes the receive right, which `port` names in this task. Unlike send
  // rights, send-once rights do not merge under a shared name, so the received one has a fresh
  // name.
  m.right.disposition = MACH_MSG_TYPE_MAKE_SEND_ONCE;
  m.right.type = MACH_MSG_PORT_DESCRIPTOR;
  EXPECT_EQ(mach_msg(&m.header, MACH_SEND_MSG, sizeof(m), 0, MACH_PORT_NULL, 0,
                     MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  // The kernel appends at least a minimal trailer, so the buffer needs 8 bytes beyond the 40 of
  // the message.
  struct {
    decltype(m) message;
    mach_msg_trailer_t trailer;
  } r = {};
  EXPECT_EQ(mach_msg(&r.message.header, MACH_RCV_MSG, 0, sizeof(r), scratch, 0,
                     MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  // Destroying the receive right turns the remaining send reference into a dead name, which the
  // deallocate then removes.
  mach_port_mod_refs(mach_task_self(), scratch, MACH_PORT_RIGHT_RECEIVE, -1);
  mach_port_deallocate(mach_task_self(), scratch);
  return r.message.right.name;
}

// ---------------------------------------------------------------------------
// The messages, byte for byte.

uint32_t Word(const uint8_t* bytes, size_t at) {
  uint32_t w;
  memcpy(&w, bytes + at, sizeof(w));
  return w;
}

// The keys go in as 3, 1, 2 and must come out as 1, 2, 3. The names are made-up numbers, which is
// fine because the message is only built, not sent.
TEST(MachPortRendezvousTest, TheReplyIsLaidOutInKeyOrder) {
  MachPortsForRendezvous ports;
  ports.emplace(3, MachRendezvousPort(0x1303, MACH_MSG_TYPE_COPY_SEND));
  ports.emplace(1, MachRendezvousPort(0x1101, MACH_MSG_TYPE_MOVE_SEND));
  ports.emplace(2, MachRendezvousPort(0x1202, MACH_MSG_TYPE_MOVE_RECEIVE));
  mach_msg_size_t size = 0;
  std::unique_ptr<uint8_t[]> reply =
      MachPortRendezvousServer::CreateReplyMessage(0x4321, ports, &size);
  ASSERT_EQ(size, 28u + 16u * 3);
  const uint8_t* b = reply.get();
  // The complex bit, 0x80000000, together with 18, the value of MACH_MSG_TYPE_MOVE_SEND_ONCE, for
  // the reply right.
  EXPECT_EQ(Word(b, 0), 0x80000012u);
  EXPECT_EQ(Word(b, 4), size);
  EXPECT_EQ(Word(b, 8), 0x4321u);
  EXPECT_EQ(Word(b, 12), 0u);
  EXPECT_EQ(Word(b, 16), 0u);
  EXPECT_EQ(Word(b, 20), 0x4d525a56u);
  EXPECT_EQ(Word(b, 24), 3u);
  // The dispositions by value: 17 moves a send right, 16 moves a receive right and 19 copies a
  // send right.
  const struct {
    uint32_t name;
    uint8_t disposition;
  } kExpected[] = {{0x1101, 17}, {0x1202, 16}, {0x1303, 19}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const size_t at = 28 + 12 * i;
    EXPECT_EQ(Word(b, at), kExpected[i].name);
    EXPECT_EQ(Word(b, at + 4), 0u);            // pad
    EXPECT_EQ(b[at + 8] | b[at + 9] << 8, 0);  // pad
    EXPECT_EQ(b[at + 10], kExpected[i].disposition);
    EXPECT_EQ(b[at + 11], MACH_MSG_PORT_DESCRIPTOR);
    // With three descriptors the keys begin at 28 + 36 = 64, so they are read at 64, 68 and 72.
    EXPECT_EQ(Word(b, 28 + 12 * 3 + 4 * i), i + 1);  // key i
  }
  // The request the client sends: a header alone, moving the service's
  // right and making a send-once reply right.
  EXPECT_EQ(
      MACH_MSGH_BITS(MACH_MSG_TYPE_MOVE_SEND, MACH_MSG_TYPE_MAKE_SEND_ONCE),
      0x1511u);
  EXPECT_EQ(internal::kMachRendezvousRequestId, 0x6d727a76);
}

// The two names differ in whose process id they end with: the server's is built from the id it is
// given, the client's from getppid(), since the client looks for its parent.
TEST(MachPortRendezvousTest, TheServiceIsNamedFromTheBundleAndTheParent) {
  EXPECT_EQ(internal::MachRendezvousServiceName(42),
            std::string(mac::BaseBundleID()) + ".MachPortRendezvousServer.42");
  mac::SetBaseBundleID("com.example.Tool");
  EXPECT_EQ(
      MachPortRendezvousClient::GetBootstrapName(),
      "com.example.Tool.MachPortRendezvousServer." + std::to_string(getppid()));
  mac::SetBaseBundleID(nullptr);
}

TEST(MachPortRendezvousTest, DestroyReleasesWhatTheDispositionMoves) {
  const mach_port_t port = NewPort(true);
  // A second send reference, so that one can be destroyed and the count still read: the copied
  // entry must leave 2, the moved one 1.
  mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_SEND, 1);
  MachRendezvousPort copied(port, MACH_MSG_TYPE_COPY_SEND);
  copied.Destroy();
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 2u);
  MachRendezvousPort moved(port, MACH_MSG_TYPE_MOVE_SEND);
  moved.Destroy();
  EXPECT_EQ(moved.name(), MACH_PORT_NULL);
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 1u);

  // Send-once rights cannot be counted through the port's name. Their release shows instead as a
  // notification on the port, queued by the time Destroy returns, hence the timeout of 0 below.
  MachRendezvousPort once(NewSendOnceRight(port), MACH_MSG_TYPE_MOVE_SEND_ONCE);
  once.Destroy();
  AuditedMessage m;
  ASSERT_EQ(ReceiveAudited(port, &m, 0), MACH_MSG_SUCCESS);
  EXPECT_EQ(m.header.msgh_id, MACH_NOTIFY_SEND_ONCE);

  MachRendezvousPort receive(port, MACH_MSG_TYPE_MOVE_RECEIVE);
  receive.Destroy();
  // The one send reference left outlives the receive right as a dead name, so the name still
  // exists and its receive count is 0 rather than kNoName.
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_RECEIVE), 0u);
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_DEAD_NAME), 1u);
  mach_port_deallocate(mach_task_self(), port);
}

// ---------------------------------------------------------------------------
// The client's check of what a (perhaps hostile) parent sends.

// A reply as the client receives it: sent for real to a port of this
// process with `names` made into send rights, so that what a refusal
// releases can be seen.
struct ReceivedReply {
  union {
    mach_msg_header_t header;
    uint8_t bytes[internal::kMachRendezvousReceiveSize];
  } buffer = {};
};

// Takes the message by value because it rewrites the header: the destination becomes a port of its
// own and the complex bit is the only one kept. Rights received stay with the caller in `out`;
// destroying the port does not touch them.
mach_msg_return_t SendAndReceive(std::vector<uint8_t> message,
                                 ReceivedReply* out) {
  const mach_port_t port = NewPort(true);
  auto* header = reinterpret_cast<mach_msg_header_t*>(message.data());
  header->msgh_remote_port = port;
  header->msgh_bits = (header->msgh_bits & MACH_MSGH_BITS_COMPLEX) |
                      MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  mach_msg_return_t mr = mach_msg(header, MACH_SEND_MSG,
                                  static_cast<mach_msg_size_t>(message.size()),
                                  0, MACH_PORT_NULL, 0, MACH_PORT_NULL);
  if (mr == MACH_MSG_SUCCESS) {
    mr = mach_msg(&out->buffer.header, MACH_RCV_MSG, 0, sizeof(out->buffer),
                  port, 0, MACH_PORT_NULL);
  }
  mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
  mach_port_deallocate(mach_task_self(), port);
  return mr;
}

// A reply carrying a made send right to each of `ports` under `keys`.
std::vector<uint8_t> Reply(const std::vector<mach_port_t>& ports,
                           const std::vector<uint32_t>& keys) {
  // Borrows the real header from a reply to nobody, then patches in the size and the count.
  // Building the rest by hand allows what the map cannot hold, such as the same key twice.
  MachPortsForRendezvous none;
  mach_msg_size_t size = 0;
  std::vector<uint8_t> bytes(28 + 16 * ports.size());
  const std::unique_ptr<uint8_t[]> empty =
      MachPortRendezvousServer::CreateReplyMessage(MACH_PORT_NULL, none, &size);
  memcpy(bytes.data(), empty.get(), 24);
  const uint32_t count = static_cast<uint32_t>(ports.size());
  const uint32_t total = static_cast<uint32_t>(bytes.size());
  memcpy(bytes.data() + 4, &total, 4);
  memcpy(bytes.data() + 24, &count, 4);
  for (size_t i = 0; i < ports.size(); ++i) {
    mach_msg_port_descriptor_t d = {};
    d.name = ports[i];
    // Made rather than moved or copied, so ports created without a send right will do, and a send
    // reference seen afterwards came from the received reply.
    d.disposition = MACH_MSG_TYPE_MAKE_SEND;
    d.type = MACH_MSG_PORT_DESCRIPTOR;
    memcpy(bytes.data() + 28 + 12 * i, &d, sizeof(d));
    memcpy(bytes.data() + 28 + 12 * ports.size() + 4 * i, &keys[i], 4);
  }
  return bytes;
}

TEST(MachPortRendezvousTest, AWellFormedReplyIsTakenOncePerKey) {
  const mach_port_t a = NewPort(false);
  const mach_port_t b = NewPort(false);
  const mach_port_t c = NewPort(false);
  ReceivedReply r;
  // The ports travel under keys 7, 5 and 7, so the third meets a key already in use and two
  // entries remain.
  ASSERT_EQ(SendAndReceive(Reply({a, b, c}, {7, 5, 7}), &r), MACH_MSG_SUCCESS);
  MachPortsForRendezvous ports;
  ASSERT_TRUE(internal::AcceptMachRendezvousReply(&r.buffer.header, &ports));
  ASSERT_EQ(ports.size(), 2u);
  // The send right comes back to the task that holds the receive right, so it joins the existing
  // name and can be compared with `a` directly.
  EXPECT_EQ(ports[7].name(), a);
  EXPECT_EQ(ports[7].disposition(),
            static_cast<mach_msg_type_name_t>(MACH_MSG_TYPE_PORT_SEND));
  EXPECT_EQ(ports[5].name(), b);
  // The second right under key 7 was not kept, and not leaked either.
  EXPECT_EQ(Refs(c, MACH_PORT_RIGHT_SEND), 0u);
  for (mach_port_t p : {a, b, c}) {
    mach_port_deallocate(mach_task_self(), p);
    mach_port_mod_refs(mach_task_self(), p, MACH_PORT_RIGHT_RECEIVE, -1);
  }
}

// Each case starts from a valid reply of 28 + 16 = 44 bytes with one right and spoils one thing.
// Afterwards the port must have no send reference, whether the kernel or the client refused the
// message.
TEST(MachPortRendezvousTest, AMalformedReplyIsRefusedAndItsRightsReleased) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  } cases[] = {
      {"wrong id", [](auto& b) { b[20] ^= 1; }},
      {"not complex", [](auto& b) { b[3] = 0; }},
      {"more rights than the size holds",
       [](auto& b) {
         // Six descriptors would reach to 28 + 6 x 12 = 100, past the end of the 44 bytes sent.
         uint32_t six = 6;
         memcpy(b.data() + 24, &six, 4);
       }},
      {"bytes after the keys", [](auto& b) { b.resize(b.size() + 4, 0); }},
      {"too few bytes for the keys", [](auto& b) { b.resize(b.size() - 4); }},
      {"the notification's id, with rights",
       [](auto& b) {
         const uint32_t id = MACH_NOTIFY_SEND_ONCE;
         memcpy(b.data() + 20, &id, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const mach_port_t port = NewPort(false);
    std::vector<uint8_t> bytes = Reply({port}, {1});
    c.spoil(bytes);
    // The message's own size follows what was spoilt, as the kernel's
    // would.
    const uint32_t total = static_cast<uint32_t>(bytes.size());
    memcpy(bytes.data() + 4, &total, 4);
    ReceivedReply r;
    // Read before sending, since it decides who may refuse. Only for a complex message does the
    // kernel look at descriptors, so a plain one has to get through and be refused by the client.
    const bool complex = bytes[3] & 0x80;
    const mach_msg_return_t mr = SendAndReceive(bytes, &r);
    if (complex && mr != MACH_MSG_SUCCESS) {
      // The layer refused a message whose descriptors it cannot read:
      // such a reply never reaches the client.
      EXPECT_EQ(mr, MACH_SEND_MSG_TOO_SMALL);
    } else {
      ASSERT_EQ(mr, MACH_MSG_SUCCESS);
      MachPortsForRendezvous ports;
      EXPECT_FALSE(
          internal::AcceptMachRendezvousReply(&r.buffer.header, &ports));
      EXPECT_TRUE(ports.empty());
    }
    // The receive right keeps the name alive, so a released send right counts 0 here and a leaked
    // one would count 1.
    EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 0u);
    mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
  }

  // A descriptor of another type cannot be sent here at all: checked on a
  // buffer as it would arrive.
  std::vector<uint8_t> bytes = Reply({MACH_PORT_NULL}, {1});
  // The type is the last byte of the 12-byte descriptor, at 28 + 11. Its port name is null, so no
  // right of this process is at stake.
  bytes[28 + 11] = MACH_MSG_OOL_DESCRIPTOR;
  ReceivedReply r;
  memcpy(r.buffer.bytes, bytes.data(), bytes.size());
  MachPortsForRendezvous ports;
  EXPECT_FALSE(internal::AcceptMachRendezvousReply(&r.buffer.header, &ports));

  // The notification that the parent registered nothing is an answer.
  mach_msg_header_t notification = {};
  // The bits stay 0: without the complex bit the message carries no rights, which sets it apart
  // from the refused case above with the same id.
  notification.msgh_size = sizeof(notification);
  notification.msgh_id = MACH_NOTIFY_SEND_ONCE;
  EXPECT_TRUE(internal::AcceptMachRendezvousReply(&notification, &ports));
  EXPECT_TRUE(ports.empty());
}

// ---------------------------------------------------------------------------
// With real child processes, spawned as the launcher would.

class MachPortRendezvousChildTest : public testing::Test {
 protected:
  // Spawns the child, with a gate it waits at when `gate` is given, and
  // registers `ports` for it, holding the server's lock across both so
  // that the child cannot ask before its rights are there.
  pid_t Launch(const char* mode,
               const MachPortsForRendezvous* ports,
               int gate = -1) {
    MachPortRendezvousServer* server = MachPortRendezvousServer::GetInstance();
    AutoLock lock(server->GetLock());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate at kGateFd stays open in the child, while the pipe's own ends are
    // close-on-exec. No child therefore holds the write end, and closing it here is enough to end
    // the wait.
    if (gate >= 0)
      posix_spawn_file_actions_adddup2(&actions, gate, kGateFd);
    char* argv[] = {const_cast<char*>(RENDEZVOUS_TEST_CHILD),
                    const_cast<char*>(mode), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, RENDEZVOUS_TEST_CHILD, &actions, nullptr, argv,
                          environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // Null `ports` leaves the child unregistered on purpose. The server was still created above,
    // so such a child finds the service and is told there is nothing for it.
    if (ports && pid > 0)
      server->RegisterPortsForPid(pid, *ports);
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
      return -1;
    // An exit status is at most 255, so adding 1000 keeps a death by signal apart: signal 9 gives
    // 1009. Any other nonzero value is the number of the check that failed in the child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  // A fatal assertion returns from this function only, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void ExpectFromChild(mach_port_t port, pid_t child) {
    AuditedMessage m;
    ASSERT_EQ(ReceiveAudited(port, &m), MACH_MSG_SUCCESS);
    EXPECT_EQ(m.header.msgh_id, kFromChildId);
    EXPECT_EQ(audit_token_to_pid(TrailerOf(m)->msgh_audit), child);
  }
};

TEST_F(MachPortRendezvousChildTest, AChildFetchesItsRightsOnceAndUsesThem) {
  const mach_port_t to_parent = NewPort(true);
  const mach_port_t to_child = NewPort(true);  // The child gets the receive.
  const mach_port_t copied = NewPort(true);
  // One send reference is moved to the child; this second one stays here.
  mach_port_mod_refs(mach_task_self(), to_parent, MACH_PORT_RIGHT_SEND, 1);
  MachPortsForRendezvous ports;
  ports.emplace(kSendKey,
                MachRendezvousPort(mac::ScopedMachSendRight(to_parent)));
  ports.emplace(kReceiveKey,
                MachRendezvousPort(mac::ScopedMachReceiveRight(to_child)));
  ports.emplace(kCopyKey, MachRendezvousPort(copied, MACH_MSG_TYPE_COPY_SEND));
  const pid_t child = Launch("fetch", &ports);
  ASSERT_GT(child, 0);

  // Sent after the launch, through the send right kept here.
  ASSERT_EQ(SendHeader(to_child, kAfterLaunchId), MACH_MSG_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(ExpectFromChild(copied, child));
  ASSERT_NO_FATAL_FAILURE(ExpectFromChild(to_parent, child));
  EXPECT_EQ(Wait(child), 0);
  // The receive right went; the copied send right stayed.
  EXPECT_EQ(Refs(to_child, MACH_PORT_RIGHT_RECEIVE), 0u);
  EXPECT_EQ(Refs(copied, MACH_PORT_RIGHT_SEND), 1u);
}

TEST_F(MachPortRendezvousChildTest, AnUnregisteredChildGetsNoRights) {
  const pid_t child = Launch("unregistered", nullptr);
  ASSERT_GT(child, 0);
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(MachPortRendezvousChildTest, AFailedRendezvousIsRemembered) {
  const pid_t child = Launch("no-service", nullptr);
  ASSERT_GT(child, 0);
  EXPECT_EQ(Wait(child), 0);
}

// The gate holds the owner back before it asks, so its registration is pending while the second
// child tries. Had that child obtained the right, the owner would find no port and exit with 2.
TEST_F(MachPortRendezvousChildTest, AChildCannotFetchAnotherChildsRights) {
  const mach_port_t port = NewPort(true);
  mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_SEND, 1);
  MachPortsForRendezvous ports;
  ports.emplace(kSendKey, MachRendezvousPort(mac::ScopedMachSendRight(port)));
  int gate[2];
  ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
  const pid_t owner = Launch("use-send", &ports, gate[0]);
  ASSERT_GT(owner, 0);
  close(gate[0]);

  // Another child asks while the rights wait for their owner.
  EXPECT_EQ(Wait(Launch("unregistered", nullptr)), 0);
  // Closing the last write end gives the owner end-of-file on its descriptor, which ends its wait
  // without a byte being written.
  close(gate[1]);
  ASSERT_NO_FATAL_FAILURE(ExpectFromChild(port, owner));
  EXPECT_EQ(Wait(owner), 0);
}

TEST_F(MachPortRendezvousChildTest,
       TheRightsOfAChildThatNeverAsksAreDestroyed) {
  const mach_port_t kept = NewPort(true);
  const mach_port_t notified = NewPort(false);
  MachPortsForRendezvous ports;
  ports.emplace(kReceiveKey, MachRendezvousPort(kept, MACH_MSG_TYPE_COPY_SEND));
  ports.emplace(kSendKey, MachRendezvousPort(NewSendOnceRight(notified),
                                             MACH_MSG_TYPE_MOVE_SEND_ONCE));
  const pid_t child = Launch("exit", &ports);
  ASSERT_GT(child, 0);
  // Exit status 0 only shows that the child ran; the destruction happens later on the server's
  // queue, so the receive below uses the long default timeout.
  EXPECT_EQ(Wait(child), 0);
  // Its send-once right is destroyed once the server sees the exit.
  AuditedMessage m;
  ASSERT_EQ(ReceiveAudited(notified, &m), MACH_MSG_SUCCESS);
  EXPECT_EQ(m.header.msgh_id, MACH_NOTIFY_SEND_ONCE);
  // Checked after the notification for a reason: rights are destroyed in key order and
  // kReceiveKey, 1, comes before kSendKey, 2, so the copied right has been passed over by now.
  EXPECT_EQ(Refs(kept, MACH_PORT_RIGHT_SEND), 1u);
}

// The gate keeps the first registration in the table until the second is tried. A child free to
// run could fetch its rights first, and the second registration would then find the place empty
// and be accepted.
TEST_F(MachPortRendezvousChildTest, ASecondRegistrationIsRefusedAndReleased) {
  const mach_port_t first = NewPort(false);
  const mach_port_t second = NewPort(false);
  int gate[2];
  ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
  MachPortsForRendezvous ports;
  ports.emplace(kSendKey, MachRendezvousPort(NewSendOnceRight(first),
                                             MACH_MSG_TYPE_MOVE_SEND_ONCE));
  const pid_t child = Launch("use-send-once", &ports, gate[0]);
  ASSERT_GT(child, 0);
  close(gate[0]);
  {
    MachPortRendezvousServer* server = MachPortRendezvousServer::GetInstance();
    MachPortsForRendezvous again;
    again.emplace(kSendKey, MachRendezvousPort(NewSendOnceRight(second),
                                               MACH_MSG_TYPE_MOVE_SEND_ONCE));
    AutoLock lock(server->GetLock());
    server->RegisterPortsForPid(child, again);
  }
  // The refused right is destroyed at once.
  AuditedMessage m;
  // RegisterPortsForPid destroys the refused rights before it returns, so the notification is
  // queued already and a timeout of 0 proves it.
  ASSERT_EQ(ReceiveAudited(second, &m, 0), MACH_MSG_SUCCESS);
  EXPECT_EQ(m.header.msgh_id, MACH_NOTIFY_SEND_ONCE);
  close(gate[1]);
  // The message comes through the first registration's right, which shows that the refusal left it
  // untouched.
  ASSERT_NO_FATAL_FAILURE(ExpectFromChild(first, child));
  EXPECT_EQ(Wait(child), 0);
}

}  // namespace
}  // namespace base
