// The bootstrap server, within the process.

#include <servers/bootstrap.h>

#include <bsm/libbsm.h>
#include <mach/mach.h>
#include <mach/mach_error.h>
#include <string.h>

#include <map>
#include <string>

#include "compat/internal/ipc.h"

using compat::internal::Entry;
using compat::internal::g_ipc_lock;
using compat::internal::MutexLock;
using compat::internal::Port;
using compat::internal::Right;
using compat::internal::RightType;
using compat::internal::Space;

namespace {

std::map<std::string, std::weak_ptr<Port>>& Services()
    COMPAT_REQUIRES(g_ipc_lock) {
  static auto* services = new std::map<std::string, std::weak_ptr<Port>>();
  return *services;
}

std::string ServiceName(const char* name) {
  return std::string(name, strnlen(name, sizeof(name_t)));
}

}  // namespace

extern "C" {

mach_port_t bootstrap_port = Space::kBootstrapName;

kern_return_t bootstrap_check_in(mach_port_t bp,
                                 const name_t service_name,
                                 mach_port_t* sp) {
  if (bp != Space::kBootstrapName)
    return MACH_SEND_INVALID_DEST;
  Space& space = Space::Get();
  MutexLock lock(g_ipc_lock);
  std::weak_ptr<Port>& service = Services()[ServiceName(service_name)];
  if (auto port = service.lock(); port && port->alive)
    return BOOTSTRAP_SERVICE_ACTIVE;
  Entry entry;
  entry.port = std::make_shared<Port>(Port::Kind::kIpc);
  entry.receive = true;
  service = entry.port;
  *sp = space.Insert(std::move(entry));
  return BOOTSTRAP_SUCCESS;
}

kern_return_t bootstrap_look_up(mach_port_t bp,
                                const name_t service_name,
                                mach_port_t* sp) {
  if (bp != Space::kBootstrapName)
    return MACH_SEND_INVALID_DEST;
  Space& space = Space::Get();
  MutexLock lock(g_ipc_lock);
  auto it = Services().find(ServiceName(service_name));
  std::shared_ptr<Port> port;
  if (it == Services().end() || !(port = it->second.lock()) || !port->alive)
    return BOOTSTRAP_UNKNOWN_SERVICE;
  *sp = space.CopyOut(Right{std::move(port), RightType::kSend});
  return BOOTSTRAP_SUCCESS;
}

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

pid_t audit_token_to_pid(audit_token_t atoken) {
  return static_cast<pid_t>(atoken.val[5]);
}

}  // extern "C"
