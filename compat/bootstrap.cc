// The bootstrap server: services are listening sockets in the user's
// private directory, so that processes of the user find each other's (see
// transport.h).

#include <servers/bootstrap.h>

#include <bsm/libbsm.h>
#include <mach/mach.h>
#include <mach/mach_error.h>
#include <string.h>

#include <string>

#include "compat/internal/ipc.h"
#include "compat/internal/transport.h"

using compat::internal::Space;

namespace {

// A name_t may fill its array without a terminator, so the length is bounded by the type's size.
// The parameter is a plain pointer, which is why the size is taken from name_t and not from name.
std::string ServiceName(const char* name) {
  return std::string(name, strnlen(name, sizeof(name_t)));
}

}  // namespace

extern "C" {

// Set to a fixed name at start, so the calls below can use it without any setup.
mach_port_t bootstrap_port = Space::kBootstrapName;

kern_return_t bootstrap_check_in(mach_port_t bp,
                                 const name_t service_name,
                                 mach_port_t* sp) {
  // Only the bootstrap name is accepted. Any other port is refused before the service name is
  // read, and *sp is left alone.
  if (bp != Space::kBootstrapName)
    return MACH_SEND_INVALID_DEST;
  return compat::internal::transport::CheckIn(ServiceName(service_name), sp);
}

kern_return_t bootstrap_look_up(mach_port_t bp,
                                const name_t service_name,
                                mach_port_t* sp) {
  if (bp != Space::kBootstrapName)
    return MACH_SEND_INVALID_DEST;
  return compat::internal::transport::LookUp(ServiceName(service_name), sp);
}

// Codes outside the switch, such as the MACH_SEND_INVALID_DEST returned above, get their text from
// mach_error_string.
const char* bootstrap_strerror(kern_return_t r) {
  switch (r) {
    case BOOTSTRAP_SUCCESS:
      return "Success";
    case BOOTSTRAP_NOT_PRIVILEGED:
      return "Permission denied";
    case BOOTSTRAP_NAME_IN_USE:
    case BOOTSTRAP_SERVICE_ACTIVE:
      return "Service name already exists";
    case BOOTSTRAP_UNKNOWN_SERVICE:
      return "Unknown service name";
    case BOOTSTRAP_BAD_COUNT:
      return "Too many lookups were requested in one request";
    case BOOTSTRAP_NO_MEMORY:
      return "Out of memory";
    case BOOTSTRAP_NO_CHILDREN:
      return "No children";
    default:
      return mach_error_string(r);
  }
}

// The process id is the sixth word of the token, so code that builds a token must put it at index
// 5.
pid_t audit_token_to_pid(audit_token_t atoken) {
  return static_cast<pid_t>(atoken.val[5]);
}

}  // extern "C"
