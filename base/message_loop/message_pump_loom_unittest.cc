/*
 * Checks the pump by transcript: the recording hooks and the scripted delegate append lines to one
 * shared list, and the tests compare that list with the exact expected order. The fixture points
 * g_calls at its own vector and installs the hooks before each test, so pumps have to live and die
 * inside the test body. DoWork answers come from a lambda keyed by call number, which also quits
 * the pump or starts a nested run. The wait hooks return at once, so no test really sleeps.
 */
#include "base/message_loop/message_pump_loom.h"

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/command_line.h"
#include "base/strings/stringprintf.h"
#include "base/time/time.h"

namespace base {
namespace {

using NextWorkInfo = MessagePump::Delegate::NextWorkInfo;

// What the recording hooks saw, one line per call.
std::vector<std::string>* g_calls = nullptr;
// The value run_begin answers, and the state the construct hook sets.
constexpr uint64_t kRunToken = 0x5eed;
// Only the addresses of these two matter: they serve as distinct state pointers, and their values
// are not read.
int g_outer_state = 0;
int g_nested_state = 0;

// An unexpected pointer becomes "?" and is never dereferenced, so a wrong state shows up as a
// transcript mismatch.
std::string StateName(void* state) {
  if (state == &g_outer_state)
    return "outer";
  if (state == &g_nested_state)
    return "nested";
  return state ? "?" : "null";
}

// Checks the frame's layout as the hooks see it, and names the state.
std::string Frame(LoomRunFrame* frame) {
  // The fields are read at fixed byte offsets instead of through the members, as a runtime that
  // knows only the layout would; memcpy keeps these reads free of aliasing trouble.
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
  uint64_t token;
  memcpy(&token, bytes + 24, sizeof(token));
  void* stack;
  memcpy(&stack, bytes + 32, sizeof(stack));
  void* state;
  memcpy(&state, bytes + 40, sizeof(state));
  EXPECT_EQ(kRunToken, token);
  EXPECT_EQ(static_cast<void*>(frame->saved_states), stack);
  // These words cover the 24 scratch bytes (0, 8, 16) and the 16 reserved bytes (48, 56). With the
  // three fields at 24, 32 and 40 they account for all 64 bytes of the frame.
  for (int i : {0, 8, 16, 48, 56}) {
    uint64_t word;
    memcpy(&word, bytes + i, sizeof(word));
    EXPECT_EQ(0u, word) << "offset " << i;
  }
  // Depth is the number of saved states, not of active runs: 0 in the outermost run, 1 in a run
  // nested in it.
  return StateName(state) + " depth " +
         std::to_string(frame->saved_states->size());
}

// Needs g_calls to be set, so a hook may fire only between SetUp and TearDown.
void Record(std::string call) {
  g_calls->push_back(std::move(call));
}

// Lambdas without captures convert to plain function pointers, which is why the recorded calls go
// through a global.
constexpr MessagePumpLoomHooks kRecordingHooks = {
    .construct =
        [](void** state, bool worker) {
          *state = &g_outer_state;
          Record(std::string("construct worker=") + (worker ? "1" : "0"));
        },
    .destroy = [](void** state) { Record("destroy " + StateName(*state)); },
    .schedule_work =
        [](void* state) { Record("schedule_work " + StateName(state)); },
    .nested_exit =
        [](LoomRunFrame* frame) { Record("nested_exit " + Frame(frame)); },
    .wait_forever =
        [](LoomRunFrame* frame) { Record("wait_forever " + Frame(frame)); },
    .poll = [](LoomRunFrame* frame) { Record("poll"); },
    .loop_begin =
        [](LoomRunFrame* frame) { Record("loop_begin " + Frame(frame)); },
    .nested_enter =
        [](LoomRunFrame* frame) {
          // Recorded before the replacement below, so the line shows the state the pump handed in,
          // "outer", and not the one it gets back.
          Record("nested_enter " + Frame(frame));
          // The pump adopts what the hook leaves here.
          frame->embedder_state = &g_nested_state;
        },
    .wait_ms = [](LoomRunFrame* frame,
                  int32_t ms) { Record("wait_ms " + std::to_string(ms)); },
    .loop_end = [](LoomRunFrame* frame) { Record("loop_end " + Frame(frame)); },
    .run_begin =
        [](MessagePumpLoom* pump, MessagePump::Delegate* delegate) {
          Record("run_begin");
          return kRunToken;
        },
};

// A delegate that logs as the hooks do and answers DoWork from a script.
class ScriptedDelegate : public MessagePump::Delegate {
 public:
  using Script = std::function<NextWorkInfo(int call)>;
  explicit ScriptedDelegate(Script do_work) : do_work_(std::move(do_work)) {}

  void BeforeDoInternalWork() override { Record("BeforeDoInternalWork"); }
  void BeforeWait() override { Record("BeforeWait"); }
  NextWorkInfo DoWork() override {
    Record("DoWork");
    // The script sees 0 on the first call, and the count runs on across all runs of this delegate.
    return do_work_(calls_++);
  }
  bool DoIdleWork() override {
    Record("DoIdleWork");
    // The first comparison keeps the counter from going below zero. Starting at 1, the answers are
    // true, then false from there on.
    return idle_work_answers_ > 0 && idle_work_answers_-- > 0;
  }

  // How many DoIdleWork calls answer that more idle work follows.
  int idle_work_answers_ = 0;

 private:
  Script do_work_;
  int calls_ = 0;
};

class MessagePumpLoomTest : public testing::Test {
 protected:
  void SetUp() override {
    g_calls = &calls_;
    MessagePumpLoomHooks::Install(kRecordingHooks);
  }
  void TearDown() override {
    // An empty table makes AreInstalled false again, so no later test can build a pump on hooks
    // whose list is gone.
    MessagePumpLoomHooks::Install({});
    g_calls = nullptr;
  }

  std::vector<std::string> calls_;
};

TEST_F(MessagePumpLoomTest, CreateNeedsAllElevenHooks) {
  EXPECT_TRUE(MessagePumpLoomHooks::AreInstalled());
  MessagePumpLoomHooks missing_one = kRecordingHooks;
  // One null pointer among the eleven is enough to make AreInstalled false.
  missing_one.run_begin = nullptr;
  MessagePumpLoomHooks::Install(missing_one);
  EXPECT_FALSE(MessagePumpLoomHooks::AreInstalled());
  // The full table has to be back before a pump is made, or the constructor's CHECK would end the
  // process.
  MessagePumpLoomHooks::Install(kRecordingHooks);
  std::unique_ptr<MessagePump> pump =
      MessagePump::Create(MessagePumpType::LOOM);
  EXPECT_TRUE(dynamic_cast<MessagePumpLoom*>(pump.get()));
}

TEST_F(MessagePumpLoomTest, ConstructIsToldWhetherTheWorkerSwitchIsGiven) {
  const struct {
    std::vector<const char*> argv;  // Empty: no command line at all.
    const char* expected;
  } kCases[] = {
      {{}, "construct worker=0"},
      {{"program"}, "construct worker=0"},
      {{"program", "--enable-loom-worker"}, "construct worker=1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    // Starts each case without a command line. The empty argv case stays that way and so exercises
    // the InitializedForCurrentProcess check, not the switch lookup.
    CommandLine::Reset();
    if (!c.argv.empty())
      CommandLine::Init(static_cast<int>(c.argv.size()), c.argv.data());
    calls_.clear();
    { MessagePumpLoom pump; }
    EXPECT_EQ((std::vector<std::string>{c.expected, "destroy outer"}), calls_);
  }
  CommandLine::Reset();
}

TEST_F(MessagePumpLoomTest, RunCallsTheHooksInOrderWithTheirFrame) {
  MessagePumpLoom pump;
  // One fixed reading serves as both recent_now and the base of the due times, so the computed
  // delays are exact however slowly the test runs.
  const TimeTicks now = TimeTicks::Now();
  ScriptedDelegate delegate([&](int call) -> NextWorkInfo {
    switch (call) {
      case 0:
        return {};  // Work ready now: no idle work, no wait.
      case 1:
        // 2.9 ms away: truncated to 2.
        return {now + TimeDelta::FromMicroseconds(2900), now};
      case 2:
        return {now + TimeDelta::FromMicroseconds(700), now};  // 0.7 ms: 0.
      case 3:
        return {now - TimeDelta::FromMilliseconds(5), now};  // Past: 0.
      case 4:
        return {TimeTicks::Max(), now};
      default:
        // Quitting inside the sixth DoWork leaves the loop right after it, so the transcript goes
        // straight to loop_end with no further poll or idle work.
        pump.Quit();
        return {};
    }
  });
  // Drops the "construct" line, so that only the run itself is compared.
  calls_.clear();
  pump.Run(&delegate);
  const std::vector<std::string> expected = {
      "run_begin",
      "loop_begin outer depth 0",
      "DoWork",
      "BeforeDoInternalWork",
      "poll",
      "DoWork",
      "BeforeDoInternalWork",
      "poll",
      "DoIdleWork",
      "BeforeWait",
      "wait_ms 2",
      "DoWork",
      "BeforeDoInternalWork",
      "poll",
      "DoIdleWork",
      "BeforeWait",
      "wait_ms 0",
      "DoWork",
      "BeforeDoInternalWork",
      "poll",
      "DoIdleWork",
      "BeforeWait",
      "wait_ms 0",
      "DoWork",
      "BeforeDoInternalWork",
      "poll",
      "DoIdleWork",
      "BeforeWait",
      "wait_forever outer depth 0",
      "DoWork",
      "loop_end outer depth 0",
  };
  EXPECT_EQ(expected, calls_);
}

TEST_F(MessagePumpLoomTest, MoreIdleWorkPollsAgainInsteadOfWaiting) {
  MessagePumpLoom pump;
  ScriptedDelegate delegate([&](int call) -> NextWorkInfo {
    if (call == 1)
      pump.Quit();
    // The null recent_now does no harm: a due time of Max selects wait_forever without a
    // subtraction.
    return {TimeTicks::Max(), TimeTicks()};
  });
  // With one true answer, the first pass polls a second time and moves on to DoWork. That call
  // quits, so BeforeWait and the wait hooks must not appear.
  delegate.idle_work_answers_ = 1;
  calls_.clear();
  pump.Run(&delegate);
  const std::vector<std::string> expected = {
      "run_begin",
      "loop_begin outer depth 0",
      "DoWork",
      "BeforeDoInternalWork",
      "poll",
      "DoIdleWork",
      "BeforeDoInternalWork",
      "poll",
      "DoWork",
      "loop_end outer depth 0",
  };
  EXPECT_EQ(expected, calls_);
}

TEST_F(MessagePumpLoomTest, NestedRunsPushAndPopTheEmbedderState) {
  MessagePumpLoom pump;
  std::vector<std::string> nested_calls;
  ScriptedDelegate outer([&](int call) -> NextWorkInfo {
    if (call == 0) {
      pump.ScheduleWork();
      // Starting this run from within the outer DoWork raises the nesting depth to 2, which makes
      // the pump save the outer state and call nested_enter.
      ScriptedDelegate inner([&](int inner_call) -> NextWorkInfo {
        // Inside: the nested state is current.
        pump.ScheduleWork();
        // Comes during the inner run's first DoWork, so its loop body is never entered and no poll
        // is recorded between "schedule_work nested" and "loop_end nested depth 1".
        pump.Quit();
        return {};
      });
      pump.Run(&inner);
      // Back outside: the outer state again, and one quit ended one run.
      pump.ScheduleWork();
      // Immediate work makes the outer run poll once and call DoWork again, which it can do only
      // because the inner run set the shared keep-running flag back to true.
      return {};
    }
    pump.Quit();
    return {};
  });
  calls_.clear();
  pump.Run(&outer);
  const std::vector<std::string> expected = {
      "run_begin",
      "loop_begin outer depth 0",
      "DoWork",
      "schedule_work outer",
      "run_begin",
      "nested_enter outer depth 1",
      "loop_begin nested depth 1",
      "DoWork",
      "schedule_work nested",
      "loop_end nested depth 1",
      "nested_exit nested depth 1",
      "schedule_work outer",
      "BeforeDoInternalWork",
      "poll",
      "DoWork",
      "loop_end outer depth 0",
  };
  EXPECT_EQ(expected, calls_);
}

}  // namespace
}  // namespace base
