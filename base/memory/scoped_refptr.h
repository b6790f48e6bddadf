// scoped_refptr<T>: the owning pointer of reference-counted objects.
//
// Copying takes a reference, moving takes none, resetting or destroying drops
// one. T needs only AddRef() and Release() (RefCounted and
// RefCountedThreadSafe give them), and may be incomplete where a
// scoped_refptr<T> is declared.
//
//   scoped_refptr<Foo> foo = MakeRefCounted<Foo>(args);
//   scoped_refptr<Foo> other = foo;  // two references
//   foo = nullptr;                   // one; `other` keeps Foo alive
#ifndef BASE_MEMORY_SCOPED_REFPTR_H_
#define BASE_MEMORY_SCOPED_REFPTR_H_

#include <cstddef>
#include <type_traits>
#include <utility>

namespace base {

template <class T>
class scoped_refptr;

namespace subtle {

// An object's count starts at 0 and its first scoped_refptr takes it to 1,
// unless the class declares REQUIRE_ADOPTION_FOR_REFCOUNTED_TYPE(): then the
// count starts at 1 and the creator hands that reference over with AdoptRef.
enum StartRefCountFromZeroTag { kStartRefCountFromZeroTag };
enum StartRefCountFromOneTag { kStartRefCountFromOneTag };
enum AdoptRefTag { kAdoptRefTag };

template <typename T>
constexpr bool StartsFromOne() {
  return std::is_same_v<std::remove_cv_t<decltype(T::kRefCountPreference)>,
                        StartRefCountFromOneTag>;
}

}  // namespace subtle

// Wraps the creation reference of an object whose count starts at 1 without
// taking another.
template <typename T>
scoped_refptr<T> AdoptRef(T* object) {
  static_assert(subtle::StartsFromOne<T>(),
                "only objects whose count starts at 1 are adopted");
  return scoped_refptr<T>(object, subtle::kAdoptRefTag);
}

// A scoped_refptr to `object` that takes a reference (null stays null).
template <typename T>
scoped_refptr<T> WrapRefCounted(T* object) {
  return scoped_refptr<T>(object);
}

// Creates a T and hands its first reference to the result, whichever count
// T starts from.
template <typename T, typename... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  if constexpr (subtle::StartsFromOne<T>())
    return AdoptRef(object);
  else
    return scoped_refptr<T>(object);
}

template <class T>
class scoped_refptr {
 public:
  using element_type = T;

  constexpr scoped_refptr() = default;
  constexpr scoped_refptr(std::nullptr_t) {}

  // Takes a reference on `p`.
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_)
      AddRef(ptr_);
  }

  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> scoped_refptr(
      const scoped_refptr<U>& r)
      : scoped_refptr(r.ptr_) {}

  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
  template <typename U>
  requires std::is_convertible_v<U*, T*> scoped_refptr(scoped_refptr<U>&& r)
  noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }

  ~scoped_refptr() {
    if (ptr_)
      Release(ptr_);
  }

  // Copy-and-swap: the new reference is taken before the old one is dropped,
  // so assigning a pointer to itself keeps the object alive.
  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    swap(r);
    return *this;
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Drops the reference; the pointer becomes null.
  void reset() { scoped_refptr().swap(*this); }

  // Gives up the reference without dropping it: the caller now owns it.
  [[nodiscard]] T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

  template <typename U>
  bool operator==(const scoped_refptr<U>& rhs) const {
    return ptr_ == rhs.get();
  }
  template <typename U>
  bool operator==(const U* rhs) const {
    return ptr_ == rhs;
  }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }
  template <typename U>
  bool operator<(const scoped_refptr<U>& rhs) const {
    return ptr_ < rhs.get();
  }

 private:
  template <typename U>
  friend class scoped_refptr;
  template <typename U>
  friend scoped_refptr<U> AdoptRef(U*);

  scoped_refptr(T* p, subtle::AdoptRefTag) : ptr_(p) {}

  // Out of the class body so that T may be incomplete where the pointer is
  // only declared.
  static void AddRef(T* p);
  static void Release(T* p);

  T* ptr_ = nullptr;
};

template <typename T>
void scoped_refptr<T>::AddRef(T* p) {
  p->AddRef();
}

template <typename T>
void scoped_refptr<T>::Release(T* p) {
  p->Release();
}

template <typename T>
void swap(scoped_refptr<T>& a, scoped_refptr<T>& b) noexcept {
  a.swap(b);
}

}  // namespace base

#endif  // BASE_MEMORY_SCOPED_REFPTR_H_
