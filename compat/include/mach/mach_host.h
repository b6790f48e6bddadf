// The host port and the host's information and statistics.
//
// mach_host_self hands out a send right to the host port, one user
// reference per call; release it with mach_port_deallocate. The host calls
// accept only that port.
#ifndef COMPAT_MACH_MACH_HOST_H_
#define COMPAT_MACH_MACH_HOST_H_

#include <mach/host_info.h>
#include <mach/mach_types.h>
#include <mach/vm_statistics.h>

#ifdef __cplusplus
extern "C" {
#endif

mach_port_t mach_host_self(void);

// HOST_BASIC_INFO: processor counts and physical memory.
kern_return_t host_info(host_t host,
                        host_flavor_t flavor,
                        host_info_t host_info_out,
                        mach_msg_type_number_t* host_info_outCnt);

// HOST_VM_INFO: page counts in 32 bits.
kern_return_t host_statistics(host_t host,
                              host_flavor_t flavor,
                              host_info_t host_info_out,
                              mach_msg_type_number_t* host_info_outCnt);

// HOST_VM_INFO64: page counts with the speculative, file-backed and
// purgeable counts.
kern_return_t host_statistics64(host_t host,
                                host_flavor_t flavor,
                                host_info64_t host_info64_out,
                                mach_msg_type_number_t* host_info64_outCnt);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_MACH_HOST_H_
