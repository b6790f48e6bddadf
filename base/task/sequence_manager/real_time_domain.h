// RealTimeDomain: the time domain over the sequence manager's tick clock;
// every manager owns and registers one, and queues created without a domain
// of their own use it.
#ifndef BASE_TASK_SEQUENCE_MANAGER_REAL_TIME_DOMAIN_H_
#define BASE_TASK_SEQUENCE_MANAGER_REAL_TIME_DOMAIN_H_

#include "base/task/sequence_manager/time_domain.h"

namespace base {

class TickClock;

namespace sequence_manager {
namespace internal {

class RealTimeDomain : public TimeDomain {
 public:
  RealTimeDomain();
  RealTimeDomain(const RealTimeDomain&) = delete;
  RealTimeDomain& operator=(const RealTimeDomain&) = delete;
  ~RealTimeDomain() override;

  LazyNow CreateLazyNow() const override;
  TimeTicks Now() const override;
  std::optional<TimeDelta> DelayTillNextTask(LazyNow* lazy_now) override;
  // Real time cannot be advanced.
  bool MaybeFastForwardToNextTask(bool quit_when_idle_requested) override;
  const char* GetName() const override;

 protected:
  void OnRegisterWithSequenceManager(
      SequenceManagerImpl* sequence_manager) override;

 private:
  const TickClock* tick_clock_ = nullptr;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_REAL_TIME_DOMAIN_H_
