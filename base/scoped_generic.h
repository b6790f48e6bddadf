// ScopedGeneric: the move-only owner of one handle of a kind the traits
// describe, released with the traits' Free when the owner is reset or goes
// away.
//
//   struct FooTraits {
//     static int InvalidValue() { return -1; }
//     static void Free(int handle) { CloseFoo(handle); }
//   };
//   using ScopedFoo = base::ScopedGeneric<int, FooTraits>;
//
//   ScopedFoo foo(OpenFoo());
//   CreateFoo(ScopedFoo::Receiver(foo).get());   // A call that writes one.
//
// Free is called only with a valid handle. Resetting an owner to the handle
// it already holds would free it under the new owner: the process ends.
#ifndef BASE_SCOPED_GENERIC_H_
#define BASE_SCOPED_GENERIC_H_

#include <stdlib.h>

#include <utility>

#include "base/check.h"

namespace base {

template <typename T, typename Traits>
class ScopedGeneric {
 public:
  using element_type = T;
  using traits_type = Traits;

  ScopedGeneric() = default;
  explicit ScopedGeneric(const element_type& value) : data_(value) {}
  ScopedGeneric(ScopedGeneric&& other) noexcept : data_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;

  virtual ~ScopedGeneric() {
    CHECK(!receiving_) << "ScopedGeneric destroyed with active receiver";
    FreeIfNecessary();
  }

  // Frees the held handle and takes `value`.
  void reset(const element_type& value = traits_type::InvalidValue()) {
    if (value != traits_type::InvalidValue() && value == data_)
      abort();
    FreeIfNecessary();
    data_ = value;
  }

  // Gives up the handle without freeing it.
  [[nodiscard]] element_type release() {
    return std::exchange(data_, traits_type::InvalidValue());
  }

  const element_type& get() const { return data_; }
  bool is_valid() const { return data_ != traits_type::InvalidValue(); }

  bool operator==(const element_type& value) const { return data_ == value; }
  bool operator!=(const element_type& value) const { return data_ != value; }

  void swap(ScopedGeneric& other) {
    CHECK(!receiving_ && !other.receiving_);
    std::swap(data_, other.data_);
  }

  // Lends a call the address of a handle to write; when the receiver goes
  // away the written handle is committed into the owner with reset().
  //
  //   ScopedFoo foo;
  //   int rv = CreateFoo(ScopedFoo::Receiver(foo).get());
  class Receiver {
   public:
    explicit Receiver(ScopedGeneric& parent) : scoped_generic_(&parent) {
      CHECK(!scoped_generic_->receiving_)
          << "attempted to construct Receiver for ScopedGeneric with "
             "existing Receiver";
      scoped_generic_->receiving_ = true;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept
        : value_(other.value_),
          scoped_generic_(std::exchange(other.scoped_generic_, nullptr)) {}
    Receiver& operator=(Receiver&&) = delete;

    ~Receiver() {
      if (!scoped_generic_)
        return;
      CHECK(scoped_generic_->receiving_);
      scoped_generic_->reset(value_);
      scoped_generic_->receiving_ = false;
    }

    element_type* get() { return &value_; }

   private:
    element_type value_ = traits_type::InvalidValue();
    ScopedGeneric* scoped_generic_;
  };

 private:
  void FreeIfNecessary() {
    if (data_ != traits_type::InvalidValue()) {
      traits_type::Free(data_);
      data_ = traits_type::InvalidValue();
    }
  }

  element_type data_ = traits_type::InvalidValue();
  bool receiving_ = false;
};

template <typename T, typename Traits>
void swap(ScopedGeneric<T, Traits>& a, ScopedGeneric<T, Traits>& b) {
  a.swap(b);
}

}  // namespace base

#endif  // BASE_SCOPED_GENERIC_H_
