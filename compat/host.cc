// The host port and the host's information, from sysconf, sysinfo(2) and
// /proc/meminfo.

#include <mach/mach.h>
#include <mach/mach_host.h>

#include <stdio.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <limits>

#include "compat/internal/meminfo.h"

namespace {

// The host port: a port whose receive right the layer keeps (as the kernel
// would), so that send rights to it can be handed out and released like any
// other.
mach_port_t HostPort() {
  static const mach_port_t port = [] {
    mach_port_t name = MACH_PORT_NULL;
    mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &name);
    mach_port_insert_right(mach_task_self(), name, name,
                           MACH_MSG_TYPE_MAKE_SEND);
    return name;
  }();
  return port;
}

bool IsHost(host_t host) {
  return host != MACH_PORT_NULL && host == HostPort();
}

natural_t Pages(uint64_t kilobytes) {
  uint64_t pages = kilobytes / 4;
  return pages > std::numeric_limits<natural_t>::max()
             ? std::numeric_limits<natural_t>::max()
             : static_cast<natural_t>(pages);
}

}  // namespace

extern "C" mach_port_t mach_host_self(void) {
  mach_port_t host = HostPort();
  // The insert made one reference, which the layer keeps; every caller gets
  // one of its own.
  mach_port_mod_refs(mach_task_self(), host, MACH_PORT_RIGHT_SEND, 1);
  return host;
}

extern "C" kern_return_t host_info(host_t host,
                                   host_flavor_t flavor,
                                   host_info_t host_info_out,
                                   mach_msg_type_number_t* host_info_outCnt) {
  if (!IsHost(host))
    return KERN_INVALID_ARGUMENT;
  if (flavor != HOST_BASIC_INFO)
    return KERN_INVALID_ARGUMENT;
  if (*host_info_outCnt < HOST_BASIC_INFO_COUNT)
    return KERN_FAILURE;
  struct sysinfo system;
  if (sysinfo(&system) != 0)
    return KERN_FAILURE;
  host_basic_info info;
  memset(&info, 0, sizeof(info));
  info.max_cpus = static_cast<integer_t>(sysconf(_SC_NPROCESSORS_CONF));
  info.avail_cpus = static_cast<integer_t>(sysconf(_SC_NPROCESSORS_ONLN));
  info.max_mem = static_cast<uint64_t>(system.totalram) * system.mem_unit;
  constexpr uint64_t kTwoGiB = uint64_t{2} << 30;
  info.memory_size =
      static_cast<natural_t>(info.max_mem < kTwoGiB ? info.max_mem : kTwoGiB);
  memcpy(host_info_out, &info, sizeof(info));
  *host_info_outCnt = HOST_BASIC_INFO_COUNT;
  return KERN_SUCCESS;
}

extern "C" kern_return_t host_statistics(
    host_t host,
    host_flavor_t flavor,
    host_info_t host_info_out,
    mach_msg_type_number_t* host_info_outCnt) {
  if (!IsHost(host) || flavor != HOST_VM_INFO)
    return KERN_INVALID_ARGUMENT;
  if (*host_info_outCnt < HOST_VM_INFO_COUNT)
    return KERN_FAILURE;
  compat::internal::MemInfo meminfo;
  if (!compat::internal::ReadMemInfo(&meminfo))
    return KERN_FAILURE;
  vm_statistics_data_t stats;
  memset(&stats, 0, sizeof(stats));
  stats.free_count = Pages(meminfo.free_kb);
  stats.active_count = Pages(meminfo.active_kb);
  stats.inactive_count = Pages(meminfo.inactive_kb);
  memcpy(host_info_out, &stats, sizeof(stats));
  *host_info_outCnt = HOST_VM_INFO_COUNT;
  return KERN_SUCCESS;
}

extern "C" kern_return_t host_statistics64(
    host_t host,
    host_flavor_t flavor,
    host_info64_t host_info64_out,
    mach_msg_type_number_t* host_info64_outCnt) {
  if (!IsHost(host) || flavor != HOST_VM_INFO64)
    return KERN_INVALID_ARGUMENT;
  if (*host_info64_outCnt < HOST_VM_INFO64_COUNT)
    return KERN_FAILURE;
  compat::internal::MemInfo meminfo;
  if (!compat::internal::ReadMemInfo(&meminfo))
    return KERN_FAILURE;
  vm_statistics64_data_t stats;
  memset(&stats, 0, sizeof(stats));
  // The kernel here keeps no speculative (read-ahead) or purgeable pages
  // apart from the others.
  stats.free_count = Pages(meminfo.free_kb);
  stats.active_count = Pages(meminfo.active_kb);
  stats.inactive_count = Pages(meminfo.inactive_kb);
  stats.external_page_count = Pages(meminfo.file_kb);
  memcpy(host_info64_out, &stats, sizeof(stats));
  *host_info64_outCnt = HOST_VM_INFO64_COUNT;
  return KERN_SUCCESS;
}
