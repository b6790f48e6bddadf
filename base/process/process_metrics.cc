/*
 * Turns cumulative readings into rates and packs the machine's commit charge into a dictionary.
 * The CPU percentage and the event rate share one scheme: the first reading is only stored, a
 * later one is divided by the time since the stored sample, and a reading with no time elapsed
 * leaves that sample in place. Each rate therefore covers the span since the last stored sample,
 * not a fixed interval.
 */
#include "base/process/process_metrics.h"

#include <limits>

#include "base/values.h"

namespace base {

SystemMemoryInfoKB::SystemMemoryInfoKB() = default;
SystemMemoryInfoKB::SystemMemoryInfoKB(const SystemMemoryInfoKB& other) =
    default;
SystemMemoryInfoKB& SystemMemoryInfoKB::operator=(
    const SystemMemoryInfoKB& other) = default;

SystemMetrics::SystemMetrics() = default;

// static
SystemMetrics SystemMetrics::Sample() {
  SystemMetrics system_metrics;
  system_metrics.committed_memory_ = GetSystemCommitCharge();
  return system_metrics;
}

std::unique_ptr<DictionaryValue> SystemMetrics::ToValue() const {
  auto res = std::make_unique<DictionaryValue>();
  res->SetInteger("committed_memory", static_cast<int>(committed_memory_));
  return res;
}

double ProcessMetrics::GetCPUUsage() {
  TimeTicks time = TimeTicks::Now();
  TimeDelta cumulative_cpu = GetCumulativeCPUUsage();
  if (last_cumulative_cpu_.is_zero()) {
    // The first sample: there is nothing to compare it with yet.
    last_cumulative_cpu_ = cumulative_cpu;
    last_cpu_time_ = time;
    return 0;
  }
  TimeDelta time_delta = time - last_cpu_time_;
  // Returns before the new sample is stored, so the CPU time used meanwhile counts in the next
  // call.
  if (time_delta.is_zero())
    return 0;
  TimeDelta cpu_time_delta = cumulative_cpu - last_cumulative_cpu_;
  last_cumulative_cpu_ = cumulative_cpu;
  last_cpu_time_ = time;
  // Several busy threads can pass 100: 500 ms of CPU time over 250 ms of elapsed time gives 200.
  return 100.0 * static_cast<double>(cpu_time_delta.InMicroseconds()) /
         static_cast<double>(time_delta.InMicroseconds());
}

namespace internal {

int CalculateEventsPerSecond(uint64_t count,
                             uint64_t* last_count,
                             TimeTicks now,
                             TimeTicks* last_time) {
  // A count below the last one (a counter that was reset) would wrap: start
  // over from it as from a first sample.
  if (*last_count == 0 || count < *last_count) {
    *last_count = count;
    *last_time = now;
    return 0;
  }
  int64_t elapsed = (now - *last_time).InMicroseconds();
  if (elapsed <= 0)
    return 0;
  uint64_t events = count - *last_count;
  *last_count = count;
  *last_time = now;
  // Adding half the divisor does the rounding: 1 event over 2 s is (1000000 + 1000000) / 2000000 =
  // 1, while over 3 s it is 2500000 / 3000000 = 0.
  uint64_t per_second =
      (events * static_cast<uint64_t>(kMicrosecondsPerSecond) +
       static_cast<uint64_t>(elapsed) / 2) /
      static_cast<uint64_t>(elapsed);
  return per_second > static_cast<uint64_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(per_second);
}

}  // namespace internal

}  // namespace base
