/*
 * Presents the host as a Darwin system: Uname takes the real uname data and overwrites the name,
 * release and version using a major version shared by the whole process. The other fields keep the
 * host's values.
 */
#include "compat/darwin_version.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

namespace compat {
namespace {

std::atomic<int> g_darwin_major_version{kDefaultDarwinMajorVersion};

}  // namespace

int Uname(struct utsname* info) {
  if (uname(info) != 0)
    return -1;
  int major = DarwinMajorVersion();
  snprintf(info->sysname, sizeof(info->sysname), "Darwin");
  snprintf(info->release, sizeof(info->release), "%d.0.0", major);
  snprintf(info->version, sizeof(info->version), "Darwin Kernel Version %d.0.0",
           major);
  return 0;
}

void SetDarwinMajorVersion(int major) {
  // Relaxed order is enough because no other data is published along with the number.
  g_darwin_major_version.store(major, std::memory_order_relaxed);
}

int DarwinMajorVersion() {
  return g_darwin_major_version.load(std::memory_order_relaxed);
}

}  // namespace compat
