// WeakPtr<T>: a non-owning pointer that reads as null once the object it
// points to has said, through its WeakPtrFactory, that it is going away.
//
// The object owns a WeakPtrFactory (declared last, so that it is destroyed
// first and weak pointers read null while the other members go away) and
// hands out weak pointers from it. Callbacks bound to a method through a
// WeakPtr become no-ops once the object is gone.
//
//   class Controller {
//    public:
//     void Start() {
//       runner->PostTask(FROM_HERE, BindOnce(&Controller::OnDone,
//                                            weak_factory_.GetWeakPtr()));
//     }
//    private:
//     void OnDone();
//     WeakPtrFactory<Controller> weak_factory_{this};
//   };
//
// A weak pointer is dereferenced only on the sequence that invalidates it;
// other threads may ask only MaybeValid(), which can still answer true while
// the pointer is being invalidated.
#ifndef BASE_MEMORY_WEAK_PTR_H_
#define BASE_MEMORY_WEAK_PTR_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/check.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/atomic_flag.h"

namespace base {

template <typename T>
class WeakPtr;
template <typename T>
class WeakPtrFactory;

namespace internal {

// A share in the validity flag of one owner.
class WeakReference {
 public:
  // The validity flag: set once when the owner invalidates, never reset. Its
  // memory lives as long as any holder does.
  class Flag : public RefCountedThreadSafe<Flag> {
   public:
    Flag() = default;
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

    void Invalidate();
    // Both answer whether the flag is still valid; MaybeValid is the one
    // other threads may ask.
    bool IsValid() const;
    bool MaybeValid() const;
    // Flags are bound to no sequence; kept for callers that detach.
    void DetachFromSequence() {}

   private:
    friend class RefCountedThreadSafe<Flag>;
    ~Flag() = default;

    // A thread that sees the flag set also sees what was done before
    // invalidating.
    AtomicFlag invalidated_;
  };

  WeakReference();
  explicit WeakReference(const scoped_refptr<Flag>& flag);
  WeakReference(const WeakReference& other);
  WeakReference(WeakReference&& other) noexcept;
  WeakReference& operator=(const WeakReference& other);
  WeakReference& operator=(WeakReference&& other) noexcept;
  ~WeakReference();

  // Holds a flag and that flag is valid.
  bool IsValid() const;
  bool MaybeValid() const;

 private:
  scoped_refptr<Flag> flag_;
};

// Owns the current flag; it always holds one.
class WeakReferenceOwner {
 public:
  WeakReferenceOwner();
  WeakReferenceOwner(const WeakReferenceOwner&) = delete;
  WeakReferenceOwner& operator=(const WeakReferenceOwner&) = delete;
  // Invalidates the current flag.
  ~WeakReferenceOwner();

  WeakReference GetRef() const;

  // Invalidates the current flag and starts a fresh one: references handed
  // out before stay invalid, those handed out afterwards are valid.
  void Invalidate();

 private:
  scoped_refptr<WeakReference::Flag> flag_;
};

// The untyped part of WeakPtr: the reference and the object's address.
class WeakPtrBase {
 public:
  WeakPtrBase();
  WeakPtrBase(const WeakPtrBase& other);
  WeakPtrBase(WeakPtrBase&& other) noexcept;
  WeakPtrBase& operator=(const WeakPtrBase& other);
  WeakPtrBase& operator=(WeakPtrBase&& other) noexcept;
  ~WeakPtrBase();

  void reset() {
    ref_ = WeakReference();
    ptr_ = 0;
  }

 protected:
  WeakPtrBase(const WeakReference& ref, uintptr_t ptr);

  WeakReference ref_;
  // An integer, not a pointer: once the flag is invalid the address is
  // dangling and is never handed out.
  uintptr_t ptr_;
};

class WeakPtrFactoryBase {
 protected:
  explicit WeakPtrFactoryBase(uintptr_t ptr);
  ~WeakPtrFactoryBase();

  WeakReferenceOwner weak_reference_owner_;
  uintptr_t ptr_;
};

}  // namespace internal

template <typename T>
class WeakPtr : public internal::WeakPtrBase {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}

  // Converts from a weak pointer to a class derived from T.
  template <typename U>
  requires std::is_convertible_v<U*, T*> WeakPtr(const WeakPtr<U>& other)
      : WeakPtrBase(other) {
    // Adjusts the address for the base; the object may already be gone, so
    // this is done on the address only and never dereferenced here.
    ptr_ = reinterpret_cast<uintptr_t>(
        static_cast<T*>(reinterpret_cast<U*>(other.ptr_)));
  }
  template <typename U>
  requires std::is_convertible_v<U*, T*> WeakPtr(WeakPtr<U>&& other)
  noexcept : WeakPtrBase(std::move(other)) {
    ptr_ = reinterpret_cast<uintptr_t>(
        static_cast<T*>(reinterpret_cast<U*>(ptr_)));
  }

  // The object, or null once the factory was invalidated or destroyed.
  T* get() const {
    return ref_.IsValid() ? reinterpret_cast<T*>(ptr_) : nullptr;
  }

  T& operator*() const {
    T* object = get();
    CHECK(object) << "dereferencing an invalid WeakPtr";
    return *object;
  }
  T* operator->() const {
    T* object = get();
    CHECK(object) << "dereferencing an invalid WeakPtr";
    return object;
  }

  explicit operator bool() const { return get() != nullptr; }

  // May be asked from any thread; true may be stale.
  bool MaybeValid() const { return ref_.MaybeValid(); }

  bool operator==(std::nullptr_t) const { return get() == nullptr; }

 private:
  template <typename U>
  friend class WeakPtr;
  friend class WeakPtrFactory<T>;

  WeakPtr(const internal::WeakReference& ref, T* ptr)
      : WeakPtrBase(ref, reinterpret_cast<uintptr_t>(ptr)) {}
};

// Hands out weak pointers to one object and invalidates them. Lives inside
// the object, as its last member.
template <class T>
class WeakPtrFactory : public internal::WeakPtrFactoryBase {
 public:
  explicit WeakPtrFactory(T* ptr)
      : WeakPtrFactoryBase(reinterpret_cast<uintptr_t>(ptr)) {}
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;
  ~WeakPtrFactory() = default;

  WeakPtr<T> GetWeakPtr() const {
    return WeakPtr<T>(weak_reference_owner_.GetRef(),
                      reinterpret_cast<T*>(ptr_));
  }

  // Every weak pointer handed out so far reads null; later ones are valid.
  void InvalidateWeakPtrs() { weak_reference_owner_.Invalidate(); }
};

}  // namespace base

#endif  // BASE_MEMORY_WEAK_PTR_H_
