// The mach_port_* calls over the task's name space.

#include <mach/mach.h>

#include <algorithm>

#include "compat/internal/ipc.h"
#include "compat/internal/transport.h"

using compat::internal::Entry;
using compat::internal::g_ipc_lock;
using compat::internal::IsSelf;
using compat::internal::MutexLock;
using compat::internal::Port;
using compat::internal::PortSet;
using compat::internal::Right;
using compat::internal::RightType;
using compat::internal::Space;

namespace {

// Any other flag makes mach_port_construct fail, so a caller does not get a port that silently
// lacks what it asked for.
constexpr uint32_t kSupportedConstructFlags =
    MPO_QLIMIT | MPO_INSERT_SEND_RIGHT;

// Makes a port and enters it in the name space, for both mach_port_allocate and
// mach_port_construct. It takes g_ipc_lock itself. The receive right and the optional send right
// share one entry, and so one name; `with_send` just starts the send count at 1.
kern_return_t NewReceiveRight(mach_port_msgcount_t qlimit,
                              bool with_send,
                              mach_port_context_t context,
                              mach_port_name_t* name) {
  MutexLock lock(g_ipc_lock);
  Entry entry;
  entry.port = std::make_shared<Port>(Port::Kind::kIpc);
  entry.port->qlimit = qlimit;
  entry.port->context = context;
  entry.receive = true;
  entry.send = with_send ? 1 : 0;
  *name = Space::Get().Insert(std::move(entry));
  return KERN_SUCCESS;
}

// Adds `delta` to a count of user references, within [0, MACH_PORT_UREFS_MAX].
kern_return_t AddRefs(mach_port_urefs_t* refs, mach_port_delta_t delta) {
  // The sum is made in 64 bits so that it cannot wrap: 5 references with a delta of -6 give -1 and
  // are refused, where unsigned 32-bit arithmetic would give a huge count. `*refs` is written only
  // on success.
  int64_t result = static_cast<int64_t>(*refs) + delta;
  if (result < 0)
    return KERN_INVALID_VALUE;
  if (result > MACH_PORT_UREFS_MAX)
    return KERN_UREFS_OVERFLOW;
  *refs = static_cast<mach_port_urefs_t>(result);
  return KERN_SUCCESS;
}

}  // namespace

extern "C" {

// `*name` is written only on success, unlike in mach_port_construct. A receive right made here has
// no send right and the default queue limit.
kern_return_t mach_port_allocate(ipc_space_t task,
                                 mach_port_right_t right,
                                 mach_port_name_t* name) {
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  switch (right) {
    case MACH_PORT_RIGHT_RECEIVE:
      return NewReceiveRight(MACH_PORT_QLIMIT_DEFAULT, false, 0, name);
    case MACH_PORT_RIGHT_PORT_SET: {
      MutexLock lock(g_ipc_lock);
      Entry entry;
      entry.set = std::make_shared<PortSet>();
      *name = Space::Get().Insert(std::move(entry));
      return KERN_SUCCESS;
    }
    // A dead name refers to no port; it is an entry with one reference, to be released with
    // mach_port_deallocate or mach_port_mod_refs.
    case MACH_PORT_RIGHT_DEAD_NAME: {
      MutexLock lock(g_ipc_lock);
      Entry entry;
      entry.dead = 1;
      *name = Space::Get().Insert(std::move(entry));
      return KERN_SUCCESS;
    }
    default:
      return KERN_INVALID_VALUE;
  }
}

// `*name` is cleared before anything is checked, so each failure leaves MACH_PORT_NULL in it.
kern_return_t mach_port_construct(ipc_space_t task,
                                  mach_port_options_ptr_t options,
                                  mach_port_context_t context,
                                  mach_port_name_t* name) {
  *name = MACH_PORT_NULL;
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  if (!options || (options->flags & ~kSupportedConstructFlags))
    return KERN_INVALID_ARGUMENT;
  mach_port_msgcount_t qlimit = MACH_PORT_QLIMIT_DEFAULT;
  // mpl_qlimit counts only with MPO_QLIMIT; without the flag its value is ignored and the default
  // stands. A limit above the maximum is refused, not clamped.
  if (options->flags & MPO_QLIMIT) {
    if (options->mpl.mpl_qlimit > MACH_PORT_QLIMIT_MAX)
      return KERN_INVALID_VALUE;
    qlimit = options->mpl.mpl_qlimit;
  }
  return NewReceiveRight(qlimit, options->flags & MPO_INSERT_SEND_RIGHT,
                         context, name);
}

// Releases one reference of whichever right the name holds: a send right first, then a send-once
// right, then a dead name. A receive right or a port set is not released this way, so a name with
// nothing else gives KERN_INVALID_RIGHT.
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name) {
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  // Declared before the lock because locals are destroyed in reverse order: this object goes only
  // after g_ipc_lock has been released. Swapping the two lines would destroy it with the lock
  // still held.
  compat::internal::transport::AfterUnlock after;
  MutexLock lock(g_ipc_lock);
  Space& space = Space::Get();
  Entry* entry = space.Find(name);
  if (!entry)
    return KERN_INVALID_NAME;
  if (entry->send) {
    --entry->send;
  } else if (entry->send_once) {
    // The port and token are copied out before the entry is cleared, since DestroyRight needs
    // them. The entry is not touched again after Tidy, which may drop a name that has no rights
    // left.
    Right once{entry->port, RightType::kSendOnce, entry->once_token};
    entry->send_once = false;
    entry->once_token = 0;
    space.Tidy(name);
    space.DestroyRight(std::move(once));
    return KERN_SUCCESS;
  } else if (entry->dead) {
    --entry->dead;
  } else {
    return KERN_INVALID_RIGHT;
  }
  // Runs after the count has dropped, so a name whose last reference is gone can be removed.
  space.Tidy(name);
  return KERN_SUCCESS;
}

// Send rights and dead names are counted, so they take any delta that AddRefs accepts. Receive
// rights, send-once rights and port sets exist once per name: for them 0 changes nothing, -1
// destroys the right, and other deltas give KERN_INVALID_VALUE.
kern_return_t mach_port_mod_refs(ipc_space_t task,
                                 mach_port_name_t name,
                                 mach_port_right_t right,
                                 mach_port_delta_t delta) {
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  compat::internal::transport::AfterUnlock after;
  MutexLock lock(g_ipc_lock);
  Space& space = Space::Get();
  Entry* entry = space.Find(name);
  if (!entry)
    return KERN_INVALID_NAME;
  switch (right) {
    case MACH_PORT_RIGHT_RECEIVE: {
      if (!entry->receive)
        return KERN_INVALID_RIGHT;
      if (delta == 0)
        return KERN_SUCCESS;
      if (delta != -1)
        return KERN_INVALID_VALUE;
      // A reference of its own keeps the port alive during KillPort, even if the entry lets go of
      // it there.
      std::shared_ptr<Port> port = entry->port;
      space.KillPort(port);  // Leaves a dead name for any send rights.
      return KERN_SUCCESS;
    }
    case MACH_PORT_RIGHT_SEND: {
      if (entry->send == 0) {
        // A send right whose port died is a dead name now; its references
        // are still the caller's to release.
        if (!entry->dead)
          return KERN_INVALID_RIGHT;
        kern_return_t kr = AddRefs(&entry->dead, delta);
        space.Tidy(name);
        return kr;
      }
      // On failure AddRefs leaves the count as it was, so calling Tidy in both cases does no harm.
      // A delta that brings the count to 0 gives up the send right.
      kern_return_t kr = AddRefs(&entry->send, delta);
      space.Tidy(name);
      return kr;
    }
    case MACH_PORT_RIGHT_SEND_ONCE: {
      if (!entry->send_once)
        return KERN_INVALID_RIGHT;
      if (delta == 0)
        return KERN_SUCCESS;
      if (delta != -1)
        return KERN_INVALID_VALUE;
      // As in mach_port_deallocate, the right is taken out of the entry first and destroyed last.
      Right once{entry->port, RightType::kSendOnce, entry->once_token};
      entry->send_once = false;
      entry->once_token = 0;
      space.Tidy(name);
      space.DestroyRight(std::move(once));
      return KERN_SUCCESS;
    }
    case MACH_PORT_RIGHT_PORT_SET: {
      if (!entry->set)
        return KERN_INVALID_RIGHT;
      if (delta == 0)
        return KERN_SUCCESS;
      if (delta != -1)
        return KERN_INVALID_VALUE;
      space.DestroyPortSet(name);
      return KERN_SUCCESS;
    }
    case MACH_PORT_RIGHT_DEAD_NAME: {
      if (entry->dead == 0)
        return KERN_INVALID_RIGHT;
      kern_return_t kr = AddRefs(&entry->dead, delta);
      space.Tidy(name);
      return kr;
    }
    default:
      return KERN_INVALID_VALUE;
  }
}

// A name that exists but lacks the right gives 0 and KERN_SUCCESS; only an unknown name gives
// KERN_INVALID_NAME. Rights that are not counted report 0 or 1. `*refs` is left alone on failure.
kern_return_t mach_port_get_refs(ipc_space_t task,
                                 mach_port_name_t name,
                                 mach_port_right_t right,
                                 mach_port_urefs_t* refs) {
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  MutexLock lock(g_ipc_lock);
  Entry* entry = Space::Get().Find(name);
  if (!entry)
    return KERN_INVALID_NAME;
  switch (right) {
    case MACH_PORT_RIGHT_SEND:
      *refs = entry->send;
      return KERN_SUCCESS;
    case MACH_PORT_RIGHT_RECEIVE:
      *refs = entry->receive ? 1 : 0;
      return KERN_SUCCESS;
    case MACH_PORT_RIGHT_SEND_ONCE:
      *refs = entry->send_once ? 1 : 0;
      return KERN_SUCCESS;
    case MACH_PORT_RIGHT_PORT_SET:
      *refs = entry->set ? 1 : 0;
      return KERN_SUCCESS;
    case MACH_PORT_RIGHT_DEAD_NAME:
      *refs = entry->dead;
      return KERN_SUCCESS;
    default:
      return KERN_INVALID_VALUE;
  }
}

// Adds a send reference under the name that already holds the port. `poly` is the name looked up,
// and `name` has to equal it, because a task has one name for a port's send and receive rights.
// Making a send right needs the receive right; copying one needs a send right.
kern_return_t mach_port_insert_right(ipc_space_t task,
                                     mach_port_name_t name,
                                     mach_port_t poly,
                                     mach_msg_type_name_t poly_poly) {
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  MutexLock lock(g_ipc_lock);
  Entry* entry = Space::Get().Find(poly);
  if (!entry)
    return KERN_INVALID_NAME;
  bool can = (poly_poly == MACH_MSG_TYPE_MAKE_SEND && entry->receive) ||
             (poly_poly == MACH_MSG_TYPE_COPY_SEND && entry->send);
  if (!can)
    return KERN_INVALID_RIGHT;
  // Checked after the right itself, so a `poly` that lacks the needed right gives
  // KERN_INVALID_RIGHT even when the names differ.
  if (name != poly)
    return KERN_RIGHT_EXISTS;
  return AddRefs(&entry->send, 1);
}

// Membership is recorded on both sides, in the port's `sets` and in the set's `members`, and both
// change under one hold of g_ipc_lock. A port can be in several sets, but only once in each.
kern_return_t mach_port_insert_member(ipc_space_t task,
                                      mach_port_name_t member,
                                      mach_port_name_t pset) {
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  MutexLock lock(g_ipc_lock);
  Space& space = Space::Get();
  Entry* port_entry = space.Find(member);
  Entry* set_entry = space.Find(pset);
  if (!port_entry || !set_entry)
    return KERN_INVALID_NAME;
  if (!port_entry->receive || !set_entry->set)
    return KERN_INVALID_RIGHT;
  // The port keeps a plain pointer to the set, while the set shares ownership of the port. A set's
  // pointer therefore has to be out of each member's `sets` before the set is freed.
  PortSet* set = set_entry->set.get();
  Port* port = port_entry->port.get();
  if (std::find(port->sets.begin(), port->sets.end(), set) != port->sets.end())
    return KERN_ALREADY_IN_SET;
  port->sets.push_back(set);
  set->members.push_back(port_entry->port);
  // A receiver already waiting on the set must see what the port holds.
  if (!port->queue.empty())
    space.NotifyChanged(port_entry->port);
  return KERN_SUCCESS;
}

// Undoes mach_port_insert_member on both sides. Messages queued on the port are not touched, so
// they can still be received from the port directly.
kern_return_t mach_port_extract_member(ipc_space_t task,
                                       mach_port_name_t member,
                                       mach_port_name_t pset) {
  if (!IsSelf(task))
    return KERN_INVALID_TASK;
  MutexLock lock(g_ipc_lock);
  Space& space = Space::Get();
  Entry* port_entry = space.Find(member);
  Entry* set_entry = space.Find(pset);
  if (!port_entry || !set_entry)
    return KERN_INVALID_NAME;
  if (!port_entry->receive || !set_entry->set)
    return KERN_INVALID_RIGHT;
  PortSet* set = set_entry->set.get();
  Port* port = port_entry->port.get();
  auto it = std::find(port->sets.begin(), port->sets.end(), set);
  if (it == port->sets.end())
    return KERN_NOT_IN_SET;
  port->sets.erase(it);
  // The result of this search is not tested: the set was just found in port->sets, and the two
  // lists are changed together, so the port must be among the members.
  set->members.erase(
      std::find(set->members.begin(), set->members.end(), port_entry->port));
  port->receivers.Broadcast();  // A receive on the port may be told so.
  return KERN_SUCCESS;
}

}  // extern "C"
