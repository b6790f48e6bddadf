// The other process of the transport's tests: spawned (not forked) by
// transport_unittest.cc with a mode and the name of the parent's service,
// it does its side of one exchange and reports through its exit status:
// 0 when everything held, otherwise the number of the first check that
// failed.
//
//   compat_transport_child <mode> <service>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bsm/libbsm.h>
#include <mach/mach.h>
#include <mach/mach_vm.h>
#include <mach/notify.h>
#include <servers/bootstrap.h>

#include <string>

#include "compat/memory_entry.h"
#include "compat/transport_test_util.h"

namespace {

using namespace compat::test;

#define EXPECT_OR_EXIT(condition, code)                                   \
  do {                                                                    \
    if (!(condition)) {                                                   \
      fprintf(stderr, "child check %d failed: %s\n", (code), #condition); \
      _exit(code);                                                        \
    }                                                                     \
  } while (0)

mach_port_t LookUp(const char* service) {
  mach_port_t port = MACH_PORT_NULL;
  EXPECT_OR_EXIT(
      bootstrap_look_up(bootstrap_port, service, &port) == BOOTSTRAP_SUCCESS,
      90);
  return port;
}

// The parent's service answers with a send right the child asked for, a
// trailer naming the parent, a reply through the send-once right, and a
// message to a port of the child; the child's port then dies, which the
// parent is to see as a dead name.
int Echo(const char* service) {
  mach_port_t server = LookUp(service);
  mach_port_t reply = NewReceiveRight(false);
  mach_port_t mine = NewReceiveRight(false);
  EXPECT_OR_EXIT(SendRights(server, MACH_MSG_TYPE_COPY_SEND, kHelloId,
                            {reply, MACH_MSG_TYPE_MAKE_SEND_ONCE},
                            {mine, MACH_MSG_TYPE_MAKE_SEND}, {},
                            "hello") == MACH_MSG_SUCCESS,
                 1);
  ReceivedRights r;
  EXPECT_OR_EXIT(ReceiveRights(reply, &r) == MACH_MSG_SUCCESS, 2);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kReplyId, 3);
  EXPECT_OR_EXIT(audit_token_to_pid(TrailerOf(r)->msgh_audit) == getppid(), 4);
  EXPECT_OR_EXIT(ReceiveRights(mine, &r) == MACH_MSG_SUCCESS, 5);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kToChildPortId, 6);
  EXPECT_OR_EXIT(
      mach_port_mod_refs(mach_task_self(), mine, MACH_PORT_RIGHT_RECEIVE, -1) ==
          KERN_SUCCESS,
      7);
  // Sent after the port's death, on the same connection: the parent has
  // heard of the death by the time this arrives.
  EXPECT_OR_EXIT(SendPlain(server, kDoneId) == MACH_MSG_SUCCESS, 8);
  return 0;
}

// Gets two send-once rights to parent ports: destroys the first, keeps the
// second and exits with it, unused.
int SendOnce(const char* service) {
  mach_port_t server = LookUp(service);
  mach_port_t mine = NewReceiveRight(false);
  EXPECT_OR_EXIT(
      SendRights(server, MACH_MSG_TYPE_COPY_SEND, kHelloId, {},
                 {mine, MACH_MSG_TYPE_MAKE_SEND}) == MACH_MSG_SUCCESS,
      1);
  ReceivedRights r;
  EXPECT_OR_EXIT(ReceiveRights(mine, &r) == MACH_MSG_SUCCESS, 2);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kOnceToDestroyId, 3);
  EXPECT_OR_EXIT(r.message.ports[0].disposition == MACH_MSG_TYPE_PORT_SEND_ONCE,
                 5);
  mach_msg_destroy(&r.message.header);
  EXPECT_OR_EXIT(ReceiveRights(mine, &r) == MACH_MSG_SUCCESS, 6);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kOnceToKeepId, 7);
  EXPECT_OR_EXIT(SendPlain(server, kDoneId) == MACH_MSG_SUCCESS, 8);
  // Ends, when told, holding the second send-once right: the parent learns
  // it was destroyed from the exit.
  EXPECT_OR_EXIT(ReceiveRights(mine, &r) == MACH_MSG_SUCCESS, 9);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kExitId, 10);
  return 0;
}

// Ends the moment it has taken the parent's message, with nothing sent
// after it: the parent must still learn that its message was queued.
int EndOnMessage(const char* service) {
  mach_port_t server = LookUp(service);
  mach_port_t mine = NewReceiveRight(false);
  EXPECT_OR_EXIT(
      SendRights(server, MACH_MSG_TYPE_COPY_SEND, kHelloId, {},
                 {mine, MACH_MSG_TYPE_MAKE_SEND}) == MACH_MSG_SUCCESS,
      1);
  ReceivedRights r;
  EXPECT_OR_EXIT(ReceiveRights(mine, &r) == MACH_MSG_SUCCESS, 2);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kExitId, 3);
  _exit(0);
}

// Gets the receive right of a parent port with two messages queued on it,
// receives them, then the one the parent sends after the move.
int MoveReceive(const char* service) {
  mach_port_t server = LookUp(service);
  mach_port_t mine = NewReceiveRight(false);
  EXPECT_OR_EXIT(
      SendRights(server, MACH_MSG_TYPE_COPY_SEND, kHelloId, {},
                 {mine, MACH_MSG_TYPE_MAKE_SEND}) == MACH_MSG_SUCCESS,
      1);
  ReceivedRights r;
  EXPECT_OR_EXIT(ReceiveRights(mine, &r) == MACH_MSG_SUCCESS, 2);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kReceiveRightId, 3);
  EXPECT_OR_EXIT(r.message.ports[0].disposition == MACH_MSG_TYPE_PORT_RECEIVE,
                 4);
  const mach_port_t moved = r.message.ports[0].name;
  for (mach_msg_id_t id : {1, 2}) {
    EXPECT_OR_EXIT(ReceiveRights(moved, &r, 0) == MACH_MSG_SUCCESS, 5);
    EXPECT_OR_EXIT(r.message.header.msgh_id == id, 6);
  }
  EXPECT_OR_EXIT(SendPlain(server, kGotQueueId) == MACH_MSG_SUCCESS, 7);
  EXPECT_OR_EXIT(ReceiveRights(moved, &r) == MACH_MSG_SUCCESS, 8);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kAfterMoveId, 9);
  EXPECT_OR_EXIT(audit_token_to_pid(TrailerOf(r)->msgh_audit) == getppid(), 10);
  EXPECT_OR_EXIT(SendPlain(server, kDoneId) == MACH_MSG_SUCCESS, 11);
  return 0;
}

bool WriteFaults(volatile char* at) {
  const pid_t child = fork();
  if (child == 0) {
    // The fault, not a sanitizer's report of it, is what is looked for.
    signal(SIGSEGV, SIG_DFL);
    at[0] = 'x';
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}

// Gets a read-only entry and a writable one: reads the first and cannot
// write it by any road; writes the second for the parent to read.
int Memory(const char* service) {
  mach_port_t server = LookUp(service);
  mach_port_t mine = NewReceiveRight(false);
  EXPECT_OR_EXIT(
      SendRights(server, MACH_MSG_TYPE_COPY_SEND, kHelloId, {},
                 {mine, MACH_MSG_TYPE_MAKE_SEND}) == MACH_MSG_SUCCESS,
      1);
  ReceivedRights r;
  EXPECT_OR_EXIT(ReceiveRights(mine, &r) == MACH_MSG_SUCCESS, 2);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kMemoryId, 3);
  const mach_port_t read_only = r.message.ports[0].name;
  const mach_port_t writable = r.message.ports[1].name;
  const mach_vm_size_t page = static_cast<mach_vm_size_t>(getpagesize());

  mach_vm_address_t address = 0;
  EXPECT_OR_EXIT(
      mach_vm_map(mach_task_self(), &address, page, 0, VM_FLAGS_ANYWHERE,
                  read_only, 0, FALSE, VM_PROT_READ, VM_PROT_READ,
                  VM_INHERIT_SHARE) == KERN_SUCCESS,
      4);
  auto* text = reinterpret_cast<char*>(address);
  EXPECT_OR_EXIT(strcmp(text, r.message.text) == 0, 5);
  mach_vm_address_t writable_try = 0;
  EXPECT_OR_EXIT(
      mach_vm_map(mach_task_self(), &writable_try, page, 0, VM_FLAGS_ANYWHERE,
                  read_only, 0, FALSE, VM_PROT_READ | VM_PROT_WRITE,
                  VM_PROT_READ | VM_PROT_WRITE,
                  VM_INHERIT_NONE) == KERN_INVALID_RIGHT,
      6);
  EXPECT_OR_EXIT(mprotect(text, page, PROT_READ | PROT_WRITE) != 0, 7);
  const int fd = compat::MemoryEntryDescriptorForTesting(read_only);
  EXPECT_OR_EXIT(fd >= 0, 8);
  char path[48];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  const int reopened = open(path, O_RDWR | O_CLOEXEC);
  if (reopened >= 0) {
    void* p =
        mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, reopened, 0);
    EXPECT_OR_EXIT(p == MAP_FAILED, 9);
    EXPECT_OR_EXIT(pwrite(reopened, "x", 1, 0) == -1, 10);
    close(reopened);
  }
  EXPECT_OR_EXIT(WriteFaults(text), 11);

  EXPECT_OR_EXIT(
      mach_vm_map(mach_task_self(), &address, page, 0, VM_FLAGS_ANYWHERE,
                  writable, 0, FALSE, VM_PROT_READ | VM_PROT_WRITE,
                  VM_PROT_READ | VM_PROT_WRITE,
                  VM_INHERIT_NONE) == KERN_SUCCESS,
      12);
  strcpy(reinterpret_cast<char*>(address), "from the child");
  EXPECT_OR_EXIT(SendPlain(server, kMemoryReadId) == MACH_MSG_SUCCESS, 13);
  return 0;
}

// A port that holds one message: the parent fills it and waits; told to
// drain it, the child receives both.
int QueueFull(const char* service) {
  mach_port_t server = LookUp(service);
  mach_port_t small = NewReceiveRight(false, 1);
  mach_port_t control = NewReceiveRight(false);
  EXPECT_OR_EXIT(
      SendRights(server, MACH_MSG_TYPE_COPY_SEND, kHelloId, {},
                 {small, MACH_MSG_TYPE_MAKE_SEND},
                 {control, MACH_MSG_TYPE_MAKE_SEND}) == MACH_MSG_SUCCESS,
      1);
  ReceivedRights r;
  EXPECT_OR_EXIT(ReceiveRights(control, &r) == MACH_MSG_SUCCESS, 2);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kDrainId, 3);
  EXPECT_OR_EXIT(ReceiveRights(small, &r) == MACH_MSG_SUCCESS, 4);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kFillId, 5);
  EXPECT_OR_EXIT(ReceiveRights(small, &r) == MACH_MSG_SUCCESS, 6);
  EXPECT_OR_EXIT(r.message.header.msgh_id == kFillId + 1, 7);
  EXPECT_OR_EXIT(SendPlain(server, kDoneId) == MACH_MSG_SUCCESS, 8);
  return 0;
}

// The parent's service is taken; unknown names are unknown.
int Bootstrap(const char* service) {
  mach_port_t port;
  EXPECT_OR_EXIT(bootstrap_check_in(bootstrap_port, service, &port) ==
                     BOOTSTRAP_SERVICE_ACTIVE,
                 1);
  const std::string unknown =
      std::string(service) + ".unknown." + std::to_string(getpid());
  EXPECT_OR_EXIT(bootstrap_look_up(bootstrap_port, unknown.c_str(), &port) ==
                     BOOTSTRAP_UNKNOWN_SERVICE,
                 2);
  mach_port_t server = LookUp(service);
  EXPECT_OR_EXIT(SendPlain(server, kDoneId) == MACH_MSG_SUCCESS, 3);
  return 0;
}

// Which of the descriptors the child started with are the parent's
// transport or memory objects: none may be, they are all close-on-exec.
int InheritsNothing(const char*) {
  DIR* fds = opendir("/proc/self/fd");
  EXPECT_OR_EXIT(fds != nullptr, 1);
  const int own = dirfd(fds);
  while (dirent* entry = readdir(fds)) {
    const int fd = atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd <= 2 || fd == own)
      continue;
    char path[48], target[256] = {};
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    if (readlink(path, target, sizeof(target) - 1) < 0)
      continue;
    const bool ours = strncmp(target, "socket:", 7) == 0 ||
                      strncmp(target, "/memfd:", 7) == 0 ||
                      strncmp(target, "anon_inode:", 11) == 0;
    if (ours)
      fprintf(stderr, "inherited descriptor %d: %s\n", fd, target);
    EXPECT_OR_EXIT(!ours, 2);
  }
  closedir(fds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    return 99;
  const std::string mode = argv[1];
  const char* service = argv[2];
  if (mode == "echo")
    return Echo(service);
  if (mode == "send-once")
    return SendOnce(service);
  if (mode == "end-on-message")
    return EndOnMessage(service);
  if (mode == "move-receive")
    return MoveReceive(service);
  if (mode == "memory")
    return Memory(service);
  if (mode == "queue-full")
    return QueueFull(service);
  if (mode == "bootstrap")
    return Bootstrap(service);
  if (mode == "inherits-nothing")
    return InheritsNothing(service);
  return 98;
}
