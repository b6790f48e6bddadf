#include "compat/internal/ipc.h"

#include <mach/notify.h>

#include <algorithm>

#include "compat/internal/transport.h"

namespace compat::internal {

constinit Mutex g_ipc_lock;

namespace {

// The task holds its own port and its bootstrap port through the whole run;
// no number of deallocations by a careless caller should make them go away.
constexpr mach_port_urefs_t kTaskPortRefs = MACH_PORT_UREFS_MAX;

template <typename T>
void EraseValue(std::vector<T>& v, const T& value) {
  v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

}  // namespace

Space& Space::Get() {
  // Never destroyed: threads may still use ports while the process exits.
  static Space* space = new Space();
  return *space;
}

// Runs once, inside the static initialisation of Get(), before any other
// thread can reach the space.
Space::Space() COMPAT_NO_THREAD_SAFETY_ANALYSIS {
  transport::InstallForkHandlers();
  for (auto [name, kind] :
       {std::pair(kTaskName, Port::Kind::kTask),
        std::pair(kBootstrapName, Port::Kind::kBootstrap)}) {
    Entry entry;
    entry.port = std::make_shared<Port>(kind);
    entry.send = kTaskPortRefs;
    names_[entry.port.get()] = name;
    entries_[name] = std::move(entry);
  }
}

Entry* Space::Find(mach_port_name_t name) {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

mach_port_name_t Space::Insert(Entry entry) {
  mach_port_name_t name;
  do {
    name = next_name_++;
  } while (!MACH_PORT_VALID(name) || entries_.count(name));
  if (entry.port && (entry.receive || entry.send))
    names_[entry.port.get()] = name;
  if (entry.port && entry.receive)
    entry.port->receive_name = name;
  entries_[name] = std::move(entry);
  return name;
}

void Space::Tidy(mach_port_name_t name) {
  auto it = entries_.find(name);
  if (it == entries_.end())
    return;
  Entry& entry = it->second;
  if (entry.port && !entry.receive && !entry.send && !entry.send_once) {
    auto n = names_.find(entry.port.get());
    if (n != names_.end() && n->second == name)
      names_.erase(n);
    entry.port.reset();
  }
  if (entry.empty())
    entries_.erase(it);
}

void Space::PutBack(mach_port_name_t name,
                    mach_msg_type_name_t disposition,
                    Right right,
                    const std::vector<std::shared_ptr<PortSet>>& sets) {
  const bool moved = disposition == MACH_MSG_TYPE_MOVE_SEND ||
                     disposition == MACH_MSG_TYPE_MOVE_SEND_ONCE ||
                     disposition == MACH_MSG_TYPE_MOVE_RECEIVE;
  if (!moved || !MACH_PORT_VALID(name))
    return;  // Nothing was taken from the name.
  auto it = entries_.find(name);
  if (!right.port->alive) {
    // The port died while its right was away: the name holds a dead name
    // in its place, as it would had the right stayed.
    entries_[name].dead += 1;
    return;
  }
  if (it == entries_.end()) {
    Entry entry;
    entry.port = right.port;
    it = entries_.emplace(name, std::move(entry)).first;
  } else if (it->second.port && it->second.port != right.port) {
    // Names are handed out in order and come round again only after four
    // billion others: the name cannot have been reused meanwhile.
    DestroyRight(std::move(right));
    return;
  }
  Entry& entry = it->second;
  entry.port = right.port;
  switch (disposition) {
    case MACH_MSG_TYPE_MOVE_SEND:
      entry.send =
          std::min<mach_port_urefs_t>(entry.send + 1, MACH_PORT_UREFS_MAX);
      names_[right.port.get()] = name;
      break;
    case MACH_MSG_TYPE_MOVE_SEND_ONCE:
      entry.send_once = true;
      entry.once_token = right.token;
      break;
    case MACH_MSG_TYPE_MOVE_RECEIVE: {
      entry.receive = true;
      names_[right.port.get()] = name;
      Port* port = right.port.get();
      port->receive_name = name;
      for (const auto& set : sets) {
        if (!set->alive)
          continue;
        port->sets.push_back(set.get());
        set->members.push_back(right.port);
      }
      break;
    }
  }
}

std::vector<std::shared_ptr<PortSet>> Space::SetsOf(const Port* port) {
  std::vector<std::shared_ptr<PortSet>> sets;
  if (port->sets.empty())
    return sets;
  for (auto& [name, entry] : entries_) {
    if (entry.set && std::find(port->sets.begin(), port->sets.end(),
                               entry.set.get()) != port->sets.end()) {
      sets.push_back(entry.set);
    }
  }
  return sets;
}

void Space::ForgetAllAfterFork() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first == kTaskName || it->first == kBootstrapName)
      ++it;
    else
      it = entries_.erase(it);
  }
  for (auto it = names_.begin(); it != names_.end();) {
    if (it->second == kTaskName || it->second == kBootstrapName)
      ++it;
    else
      it = names_.erase(it);
  }
}

mach_port_name_t Space::NameOf(const Port* port) {
  auto it = names_.find(port);
  return it == names_.end() ? MACH_PORT_NULL : it->second;
}

mach_port_name_t Space::CopyOut(Right right) {
  Port* port = right.port.get();
  if (!port->alive) {
    if (right.type == RightType::kReceive)
      return MACH_PORT_DEAD;  // Not reached: a dead port has no receiver.
    return MACH_PORT_DEAD;
  }
  switch (right.type) {
    case RightType::kSendOnce: {
      Entry entry;
      entry.port = std::move(right.port);
      entry.send_once = true;
      entry.once_token = right.token;
      return Insert(std::move(entry));
    }
    case RightType::kSend:
    case RightType::kReceive: {
      mach_port_name_t name = NameOf(port);
      if (name != MACH_PORT_NULL) {
        Entry* entry = Find(name);
        if (right.type == RightType::kSend) {
          entry->send =
              std::min<mach_port_urefs_t>(entry->send + 1, MACH_PORT_UREFS_MAX);
        } else {
          entry->receive = true;
          port->receive_name = name;
        }
        return name;
      }
      Entry entry;
      entry.port = std::move(right.port);
      if (right.type == RightType::kSend)
        entry.send = 1;
      else
        entry.receive = true;
      return Insert(std::move(entry));
    }
  }
  return MACH_PORT_DEAD;
}

void Space::KillPort(const std::shared_ptr<Port>& port) {
  if (!port->alive)
    return;
  // Processes holding rights to the port learn of its death, and those
  // waiting to send to it are answered.
  if (!port->identity.null())
    transport::OnPortKilled(port);
  port->alive = false;
  port->receive_name = 0;
  for (PortSet* set : port->sets) {
    EraseValue(set->members, port);
    set->receivers.Broadcast();
  }
  port->sets.clear();

  // The task's rights to the port become dead names.
  for (auto& [name, entry] : entries_) {
    if (entry.port != port)
      continue;
    entry.receive = false;
    entry.dead += entry.send + (entry.send_once ? 1 : 0);
    entry.send = 0;
    entry.send_once = false;
  }
  names_.erase(port.get());
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.port == port) {
      it->second.port.reset();
      if (it->second.empty()) {
        it = entries_.erase(it);
        continue;
      }
    }
    ++it;
  }

  port->receivers.Broadcast();
  port->senders.Broadcast();
  for (PortObserver* observer : port->observers)
    observer->OnPortChanged(nullptr);

  // Destroying the queued messages may destroy further ports.
  std::deque<std::unique_ptr<Message>> queue;
  queue.swap(port->queue);
  for (auto& message : queue)
    DestroyMessage(std::move(message));
}

void Space::DestroyRight(Right right) {
  switch (right.type) {
    case RightType::kSend:
      break;
    case RightType::kSendOnce:
      // An unused send-once right still delivers exactly one message: the
      // notification that it was destroyed. A port in another process gets
      // it there.
      if (right.port->alive && right.port->remote())
        transport::OnSendOnceDestroyed(right.port.get(), right.token);
      else
        NotifySendOnceDestroyed(right.port);
      break;
    case RightType::kReceive:
      KillPort(right.port);
      break;
  }
}

void Space::NotifySendOnceDestroyed(const std::shared_ptr<Port>& port) {
  if (!port->alive || port->kind != Port::Kind::kIpc)
    return;
  auto notification = std::make_unique<Message>();
  notification->id = MACH_NOTIFY_SEND_ONCE;
  notification->to_send_once = true;
  Enqueue(port, std::move(notification));
}

void Space::DestroyMessage(std::unique_ptr<Message> message) {
  if (message->reply)
    DestroyRight(std::move(*message->reply));
  for (auto& [offset, right] : message->descriptor_rights) {
    if (right)
      DestroyRight(std::move(*right));
  }
}

void Space::DestroyPortSet(mach_port_name_t name) {
  Entry* entry = Find(name);
  std::shared_ptr<PortSet> set = std::move(entry->set);
  entries_.erase(name);
  set->alive = false;
  for (auto& member : set->members)
    EraseValue(member->sets, set.get());
  set->members.clear();
  set->receivers.Broadcast();
  for (PortObserver* observer : set->observers)
    observer->OnPortChanged(nullptr);
}

void Space::Enqueue(std::shared_ptr<Port> port,
                    std::unique_ptr<Message> message,
                    DeferredWake* deferred_wake) {
  port->queue.push_back(std::move(message));
  NotifyChanged(std::move(port), deferred_wake);
}

void Space::NotifyChanged(std::shared_ptr<Port> port,
                          DeferredWake* deferred_wake) {
  for (PortObserver* observer : port->observers)
    observer->OnPortChanged(deferred_wake);
  for (PortSet* set : port->sets) {
    set->receivers.Broadcast();
    for (PortObserver* observer : set->observers)
      observer->OnPortChanged(deferred_wake);
  }
  if (deferred_wake)
    deferred_wake->Set(std::move(port));
  else
    port->receivers.Broadcast();
}

bool IsSelf(ipc_space_t task) {
  return task == Space::Get().task_name();
}

}  // namespace compat::internal

extern "C" mach_port_t mach_task_self(void) {
  return compat::internal::Space::Get().task_name();
}
