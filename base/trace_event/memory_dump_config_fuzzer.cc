// Reads the memory-dump part of a trace configuration from arbitrary text
// (wrapped in a configuration that includes the memory-infra category, so
// the part is read), and runs what a trace does with it: the manager's
// periodic setup, and the scheduler ticking those triggers on a mock clock.
// What must hold: no crash, and the configuration reads back equal from
// the text it writes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "base/bind.h"
#include "base/logging.h"
#include "base/strings/string_piece.h"
#include "base/test/test_mock_time_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/memory_dump_scheduler.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_config_for_testing.h"

namespace {

using base::trace_event::MemoryDumpLevelOfDetail;
using base::trace_event::MemoryDumpScheduler;
using base::trace_event::MemoryDumpType;
using base::trace_event::TraceConfig;

// The parse's ERROR lines are expected here; they need not reach stderr.
bool SwallowLog(int, const char*, int, size_t, const std::string&) {
  return true;
}

// The fuzzer's thread runs the scheduler's tasks on a clock it moves.
base::TestMockTimeTaskRunner* MockRunner() {
  static base::TestMockTimeTaskRunner* const runner = [] {
    auto* mock = new base::TestMockTimeTaskRunner();
    mock->AddRef();  // kept for the process's life, as is the handle
    new base::ThreadTaskRunnerHandle(mock);
    return mock;
  }();
  return runner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetLogMessageHandler(&SwallowLog);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text =
      "{\"included_categories\":[\"disabled-by-default-memory-infra\"],"
      "\"memory_dump_config\":" +
      input + "}";
  const TraceConfig config{base::StringPiece(text)};
  const TraceConfig read_back{base::StringPiece(config.ToString())};
  if (!base::trace_event::TraceConfigsEqual(config, read_back))
    abort();

  const TraceConfig::MemoryDumpConfig& dumps = config.memory_dump_config();
  // Not a coordinator: the triggers are read, no thread is started.
  base::trace_event::MemoryDumpManager::GetInstance()->SetupForTracing(dumps);
  base::trace_event::MemoryDumpManager::GetInstance()->TeardownForTracing();

  MemoryDumpScheduler::StartParams params;
  for (const TraceConfig::MemoryDumpConfig::Trigger& trigger : dumps.triggers) {
    if (trigger.trigger_type == MemoryDumpType::PERIODIC_INTERVAL)
      params.triggers.push_back(
          {trigger.level_of_detail, trigger.min_time_between_dumps_ms});
  }
  int ticks = 0;
  params.callback = base::BindRepeating(
      [](int* ticks, MemoryDumpLevelOfDetail) { ++*ticks; }, &ticks);
  base::TestMockTimeTaskRunner* runner = MockRunner();
  MemoryDumpScheduler::GetInstance()->Start(params, runner);
  runner->FastForwardBy(base::TimeDelta::FromSeconds(1));
  MemoryDumpScheduler::GetInstance()->Stop();
  runner->RunUntilIdle();
  runner->ClearPendingTasks();
  // At most one tick each millisecond after the first 200.
  if (ticks > 801)
    abort();
  return 0;
}
