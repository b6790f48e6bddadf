// Intrusive reference counting: an object carries its own count and deletes
// itself when the last reference goes.
//
// RefCounted<T> has a plain count for objects used on one sequence at a time;
// RefCountedThreadSafe<T> an atomic one for objects shared between threads.
// Hold either through scoped_refptr. Keep the destructor private or protected
// so that only Release can delete:
//
//   class Foo : public RefCountedThreadSafe<Foo> {
//    private:
//     friend class RefCountedThreadSafe<Foo>;
//     ~Foo();
//   };
//
// A count that would wrap around or go below zero ends the process.
#ifndef BASE_MEMORY_REF_COUNTED_H_
#define BASE_MEMORY_REF_COUNTED_H_

#include <cstdint>
#include <limits>

#include "base/atomic_ref_count.h"
#include "base/check.h"
#include "base/memory/scoped_refptr.h"

namespace base {
namespace subtle {

class RefCountedBase {
 public:
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;

  bool HasOneRef() const { return ref_count_ == 1; }
  bool HasAtLeastOneRef() const { return ref_count_ != 0; }

 protected:
  explicit RefCountedBase(StartRefCountFromZeroTag) {}
  explicit RefCountedBase(StartRefCountFromOneTag) : ref_count_(1) {}
  ~RefCountedBase() = default;

  // Fatal when the count wraps past its maximum.
  void AddRefWithCheck() const;
  // Fatal when the count was already 0. Returns true when it reached 0: the
  // caller then deletes the object.
  bool ReleaseWithCheck() const;

 private:
  friend class RefCountTestPeer;

  mutable uint32_t ref_count_ = 0;
};

class RefCountedThreadSafeBase {
 public:
  RefCountedThreadSafeBase(const RefCountedThreadSafeBase&) = delete;
  RefCountedThreadSafeBase& operator=(const RefCountedThreadSafeBase&) = delete;

  // Meaningful only to a holder that knows no other thread can take a
  // reference at the same time.
  bool HasOneRef() const { return ref_count_.IsOne(); }
  bool HasAtLeastOneRef() const { return !ref_count_.IsZero(); }

 protected:
  explicit constexpr RefCountedThreadSafeBase(StartRefCountFromZeroTag) {}
  explicit constexpr RefCountedThreadSafeBase(StartRefCountFromOneTag)
      : ref_count_(1) {}
  ~RefCountedThreadSafeBase() = default;

  // For objects whose count starts at 0: their first reference takes it from
  // 0 to 1. A count of INT32_MAX would wrap negative, so it is fatal.
  void AddRefImpl(StartRefCountFromZeroTag) const {
    CHECK(ref_count_.Increment() != std::numeric_limits<int32_t>::max());
  }
  // For adopted objects (bound callback states among them): a count of 0
  // means the object is being destroyed, and it must not be revived. A count
  // that wraps past INT32_MAX reads negative, so the next AddRef or Release
  // fails before anything is freed.
  void AddRefImpl(StartRefCountFromOneTag) const {
    CHECK(ref_count_.Increment() > 0);
  }

  // Returns true when this call dropped the last reference.
  bool ReleaseImpl() const {
    const int32_t previous = ref_count_.Decrement();
    CHECK(previous > 0) << "reference count underflow";
    return previous == 1;
  }

 private:
  friend class RefCountTestPeer;

  mutable AtomicRefCount ref_count_{0};
};

}  // namespace subtle

// Declared in the public section of a class whose objects start with one
// reference, held by their creator and handed to a scoped_refptr through
// AdoptRef (MakeRefCounted does so). Such objects can never be revived.
#define REQUIRE_ADOPTION_FOR_REFCOUNTED_TYPE()             \
  static constexpr ::base::subtle::StartRefCountFromOneTag \
      kRefCountPreference = ::base::subtle::kStartRefCountFromOneTag

template <class T, typename Traits>
class RefCounted;

template <typename T>
struct DefaultRefCountedTraits {
  static void Destruct(const T* x) {
    RefCounted<T, DefaultRefCountedTraits>::DeleteInternal(x);
  }
};

template <class T, typename Traits = DefaultRefCountedTraits<T>>
class RefCounted : public subtle::RefCountedBase {
 public:
  static constexpr subtle::StartRefCountFromZeroTag kRefCountPreference =
      subtle::kStartRefCountFromZeroTag;

  RefCounted() : subtle::RefCountedBase(T::kRefCountPreference) {}

  void AddRef() const { subtle::RefCountedBase::AddRefWithCheck(); }

  void Release() const {
    if (subtle::RefCountedBase::ReleaseWithCheck())
      Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCounted() = default;

 private:
  friend struct DefaultRefCountedTraits<T>;
  template <typename U>
  static void DeleteInternal(const U* x) {
    delete x;
  }
};

template <class T, typename Traits>
class RefCountedThreadSafe;

// A class may name traits of its own to decide how (or on which thread) it
// is destroyed; the default deletes it where the last reference drops.
template <typename T>
struct DefaultRefCountedThreadSafeTraits {
  static void Destruct(const T* x) {
    RefCountedThreadSafe<T, DefaultRefCountedThreadSafeTraits>::DeleteInternal(
        x);
  }
};

template <class T, typename Traits = DefaultRefCountedThreadSafeTraits<T>>
class RefCountedThreadSafe : public subtle::RefCountedThreadSafeBase {
 public:
  static constexpr subtle::StartRefCountFromZeroTag kRefCountPreference =
      subtle::kStartRefCountFromZeroTag;

  RefCountedThreadSafe()
      : subtle::RefCountedThreadSafeBase(T::kRefCountPreference) {}

  void AddRef() const { AddRefImpl(T::kRefCountPreference); }

  void Release() const {
    if (ReleaseImpl())
      Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCountedThreadSafe() = default;

 private:
  friend struct DefaultRefCountedThreadSafeTraits<T>;
  template <typename U>
  static void DeleteInternal(const U* x) {
    delete x;
  }
};

}  // namespace base

#endif  // BASE_MEMORY_REF_COUNTED_H_
