#include "base/process/process_metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <limits>

#include "base/logging.h"

namespace base {

namespace {

// What a process may open when its own limit cannot be read.
constexpr size_t kFallbackMaxFds = 256;
// The most descriptors the system lets one process open.
constexpr size_t kSystemDefaultMaxFds = 262144;

size_t ComputePageSize() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

int64_t TimeValToMicroseconds(const struct timeval& tv) {
  return static_cast<int64_t>(tv.tv_sec) * kMicrosecondsPerSecond + tv.tv_usec;
}

size_t GetMaxFds() {
  struct rlimit nofile;
  if (getrlimit(RLIMIT_NOFILE, &nofile) != 0) {
    // Logs without allocating: this may run while descriptors are being
    // closed after fork.
    logging::RawLog(logging::LOG_ERROR, "getrlimit(RLIMIT_NOFILE) failed");
    return kFallbackMaxFds;
  }
  rlim_t max_fds = nofile.rlim_cur;
  if (max_fds > static_cast<rlim_t>(std::numeric_limits<int>::max()))
    max_fds = static_cast<rlim_t>(std::numeric_limits<int>::max());
  return static_cast<size_t>(max_fds);
}

size_t GetHandleLimit() {
  return kSystemDefaultMaxFds;
}

void IncreaseFdLimitTo(unsigned int max_descriptors) {
  struct rlimit limits;
  if (getrlimit(RLIMIT_NOFILE, &limits) != 0) {
    PLOG(INFO) << "Failed to get file descriptor limit";
    return;
  }
  if (limits.rlim_cur >= max_descriptors)
    return;
  unsigned int new_limit = max_descriptors;
  if (limits.rlim_max > 0 && limits.rlim_max < max_descriptors)
    new_limit = static_cast<unsigned int>(limits.rlim_max);
  limits.rlim_cur = new_limit;
  if (setrlimit(RLIMIT_NOFILE, &limits) != 0)
    PLOG(INFO) << "Failed to set file descriptor limit";
}

size_t GetPageSize() {
  static const size_t page_size = ComputePageSize();
  return page_size;
}

int ProcessMetrics::GetOpenFdSoftLimit() const {
  return static_cast<int>(GetMaxFds());
}

}  // namespace base
