/*
 * Tests lookup, replacement, destruction order and the installing scope. The stored values append
 * their name to a string when destroyed, so that string shows which values went, in what order and
 * how often. It is declared outside the map's block, because the map's destructor still writes to
 * it.
 */
#include "base/threading/sequence_local_storage_map.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace internal {
namespace {

// Appends its name to a log when destroyed.
struct Value {
  std::string* log;
  char name;
};

// The name is logged before the delete, since the log pointer lives in the value itself.
void DestroyValue(void* value) {
  Value* v = static_cast<Value*>(value);
  v->log->push_back(v->name);
  delete v;
}

SequenceLocalStorageMap::ValueDestructorPair Pair(std::string* log, char name) {
  return SequenceLocalStorageMap::ValueDestructorPair(new Value{log, name},
                                                      &DestroyValue);
}

// Ids arrive as 5, 1, 3, which exercises insertion at the front and in the middle. Id 2 lies
// between stored ids, so its search stops at 3 and must still give null.
TEST(SequenceLocalStorageMapTest, FindsEveryIdWhateverTheInsertionOrder) {
  std::string log;
  {
    SequenceLocalStorageMap map;
    map.Set(5, Pair(&log, 'e'));
    map.Set(1, Pair(&log, 'a'));
    map.Set(3, Pair(&log, 'c'));
    EXPECT_EQ('e', static_cast<Value*>(map.Get(5))->name);
    EXPECT_EQ('a', static_cast<Value*>(map.Get(1))->name);
    EXPECT_EQ('c', static_cast<Value*>(map.Get(3))->name);
    EXPECT_EQ(nullptr, map.Get(2));
    EXPECT_EQ("", log);
  }
  // Last slot first.
  EXPECT_EQ("eca", log);
}

// The final "xy" shows that neither value is destroyed again by the temporaries that Set moves
// from.
TEST(SequenceLocalStorageMapTest, ReplacingAValueDestroysTheOldOneOnce) {
  std::string log;
  {
    SequenceLocalStorageMap map;
    map.Set(7, Pair(&log, 'x'));
    map.Set(7, Pair(&log, 'y'));
    EXPECT_EQ("x", log);
    EXPECT_EQ('y', static_cast<Value*>(map.Get(7))->name);
  }
  EXPECT_EQ("xy", log);
}

TEST(SequenceLocalStorageMapTest, ScopeInstallsTheMapForItsLifeOnly) {
  SequenceLocalStorageMap map;
  EXPECT_EQ(nullptr, SequenceLocalStorageMap::GetForCurrentThread());
  {
    ScopedSetSequenceLocalStorageMapForCurrentThread scope(&map);
    EXPECT_EQ(&map, SequenceLocalStorageMap::GetForCurrentThread());
  }
  EXPECT_EQ(nullptr, SequenceLocalStorageMap::GetForCurrentThread());
}

}  // namespace
}  // namespace internal
}  // namespace base
