#include "base/task/sequence_manager/atomic_flag_set.h"

#include <utility>

#include "base/check.h"
#include "base/task/sequence_manager/associated_thread_id.h"

namespace base {
namespace sequence_manager {
namespace internal {

AtomicFlagSet::AtomicFlagSet(
    scoped_refptr<AssociatedThreadId> associated_thread)
    : associated_thread_(std::move(associated_thread)) {}

// Remaining groups go with alloc_list_head_.
AtomicFlagSet::~AtomicFlagSet() = default;

AtomicFlagSet::AtomicFlag::AtomicFlag() = default;

AtomicFlagSet::AtomicFlag::AtomicFlag(AtomicFlagSet* outer,
                                      Group* group,
                                      uint64_t flag_bit)
    : outer_(outer), group_(group), flag_bit_(flag_bit) {}

AtomicFlagSet::AtomicFlag::AtomicFlag(AtomicFlag&& other) noexcept
    : outer_(other.outer_), group_(other.group_), flag_bit_(other.flag_bit_) {
  other.outer_ = nullptr;
  other.group_ = nullptr;
}

AtomicFlagSet::AtomicFlag& AtomicFlagSet::AtomicFlag::operator=(
    AtomicFlag&& other) noexcept {
  if (this == &other)
    return *this;
  ReleaseAtomicFlag();
  outer_ = other.outer_;
  group_ = other.group_;
  flag_bit_ = other.flag_bit_;
  other.outer_ = nullptr;
  other.group_ = nullptr;
  return *this;
}

AtomicFlagSet::AtomicFlag::~AtomicFlag() {
  ReleaseAtomicFlag();
}

void AtomicFlagSet::AtomicFlag::SetActive(bool active) {
  // Sequentially consistent, like the work deduplicator's operations: a
  // sweep that follows the thread's "in DoWork" mark either sees this bit
  // or the poster's later work request sees the mark.
  if (active)
    group_->flags.fetch_or(flag_bit_);
  else
    group_->flags.fetch_and(~flag_bit_);
}

void AtomicFlagSet::AtomicFlag::ReleaseAtomicFlag() {
  if (!group_)
    return;
  SetActive(false);

  // A full group is about to get a free bit.
  if (group_->IsFull())
    outer_->AddToPartiallyFreeList(group_);

  const int index = __builtin_ctzll(flag_bit_);
  group_->flag_callbacks[index] = RepeatingClosure();
  group_->allocated_flags &= ~flag_bit_;

  if (group_->IsEmpty()) {
    outer_->RemoveFromPartiallyFreeList(group_);
    outer_->RemoveFromAllocList(group_);
  }

  outer_ = nullptr;
  group_ = nullptr;
}

AtomicFlagSet::AtomicFlag AtomicFlagSet::AddFlag(RepeatingClosure callback) {
  if (!partially_free_list_head_) {
    AddToAllocList(std::make_unique<Group>());
    AddToPartiallyFreeList(alloc_list_head_.get());
  }
  Group* group = partially_free_list_head_;
  const int index = group->FindFirstUnallocatedFlag();
  CHECK_LT(index, Group::kNumFlags);
  const uint64_t flag_bit = uint64_t{1} << index;
  group->flag_callbacks[index] = std::move(callback);
  group->allocated_flags |= flag_bit;
  if (group->IsFull())
    RemoveFromPartiallyFreeList(group);
  return AtomicFlag(this, group, flag_bit);
}

void AtomicFlagSet::RunActiveCallbacks() const {
  for (Group* group = alloc_list_head_.get(); group;
       group = group->next.get()) {
    // The sweep runs before every task and usually finds nothing: a plain
    // (sequentially consistent) read spares the locked exchange then. A bit
    // set after the read is seen by the next sweep, as it would be had it
    // been set after the exchange.
    if (group->flags.load() == 0)
      continue;
    uint64_t active_flags = group->flags.exchange(0);
    while (active_flags) {
      const int index = __builtin_ctzll(active_flags);
      active_flags &= active_flags - 1;
      group->flag_callbacks[index].Run();
    }
  }
}

AtomicFlagSet::Group::Group() = default;

AtomicFlagSet::Group::~Group() {
  // The rest of the chain iteratively, so that a long chain does not
  // recurse once per group.
  std::unique_ptr<Group> rest = std::move(next);
  while (rest)
    rest = std::move(rest->next);
}

int AtomicFlagSet::Group::FindFirstUnallocatedFlag() const {
  const uint64_t unallocated = ~allocated_flags;
  return unallocated ? __builtin_ctzll(unallocated) : kNumFlags;
}

void AtomicFlagSet::AddToAllocList(std::unique_ptr<Group> group) {
  if (alloc_list_head_)
    alloc_list_head_->prev = group.get();
  group->next = std::move(alloc_list_head_);
  alloc_list_head_ = std::move(group);
}

std::unique_ptr<AtomicFlagSet::Group> AtomicFlagSet::RemoveFromAllocList(
    Group* group) {
  std::unique_ptr<Group> next = std::move(group->next);
  if (next)
    next->prev = group->prev;
  std::unique_ptr<Group> removed;
  if (group->prev) {
    removed = std::move(group->prev->next);
    group->prev->next = std::move(next);
  } else {
    removed = std::move(alloc_list_head_);
    alloc_list_head_ = std::move(next);
  }
  removed->prev = nullptr;
  return removed;
}

void AtomicFlagSet::AddToPartiallyFreeList(Group* group) {
  if (partially_free_list_head_)
    partially_free_list_head_->partially_free_list_prev = group;
  group->partially_free_list_next = partially_free_list_head_;
  group->partially_free_list_prev = nullptr;
  partially_free_list_head_ = group;
}

void AtomicFlagSet::RemoveFromPartiallyFreeList(Group* group) {
  if (group->partially_free_list_next) {
    group->partially_free_list_next->partially_free_list_prev =
        group->partially_free_list_prev;
  }
  if (group->partially_free_list_prev) {
    group->partially_free_list_prev->partially_free_list_next =
        group->partially_free_list_next;
  } else {
    partially_free_list_head_ = group->partially_free_list_next;
  }
  group->partially_free_list_prev = nullptr;
  group->partially_free_list_next = nullptr;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
