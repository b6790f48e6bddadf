#include "base/mac/scoped_nsautorelease_pool.h"

#include <gtest/gtest.h>

namespace base::mac {
namespace {

// The pools are drained in order without the runtime refusing one (it ends
// the process for a pool that is not open) and without a leak.
TEST(ScopedNSAutoreleasePoolTest, NestsAndRecycles) {
  ScopedNSAutoreleasePool outer;
  for (int i = 0; i < 3; ++i) {
    ScopedNSAutoreleasePool inner;
    inner.Recycle();
    inner.Recycle();
  }
  outer.Recycle();
}

}  // namespace
}  // namespace base::mac
