// What host_info reports of the machine.
#ifndef COMPAT_MACH_HOST_INFO_H_
#define COMPAT_MACH_HOST_INFO_H_

#include <stdint.h>

#include <mach/mach_types.h>

typedef mach_port_t host_t;
typedef integer_t host_flavor_t;
typedef integer_t* host_info_t;
typedef integer_t* host_info64_t;

#define HOST_BASIC_INFO 1

#pragma pack(push, 4)
struct host_basic_info {
  integer_t max_cpus;     // processors configured
  integer_t avail_cpus;   // processors online
  natural_t memory_size;  // physical memory in bytes, capped at 2 GiB
  integer_t reserved[7];
  uint64_t max_mem;  // physical memory in bytes
};
#pragma pack(pop)
typedef struct host_basic_info host_basic_info_data_t;
typedef struct host_basic_info* host_basic_info_t;
#define HOST_BASIC_INFO_COUNT \
  ((mach_msg_type_number_t)(sizeof(host_basic_info_data_t) / sizeof(integer_t)))

#endif  // COMPAT_MACH_HOST_INFO_H_
