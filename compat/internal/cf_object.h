// The header every Core Foundation object of the layer starts with, so that
// CFRetain and CFRelease work on objects of any type (strings, bundles,
// booleans, tasks).
#ifndef COMPAT_INTERNAL_CF_OBJECT_H_
#define COMPAT_INTERNAL_CF_OBJECT_H_

#include <atomic>

struct CFObjectHeader {
  constexpr explicit CFObjectHeader(bool immortal) : immortal(immortal) {}
  virtual ~CFObjectHeader() = default;

  std::atomic<long> references{1};
  // Objects that live for the whole process ignore the count.
  const bool immortal;
};

#endif  // COMPAT_INTERNAL_CF_OBJECT_H_
