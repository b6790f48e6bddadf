/*
 * Exercises the compat kqueue calls: registering through kevent64 or kevent, polling, error
 * reports, time-outs, and what closing a descriptor or a queue does to registrations. Fixture
 * tests get a fresh queue and pipe; a change goes in through Change, the test makes the
 * descriptor, port or process ready, and a poll or wait reads back what fired. The tests outside
 * the fixture open and close their own queues, since the close itself is what they check, and pass
 * the queue to free helper functions.
 */
#include <sys/event.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>
#include <mach/mach.h>

#include "compat/internal/descriptors.h"
#include "compat/mach_test_util.h"

// The $ is part of the symbol's name, which GCC and Clang accept in identifiers; C linkage keeps
// the name unmangled so that it links.
extern "C" int close$NOCANCEL(int fd);

namespace compat::test {
namespace {

// gtest builds a new fixture object for each test, so no registration or unread pipe data carries
// over from one test to the next.
class KqueueTest : public testing::Test {
 protected:
  void SetUp() override {
    kq_ = kqueue();
    ASSERT_GE(kq_, 0);
    ASSERT_EQ(pipe(pipe_), 0);
  }
  void TearDown() override {
    close$NOCANCEL(kq_);
    close$NOCANCEL(pipe_[0]);
    close$NOCANCEL(pipe_[1]);
  }

  // Applies a single change and returns kevent64's result. The call leaves no room for events, so
  // a failed change shows as -1 with errno rather than as an EV_ERROR event; the errno checks
  // below depend on that.
  int Change(uint64_t ident,
             int16_t filter,
             uint16_t flags,
             uint32_t fflags = 0,
             uint64_t udata = 0,
             uint64_t ext0 = 0,
             uint64_t ext1 = 0) {
    kevent64_s change;
    EV_SET64(&change, ident, filter, flags, fflags, 0, udata, ext0, ext1);
    return kevent64(kq_, &change, 1, nullptr, 0, 0, nullptr);
  }
  // Ready events now, without waiting.
  int Poll(kevent64_s* events, int capacity) {
    // The null time-out alone would mean waiting forever; KEVENT_FLAG_IMMEDIATE turns the call
    // into a poll.
    return kevent64(kq_, nullptr, 0, events, capacity, KEVENT_FLAG_IMMEDIATE,
                    nullptr);
  }

  // The -1 values matter when SetUp fails half-way: gtest still runs TearDown, which then must not
  // close some unrelated descriptor such as 0.
  int kq_ = -1;
  int pipe_[2] = {-1, -1};
};

TEST_F(KqueueTest, ReadableDescriptorWithUdataAndOneShot) {
  ASSERT_EQ(Change(pipe_[0], EVFILT_READ, EV_ADD | EV_ONESHOT, 0, 0x1234), 0);
  kevent64_s events[4];
  EXPECT_EQ(Poll(events, 4), 0);
  ASSERT_EQ(write(pipe_[1], "abc", 3), 3);
  ASSERT_EQ(Poll(events, 4), 1);
  EXPECT_EQ(events[0].ident, static_cast<uint64_t>(pipe_[0]));
  EXPECT_EQ(events[0].filter, EVFILT_READ);
  EXPECT_EQ(events[0].udata, 0x1234u);
  // For a pipe, data is the number of bytes waiting: 3 for "abc".
  EXPECT_EQ(events[0].data, 3);
  EXPECT_TRUE(events[0].flags & EV_ONESHOT);
  // Fired once: gone, though the data is still unread.
  EXPECT_EQ(Poll(events, 4), 0);
  // Firing removed the one-shot registration, so there is nothing left to delete.
  EXPECT_EQ(Change(pipe_[0], EVFILT_READ, EV_DELETE), -1);
  EXPECT_EQ(errno, ENOENT);

  // A persistent registration reports for as long as the data is there.
  ASSERT_EQ(Change(pipe_[0], EVFILT_READ, EV_ADD, 0, 7), 0);
  // Nobody reads the three bytes and EV_CLEAR is not set, so two polls in a row both report the
  // descriptor.
  EXPECT_EQ(Poll(events, 4), 1);
  EXPECT_EQ(Poll(events, 4), 1);
  // Disabling silences the registration but keeps it: EV_ENABLE brings the events back without a
  // new EV_ADD.
  ASSERT_EQ(Change(pipe_[0], EVFILT_READ, EV_DISABLE), 0);
  EXPECT_EQ(Poll(events, 4), 0);
  ASSERT_EQ(Change(pipe_[0], EVFILT_READ, EV_ENABLE), 0);
  EXPECT_EQ(Poll(events, 4), 1);
  ASSERT_EQ(Change(pipe_[0], EVFILT_READ, EV_DELETE), 0);
  EXPECT_EQ(Poll(events, 4), 0);
}

TEST_F(KqueueTest, ReadAndWriteOnOneDescriptorAreSeparateEvents) {
  int fds[2];
  // A socket can be both read and written through one descriptor, which a pipe end cannot, so both
  // filters can become ready on fds[0].
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  kevent64_s changes[2];
  EV_SET64(&changes[0], fds[0], EVFILT_READ, EV_ADD, 0, 0, 1, 0, 0);
  EV_SET64(&changes[1], fds[0], EVFILT_WRITE, EV_ADD, 0, 0, 2, 0, 0);
  ASSERT_EQ(kevent64(kq_, changes, 2, nullptr, 0, 0, nullptr), 0);
  kevent64_s events[4];
  // Nothing was sent to fds[0] yet, but its send buffer has room, so only the write filter fires.
  ASSERT_EQ(Poll(events, 4), 1);
  EXPECT_EQ(events[0].filter, EVFILT_WRITE);
  EXPECT_EQ(events[0].udata, 2u);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(Poll(events, 4), 2);
  // Deleting the write side leaves the read side.
  ASSERT_EQ(Change(fds[0], EVFILT_WRITE, EV_DELETE), 0);
  ASSERT_EQ(Poll(events, 4), 1);
  EXPECT_EQ(events[0].filter, EVFILT_READ);
  // The peer's close is an end of file.
  close$NOCANCEL(fds[1]);
  // The "x" is still unread, so an event would come even without the close; the EV_EOF flag is
  // what proves that the close was seen.
  ASSERT_EQ(Poll(events, 4), 1);
  EXPECT_TRUE(events[0].flags & EV_EOF);
  ASSERT_EQ(Change(fds[0], EVFILT_READ, EV_DELETE), 0);
  close$NOCANCEL(fds[0]);
}

TEST_F(KqueueTest, FailedChangesAreEventsWhenThereIsRoom) {
  kevent64_s change;
  EV_SET64(&change, pipe_[0], EVFILT_READ, EV_DELETE, 0, 0, 0, 0, 0);
  kevent64_s events[2];
  // The result is 1, not -1: the failure takes an event slot, with the errno value in data. It
  // also ends the call at once, although the null time-out would otherwise block.
  ASSERT_EQ(kevent64(kq_, &change, 1, events, 2, 0, nullptr), 1);
  EXPECT_TRUE(events[0].flags & EV_ERROR);
  EXPECT_EQ(events[0].data, ENOENT);

  struct {
    const char* what;
    uint64_t ident;
    int16_t filter;
    int expected_errno;
  } kCases[] = {
      {"closed descriptor", 1000, EVFILT_READ, EBADF},
      {"not a receive right", mach_task_self(), EVFILT_MACHPORT, EINVAL},
      {"filter not modelled", 0, -7, EINVAL},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Two cases in a row expect EINVAL; without the reset, a value left by the earlier one could
    // pass for the later one.
    errno = 0;
    EXPECT_EQ(Change(c.ident, c.filter, EV_ADD), -1);
    EXPECT_EQ(errno, c.expected_errno);
  }
  EXPECT_EQ(kevent64(12345, nullptr, 0, events, 2, 0, nullptr), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(KqueueTest, WaitTimesOut) {
  ASSERT_EQ(Change(pipe_[0], EVFILT_READ, EV_ADD), 0);
  kevent64_s event;
  // 20 * 1000 * 1000 ns are 20 ms. The pipe stays empty, so only the time-out can end the wait,
  // and only the lower bound is checked because a busy machine may wake late.
  timespec timeout = {0, 20 * 1000 * 1000};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kevent64(kq_, nullptr, 0, &event, 1, 0, &timeout), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(20));
}

TEST_F(KqueueTest, MachPortEventLeavesTheMessageQueued) {
  mach_port_t port = NewPort(true);
  ASSERT_EQ(Change(port, EVFILT_MACHPORT, EV_ADD, 0, 9), 0);
  kevent64_s events[2];
  EXPECT_EQ(Poll(events, 2), 0);
  ASSERT_EQ(SendEmpty(port, 5), MACH_MSG_SUCCESS);
  // Without MACH_RCV_MSG in fflags the event only announces the message; the ReceiveEmpty below is
  // what takes it off the port, after which the poll finds nothing.
  ASSERT_EQ(Poll(events, 2), 1);
  EXPECT_EQ(events[0].ident, port);
  EXPECT_EQ(events[0].filter, EVFILT_MACHPORT);
  EXPECT_EQ(events[0].udata, 9u);
  EmptyMessage message;
  ASSERT_EQ(ReceiveEmpty(port, &message), MACH_MSG_SUCCESS);
  EXPECT_EQ(message.header.msgh_id, 5);
  EXPECT_EQ(Poll(events, 2), 0);
  ASSERT_EQ(Change(port, EVFILT_MACHPORT, EV_DELETE), 0);
  DestroyPort(port);
}

TEST_F(KqueueTest, MachPortEventCanReceiveTheMessageDirectly) {
  mach_port_t port = NewPort(false);
  EmptyMessage buffer = {};
  // MACH_RCV_MSG asks for the receive to happen as part of the event; ext0 carries the buffer's
  // address and ext1 its size. The buffer has to live as long as the registration.
  ASSERT_EQ(Change(port, EVFILT_MACHPORT, EV_ADD, MACH_RCV_MSG, 0,
                   reinterpret_cast<uint64_t>(&buffer), sizeof(buffer)),
            0);
  // MAKE_SEND_ONCE derives the right from the receive right, so the port needs no send right of
  // its own.
  for (int id = 1; id <= 2; ++id)
    ASSERT_EQ(SendEmpty(port, id, MACH_MSG_TYPE_MAKE_SEND_ONCE),
              MACH_MSG_SUCCESS);
  kevent64_s events[2];
  // Each poll takes one message, in the order sent: id 1, then id 2, into the same buffer. fflags
  // holds the result of the receive and ext[1] the size received. A third poll finds the port
  // empty.
  for (int id = 1; id <= 2; ++id) {
    ASSERT_EQ(Poll(events, 2), 1);
    EXPECT_EQ(events[0].fflags, static_cast<uint32_t>(MACH_MSG_SUCCESS));
    EXPECT_EQ(buffer.header.msgh_id, id);
    EXPECT_EQ(events[0].ext[1], sizeof(mach_msg_header_t));
  }
  EXPECT_EQ(Poll(events, 2), 0);
  DestroyPort(port);
}

TEST_F(KqueueTest, PortSetEventNamesTheMemberWithAMessage) {
  mach_port_t a = NewPort(true), b = NewPort(true);
  mach_port_t set = NewPortSet({a, b});
  ASSERT_EQ(Change(set, EVFILT_MACHPORT, EV_ADD), 0);
  ASSERT_EQ(SendEmpty(b, 1), MACH_MSG_SUCCESS);
  kevent64_s events[2];
  ASSERT_EQ(Poll(events, 2), 1);
  // ident stays the registered set; the member holding the message, here b, is named in data.
  EXPECT_EQ(events[0].ident, set);
  EXPECT_EQ(events[0].data, static_cast<int64_t>(b));
  DestroyPort(a);
  DestroyPort(b);
  DestroyPortSet(set);
}

TEST_F(KqueueTest, ProcessExit) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stdio flushing that the child inherited from the test
  // process.
  if (child == 0)
    _exit(0);
  // The child may already have exited here. Until waitpid reaps it the pid stays valid as a
  // zombie, so the registration must succeed either way.
  ASSERT_EQ(Change(child, EVFILT_PROC, EV_ADD, NOTE_EXIT, 3), 0);
  kevent64_s event;
  ASSERT_EQ(kevent64(kq_, nullptr, 0, &event, 1, 0, nullptr), 1);
  EXPECT_EQ(event.ident, static_cast<uint64_t>(child));
  EXPECT_EQ(event.filter, EVFILT_PROC);
  EXPECT_TRUE(event.fflags & NOTE_EXIT);
  EXPECT_EQ(event.udata, 3u);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Reaped: the process is gone.
  EXPECT_EQ(Change(child, EVFILT_PROC, EV_ADD, NOTE_EXIT), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(KqueueTest, RegularFilesAreAlwaysReady) {
  char path[] = "/tmp/compat_kqueue_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The file lives on through fd without its name, so nothing is left in /tmp even if an assertion
  // below fails.
  unlink(path);
  ASSERT_EQ(Change(fd, EVFILT_READ, EV_ADD), 0);
  kevent64_s event;
  // The file is empty and still counts as readable. epoll refuses regular files with EPERM, so
  // this readiness cannot come from it.
  EXPECT_EQ(Poll(&event, 1), 1);
  ASSERT_EQ(Change(fd, EVFILT_READ, EV_DELETE), 0);
  close$NOCANCEL(fd);
}

TEST_F(KqueueTest, ThirtyTwoBitForm) {
  struct kevent change;
  // In this form udata is a pointer; the address of change merely serves as a value to recognise.
  // One call both registers and collects the event, with a zero time-out instead of the immediate
  // flag.
  EV_SET(&change, pipe_[1], EVFILT_WRITE, EV_ADD, 0, 0, &change);
  struct kevent event;
  timespec zero = {0, 0};
  ASSERT_EQ(kevent(kq_, &change, 1, &event, 1, &zero), 1);
  EXPECT_EQ(event.udata, &change);
  EXPECT_EQ(event.filter, EVFILT_WRITE);
}

TEST(KqueueCloseTest, CloseNocancelForgetsTheQueue) {
  int kq = kqueue();
  ASSERT_GE(kq, 0);
  mach_port_t port = NewPort(true);
  kevent64_s change;
  EV_SET64(&change, port, EVFILT_MACHPORT, EV_ADD, 0, 0, 0, 0, 0);
  ASSERT_EQ(kevent64(kq, &change, 1, nullptr, 0, 0, nullptr), 0);
  ASSERT_EQ(close$NOCANCEL(kq), 0);
  kevent64_s event;
  // Nothing opens a descriptor after the close, so the number kq is still unused and must give
  // EBADF.
  EXPECT_EQ(kevent64(kq, nullptr, 0, &event, 1, KEVENT_FLAG_IMMEDIATE, nullptr),
            -1);
  EXPECT_EQ(errno, EBADF);
  // The port no longer wakes a queue that is gone.
  EXPECT_EQ(SendEmpty(port, 1), MACH_MSG_SUCCESS);
  DestroyPort(port);
}

// Like the fixture's Change, this and the next two functions leave no room for events in a change,
// so that a failure gives -1 and errno, but they take the queue as an argument.
int Register(int kq, int fd, int16_t filter, uint64_t udata) {
  kevent64_s change;
  EV_SET64(&change, fd, filter, EV_ADD, 0, 0, udata, 0, 0);
  return kevent64(kq, &change, 1, nullptr, 0, 0, nullptr);
}

int Delete(int kq, int fd, int16_t filter) {
  kevent64_s change;
  EV_SET64(&change, fd, filter, EV_DELETE, 0, 0, 0, 0, 0);
  return kevent64(kq, &change, 1, nullptr, 0, 0, nullptr);
}

int PollQueue(int kq, kevent64_s* events, int capacity) {
  return kevent64(kq, nullptr, 0, events, capacity, KEVENT_FLAG_IMMEDIATE,
                  nullptr);
}

TEST(KqueueCloseTest, ClosingADescriptorDropsItsRegistrationsInEveryQueue) {
  const int kq1 = kqueue();
  const int kq2 = kqueue();
  ASSERT_GE(kq1, 0);
  ASSERT_GE(kq2, 0);
  int closed[2];
  int kept[2];
  ASSERT_EQ(pipe(closed), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, kept), 0);
  // Each registration has its own udata, so a stray event would show which one survived. closed[0]
  // is in both queues, to check that a close reaches more than one.
  ASSERT_EQ(Register(kq1, closed[0], EVFILT_READ, 1), 0);
  ASSERT_EQ(Register(kq1, closed[1], EVFILT_WRITE, 2), 0);
  ASSERT_EQ(Register(kq1, kept[0], EVFILT_READ, 3), 0);
  ASSERT_EQ(Register(kq2, closed[0], EVFILT_READ, 4), 0);

  const int closed_read = closed[0];
  const int closed_write = closed[1];
  ASSERT_EQ(close$NOCANCEL(closed_read), 0);
  ASSERT_EQ(close$NOCANCEL(closed_write), 0);
  errno = 0;
  EXPECT_EQ(Delete(kq1, closed_read, EVFILT_READ), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(Delete(kq2, closed_read, EVFILT_READ), -1);
  EXPECT_EQ(errno, ENOENT);

  // A new pipe takes the numbers: nothing of the old registrations reports
  // for it, in either queue.
  int reused[2];
  // POSIX hands out the lowest free number first, so the new pipe gets the two numbers just
  // closed, in the same order. The asserts make sure of it, as the polls below prove nothing
  // otherwise.
  ASSERT_EQ(pipe(reused), 0);
  ASSERT_EQ(reused[0], closed_read);
  ASSERT_EQ(reused[1], closed_write);
  ASSERT_EQ(write(reused[1], "x", 1), 1);
  kevent64_s events[4];
  // A leftover read registration would report the "x" in either queue, and a leftover write
  // registration the writable end in kq1.
  EXPECT_EQ(PollQueue(kq1, events, 4), 0);
  EXPECT_EQ(PollQueue(kq2, events, 4), 0);

  // Registrations of other descriptors stay.
  ASSERT_EQ(write(kept[1], "y", 1), 1);
  ASSERT_EQ(PollQueue(kq1, events, 4), 1);
  EXPECT_EQ(events[0].udata, 3u);

  for (int fd : {reused[0], reused[1], kept[0], kept[1], kq1, kq2})
    close$NOCANCEL(fd);
}

TEST(KqueueCloseTest, OnlyWatchedDescriptorsLeaveTheLockFreeTest) {
  const int kq = kqueue();
  ASSERT_GE(kq, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  using internal::MayBeWatched;
  EXPECT_FALSE(MayBeWatched(fds[0]));

  // Two filters on one descriptor must be counted apart: the mark has to outlast the first delete
  // and go with the second.
  ASSERT_EQ(Register(kq, fds[0], EVFILT_READ, 1), 0);
  ASSERT_EQ(Register(kq, fds[0], EVFILT_WRITE, 2), 0);
  EXPECT_TRUE(MayBeWatched(fds[0]));
  EXPECT_FALSE(MayBeWatched(fds[1]));
  ASSERT_EQ(Delete(kq, fds[0], EVFILT_READ), 0);
  EXPECT_TRUE(MayBeWatched(fds[0]));  // The write filter is left.
  ASSERT_EQ(Delete(kq, fds[0], EVFILT_WRITE), 0);
  EXPECT_FALSE(MayBeWatched(fds[0]));

  // A one-shot registration stops counting once it fired.
  kevent64_s change;
  EV_SET64(&change, fds[0], EVFILT_READ, EV_ADD | EV_ONESHOT, 0, 0, 3, 0, 0);
  ASSERT_EQ(kevent64(kq, &change, 1, nullptr, 0, 0, nullptr), 0);
  EXPECT_TRUE(MayBeWatched(fds[0]));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  kevent64_s event;
  // Delivering the event is what removes the one-shot registration, and the mark with it; the
  // write alone does not.
  ASSERT_EQ(PollQueue(kq, &event, 1), 1);
  EXPECT_FALSE(MayBeWatched(fds[0]));

  // Closing the queue drops its registrations, and the close of a watched
  // descriptor its mark.
  ASSERT_EQ(Register(kq, fds[1], EVFILT_WRITE, 4), 0);
  ASSERT_EQ(Register(kq, fds[0], EVFILT_READ, 5), 0);
  ASSERT_EQ(close$NOCANCEL(fds[0]), 0);
  EXPECT_FALSE(MayBeWatched(fds[0]));
  EXPECT_TRUE(MayBeWatched(fds[1]));
  ASSERT_EQ(close$NOCANCEL(kq), 0);
  EXPECT_FALSE(MayBeWatched(fds[1]));
  close$NOCANCEL(fds[1]);
}

}  // namespace
}  // namespace compat::test
