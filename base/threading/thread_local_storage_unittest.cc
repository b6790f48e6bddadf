#include "base/threading/thread_local_storage.h"

#include <pthread.h>

#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/threading/thread_local.h"

namespace base {
namespace {

TEST(ThreadLocalStorageTest, ValuesArePerThread) {
  ThreadLocalStorage::Slot slot;
  int main_value = 1;
  int other_value = 2;
  slot.Set(&main_value);
  std::thread([&] {
    EXPECT_EQ(slot.Get(), nullptr);
    slot.Set(&other_value);
    EXPECT_EQ(slot.Get(), &other_value);
  }).join();
  EXPECT_EQ(slot.Get(), &main_value);
}

TEST(ThreadLocalStorageTest, ThreadLocalPointerIsATypedSlot) {
  ThreadLocalPointer<int> pointer;
  int value = 7;
  EXPECT_EQ(pointer.Get(), nullptr);
  pointer.Set(&value);
  EXPECT_EQ(pointer.Get(), &value);
  pointer.Set(nullptr);
  EXPECT_EQ(pointer.Get(), nullptr);
}

// A reused index must not hand the new owner what threads stored under the
// old one, on this thread or on another thread that is still alive.
TEST(ThreadLocalStorageTest, ReusedSlotReadsNullUntilSetAgain) {
  int stored = 1;
  auto old_slot = std::make_unique<ThreadLocalStorage::Slot>();
  const int index = old_slot->slot_index_for_testing();
  ThreadLocalStorage::Slot* reused = nullptr;
  std::binary_semaphore stored_elsewhere(0);
  std::binary_semaphore slot_reused(0);
  void* seen_elsewhere = &stored;
  std::thread other([&] {
    old_slot->Set(&stored);
    stored_elsewhere.release();
    slot_reused.acquire();
    seen_elsewhere = reused->Get();
  });
  old_slot->Set(&stored);
  stored_elsewhere.acquire();

  // The probe starts after the last assigned slot, so take slots until it
  // wraps round to the freed index.
  old_slot.reset();
  std::vector<std::unique_ptr<ThreadLocalStorage::Slot>> taken;
  while (!reused) {
    taken.push_back(std::make_unique<ThreadLocalStorage::Slot>());
    if (taken.back()->slot_index_for_testing() == index)
      reused = taken.back().get();
  }
  slot_reused.release();
  other.join();
  EXPECT_EQ(seen_elsewhere, nullptr);
  EXPECT_EQ(reused->Get(), nullptr);
  reused->Set(&stored);
  EXPECT_EQ(reused->Get(), &stored);
}

TEST(ThreadLocalStorageDeathTest, FirstSlotIsOneAndThe257thLiveSlotIsFatal) {
  // Run in a fresh process, where no slot has been taken yet.
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<ThreadLocalStorage::Slot>> slots;
        slots.push_back(std::make_unique<ThreadLocalStorage::Slot>());
        if (slots[0]->slot_index_for_testing() != 1)
          _exit(1);
        for (int i = 1; i < 256; ++i)
          slots.push_back(std::make_unique<ThreadLocalStorage::Slot>());
        if (slots[255]->slot_index_for_testing() != 0)
          _exit(2);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_DEATH(
      {
        std::vector<std::unique_ptr<ThreadLocalStorage::Slot>> slots;
        for (int i = 0; i < 257; ++i)
          slots.push_back(std::make_unique<ThreadLocalStorage::Slot>());
      },
      "Check failed: slot_ != kInvalidSlotValue");
}

// Destructors run at thread exit; what they store is swept again.
struct ExitRecord {
  ThreadLocalStorage::Slot* other = nullptr;
  int destroyed = 0;
  int destroyed_other = 0;
  int repeats = 0;
  bool saw_destroyed_state = false;
};
ExitRecord* g_record = nullptr;
ThreadLocalStorage::Slot* g_repeating_slot = nullptr;

void DestroyOther(void* value) {
  ++g_record->destroyed_other;
  g_record->saw_destroyed_state = ThreadLocalStorage::HasBeenDestroyed();
}

void DestroyAndStoreInOther(void* value) {
  ++g_record->destroyed;
  g_record->other->Set(value);
}

void DestroyAndStoreAgain(void* value) {
  ++g_record->repeats;
  g_repeating_slot->Set(value);
}

TEST(ThreadLocalStorageTest, ExitSweepsDestroyWhatDestructorsStore) {
  ExitRecord record;
  g_record = &record;
  ThreadLocalStorage::Slot other(&DestroyOther);
  ThreadLocalStorage::Slot first(&DestroyAndStoreInOther);
  record.other = &other;
  int value = 0;
  std::thread([&] {
    EXPECT_FALSE(ThreadLocalStorage::HasBeenDestroyed());
    first.Set(&value);
  }).join();
  EXPECT_EQ(record.destroyed, 1);
  EXPECT_EQ(record.destroyed_other, 1);
  EXPECT_TRUE(record.saw_destroyed_state);
  g_record = nullptr;
}

TEST(ThreadLocalStorageTest,
     ExitStopsAfter256SweepsOfADestructorThatStoresAgain) {
  ExitRecord record;
  g_record = &record;
  ThreadLocalStorage::Slot slot(&DestroyAndStoreAgain);
  g_repeating_slot = &slot;
  int value = 0;
  std::thread([&] { slot.Set(&value); }).join();
  EXPECT_EQ(record.repeats, 256);
  g_record = nullptr;
  g_repeating_slot = nullptr;
}

// Read by a platform key destructor that runs after the thread's exit pass.
ThreadLocalStorage::Slot* g_late_read_slot = nullptr;
void* g_late_read_value = nullptr;
bool g_late_read_destroyed = false;

TEST(ThreadLocalStorageTest, SlotsReadNullOnceTheExitPassIsOver) {
  ThreadLocalStorage::Slot slot;
  g_late_read_slot = &slot;
  g_late_read_value = &slot;
  // Created after the slots' key, so its destructor runs after theirs in
  // each round of the platform's destructor calls.
  pthread_key_t later;
  ASSERT_EQ(pthread_key_create(&later,
                               [](void*) {
                                 g_late_read_value = g_late_read_slot->Get();
                                 g_late_read_destroyed =
                                     ThreadLocalStorage::HasBeenDestroyed();
                               }),
            0);
  int value = 1;
  std::thread([&] {
    slot.Set(&value);
    pthread_setspecific(later, &value);
  }).join();
  EXPECT_TRUE(g_late_read_destroyed);
  EXPECT_EQ(g_late_read_value, nullptr);
  pthread_key_delete(later);
}

TEST(ThreadLocalStorageTest, HasBeenDestroyedIsFalseOnAFreshThread) {
  bool destroyed = true;
  std::thread([&] {
    destroyed = ThreadLocalStorage::HasBeenDestroyed();
  }).join();
  EXPECT_FALSE(destroyed);
}

}  // namespace
}  // namespace base
