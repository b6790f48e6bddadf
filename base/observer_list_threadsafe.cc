#include "base/observer_list_threadsafe.h"

#include "base/lazy_instance.h"
#include "base/threading/thread_local.h"

namespace base {
namespace internal {

namespace {

// Created on first use and never freed: deliveries may run on any thread
// for the life of the process.
constinit LazyInstance<
    ThreadLocalPointer<const ObserverListThreadSafeBase::NotificationDataBase>>
    g_current_notification;

}  // namespace

// static
const ObserverListThreadSafeBase::NotificationDataBase*
ObserverListThreadSafeBase::GetCurrentNotification() {
  return g_current_notification.Get().Get();
}

// static
void ObserverListThreadSafeBase::SetCurrentNotification(
    const NotificationDataBase* notification) {
  g_current_notification.Get().Set(notification);
}

}  // namespace internal
}  // namespace base
