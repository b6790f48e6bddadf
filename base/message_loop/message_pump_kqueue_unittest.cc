#include "base/message_loop/message_pump_kqueue.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <mach/mach.h>

#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/mac/scoped_mach_port.h"
#include "base/message_loop/test/scripted_pump_delegate.h"
#include "base/time/time.h"

namespace base {
namespace {

using Controller = MessagePumpKqueue::FdWatchController;
using PortController = MessagePumpKqueue::MachPortWatchController;
using NextWorkInfo = MessagePump::Delegate::NextWorkInfo;

NextWorkInfo Immediate() {
  return {};
}

NextWorkInfo NothingDue() {
  return {TimeTicks::Max(), TimeTicks()};
}

using ScriptedDelegate = ScriptedPumpDelegate;

// Counts readiness per descriptor and runs an optional reaction.
class CountingWatcher : public MessagePumpKqueue::FdWatcher {
 public:
  void OnFileCanReadWithoutBlocking(int fd) override {
    ++reads;
    if (on_read)
      on_read(fd);
  }
  void OnFileCanWriteWithoutBlocking(int fd) override {
    ++writes;
    if (on_write)
      on_write(fd);
  }

  int reads = 0;
  int writes = 0;
  std::function<void(int)> on_read;
  std::function<void(int)> on_write;
};

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  void Fill() { ASSERT_EQ(1, write(write_end.get(), "x", 1)); }

  ScopedFD read_end;
  ScopedFD write_end;
};

// Runs the pump for `passes` passes that each find immediate work, so that
// every pass polls the kqueue once and never waits.
void RunPasses(MessagePumpKqueue* pump, int passes) {
  ScriptedDelegate delegate([&](int call) {
    if (call + 1 == passes)
      pump->Quit();
    return Immediate();
  });
  pump->Run(&delegate);
}

TEST(MessagePumpKqueueTest, PersistentWatchesReportEveryPassWhileReady) {
  // A socket with unread data is both readable and writable.
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  ScopedFD socket(fds[0]);
  ScopedFD peer(fds[1]);
  ASSERT_EQ(1, write(peer.get(), "x", 1));
  const struct {
    int mode;
    int reads;
    int writes;
  } kCases[] = {
      {MessagePumpKqueue::FD_WATCH_READ, 3, 0},
      {MessagePumpKqueue::FD_WATCH_WRITE, 0, 3},
      {MessagePumpKqueue::FD_WATCH_READ | MessagePumpKqueue::FD_WATCH_WRITE, 3,
       3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    MessagePumpKqueue pump;
    Controller controller(FROM_HERE);
    CountingWatcher watcher;
    ASSERT_TRUE(pump.WatchFileDescriptor(socket.get(), /*persistent=*/true,
                                         c.mode, &controller, &watcher));
    RunPasses(&pump, 3);
    EXPECT_EQ(c.reads, watcher.reads);
    EXPECT_EQ(c.writes, watcher.writes);

    EXPECT_TRUE(controller.StopWatchingFileDescriptor());
    RunPasses(&pump, 2);
    EXPECT_EQ(c.reads, watcher.reads);
    EXPECT_EQ(c.writes, watcher.writes);
  }
}

TEST(MessagePumpKqueueTest, OneShotWatchFiresOnceAndMayBeArmedFromItsCallback) {
  Pipe pipe;
  pipe.Fill();
  const struct {
    int mode;
    bool read;
  } kCases[] = {
      {MessagePumpKqueue::FD_WATCH_READ, true},
      {MessagePumpKqueue::FD_WATCH_WRITE, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    const int fd = c.read ? pipe.read_end.get() : pipe.write_end.get();
    MessagePumpKqueue pump;
    Controller controller(FROM_HERE);
    CountingWatcher watcher;
    ASSERT_TRUE(pump.WatchFileDescriptor(fd, /*persistent=*/false, c.mode,
                                         &controller, &watcher));
    RunPasses(&pump, 3);
    EXPECT_EQ(1, c.read ? watcher.reads : watcher.writes);

    // Armed again from the callback, with the same controller, it fires
    // once per pass.
    const auto rearm = [&](int ready_fd) {
      EXPECT_TRUE(pump.WatchFileDescriptor(ready_fd, false, c.mode, &controller,
                                           &watcher));
    };
    (c.read ? watcher.on_read : watcher.on_write) = rearm;
    ASSERT_TRUE(
        pump.WatchFileDescriptor(fd, false, c.mode, &controller, &watcher));
    RunPasses(&pump, 3);
    EXPECT_EQ(4, c.read ? watcher.reads : watcher.writes);
    EXPECT_EQ(0, c.read ? watcher.writes : watcher.reads);
  }
}

TEST(MessagePumpKqueueTest, OneShotWatchOfBothModesEndsAsAWhole) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  ScopedFD socket(fds[0]);
  ScopedFD peer(fds[1]);
  ASSERT_EQ(1, write(peer.get(), "x", 1));
  MessagePumpKqueue pump;
  Controller controller(FROM_HERE);
  CountingWatcher watcher;
  ASSERT_TRUE(pump.WatchFileDescriptor(
      socket.get(), /*persistent=*/false,
      MessagePumpKqueue::FD_WATCH_READ | MessagePumpKqueue::FD_WATCH_WRITE,
      &controller, &watcher));
  RunPasses(&pump, 3);
  // Both modes were ready; the watch fired once, for one of them.
  EXPECT_EQ(1, watcher.reads + watcher.writes);

  // The controller is free for a new watch of any descriptor.
  Pipe pipe;
  ASSERT_TRUE(pump.WatchFileDescriptor(pipe.write_end.get(), true,
                                       MessagePumpKqueue::FD_WATCH_WRITE,
                                       &controller, &watcher));
  const int writes = watcher.writes;
  RunPasses(&pump, 2);
  EXPECT_EQ(writes + 2, watcher.writes);
}

TEST(MessagePumpKqueueTest, SameControllerReplacesItsWatchOrRefusesAnother) {
  Pipe pipe;
  Pipe other;
  pipe.Fill();
  MessagePumpKqueue pump;
  Controller controller(FROM_HERE);
  CountingWatcher watcher;
  ASSERT_TRUE(pump.WatchFileDescriptor(pipe.read_end.get(), true,
                                       MessagePumpKqueue::FD_WATCH_READ,
                                       &controller, &watcher));
  // The same descriptor: the new watch replaces the old one.
  CountingWatcher replacement;
  ASSERT_TRUE(pump.WatchFileDescriptor(pipe.read_end.get(), true,
                                       MessagePumpKqueue::FD_WATCH_READ,
                                       &controller, &replacement));
  // Another descriptor, or a mode that names nothing: refused, and the
  // watch stays as it was.
  EXPECT_FALSE(pump.WatchFileDescriptor(other.read_end.get(), true,
                                        MessagePumpKqueue::FD_WATCH_READ,
                                        &controller, &watcher));
  EXPECT_FALSE(pump.WatchFileDescriptor(pipe.read_end.get(), true, 0,
                                        &controller, &watcher));
  EXPECT_FALSE(pump.WatchFileDescriptor(pipe.read_end.get(), true, 4,
                                        &controller, &watcher));
  RunPasses(&pump, 2);
  EXPECT_EQ(0, watcher.reads);
  EXPECT_EQ(2, replacement.reads);
}

TEST(MessagePumpKqueueTest, RefusedWatchLeavesNothingBehind) {
  MessagePumpKqueue pump;
  auto pipe = std::make_unique<Pipe>();
  pipe->Fill();
  const int fd = pipe->read_end.get();
  Controller controller(FROM_HERE);
  CountingWatcher watcher;
  ASSERT_TRUE(pump.WatchFileDescriptor(
      fd, true, MessagePumpKqueue::FD_WATCH_READ, &controller, &watcher));
  RunPasses(&pump, 1);
  // Closed under the watch, which goes with it: watching the number again
  // is refused, and leaves the controller unbound.
  pipe.reset();
  EXPECT_FALSE(pump.WatchFileDescriptor(
      fd, true,
      MessagePumpKqueue::FD_WATCH_READ | MessagePumpKqueue::FD_WATCH_WRITE,
      &controller, &watcher));
  EXPECT_TRUE(controller.StopWatchingFileDescriptor());

  // A new pipe gets the number: nothing of the old or the refused watch
  // reaches the watcher.
  Pipe reused;
  ASSERT_EQ(fd, reused.read_end.get());
  reused.Fill();
  RunPasses(&pump, 2);
  EXPECT_EQ(1, watcher.reads);  // The first pass, before the close.

  // The controller watches anew.
  ASSERT_TRUE(pump.WatchFileDescriptor(
      fd, true, MessagePumpKqueue::FD_WATCH_READ, &controller, &watcher));
  RunPasses(&pump, 1);
  EXPECT_EQ(2, watcher.reads);
}

TEST(MessagePumpKqueueTest, WatchStoppedInsideACallbackGetsNoMoreOfTheBatch) {
  Pipe first;
  Pipe second;
  first.Fill();
  second.Fill();
  MessagePumpKqueue pump;
  Controller controller1(FROM_HERE);
  auto controller2 = std::make_unique<Controller>(FROM_HERE);
  CountingWatcher watcher1;
  CountingWatcher watcher2;
  // Both events come in one batch. Whichever is told first ends both
  // watches: the first stops them, the second stops the other and
  // destroys its own controller.
  watcher1.on_read = [&](int) {
    EXPECT_TRUE(controller2->StopWatchingFileDescriptor());
    EXPECT_TRUE(controller1.StopWatchingFileDescriptor());
  };
  watcher2.on_read = [&](int) {
    EXPECT_TRUE(controller1.StopWatchingFileDescriptor());
    controller2.reset();
  };
  ASSERT_TRUE(pump.WatchFileDescriptor(first.read_end.get(), true,
                                       MessagePumpKqueue::FD_WATCH_READ,
                                       &controller1, &watcher1));
  ASSERT_TRUE(pump.WatchFileDescriptor(second.read_end.get(), true,
                                       MessagePumpKqueue::FD_WATCH_READ,
                                       controller2.get(), &watcher2));
  RunPasses(&pump, 3);
  EXPECT_EQ(1, watcher1.reads + watcher2.reads);
}

TEST(MessagePumpKqueueTest, DestroyingThePumpUnbindsItsControllers) {
  Pipe pipe;
  auto pump = std::make_unique<MessagePumpKqueue>();
  auto controller = std::make_unique<Controller>(FROM_HERE);
  CountingWatcher watcher;
  ASSERT_TRUE(pump->WatchFileDescriptor(pipe.write_end.get(), true,
                                        MessagePumpKqueue::FD_WATCH_WRITE,
                                        controller.get(), &watcher));
  mac::ScopedMachReceiveRight port;
  ASSERT_EQ(
      KERN_SUCCESS,
      mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE,
                         mac::ScopedMachReceiveRight::Receiver(port).get()));
  auto port_controller = std::make_unique<PortController>(FROM_HERE);
  class NoPortWatcher : public MessagePumpKqueue::MachPortWatcher {
    void OnMachMessageReceived(mach_port_t port) override { ADD_FAILURE(); }
  } port_watcher;
  ASSERT_TRUE(pump->WatchMachReceivePort(port.get(), port_controller.get(),
                                         &port_watcher));

  pump.reset();
  EXPECT_TRUE(controller->StopWatchingFileDescriptor());
  EXPECT_TRUE(port_controller->StopWatchingMachPort());
  controller.reset();
  port_controller.reset();
}

// Receives the messages on the right it is told about, and counts them.
class ReceivingPortWatcher : public MessagePumpKqueue::MachPortWatcher {
 public:
  void OnMachMessageReceived(mach_port_t port) override {
    mach_msg_header_t* header = &buffer.header;
    header->msgh_size = sizeof(buffer);
    header->msgh_local_port = port;
    // Still queued: the pump left it for this watcher.
    ASSERT_EQ(MACH_MSG_SUCCESS,
              mach_msg(header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                       sizeof(buffer), port, 0, MACH_PORT_NULL));
    ids.push_back(header->msgh_id);
  }

  struct {
    mach_msg_header_t header;
    mach_msg_trailer_t trailer;
  } buffer;
  std::vector<int> ids;
};

mach_msg_return_t SendEmpty(mach_port_t to, mach_msg_id_t id) {
  mach_msg_header_t header = {};
  header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND, 0);
  header.msgh_size = sizeof(header);
  header.msgh_remote_port = to;
  header.msgh_id = id;
  return mach_msg(&header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(header), 0,
                  MACH_PORT_NULL, 0, MACH_PORT_NULL);
}

TEST(MessagePumpKqueueTest, ReceiveRightIsWatchedWithItsMessageLeftQueued) {
  MessagePumpKqueue pump;
  mac::ScopedMachReceiveRight port;
  ASSERT_EQ(
      KERN_SUCCESS,
      mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE,
                         mac::ScopedMachReceiveRight::Receiver(port).get()));
  PortController controller(FROM_HERE);
  ReceivingPortWatcher watcher;
  ASSERT_TRUE(pump.WatchMachReceivePort(port.get(), &controller, &watcher));
  EXPECT_FALSE(pump.WatchMachReceivePort(port.get(), &controller, &watcher));

  ASSERT_EQ(MACH_MSG_SUCCESS, SendEmpty(port.get(), 7));
  ASSERT_EQ(MACH_MSG_SUCCESS, SendEmpty(port.get(), 8));
  ScriptedDelegate delegate([&](int call) {
    if (call == 2)
      pump.Quit();
    return Immediate();
  });
  pump.Run(&delegate);
  EXPECT_EQ((std::vector<int>{7, 8}), watcher.ids);
  // One message per poll; each callback is internal work, announced first.
  EXPECT_EQ("DWDWW", delegate.log);

  EXPECT_TRUE(controller.StopWatchingMachPort());
  ASSERT_EQ(MACH_MSG_SUCCESS, SendEmpty(port.get(), 9));
  RunPasses(&pump, 2);
  EXPECT_EQ(2u, watcher.ids.size());
}

TEST(MessagePumpKqueueTest, WaitsAreAnnouncedAndWakeUpsAreNoWork) {
  MessagePumpKqueue pump;
  // Sent while the pump is busy elsewhere: each is received, and none
  // counts as work, so every pass still gets to idle work and a wait.
  constexpr int kWakeUps = 20;
  for (int i = 0; i < kWakeUps; ++i)
    pump.ScheduleWork();
  ScriptedDelegate delegate([&](int call) {
    // Two wake-ups go per pass (the poll's and the wait's).
    if (call == kWakeUps / 2)
      pump.Quit();
    return NothingDue();
  });
  pump.Run(&delegate);
  std::string expected;
  for (int i = 0; i < kWakeUps / 2; ++i)
    expected += "WIB";
  expected += "W";
  EXPECT_EQ(expected, delegate.log);
}

TEST(MessagePumpKqueueTest, DelayedWorkComesThroughTheWaitsTimeOut) {
  MessagePumpKqueue pump;
  const TimeDelta kDelay = TimeDelta::FromMilliseconds(20);
  TimeTicks start;
  TimeTicks woken;
  ScriptedDelegate delegate([&](int call) {
    if (call == 0) {
      start = TimeTicks::Now();
      // ScheduleDelayedWork does nothing: the time-out comes from here.
      pump.ScheduleDelayedWork(start + kDelay);
      return NextWorkInfo{start + kDelay, start};
    }
    woken = TimeTicks::Now();
    pump.Quit();
    return NothingDue();
  });
  pump.Run(&delegate);
  EXPECT_EQ("WIBW", delegate.log);
  EXPECT_GE(woken - start, kDelay);
}

TEST(MessagePumpKqueueTest, AWaitInterruptedBySignalsWaitsOnlyTheRest) {
  // Interrupts that keep coming: a wait that started over on each would
  // never end.
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  struct sigaction old_action;
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old_action));

  MessagePumpKqueue pump;
  const pthread_t pump_thread = pthread_self();
  std::atomic<bool> pump_done{false};
  std::atomic<bool> gave_up{false};
  std::atomic<int> interrupts{0};
  std::thread interrupter([&] {
    // Bounded, so that a pump that never ends its wait fails the test
    // rather than hanging it.
    for (int i = 0; i < 2'000'000; ++i) {
      if (pump_done.load())
        return;
      pthread_kill(pump_thread, SIGUSR1);
      interrupts.fetch_add(1);
      std::this_thread::yield();
    }
    gave_up.store(true);
  });
  const TimeDelta kDelay = TimeDelta::FromMilliseconds(50);
  ScriptedDelegate delegate([&](int call) {
    if (call == 0) {
      const TimeTicks now = TimeTicks::Now();
      return NextWorkInfo{now + kDelay, now};
    }
    pump.Quit();
    return NothingDue();
  });
  pump.Run(&delegate);
  pump_done.store(true);
  interrupter.join();
  sigaction(SIGUSR1, &old_action, nullptr);
  EXPECT_FALSE(gave_up.load()) << "the wait ended only once the "
                               << interrupts.load() << " interrupts stopped";
  EXPECT_EQ("WIBW", delegate.log);
}

TEST(MessagePumpKqueueTest, WorkAndQuitFromAnotherThreadWakeAWaitWithoutLimit) {
  MessagePumpKqueue pump;
  std::thread other;
  ScriptedDelegate delegate([&](int call) { return NothingDue(); });
  // Each time the pump is about to wait without limit, another thread
  // wakes it: first with work, then with a quit.
  delegate.on_before_wait = [&](int wait) {
    if (wait == 1)
      other.join();
    other = std::thread([&, wait] {
      if (wait == 0)
        pump.ScheduleWork();
      else
        pump.Quit();
    });
  };
  pump.Run(&delegate);
  other.join();
  EXPECT_EQ("WIBWIB", delegate.log);
}

TEST(MessagePumpKqueueTest, NestedRunEndsWithItsQuitAndTheOuterGoesOn) {
  MessagePumpKqueue pump;
  std::string nested_log;
  ScriptedDelegate delegate([&](int call) {
    if (call == 0) {
      ScriptedDelegate nested([&](int nested_call) {
        pump.Quit();
        return Immediate();
      });
      pump.Run(&nested);
      nested_log = nested.log;
    }
    if (call == 2)
      pump.Quit();
    return Immediate();
  });
  pump.Run(&delegate);
  EXPECT_EQ("W", nested_log);
  EXPECT_EQ("WWW", delegate.log);
}

TEST(MessagePumpKqueueTest, TenThousandDescriptorsAreServedInOnePoll) {
  constexpr int kPipes = 5000;
  // Both ends of each pipe, and room for what the process already has.
  constexpr rlim_t kNeeded = 2 * kPipes + 256;
  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_cur < kNeeded) {
    if (limit.rlim_max < kNeeded) {
      GTEST_SKIP() << "needs " << kNeeded << " descriptors; the hard limit is "
                   << limit.rlim_max;
    }
    struct rlimit raised = limit;
    raised.rlim_cur = kNeeded;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
  }

  {
    MessagePumpKqueue pump;
    std::vector<Pipe> pipes(kPipes);
    std::vector<std::unique_ptr<Controller>> controllers;
    CountingWatcher watcher;
    for (Pipe& pipe : pipes) {
      pipe.Fill();
      for (auto [fd, mode] :
           {std::pair{pipe.read_end.get(), MessagePumpKqueue::FD_WATCH_READ},
            std::pair{pipe.write_end.get(),
                      MessagePumpKqueue::FD_WATCH_WRITE}}) {
        controllers.push_back(std::make_unique<Controller>(FROM_HERE));
        ASSERT_TRUE(pump.WatchFileDescriptor(
            fd, /*persistent=*/true, mode, controllers.back().get(), &watcher));
      }
    }
    // The poll before the first DoWork reports every one of them.
    ScriptedDelegate delegate([&](int call) {
      pump.Quit();
      return Immediate();
    });
    pump.Run(&delegate);
    EXPECT_EQ(kPipes, watcher.reads);
    EXPECT_EQ(kPipes, watcher.writes);

    // Half the watches stop; the rest still report.
    for (size_t i = 0; i < controllers.size(); i += 2)
      EXPECT_TRUE(controllers[i]->StopWatchingFileDescriptor());
    RunPasses(&pump, 1);
    EXPECT_EQ(kPipes, watcher.reads);
    EXPECT_EQ(2 * kPipes, watcher.writes);
  }
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace base
