/*
 * Implements the validity tracking behind weak pointers. An owner and the references it hands out
 * share one ref-counted flag, and setting it makes all those references invalid at once. The
 * address travels beside the reference and survives invalidation, so readers must ask the
 * reference first.
 */
#include "base/memory/weak_ptr.h"

#include <utility>

namespace base::internal {

void WeakReference::Flag::Invalidate() {
  invalidated_.Set();
}

bool WeakReference::Flag::IsValid() const {
  return !invalidated_.IsSet();
}

bool WeakReference::Flag::MaybeValid() const {
  return !invalidated_.IsSet();
}

WeakReference::WeakReference() = default;
WeakReference::WeakReference(const scoped_refptr<Flag>& flag) : flag_(flag) {}
WeakReference::WeakReference(const WeakReference& other) = default;
WeakReference::WeakReference(WeakReference&& other) noexcept = default;
WeakReference& WeakReference::operator=(const WeakReference& other) = default;
WeakReference& WeakReference::operator=(WeakReference&& other) noexcept =
    default;
WeakReference::~WeakReference() = default;

bool WeakReference::IsValid() const {
  // A default-constructed reference holds no flag and therefore counts as invalid.
  return flag_ && flag_->IsValid();
}

bool WeakReference::MaybeValid() const {
  return flag_ && flag_->MaybeValid();
}

WeakReferenceOwner::WeakReferenceOwner()
    : flag_(MakeRefCounted<WeakReference::Flag>()) {}

WeakReferenceOwner::~WeakReferenceOwner() {
  flag_->Invalidate();
}

WeakReference WeakReferenceOwner::GetRef() const {
  return WeakReference(flag_);
}

void WeakReferenceOwner::Invalidate() {
  flag_->Invalidate();
  // The old flag stays set for the references that still share it; only a new flag lets later
  // GetRef() calls return valid ones.
  flag_ = MakeRefCounted<WeakReference::Flag>();
}

WeakPtrBase::WeakPtrBase() : ptr_(0) {}
WeakPtrBase::WeakPtrBase(const WeakPtrBase& other) = default;
WeakPtrBase::WeakPtrBase(WeakPtrBase&& other) noexcept
    : ref_(std::move(other.ref_)), ptr_(std::exchange(other.ptr_, 0)) {}
WeakPtrBase& WeakPtrBase::operator=(const WeakPtrBase& other) = default;
WeakPtrBase& WeakPtrBase::operator=(WeakPtrBase&& other) noexcept {
  ref_ = std::move(other.ref_);
  ptr_ = std::exchange(other.ptr_, 0);
  return *this;
}
WeakPtrBase::~WeakPtrBase() = default;

WeakPtrBase::WeakPtrBase(const WeakReference& ref, uintptr_t ptr)
    : ref_(ref), ptr_(ptr) {}

WeakPtrFactoryBase::WeakPtrFactoryBase(uintptr_t ptr) : ptr_(ptr) {}

WeakPtrFactoryBase::~WeakPtrFactoryBase() {
  // This body runs before weak_reference_owner_ is destroyed, and it is that member's destructor
  // that invalidates the outstanding pointers.
  ptr_ = 0;
}

}  // namespace base::internal
