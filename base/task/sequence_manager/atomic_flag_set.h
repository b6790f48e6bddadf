// AtomicFlagSet: flags that any thread can raise without a lock and that
// the owning thread consumes in one sweep, running each raised flag's
// callback. Task queues use one flag each to ask the sequence manager's
// thread to reload their immediate work queue.
//
//   AtomicFlagSet::AtomicFlag flag = set.AddFlag(BindRepeating(&Reload));
//   flag.SetActive(true);     // any thread
//   set.RunActiveCallbacks();  // owning thread: runs Reload once
//
// Flags are packed 64 to a group; a group lives while one of its flags is
// allocated.
#ifndef BASE_TASK_SEQUENCE_MANAGER_ATOMIC_FLAG_SET_H_
#define BASE_TASK_SEQUENCE_MANAGER_ATOMIC_FLAG_SET_H_

#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"

namespace base {
namespace sequence_manager {
namespace internal {

class AssociatedThreadId;

class AtomicFlagSet {
 public:
  class Group;

  // A handle on one flag; move-only. Released on the owning thread, by
  // ReleaseAtomicFlag or the destructor.
  class AtomicFlag {
   public:
    AtomicFlag();
    AtomicFlag(AtomicFlag&& other) noexcept;
    AtomicFlag& operator=(AtomicFlag&& other) noexcept;
    AtomicFlag(const AtomicFlag&) = delete;
    AtomicFlag& operator=(const AtomicFlag&) = delete;
    ~AtomicFlag();

    // Any thread.
    void SetActive(bool active);
    void ReleaseAtomicFlag();

   private:
    friend class AtomicFlagSet;
    AtomicFlag(AtomicFlagSet* outer, Group* element, uint64_t flag_bit);

    AtomicFlagSet* outer_ = nullptr;
    Group* group_ = nullptr;
    uint64_t flag_bit_ = 0;
  };

  explicit AtomicFlagSet(scoped_refptr<AssociatedThreadId> associated_thread);
  AtomicFlagSet(const AtomicFlagSet&) = delete;
  AtomicFlagSet& operator=(const AtomicFlagSet&) = delete;
  // Deletes the groups left; their flags must not be used afterwards.
  ~AtomicFlagSet();

  AtomicFlag AddFlag(RepeatingClosure callback);

  // Runs the callbacks of the flags raised since the last sweep, each
  // once. A flag raised while its callback runs waits for the next sweep.
  void RunActiveCallbacks() const;

  class Group {
   public:
    static constexpr int kNumFlags = 64;
    static constexpr uint64_t kAllFlags = ~uint64_t{0};

    Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    // Deletes the rest of the chain after it.
    ~Group();

    bool IsFull() const { return allocated_flags == kAllFlags; }
    bool IsEmpty() const { return allocated_flags == 0; }
    // The lowest unallocated flag; 64 when full.
    int FindFirstUnallocatedFlag() const;

    std::atomic<uint64_t> flags{0};
    uint64_t allocated_flags = 0;
    RepeatingClosure flag_callbacks[kNumFlags];
    Group* prev = nullptr;
    std::unique_ptr<Group> next;
    Group* partially_free_list_prev = nullptr;
    Group* partially_free_list_next = nullptr;
  };

 private:
  void AddToAllocList(std::unique_ptr<Group> element);
  // Returns the group, unlinked.
  std::unique_ptr<Group> RemoveFromAllocList(Group* element);
  void AddToPartiallyFreeList(Group* element);
  void RemoveFromPartiallyFreeList(Group* element);

  const scoped_refptr<AssociatedThreadId> associated_thread_;
  // Newest first.
  std::unique_ptr<Group> alloc_list_head_;
  Group* partially_free_list_head_ = nullptr;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_ATOMIC_FLAG_SET_H_
