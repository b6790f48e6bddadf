// The Process Manager's process information, from /proc.

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "compat/process_name.h"
#include "internal/descriptors.h"
#include "internal/eintr.h"
#include "internal/small_file.h"

namespace compat::internal {
namespace {

// Real processes: {1, pid}. A zero high word holds the platform's
// constants.
constexpr UInt32 kProcessIdPSN = 1;
constexpr OSType kLoginWindowSignature = 0x6C676E77;  // 'lgnw'
constexpr OSType kUnknownSignature = 0x3F3F3F3F;      // '????'
constexpr OSType kApplicationType = 0x4150504C;       // 'APPL'

// The process's name and parent from /proc/<pid>/stat; false when there is
// no such process. The name ends at the last ")", as it may hold others.
bool ReadProcessStat(pid_t pid, std::string* name, pid_t* parent) {
  std::string stat;
  std::string error;
  if (!ReadSmallFile(("/proc/" + std::to_string(pid) + "/stat").c_str(), 4096,
                     &stat, &error)) {
    return false;
  }
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return false;
  *name = stat.substr(open + 1, close - open - 1);
  // ") S <ppid> ..."
  const char* rest = stat.c_str() + close + 1;
  char state = 0;
  int ppid = 0;
  if (sscanf(rest, " %c %d", &state, &ppid) != 2)
    return false;
  *parent = ppid;
  return true;
}

}  // namespace
}  // namespace compat::internal

namespace compat {

bool SetProcessNameForTesting(const char* name) {
  if (!name) {
    errno = EINVAL;
    return false;
  }
  // The process's own comm file names the thread-group leader, whose name
  // is the one /proc/<pid>/stat reports; PR_SET_NAME would name only the
  // calling thread.
  const int fd = internal::RetryOnEintr(
      [] { return open("/proc/self/comm", O_WRONLY | O_CLOEXEC); });
  if (fd < 0)
    return false;
  const size_t length = strlen(name);
  const ssize_t written =
      internal::RetryOnEintr([&] { return write(fd, name, length); });
  const int saved_errno = errno;
  internal::RawClose(fd);
  errno = saved_errno;
  return written == static_cast<ssize_t>(length);
}

}  // namespace compat

extern "C" {

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
  if (!psn)
    return paramErr;
  psn->highLongOfPSN = compat::internal::kProcessIdPSN;
  psn->lowLongOfPSN = static_cast<UInt32>(getpid());
  return noErr;
}

OSErr GetProcessInformation(const ProcessSerialNumber* psn,
                            ProcessInfoRec* info) {
  if (!psn || !info || info->processInfoLength < sizeof(ProcessInfoRec))
    return paramErr;
  pid_t pid;
  if (psn->highLongOfPSN == 0 && psn->lowLongOfPSN == kCurrentProcess) {
    pid = getpid();
  } else if (psn->highLongOfPSN == compat::internal::kProcessIdPSN &&
             psn->lowLongOfPSN > 0) {
    pid = static_cast<pid_t>(psn->lowLongOfPSN);
  } else {
    return procNotFound;
  }
  std::string name;
  pid_t parent = 0;
  if (!compat::internal::ReadProcessStat(pid, &name, &parent))
    return procNotFound;

  info->processNumber = {compat::internal::kProcessIdPSN,
                         static_cast<UInt32>(pid)};
  info->processType = compat::internal::kApplicationType;
  if (name == "loginwindow") {
    info->processSignature = compat::internal::kLoginWindowSignature;
  } else if (pid == getpid()) {
    UInt32 creator = compat::internal::kUnknownSignature;
    CFBundleGetPackageInfo(CFBundleGetMainBundle(), nullptr, &creator);
    info->processSignature = creator;
  } else {
    info->processSignature = compat::internal::kUnknownSignature;
  }
  info->processMode = 0;
  info->processLocation = nullptr;
  info->processSize = 0;
  info->processFreeMem = 0;
  info->processLauncher =
      parent > 0 ? ProcessSerialNumber{compat::internal::kProcessIdPSN,
                                       static_cast<UInt32>(parent)}
                 : ProcessSerialNumber{0, kNoProcess};
  info->processLaunchDate = 0;
  info->processActiveTime = 0;
  if (info->processName) {
    const size_t length = std::min<size_t>(name.size(), 31);
    info->processName[0] = static_cast<unsigned char>(length);
    memcpy(info->processName + 1, name.data(), length);
  }
  return noErr;
}

}  // extern "C"
