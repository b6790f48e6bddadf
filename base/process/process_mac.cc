/*
 * Reads and changes the role of a process through its Mach task port, and takes its start time
 * from the kernel's process record. Both role methods first need a provider, the enabled feature
 * and a task port, and return false without them. Setting a role then asks IsProcessBackgrounded()
 * for the present one. CreationTime() needs just the process id.
 */
#include "base/process/process.h"

#include <mach/mach.h>
#include <sys/sysctl.h>

#include <memory>

#include "base/feature_list.h"
#include "base/mac/mach_logging.h"
#include "base/process/port_provider_mac.h"

namespace base {

const Feature kMacAllowBackgroundingProcesses{
    "MacAllowBackgroundingProcesses", FeatureState::DISABLED_BY_DEFAULT};

// static
bool Process::CanBackgroundProcesses() {
  return FeatureList::IsEnabled(kMacAllowBackgroundingProcesses);
}

bool Process::IsProcessBackgrounded(PortProvider* port_provider) const {
  if (!port_provider || !CanBackgroundProcesses())
    return false;
  mach_port_t task_port = port_provider->TaskForPid(Pid());
  if (task_port == MACH_PORT_NULL)
    return false;

  task_category_policy_data_t category_policy;
  mach_msg_type_number_t task_info_count = TASK_CATEGORY_POLICY_COUNT;
  // FALSE asks for the policy in force; if it comes back TRUE, the answer is merely the default,
  // which is not taken as a background role.
  boolean_t get_default = FALSE;
  kern_return_t result =
      task_policy_get(task_port, TASK_CATEGORY_POLICY,
                      reinterpret_cast<task_policy_t>(&category_policy),
                      &task_info_count, &get_default);
  MACH_LOG_IF(ERROR, result != KERN_SUCCESS, result)
      << "task_policy_get TASK_CATEGORY_POLICY";
  if (result == KERN_SUCCESS && get_default == FALSE)
    return category_policy.role == TASK_BACKGROUND_APPLICATION;
  return false;
}

bool Process::SetProcessBackgrounded(PortProvider* port_provider,
                                     bool background) {
  if (!port_provider || !CanBackgroundProcesses())
    return false;
  mach_port_t task_port = port_provider->TaskForPid(Pid());
  if (task_port == MACH_PORT_NULL)
    return false;
  // A role that already matches counts as success without another call to the kernel.
  if (IsProcessBackgrounded(port_provider) == background)
    return true;

  task_category_policy category_policy;
  category_policy.role =
      background ? TASK_BACKGROUND_APPLICATION : TASK_FOREGROUND_APPLICATION;
  kern_return_t result =
      task_policy_set(task_port, TASK_CATEGORY_POLICY,
                      reinterpret_cast<task_policy_t>(&category_policy),
                      TASK_CATEGORY_POLICY_COUNT);
  if (result != KERN_SUCCESS) {
    MACH_LOG(ERROR, result) << "task_policy_set TASK_CATEGORY_POLICY";
    return false;
  }
  return true;
}

Time Process::CreationTime() const {
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, Pid()};
  size_t length = 0;
  // With no buffer, sysctl only reports the size needed.
  if (sysctl(mib, sizeof(mib) / sizeof(mib[0]), nullptr, &length, nullptr, 0) <
      0)
    return Time();
  // A process that is gone answers with no data; a record shorter than the
  // kernel's own would be read past its end.
  if (length < sizeof(struct kinfo_proc))
    return Time();
  // Rounds up to whole records: exactly one record's size gives 1, one byte more gives 2.
  auto info = std::make_unique<struct kinfo_proc[]>(
      (length + sizeof(struct kinfo_proc) - 1) / sizeof(struct kinfo_proc));
  // The process can end between the two calls, so the length is checked again.
  if (sysctl(mib, sizeof(mib) / sizeof(mib[0]), info.get(), &length, nullptr,
             0) < 0 ||
      length < sizeof(struct kinfo_proc)) {
    return Time();
  }
  return Time::FromTimeVal(info[0].kp_proc.p_starttime);
}

}  // namespace base
