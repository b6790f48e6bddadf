// Mach messages, rights and memory between real processes: each test
// checks in a service, spawns the child program (transport_test_child.cc)
// in one of its modes, and does the parent's side of the exchange.

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bsm/libbsm.h>
#include <mach/mach.h>
#include <mach/mach_vm.h>
#include <mach/notify.h>
#include <servers/bootstrap.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "compat/internal/transport.h"
#include "compat/mach_test_util.h"
#include "compat/test_util.h"
#include "compat/transport_test_util.h"

// Each fixture test owns one bootstrap service, and its queue is where children report back. A
// child gets the service name as an argument, and in most modes its hello carries a send right to
// a port of its own, through which the parent drives it. Messages pace both sides: once an
// expected id arrives on the service, whatever the child did before sending it can be checked.
// Tests that need no child program call the transport's own functions or fork instead.
extern char** environ;

namespace compat::test {
namespace {

namespace transport = compat::internal::transport;

// A test may give up service_ early, but must then null it or check in again, because TearDown
// destroys whatever non-null name it finds there.
class TransportTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info =
        testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep tests and parallel runs apart:
    // AReceiveRightMovesWithItsQueue in process 4242 gets a name ending in
    // ".AReceiveRightMovesWithItsQueue.4242".
    name_ = std::string("org.velmoran.test.transport.") + info->name() + "." +
            std::to_string(getpid());
    ASSERT_EQ(bootstrap_check_in(bootstrap_port, name_.c_str(), &service_),
              BOOTSTRAP_SUCCESS);
  }
  void TearDown() override {
    // TearDown runs even when the check-in in SetUp failed, so there may be no port to destroy.
    if (service_ != MACH_PORT_NULL)
      DestroyPort(service_);
  }

  pid_t Spawn(const char* mode) {
    char* argv[] = {const_cast<char*>(COMPAT_TRANSPORT_CHILD),
                    const_cast<char*>(mode), name_.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself and leaves errno alone, so a failed comparison
    // with 0 prints the cause.
    EXPECT_EQ(posix_spawn(&pid, COMPAT_TRANSPORT_CHILD, nullptr, nullptr, argv,
                          environ),
              0);
    return pid;
  }

  // The child's exit status, or 1000 + the signal that ended it.
  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
      return -1;
    // Exit statuses stop at 255, so a signal can't be mistaken for one: a child ended by SIGKILL
    // (9) gives 1009.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  // The child's first message: a send right to a port of its own in the
  // first descriptor (and, for some modes, another in the second).
  void ReceiveHello(pid_t child, ReceivedRights* r) {
    // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to keep from using rights that never came.
    ASSERT_EQ(ReceiveRights(service_, r), MACH_MSG_SUCCESS);
    ASSERT_EQ(r->message.header.msgh_id, kHelloId);
    EXPECT_EQ(audit_token_to_pid(TrailerOf(*r)->msgh_audit), child);
    ASSERT_EQ(r->message.ports[0].disposition, MACH_MSG_TYPE_PORT_SEND);
  }

  void ExpectFromService(mach_msg_id_t id) {
    ReceivedRights r;
    ASSERT_EQ(ReceiveRights(service_, &r), MACH_MSG_SUCCESS);
    // The queue keeps its order, so this also shows that no other message came in before the
    // expected one.
    EXPECT_EQ(r.message.header.msgh_id, id);
  }

  std::string name_;
  mach_port_t service_ = MACH_PORT_NULL;
};

TEST_F(TransportTest, MessagesRightsAndTrailersCrossToAChildProcess) {
  const pid_t child = Spawn("echo");
  ReceivedRights r;
  ASSERT_EQ(ReceiveRights(service_, &r), MACH_MSG_SUCCESS);
  EXPECT_EQ(r.message.header.msgh_id, kHelloId);
  // The kernel's credentials, not anything the child could write.
  const mach_msg_audit_trailer_t* trailer = TrailerOf(r);
  EXPECT_EQ(audit_token_to_pid(trailer->msgh_audit), child);
  EXPECT_EQ(trailer->msgh_sender.val[0], geteuid());
  EXPECT_STREQ(r.message.text, "hello");
  // On receipt the header's ports are swapped: the reply right the child put in its local port
  // arrives here as the remote port.
  EXPECT_EQ(MACH_MSGH_BITS_REMOTE(r.message.header.msgh_bits),
            static_cast<mach_msg_bits_t>(MACH_MSG_TYPE_PORT_SEND_ONCE));
  const mach_port_t reply = r.message.header.msgh_remote_port;
  const mach_port_t child_port = r.message.ports[0].name;
  ASSERT_EQ(r.message.ports[0].disposition, MACH_MSG_TYPE_PORT_SEND);

  ASSERT_EQ(SendPlain(reply, kReplyId, MACH_MSG_TYPE_MOVE_SEND_ONCE),
            MACH_MSG_SUCCESS);
  // The move used up the only reference, so the name itself is gone, not merely left with zero
  // references.
  EXPECT_EQ(Refs(reply, MACH_PORT_RIGHT_SEND_ONCE), kNoName);
  // Copying keeps the send right in this process, which is what lets the checks below watch it
  // become a dead name.
  ASSERT_EQ(SendPlain(child_port, kToChildPortId), MACH_MSG_SUCCESS);

  // The child destroyed its port before saying so: the right here is a
  // dead name now.
  ExpectFromService(kDoneId);
  EXPECT_EQ(Refs(child_port, MACH_PORT_RIGHT_SEND), 0u);
  EXPECT_EQ(Refs(child_port, MACH_PORT_RIGHT_DEAD_NAME), 1u);
  EXPECT_EQ(SendPlain(child_port, 1), MACH_SEND_INVALID_DEST);
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(TransportTest, SendOnceRightsDestroyedOrOrphanedNotifyTheirPort) {
  const pid_t child = Spawn("send-once");
  ReceivedRights r;
  ASSERT_NO_FATAL_FAILURE(ReceiveHello(child, &r));
  const mach_port_t child_port = r.message.ports[0].name;
  // Neither port has a send right, so a message can reach it only through the send-once right made
  // from it below.
  const mach_port_t destroyed = NewReceiveRight(false);
  const mach_port_t orphaned = NewReceiveRight(false);
  ASSERT_EQ(SendRights(child_port, MACH_MSG_TYPE_COPY_SEND, kOnceToDestroyId,
                       {}, {destroyed, MACH_MSG_TYPE_MAKE_SEND_ONCE}),
            MACH_MSG_SUCCESS);
  ASSERT_EQ(SendRights(child_port, MACH_MSG_TYPE_COPY_SEND, kOnceToKeepId, {},
                       {orphaned, MACH_MSG_TYPE_MAKE_SEND_ONCE}),
            MACH_MSG_SUCCESS);

  // The child's destruction was sent before its "done": it is here.
  ExpectFromService(kDoneId);
  ReceivedRights n;
  // A zero time-out accepts only what is already queued, so this fails if the notification comes
  // later than the "done".
  ASSERT_EQ(ReceiveRights(destroyed, &n, 0), MACH_MSG_SUCCESS);
  EXPECT_EQ(n.message.header.msgh_id, MACH_NOTIFY_SEND_ONCE);
  // Nothing here means the child still holds this right unused, so the notification after its exit
  // can come only from its end.
  EXPECT_EQ(ReceiveRights(orphaned, &n, 0), MACH_RCV_TIMED_OUT);

  // The child ends holding the other one.
  ASSERT_EQ(SendPlain(child_port, kExitId), MACH_MSG_SUCCESS);
  EXPECT_EQ(Wait(child), 0);
  // This receive waits with the default time-out, as the notification may arrive later than the
  // exit status.
  ASSERT_EQ(ReceiveRights(orphaned, &n), MACH_MSG_SUCCESS);
  EXPECT_EQ(n.message.header.msgh_id, MACH_NOTIFY_SEND_ONCE);
  // Its ports died with it.
  EXPECT_EQ(Refs(child_port, MACH_PORT_RIGHT_DEAD_NAME), 1u);
  EXPECT_EQ(SendPlain(child_port, 1), MACH_SEND_INVALID_DEST);
  DestroyPort(destroyed);
  DestroyPort(orphaned);
}

TEST_F(TransportTest, ASendIsQueuedEvenWhenItsReceiverEndsAtOnce) {
  // The receiver may take the message and end before its process has said
  // anything more; the send was queued all the same. Several children, as
  // the window is short.
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const pid_t child = Spawn("end-on-message");
    ReceivedRights r;
    ASSERT_NO_FATAL_FAILURE(ReceiveHello(child, &r));
    EXPECT_EQ(SendPlain(r.message.ports[0].name, kExitId), MACH_MSG_SUCCESS);
    // Waiting inside the loop leaves one child at a time on the service, so the next hello can't
    // come from an earlier one.
    EXPECT_EQ(Wait(child), 0);
  }
}

TEST_F(TransportTest, AReceiveRightMovesWithItsQueue) {
  const pid_t child = Spawn("move-receive");
  ReceivedRights r;
  ASSERT_NO_FATAL_FAILURE(ReceiveHello(child, &r));
  const mach_port_t child_port = r.message.ports[0].name;
  const mach_port_t port = NewReceiveRight(true);
  // Both messages are queued before the right moves, so they have to travel with it; the third is
  // sent only after the child reports that it has the queue.
  ASSERT_EQ(SendPlain(port, 1), MACH_MSG_SUCCESS);
  ASSERT_EQ(SendPlain(port, 2), MACH_MSG_SUCCESS);
  ASSERT_EQ(SendRights(child_port, MACH_MSG_TYPE_COPY_SEND, kReceiveRightId, {},
                       {port, MACH_MSG_TYPE_MOVE_RECEIVE}),
            MACH_MSG_SUCCESS);
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_RECEIVE), 0u);
  // The send right made with the port stays behind under the same name, with its one reference.
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 1u);
  ReceivedRights none;
  // The name still exists but no longer carries a receive right, so the receive fails at once with
  // an invalid name, not a time-out.
  EXPECT_EQ(ReceiveRights(port, &none, 0), MACH_RCV_INVALID_NAME);

  // The child has the queue; the send right here reaches the port there.
  ExpectFromService(kGotQueueId);
  ASSERT_EQ(SendPlain(port, kAfterMoveId), MACH_MSG_SUCCESS);
  ExpectFromService(kDoneId);
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(TransportTest, MemoryEntriesCrossAsTheirDescriptors) {
  const mach_vm_size_t page = static_cast<mach_vm_size_t>(getpagesize());
  // Makes a one-page memory object and maps it here without copying, so a write through another
  // mapping of the same entry shows up at *memory.
  auto new_entry = [&](char** memory) {
    memory_object_size_t size = page;
    mach_port_t entry = MACH_PORT_NULL;
    EXPECT_EQ(mach_make_memory_entry_64(
                  mach_task_self(), &size, 0,
                  MAP_MEM_NAMED_CREATE | VM_PROT_READ | VM_PROT_WRITE, &entry,
                  MACH_PORT_NULL),
              KERN_SUCCESS);
    mach_vm_address_t address = 0;
    EXPECT_EQ(
        mach_vm_map(mach_task_self(), &address, page, 0, VM_FLAGS_ANYWHERE,
                    entry, 0, FALSE, VM_PROT_READ | VM_PROT_WRITE,
                    VM_PROT_READ | VM_PROT_WRITE, VM_INHERIT_NONE),
        KERN_SUCCESS);
    *memory = reinterpret_cast<char*>(address);
    return entry;
  };
  char* shared;
  const mach_port_t writable = new_entry(&shared);
  char* sealed;
  // The entry's name isn't kept: the mapping alone keeps the page usable, and the entry that is
  // sent is made from its address below.
  new_entry(&sealed);
  strcpy(sealed, "field trials");
  memory_object_size_t size = page;
  mach_port_t read_only = MACH_PORT_NULL;
  // The mapping at this address is writable, but the new entry is made with read access alone, so
  // what the child receives is narrower than what this process has.
  ASSERT_EQ(mach_make_memory_entry_64(mach_task_self(), &size,
                                      reinterpret_cast<uintptr_t>(sealed),
                                      VM_PROT_READ, &read_only, MACH_PORT_NULL),
            KERN_SUCCESS);

  const pid_t child = Spawn("memory");
  ReceivedRights r;
  ASSERT_NO_FATAL_FAILURE(ReceiveHello(child, &r));
  ASSERT_EQ(SendRights(r.message.ports[0].name, MACH_MSG_TYPE_COPY_SEND,
                       kMemoryId, {}, {read_only, MACH_MSG_TYPE_COPY_SEND},
                       {writable, MACH_MSG_TYPE_COPY_SEND}, "field trials"),
            MACH_MSG_SUCCESS);
  ExpectFromService(kMemoryReadId);
  // Read only after the child's message, since nothing else orders its write to the shared page
  // before this check.
  EXPECT_STREQ(shared, "from the child");
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(TransportTest, AFullQueueMakesTheSenderWaitUpToItsTimeOut) {
  const pid_t child = Spawn("queue-full");
  ReceivedRights r;
  ASSERT_NO_FATAL_FAILURE(ReceiveHello(child, &r));
  const mach_port_t small = r.message.ports[0].name;
  // A separate port for commands: a request to drain sent to the full port would itself have to
  // wait for room.
  const mach_port_t control = r.message.ports[1].name;
  ASSERT_EQ(SendPlain(small, kFillId), MACH_MSG_SUCCESS);
  // The option bit is what makes the time-out count: with it, 0 means give up at once; without it,
  // the send below waits however long it takes.
  EXPECT_EQ(SendPlain(small, 9, MACH_MSG_TYPE_COPY_SEND, MACH_SEND_TIMEOUT, 0),
            MACH_SEND_TIMED_OUT);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendPlain(small, 9, MACH_MSG_TYPE_COPY_SEND, MACH_SEND_TIMEOUT, 50),
            MACH_SEND_TIMED_OUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(50));
  // Without a time-out the send waits until the child has made room.
  ASSERT_EQ(SendPlain(control, kDrainId), MACH_MSG_SUCCESS);
  // The drain request has to go first, or this send would block the only thread that could ask for
  // room.
  ASSERT_EQ(SendPlain(small, kFillId + 1), MACH_MSG_SUCCESS);
  ExpectFromService(kDoneId);
  EXPECT_EQ(Wait(child), 0);
}

TEST_F(TransportTest, ABootstrapNameIsTakenAcrossProcesses) {
  const pid_t child = Spawn("bootstrap");
  ExpectFromService(kDoneId);
  EXPECT_EQ(Wait(child), 0);

  // Given up, the name is free again at once: its socket is gone.
  const std::string path = transport::ServicePathForTesting(name_);
  struct stat st;
  // Finding the socket first proves the path is right, so the failed lstat below means it was
  // removed.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  DestroyPort(service_);
  service_ = MACH_PORT_NULL;
  EXPECT_EQ(lstat(path.c_str(), &st), -1);
  mach_port_t port;
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, name_.c_str(), &port),
            BOOTSTRAP_UNKNOWN_SERVICE);
  // Checking in again proves the name can be reused and gives TearDown a port to destroy.
  ASSERT_EQ(bootstrap_check_in(bootstrap_port, name_.c_str(), &service_),
            BOOTSTRAP_SUCCESS);
}

TEST_F(TransportTest, ASocketThatNobodyListensOnIsReplaced) {
  const std::string stale_name = name_ + ".stale";
  const std::string path = transport::ServicePathForTesting(stale_name);
  {
    // What a process that ended leaves behind: a bound socket, closed.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero that the cleared struct supplies: with
    // Linux's 108-byte sun_path, 107 characters fit and 108 don't.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)),
              0);
    // Closing a bound socket doesn't unlink its path, so the file stays with nobody behind it.
    close(fd);
  }
  mach_port_t port;
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, stale_name.c_str(), &port),
            BOOTSTRAP_UNKNOWN_SERVICE);
  ASSERT_EQ(bootstrap_check_in(bootstrap_port, stale_name.c_str(), &port),
            BOOTSTRAP_SUCCESS);
  DestroyPort(port);
}

TEST_F(TransportTest, TheDirectoryMustBeTheUsersAlone) {
  ScopedTempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string dir = temp.path() + "/names";
  EXPECT_TRUE(transport::MakePrivateDirectory(dir));
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A directory that already exists with the right mode is accepted, not just one newly made.
  EXPECT_TRUE(transport::MakePrivateDirectory(dir));

  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  EXPECT_FALSE(transport::MakePrivateDirectory(dir));
  // The mode is put right again first, so that the link is the only reason left for the next
  // refusal.
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  const std::string link = temp.path() + "/link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(transport::MakePrivateDirectory(link));
  const std::string file = temp.Write("file", "x");
  EXPECT_FALSE(transport::MakePrivateDirectory(file));
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// ThreadSanitizer cannot start threads in the child of a process that has
// some, which the child's own transport needs.
#define COMPAT_NO_THREADS_AFTER_FORK 1
#endif
#endif

TEST_F(TransportTest, AForkedChildStartsWithAFreshNameSpace) {
  const mach_port_t port = NewReceiveRight(true);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A failed expectation in the forked process wouldn't reach the parent's results, so each
    // failing step has its own exit code. _exit also skips the exit handlers inherited from the
    // test program.
    if (Refs(port, MACH_PORT_RIGHT_RECEIVE) != kNoName)
      _exit(1);
#if defined(COMPAT_NO_THREADS_AFTER_FORK)
    _exit(0);
#endif
    mach_port_t server;
    if (bootstrap_look_up(bootstrap_port, name_.c_str(), &server) !=
        BOOTSTRAP_SUCCESS) {
      _exit(2);
    }
    _exit(SendPlain(server, kDoneId) == MACH_MSG_SUCCESS ? 0 : 3);
  }
#if !defined(COMPAT_NO_THREADS_AFTER_FORK)
  // The child has a transport of its own.
  ReceivedRights r;
  ASSERT_EQ(ReceiveRights(service_, &r), MACH_MSG_SUCCESS);
  EXPECT_EQ(r.message.header.msgh_id, kDoneId);
  EXPECT_EQ(audit_token_to_pid(TrailerOf(r)->msgh_audit), child);
#endif
  EXPECT_EQ(Wait(child), 0);
  // The child's end must not disturb the parent's rights, although both began with the same
  // memory.
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_RECEIVE), 1u);
  DestroyPort(port);
}

TEST_F(TransportTest, ASpawnedChildInheritsNoSocketOrMemory) {
  // The endpoint, the service's socket and a memory entry are open here.
  memory_object_size_t size = static_cast<memory_object_size_t>(getpagesize());
  mach_port_t entry = MACH_PORT_NULL;
  ASSERT_EQ(mach_make_memory_entry_64(mach_task_self(), &size, 0,
                                      MAP_MEM_NAMED_CREATE | VM_PROT_READ,
                                      &entry, MACH_PORT_NULL),
            KERN_SUCCESS);
  ASSERT_FALSE(transport::EndpointPathForTesting().empty());
  // The findings come back only as the exit status; no message is exchanged.
  EXPECT_EQ(Wait(Spawn("inherits-nothing")), 0);
  mach_port_deallocate(mach_task_self(), entry);
}

}  // namespace
}  // namespace compat::test
