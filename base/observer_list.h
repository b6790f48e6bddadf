// ObserverList<T>: the observers of one object on one sequence, notified in
// the order they were added. An observer may remove itself or others, and
// add new ones, while a notification runs:
//
//   ObserverList<TaskObserver> observers;
//   observers.AddObserver(&observer);
//   observers.Notify([&](TaskObserver* o) { o->DidProcessTask(task); });
//
// A removed observer is not called again, not even later in the same pass;
// one added during a pass is called in that pass. Adding an observer that is
// already in the list does nothing. Not thread-safe.
#ifndef BASE_OBSERVER_LIST_H_
#define BASE_OBSERVER_LIST_H_

#include <stddef.h>

#include <algorithm>
#include <vector>

namespace base {

template <typename ObserverType>
class ObserverList {
 public:
  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;
  ~ObserverList() = default;

  void AddObserver(ObserverType* observer) {
    if (HasObserver(observer))
      return;
    observers_.push_back(observer);
    ++live_count_;
  }

  void RemoveObserver(ObserverType* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end())
      return;
    --live_count_;
    // While a pass walks the vector its positions must stay put; the gap is
    // closed when the outermost pass ends.
    if (notify_depth_ > 0)
      *it = nullptr;
    else
      observers_.erase(it);
  }

  bool HasObserver(const ObserverType* observer) const {
    return observer && std::find(observers_.begin(), observers_.end(),
                                 observer) != observers_.end();
  }

  // Asked on every task by the schedulers: constant time.
  bool empty() const { return live_count_ == 0; }

  void Clear() {
    live_count_ = 0;
    if (notify_depth_ > 0)
      std::fill(observers_.begin(), observers_.end(), nullptr);
    else
      observers_.clear();
  }

  // Calls `function` with each observer in turn.
  template <typename Function>
  void Notify(Function&& function) {
    if (observers_.empty())
      return;
    ++notify_depth_;
    // By index, and re-reading the size: the vector may grow meanwhile.
    for (size_t i = 0; i < observers_.size(); ++i) {
      if (ObserverType* observer = observers_[i])
        function(observer);
    }
    if (--notify_depth_ == 0) {
      observers_.erase(
          std::remove(observers_.begin(), observers_.end(), nullptr),
          observers_.end());
    }
  }

 private:
  // Removed entries are null while a pass runs.
  std::vector<ObserverType*> observers_;
  // The observers not removed.
  size_t live_count_ = 0;
  int notify_depth_ = 0;
};

}  // namespace base

#endif  // BASE_OBSERVER_LIST_H_
