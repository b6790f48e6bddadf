#include "base/memory/ref_counted.h"

namespace base::subtle {

void RefCountedBase::AddRefWithCheck() const {
  // Wrapping to 0 would let the next Release free an object still in use.
  CHECK(++ref_count_ != 0);
}

bool RefCountedBase::ReleaseWithCheck() const {
  CHECK(--ref_count_ != std::numeric_limits<decltype(ref_count_)>::max());
  return ref_count_ == 0;
}

}  // namespace base::subtle
