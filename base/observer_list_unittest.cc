/*
 * Checks whom a notification pass of ObserverList reaches when the list changes before or during
 * it. Observers append their ids to one shared vector, which therefore shows both who was called
 * and in what order.
 */
#include "base/observer_list.h"

#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

struct Observer {
  explicit Observer(std::vector<int>* calls, int id) : calls(calls), id(id) {}
  void Notified() { calls->push_back(id); }
  std::vector<int>* calls;
  int id;
};

TEST(ObserverListTest, SecondAddOfTheSameObserverIsIgnored) {
  std::vector<int> calls;
  Observer a(&calls, 1);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  list.AddObserver(&a);
  list.Notify([](Observer* o) { o->Notified(); });
  EXPECT_EQ(std::vector<int>({1}), calls);
}

TEST(ObserverListTest,
     ObserversRemovedDuringAPassAreSkippedAndAddedOnesCalled) {
  std::vector<int> calls;
  Observer a(&calls, 1), b(&calls, 2), c(&calls, 3), d(&calls, 4);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  list.AddObserver(&b);
  list.AddObserver(&c);
  // During a's call the list becomes {null, null, c, d}. The loop skips index 1, calls c at 2 and,
  // re-reading the size, reaches d at 3.
  list.Notify([&](Observer* o) {
    o->Notified();
    if (o == &a) {
      list.RemoveObserver(&b);  // later in this pass
      list.RemoveObserver(&a);  // itself
      list.AddObserver(&d);
    }
  });
  EXPECT_EQ(std::vector<int>({1, 3, 4}), calls);
  EXPECT_FALSE(list.HasObserver(&a));
  EXPECT_FALSE(list.HasObserver(&b));

  calls.clear();
  list.Notify([](Observer* o) { o->Notified(); });
  EXPECT_EQ(std::vector<int>({3, 4}), calls);
}

TEST(ObserverListTest, NestedPassesCompactOnlyWhenTheOutermostEnds) {
  std::vector<int> calls;
  Observer a(&calls, 1), b(&calls, 2);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  list.AddObserver(&b);
  bool nested = false;
  list.Notify([&](Observer* o) {
    o->Notified();
    if (!nested) {
      nested = true;
      // The inner pass leaves {null, b} while the outer one stands at index 0. Closing the gap now
      // would move b to index 0, and the outer pass, going on to index 1, would miss it.
      list.Notify([&](Observer* inner) {
        if (inner == &a)
          list.RemoveObserver(&a);
      });
    }
  });
  // `b` still ran in the outer pass after the inner one removed `a`.
  EXPECT_EQ(std::vector<int>({1, 2}), calls);
  EXPECT_FALSE(list.empty());
  list.RemoveObserver(&b);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace base
