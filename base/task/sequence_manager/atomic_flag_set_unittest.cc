/*
 * Checks the order, single delivery and slot reuse of flag sweeps on one thread. Every test
 * declares the set before its flags, so the flags are destroyed first and release into a live set.
 */
#include "base/task/sequence_manager/atomic_flag_set.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/task/sequence_manager/associated_thread_id.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

void Record(std::vector<int>* ran, int id) {
  ran->push_back(id);
}

TEST(AtomicFlagSetTest, RunsEachRaisedFlagOnceNewestGroupFirstLowestBitFirst) {
  AtomicFlagSet set(AssociatedThreadId::CreateBound());
  std::vector<int> ran;
  std::vector<AtomicFlagSet::AtomicFlag> flags;
  // The 65th flag opens a second group.
  for (int i = 0; i < 65; ++i)
    flags.push_back(set.AddFlag(BindRepeating(&Record, &ran, i)));
  flags[3].SetActive(true);
  flags[64].SetActive(true);
  flags[0].SetActive(true);
  flags[0].SetActive(true);
  flags[5].SetActive(true);
  flags[5].SetActive(false);
  set.RunActiveCallbacks();
  // Flag 64 is bit 0 of the newer group, which heads the list. Flag 0, raised twice, is still one
  // bit, and flag 5 was lowered before the sweep.
  EXPECT_EQ(std::vector<int>({64, 0, 3}), ran);

  ran.clear();
  set.RunActiveCallbacks();
  EXPECT_TRUE(ran.empty());
}

TEST(AtomicFlagSetTest, FlagRaisedByItsOwnCallbackWaitsForTheNextSweep) {
  AtomicFlagSet set(AssociatedThreadId::CreateBound());
  int runs = 0;
  // Declared first so that the callback can bind its address; the move assignment fills it in
  // place.
  AtomicFlagSet::AtomicFlag flag;
  flag = set.AddFlag(BindRepeating(
      [](int* runs, AtomicFlagSet::AtomicFlag* flag) {
        if (++*runs == 1)
          flag->SetActive(true);
      },
      &runs, &flag));
  flag.SetActive(true);
  // The sweep takes the whole word before running callbacks, so the new raise lands in the emptied
  // word.
  set.RunActiveCallbacks();
  EXPECT_EQ(1, runs);
  set.RunActiveCallbacks();
  EXPECT_EQ(2, runs);
}

TEST(AtomicFlagSetTest, ReleasedSlotsAreReusedAndReleasedFlagsNeverRun) {
  AtomicFlagSet set(AssociatedThreadId::CreateBound());
  std::vector<int> ran;
  std::vector<AtomicFlagSet::AtomicFlag> flags;
  for (int i = 0; i < 130; ++i)
    flags.push_back(set.AddFlag(BindRepeating(&Record, &ran, i)));
  for (auto& flag : flags)
    flag.SetActive(true);
  // Releasing every flag of the first two groups frees them.
  for (int i = 0; i < 128; ++i)
    flags[i].ReleaseAtomicFlag();
  // The 130 flags fill groups of 64, 64 and 2. Only the last survives, so the new flag takes its
  // bit 2 and runs after 128 and 129.
  AtomicFlagSet::AtomicFlag fresh =
      set.AddFlag(BindRepeating(&Record, &ran, 1000));
  fresh.SetActive(true);
  set.RunActiveCallbacks();
  EXPECT_EQ(std::vector<int>({128, 129, 1000}), ran);
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
