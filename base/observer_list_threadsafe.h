// ObserverListThreadSafe<T>: observers that live on different sequences,
// each told about a notification on the sequence it registered from. Any
// thread may add, remove or notify:
//
//   auto observers = MakeRefCounted<ObserverListThreadSafe<Observer>>();
//   // On a sequence that has a SequencedTaskRunnerHandle:
//   if (!observers->AddObserver(&observer)) ...;   // no sequence here
//   // Anywhere:
//   observers->Notify(FROM_HERE, &Observer::OnChange, name, value);
//
// An observer on the notifying sequence is called before Notify returns;
// the others get a task posted to their sequence, unordered with respect to
// each other. The arguments are copied once per notification. Remove an
// observer before destroying it: a delivery posted before the removal then
// does nothing when it runs. Each posted delivery keeps the list alive.
//
// Unlike ObserverList, this keeps no order among observers and calls none
// of them under its lock, so an observer may add, remove or notify freely.
#ifndef BASE_OBSERVER_LIST_THREADSAFE_H_
#define BASE_OBSERVER_LIST_THREADSAFE_H_

#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/thread_annotations.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {

enum class ObserverListPolicy : int32_t {
  // An observer added during a notification on the notifying thread gets
  // that notification too (posted to its sequence).
  ALL = 0,
  // Only observers registered when Notify runs are told.
  EXISTING_ONLY = 1,
};

namespace internal {

class ObserverListThreadSafeBase
    : public RefCountedThreadSafe<ObserverListThreadSafeBase> {
 public:
  ObserverListThreadSafeBase(const ObserverListThreadSafeBase&) = delete;
  ObserverListThreadSafeBase& operator=(const ObserverListThreadSafeBase&) =
      delete;

  // What a delivery on this thread is delivering; the typed list derives
  // its own record from it.
  struct NotificationDataBase {
    const ObserverListThreadSafeBase* observer_list;
    Location from_here;
  };

 protected:
  friend class RefCountedThreadSafe<ObserverListThreadSafeBase>;

  ObserverListThreadSafeBase() = default;
  virtual ~ObserverListThreadSafeBase() = default;

  // The notification being delivered on the calling thread, or null. Lets
  // an observer registered from inside a delivery be told about it.
  static const NotificationDataBase* GetCurrentNotification();
  static void SetCurrentNotification(const NotificationDataBase* notification);
};

}  // namespace internal

template <class ObserverType>
class ObserverListThreadSafe : public internal::ObserverListThreadSafeBase {
 public:
  explicit ObserverListThreadSafe(
      ObserverListPolicy policy = ObserverListPolicy::ALL)
      : policy_(policy) {}

  // Registers `observer` with the calling sequence's runner; registering it
  // again moves it to the new runner. False, registering nothing, when the
  // calling thread runs no sequence.
  [[nodiscard]] bool AddObserver(ObserverType* observer) {
    if (!SequencedTaskRunnerHandle::IsSet())
      return false;
    AutoLock auto_lock(lock_);
    scoped_refptr<SequencedTaskRunner>& runner = observers_[observer];
    runner = SequencedTaskRunnerHandle::Get();
    if (policy_ == ObserverListPolicy::ALL) {
      const NotificationDataBase* current = GetCurrentNotification();
      if (current && current->observer_list == this) {
        const auto* notification =
            static_cast<const NotificationData*>(current);
        runner->PostTask(current->from_here,
                         MakeDelivery(observer, *notification));
      }
    }
    return true;
  }

  void RemoveObserver(ObserverType* observer) {
    AutoLock auto_lock(lock_);
    observers_.erase(observer);
  }

  // Calls (observer->*method)(args...) for every registered observer, each
  // on its own sequence.
  template <typename Method, typename... Args>
  void Notify(const Location& from_here, Method method, Args&&... args) {
    NotificationData notification{
        {this, from_here},
        BindRepeating(
            [method, ... bound = std::forward<Args>(args)](
                ObserverType* observer) { (observer->*method)(bound...); })};

    std::vector<ObserverType*> here;
    {
      AutoLock auto_lock(lock_);
      for (const auto& [observer, runner] : observers_) {
        if (runner->RunsTasksInCurrentSequence())
          here.push_back(observer);
        else
          runner->PostTask(from_here, MakeDelivery(observer, notification));
      }
    }
    // Outside the lock: an observer may call back into the list.
    for (ObserverType* observer : here)
      NotifyWrapper(observer, notification);
  }

 private:
  struct NotificationData : NotificationDataBase {
    RepeatingCallback<void(ObserverType*)> method;
  };

  ~ObserverListThreadSafe() override = default;

  // A posted delivery holds a reference, so that the list outlives it.
  OnceClosure MakeDelivery(ObserverType* observer,
                           const NotificationData& notification) {
    return BindOnce(
        [](scoped_refptr<ObserverListThreadSafe> list, ObserverType* observer,
           const NotificationData& notification) {
          list->NotifyWrapper(observer, notification);
        },
        scoped_refptr<ObserverListThreadSafe>(this), Unretained(observer),
        notification);
  }

  void NotifyWrapper(ObserverType* observer,
                     const NotificationData& notification) {
    {
      AutoLock auto_lock(lock_);
      // Removed since the delivery was posted.
      if (observers_.find(observer) == observers_.end())
        return;
    }
    // Deliveries nest when an observer notifies another list (or this one)
    // on its own sequence.
    const NotificationDataBase* outer = GetCurrentNotification();
    SetCurrentNotification(&notification);
    notification.method.Run(observer);
    SetCurrentNotification(outer);
  }

  const ObserverListPolicy policy_;
  Lock lock_;
  std::unordered_map<ObserverType*, scoped_refptr<SequencedTaskRunner>>
      observers_ GUARDED_BY(lock_);
};

}  // namespace base

#endif  // BASE_OBSERVER_LIST_THREADSAFE_H_
