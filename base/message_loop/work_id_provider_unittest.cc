/*
 * Checks that a thread keeps getting the same provider and that incrementing passes over 0 at the
 * wrap.
 */
#include "base/message_loop/work_id_provider.h"

#include <limits>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(WorkIdProviderTest, CountsFromZeroAndSkipsZeroWhenItWraps) {
  WorkIdProvider* provider = WorkIdProvider::GetForCurrentThread();
  EXPECT_EQ(provider, WorkIdProvider::GetForCurrentThread());
  provider->SetWorkId(41);
  provider->IncrementWorkId();
  EXPECT_EQ(42u, provider->GetWorkId());
  // The largest value plus one is 0 in unsigned arithmetic, hence 1.
  provider->SetWorkId(std::numeric_limits<unsigned int>::max());
  provider->IncrementWorkId();
  EXPECT_EQ(1u, provider->GetWorkId());
}

}  // namespace
}  // namespace base
