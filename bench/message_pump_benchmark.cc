// The kqueue pump against libevent's event base and asio's reactor, in one
// run; wall time and process CPU per operation:
//  - readiness: one thread writes one byte to a pipe and runs its loop
//    until the watcher has read it, with a persistent watch (libevent
//    EV_PERSIST, asio async_wait issued again by its handler) and with a
//    one-shot watch armed again in the callback;
//  - wake-up: a ping-pong between two loops on two threads (the pump's
//    ScheduleWork, libevent's event_active, asio's post), each loop also
//    watching one idle descriptor.

#include <benchmark/benchmark.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <unistd.h>

#include <asio.hpp>

#include <atomic>
#include <memory>
#include <thread>

#include "base/check.h"
#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/time/time.h"

namespace {

using base::MessagePump;
using base::MessagePumpKqueue;

// A pipe that carries one byte per transfer and closes both ends with the object. The ends are
// blocking, so Read() waits for good unless a byte was written first. While the object lives and
// nobody calls Write(), the read end never turns readable, which is how the wake-up benchmarks get
// their idle descriptor.
struct Pipe {
  Pipe() {
    int fds[2];
    CHECK(pipe(fds) == 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  void Write() {
    char byte = 'x';
    CHECK(write(write_end.get(), &byte, 1) == 1);
  }
  void Read() {
    char byte;
    CHECK(read(read_end.get(), &byte, 1) == 1);
  }
  base::ScopedFD read_end;
  base::ScopedFD write_end;
};

// A delegate with no work of its own: the pump only serves its events.
class IdleDelegate : public MessagePump::Delegate {
 public:
  void BeforeDoInternalWork() override {}
  void BeforeWait() override {}
  // Max() means no delayed work is due, so the pump sleeps without a deadline until a descriptor
  // is ready.
  NextWorkInfo DoWork() override { return {base::TimeTicks::Max(), {}}; }
  bool DoIdleWork() override { return false; }
};

// --- Readiness -------------------------------------------------------------

class ReadingWatcher : public MessagePumpKqueue::FdWatcher {
 public:
  ReadingWatcher(MessagePumpKqueue* pump, Pipe* pipe, bool rearm)
      : pump_(pump), pipe_(pipe), rearm_(rearm) {}

  void Watch() {
    // The second argument asks for a persistent watch, hence the negation: with rearm_ set the
    // watch is spent after one event and has to be made again.
    CHECK(pump_->WatchFileDescriptor(pipe_->read_end.get(), !rearm_,
                                     MessagePumpKqueue::FD_WATCH_READ,
                                     &controller_, this));
  }

  // The byte is drained before the watch is armed again, so the new watch starts on an empty pipe.
  // Quit() then ends the Run() in progress, which ties each Run() to one Write().
  void OnFileCanReadWithoutBlocking(int fd) override {
    pipe_->Read();
    if (rearm_)
      Watch();
    pump_->Quit();
  }
  void OnFileCanWriteWithoutBlocking(int fd) override {}

 private:
  MessagePumpKqueue* const pump_;
  Pipe* const pipe_;
  const bool rearm_;
  MessagePumpKqueue::FdWatchController controller_{base::Location()};
};

void BM_Readiness_MessagePumpKqueue(benchmark::State& state) {
  const bool one_shot = state.range(0);
  MessagePumpKqueue pump;
  Pipe pipe;
  ReadingWatcher watcher(&pump, &pipe, one_shot);
  // Armed once, outside the timed loop. The watch is live at the start of every iteration, either
  // because it persists or because the callback renewed it.
  watcher.Watch();
  IdleDelegate delegate;
  for (auto _ : state) {
    pipe.Write();
    // The byte is already in the pipe, so this returns after one callback. Without the write it
    // would wait forever.
    pump.Run(&delegate);
  }
}
BENCHMARK(BM_Readiness_MessagePumpKqueue)
    ->ArgName("one_shot")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

struct LibeventReader {
  Pipe pipe;
  event* ev = nullptr;
  bool one_shot = false;

  static void OnReadable(evutil_socket_t fd, short what, void* arg) {
    auto* self = static_cast<LibeventReader*>(arg);
    self->pipe.Read();
    // Without EV_PERSIST, libevent makes the event non-pending before it calls back, so it must be
    // added again or the next loop call would not see the pipe.
    if (self->one_shot)
      event_add(self->ev, nullptr);
  }
};

void BM_Readiness_Libevent(benchmark::State& state) {
  event_base* base = event_base_new();
  LibeventReader reader;
  // Set before event_new(), whose flags depend on it.
  reader.one_shot = state.range(0);
  reader.ev = event_new(base, reader.pipe.read_end.get(),
                        EV_READ | (reader.one_shot ? 0 : EV_PERSIST),
                        &LibeventReader::OnReadable, &reader);
  event_add(reader.ev, nullptr);
  for (auto _ : state) {
    reader.pipe.Write();
    // EVLOOP_ONCE blocks until an event is active, runs its callback and returns, so no explicit
    // quit is needed here.
    event_base_loop(base, EVLOOP_ONCE);
  }
  // The event goes before its base, and both go before the reader closes the pipe on return.
  event_free(reader.ev);
  event_base_free(base);
}
BENCHMARK(BM_Readiness_Libevent)
    ->ArgName("one_shot")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// asio has one form: the handler issues the next wait itself.
void BM_Readiness_Asio(benchmark::State& state) {
  asio::io_context io(1);
  Pipe pipe;
  asio::posix::stream_descriptor descriptor(io, pipe.read_end.get());
  // A named std::function lets the handler pass itself to the next wait. It captures these locals
  // by reference, so they must outlive the last run_one().
  std::function<void(const asio::error_code&)> on_readable =
      [&](const asio::error_code&) {
        pipe.Read();
        descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                              on_readable);
      };
  descriptor.async_wait(asio::posix::stream_descriptor::wait_read, on_readable);
  for (auto _ : state) {
    pipe.Write();
    // Runs one handler, blocking until it is ready. Since that handler issues the next wait, the
    // context never runs out of work, which would stop it.
    io.run_one();
  }
  // The pipe owns the descriptor.
  descriptor.release();
}
BENCHMARK(BM_Readiness_Asio)
    ->ArgName("one_shot")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// --- Wake-up ping-pong -----------------------------------------------------

// One side of a ping-pong: a pump on its thread, told to answer each ping
// by waking the other side.
class PingPongSide : public MessagePump::Delegate,
                     public MessagePumpKqueue::FdWatcher {
 public:
  PingPongSide() {
    CHECK(pump_.WatchFileDescriptor(idle_.read_end.get(), true,
                                    MessagePumpKqueue::FD_WATCH_READ,
                                    &controller_, this));
  }

  // Called from the other side's thread. The flag is stored before the wake-up, because a DoWork()
  // that ran between the two in the opposite order would find no ping and go back to sleep.
  void Ping() {
    pings_.store(true, std::memory_order_release);
    pump_.ScheduleWork();
  }

  // The answering side: runs until told to stop, answering every ping.
  void Serve(PingPongSide* peer) {
    peer_ = peer;
    answer_ = true;
    pump_.Run(this);
  }
  // The asking side: runs until the answer came.
  void AwaitAnswer() {
    answer_ = false;
    pump_.Run(this);
  }
  void Stop() { pump_.Quit(); }

  void BeforeDoInternalWork() override {}
  void BeforeWait() override {}
  // The exchange takes the ping and clears it in one step, so a DoWork() without a ping does
  // nothing. A flag suffices in place of a count because at most one ping is under way in each
  // direction.
  NextWorkInfo DoWork() override {
    if (pings_.exchange(false, std::memory_order_acquire)) {
      if (answer_)
        peer_->Ping();
      else
        pump_.Quit();
    }
    return {base::TimeTicks::Max(), {}};
  }
  bool DoIdleWork() override { return false; }
  void OnFileCanReadWithoutBlocking(int fd) override {}
  void OnFileCanWriteWithoutBlocking(int fd) override {}

 private:
  // Members are destroyed in reverse order: the controller ends its watch first, while the
  // descriptor and the pump still exist.
  MessagePumpKqueue pump_;
  Pipe idle_;
  MessagePumpKqueue::FdWatchController controller_{base::Location()};
  std::atomic<bool> pings_{false};
  PingPongSide* peer_ = nullptr;
  bool answer_ = false;
};

void BM_WakeUp_MessagePumpKqueue(benchmark::State& state) {
  PingPongSide asking;
  PingPongSide answering;
  std::thread server([&] { answering.Serve(&asking); });
  for (auto _ : state) {
    // One iteration: this ping wakes the server thread, its DoWork() pings `asking`, and that
    // side's DoWork() quits the pump run by AwaitAnswer(). An answer that comes early stays in
    // pings_ until then.
    answering.Ping();
    asking.AwaitAnswer();
  }
  answering.Stop();
  server.join();
}
BENCHMARK(BM_WakeUp_MessagePumpKqueue)->UseRealTime()->MeasureProcessCPUTime();

struct LibeventSide {
  LibeventSide() {
    base = event_base_new();
    // Lets event_active() from another thread interrupt this base's wait.
    evthread_make_base_notifiable(base);
    idle_event = event_new(
        base, idle.read_end.get(), EV_READ | EV_PERSIST,
        [](evutil_socket_t, short, void*) {}, nullptr);
    event_add(idle_event, nullptr);
    // With no descriptor and no events, it fires only through event_active().
    ping = event_new(base, -1, 0, &LibeventSide::OnPing, this);
  }
  ~LibeventSide() {
    event_free(ping);
    event_free(idle_event);
    event_base_free(base);
  }
  static void OnPing(evutil_socket_t, short, void* arg) {
    auto* self = static_cast<LibeventSide*>(arg);
    // A peer marks the answering side; the asking side has none and just notes the answer.
    if (self->peer)
      event_active(self->peer->ping, EV_READ, 0);
    else
      self->answered = true;
  }

  event_base* base;
  Pipe idle;
  event* idle_event;
  event* ping;
  LibeventSide* peer = nullptr;
  bool answered = false;
};

void BM_WakeUp_Libevent(benchmark::State& state) {
  // Must come before the sides are built, since a base gets its locks when it is created.
  evthread_use_pthreads();
  LibeventSide asking;
  LibeventSide answering;
  answering.peer = &asking;
  std::thread server(
      [&] { event_base_loop(answering.base, EVLOOP_NO_EXIT_ON_EMPTY); });
  for (auto _ : state) {
    asking.answered = false;
    event_active(answering.ping, EV_READ, 0);
    // The callback that sets `answered` runs inside this call on this same thread, so a plain bool
    // will do. The loop covers a return without the answer.
    while (!asking.answered)
      event_base_loop(asking.base, EVLOOP_ONCE);
  }
  event_base_loopbreak(answering.base);
  server.join();
}
BENCHMARK(BM_WakeUp_Libevent)->UseRealTime()->MeasureProcessCPUTime();

struct AsioSide {
  AsioSide() : descriptor(io, idle.read_end.get()) {
    // This wait stays pending, which also counts as work: run_one() on the asking side blocks for
    // the answer where an empty context would return at once.
    descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                          [](const asio::error_code&) {});
  }
  ~AsioSide() {
    // Ends the idle wait, then gives the descriptor back so that only the pipe closes it.
    descriptor.cancel();
    descriptor.release();
  }
  asio::io_context io{1};
  Pipe idle;
  asio::posix::stream_descriptor descriptor;
};

void BM_WakeUp_Asio(benchmark::State& state) {
  AsioSide asking;
  AsioSide answering;
  auto guard = asio::make_work_guard(answering.io);
  std::thread server([&] { answering.io.run(); });
  bool answered = false;
  for (auto _ : state) {
    answered = false;
    // The outer handler runs on the server thread and posts the inner one back, which run_one()
    // executes here. So `answered` is touched by this thread alone.
    asio::post(answering.io,
               [&] { asio::post(asking.io, [&] { answered = true; }); });
    while (!answered)
      asking.io.run_one();
  }
  guard.reset();
  // Dropping the guard is not enough to end run(), as the idle wait is still outstanding work.
  answering.io.stop();
  server.join();
}
// Real time covers the server thread's half of each trip, and process CPU time adds up both
// threads.
BENCHMARK(BM_WakeUp_Asio)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
