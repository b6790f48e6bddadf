// Reading an audit token.
#ifndef COMPAT_BSM_LIBBSM_H_
#define COMPAT_BSM_LIBBSM_H_

#include <sys/types.h>

#include <mach/message.h>

#ifdef __cplusplus
extern "C" {
#endif

// The process id of the token's process.
pid_t audit_token_to_pid(audit_token_t atoken);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_BSM_LIBBSM_H_
