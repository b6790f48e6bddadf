/*
 * Exercises flat_map through its public interface, from insertion and lookup to the checks that
 * end the process. Tests that care about order compare the whole map, through Entries or a loop,
 * so that a misplaced entry fails as surely as a missing one. Where the cost matters, CountingLess
 * counts comparisons through a pointer to a counter owned by the test.
 */
#include "base/containers/flat_map.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings/string_piece.h"

namespace base {
namespace {

using StringMap = flat_map<std::string, int>;

std::vector<std::pair<std::string, int>> Entries(const StringMap& map) {
  return std::vector<std::pair<std::string, int>>(map.begin(), map.end());
}

// A transparent comparison that counts its calls.
struct CountingLess {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    ++*calls;
    return a < b;
  }
  // Held by pointer because the map stores its own copy of the comparison and calls it as const;
  // the counter must outlive the map.
  int* calls;
};

TEST(FlatMapTest, InsertionKeepsKeysInOrder) {
  StringMap map;
  EXPECT_TRUE(map.try_emplace("c", 3).second);
  EXPECT_TRUE(map.try_emplace("a", 1).second);
  EXPECT_TRUE(map.try_emplace("b", 2).second);
  EXPECT_EQ(
      (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 3}}),
      Entries(map));
}

TEST(FlatMapTest, TryEmplaceOfAPresentKeyLeavesTheValueWithTheCaller) {
  flat_map<std::string, std::unique_ptr<int>> map;
  map.try_emplace("k", std::make_unique<int>(1));
  auto offered = std::make_unique<int>(2);
  // std::move is only a cast here: the search finds "k" and returns before an entry is built, so
  // nothing takes the pointer.
  auto [position, inserted] = map.try_emplace("k", std::move(offered));
  EXPECT_FALSE(inserted);
  EXPECT_EQ("k", position->first);
  EXPECT_EQ(1, *position->second);
  ASSERT_TRUE(offered);
  EXPECT_EQ(2, *offered);
}

TEST(FlatMapTest, HintedInsertion) {
  StringMap map = {{"b", 2}, {"d", 4}};
  struct Case {
    const char* key;
    size_t hint_index;  // Into the map as it is before the insertion.
    bool inserted;
    size_t result_index;
  } cases[] = {
      {"e", 2, true, 2},   // Right hint: the end.
      {"a", 3, true, 0},   // End as hint for a smaller key: searched.
      {"c", 2, true, 2},   // Right hint in the middle.
      {"e", 5, false, 4},  // Present, wrong hint.
      {"d", 3, false, 3},  // Hint at the equal key.
      {"f", 0, true, 5},   // Begin as hint for a larger key: searched.
  };
  // The map grows from row to row, so the order of the rows matters: hint 2 for "c" points at "d"
  // because the map is by then a, b, d, e.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Taken anew for each row, since an insertion invalidates earlier positions.
    auto hint = map.cbegin() + static_cast<ptrdiff_t>(c.hint_index);
    auto [position, inserted] = map.try_emplace(hint, c.key, 0);
    EXPECT_EQ(c.inserted, inserted);
    EXPECT_EQ(c.result_index, static_cast<size_t>(position - map.begin()));
    EXPECT_EQ(c.key, position->first);
  }
  std::vector<std::string> keys;
  for (const auto& entry : map)
    keys.push_back(entry.first);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "f"}), keys);
}

TEST(FlatMapTest, AscendingInsertionWithTheEndAsHintNeverSearches) {
  int calls = 0;
  flat_map<int, int, CountingLess> map(CountingLess{&calls});
  // The first insertion has no previous key to compare with, so the loop makes 999 comparisons; a
  // search would take about ten per key once the map is large.
  for (int i = 0; i < 1000; ++i)
    map.try_emplace(map.end(), i, i);
  EXPECT_EQ(1000u, map.size());
  // One comparison with the previous key per insertion.
  EXPECT_LE(calls, 1000);
}

TEST(FlatMapTest, LookupsTakeAViewOfTheKey) {
  flat_map<std::string, int> map = {{"alpha", 1}, {"beta", 2}, {"gamma", 3}};
  struct Case {
    StringPiece key;
    size_t lower_bound;
    bool found;
  } cases[] = {
      {"", 0, false},       {"alpha", 0, true}, {"alph", 0, false},
      {"alphab", 1, false}, {"beta", 1, true},  {"gamma", 2, true},
      {"zeta", 3, false},
  };
  // "alph" is a prefix of "alpha" and sorts before it, giving 0; "alphab" sorts after it, giving
  // 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.lower_bound,
              static_cast<size_t>(map.lower_bound(c.key) - map.begin()));
    auto range = map.equal_range(c.key);
    EXPECT_EQ(c.found ? 1 : 0, range.second - range.first);
    EXPECT_EQ(c.found, map.find(c.key) != map.end());
    EXPECT_EQ(c.found, map.contains(c.key));
  }
}

TEST(FlatMapTest, KeysCompareAsUnsignedBytes) {
  flat_map<std::string, int> map;
  // As a signed char this byte would be -1 and sort before "a" (97); compared as unsigned it is
  // 255 and comes last.
  map.try_emplace("\xff", 1);
  map.try_emplace("a", 2);
  map.try_emplace("", 3);
  EXPECT_EQ("", map.begin()->first);
  EXPECT_EQ("\xff", map.rbegin()->first);
}

TEST(FlatMapTest, EraseByKey) {
  StringMap map = {{"a", 1}, {"b", 2}};
  EXPECT_EQ(0u, map.erase("absent"));
  EXPECT_EQ(2u, map.size());
  EXPECT_EQ(1u, map.erase("a"));
  EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"b", 2}}), Entries(map));
  auto next = map.erase(map.begin());
  EXPECT_EQ(map.end(), next);
  EXPECT_TRUE(map.empty());
}

TEST(FlatMapTest, ConstructionFromASequenceKeepsTheFirstOfEachKey) {
  // The stable sort gives a2, a5, b1, b3, c4, and the first of each run stays.
  StringMap map(std::vector<std::pair<std::string, int>>{
      {"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}});
  EXPECT_EQ(
      (std::vector<std::pair<std::string, int>>{{"a", 2}, {"b", 1}, {"c", 4}}),
      Entries(map));
}

TEST(FlatMapTest, MappedValuesStayPutWhenEntriesMove) {
  flat_map<std::string, std::unique_ptr<int>> map;
  map.try_emplace("m", std::make_unique<int>(7));
  int* pointee = map.find("m")->second.get();
  // "ax" to "lx" sort before "m" and push its entry up twelve places, while the int it owns stays
  // where it was allocated.
  for (char c = 'a'; c <= 'z'; ++c)
    map.try_emplace(std::string(1, c) + "x", std::make_unique<int>(c));
  map.erase("ax");
  EXPECT_EQ(pointee, map.find("m")->second.get());
}

TEST(FlatMapTest, AccessorsAndAssignment) {
  StringMap map;
  map["x"] = 1;
  map["x"] += 1;
  EXPECT_EQ(2, map.at("x"));
  EXPECT_FALSE(map.insert_or_assign("x", 5).second);
  EXPECT_EQ(5, map.at("x"));
  EXPECT_TRUE(map.insert_or_assign("y", 6).second);

  StringMap other = {{"z", 26}};
  map.swap(other);
  EXPECT_EQ(1u, map.size());
  EXPECT_EQ(2u, other.size());
  map = std::move(other);
  EXPECT_EQ(2u, map.size());
}

TEST(FlatMapDeathTest, ErasingTheEndIsFatal) {
  StringMap map = {{"a", 1}};
  // The statement runs in a child process, so the entry is still there for the second check.
  EXPECT_DEATH(map.erase(map.end()),
               "flat_tree\\.h\\([0-9]+\\)\\] Check failed: position != "
               "impl_\\.body_\\.end\\(\\)");
  EXPECT_DEATH(map.at("b"), "Check failed: found != tree::end\\(\\)");
}

}  // namespace
}  // namespace base
