/*
 * Exercises the category table through its public functions: lookup, creation, reset, pointer
 * checks and exhaustion. The table belongs to the whole process and keeps its names, so what one
 * test adds is still there for the next; tests that create entries therefore take the used count
 * first and compare against it. Creation goes through one helper whose initializer counts its runs
 * and sets a visible state.
 */
#include "base/trace_event/category_registry.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace trace_event {
namespace {

int g_initialized = 0;
// Passed as the category initializer. The count shows whether the registry ran it, and the
// recording bit differs from the off state, so its effect on an entry can be checked.
void MarkEnabled(TraceCategory* category) {
  ++g_initialized;
  category->set_state(TraceCategory::ENABLED_FOR_RECORDING);
}

// `category` starts null, so a call that failed to set it would not match an expected entry.
TraceCategory* GetOrCreate(const std::string& name, bool* created) {
  TraceCategory* category = nullptr;
  *created = CategoryRegistry::GetOrCreateCategoryLocked(
      name.c_str(), &MarkEnabled, &category);
  return category;
}

class CategoryRegistryTest : public testing::Test {
 protected:
  // Clears states only; names and the used count carry over to the next test.
  void TearDown() override { CategoryRegistry::ResetForTesting(); }
};

TEST_F(CategoryRegistryTest, NamedEntriesSitAtTheirFixedIndexes) {
  struct Case {
    const char* name;
    size_t index;
  } cases[] = {
      {"tracing categories exhausted; must increase kMaxCategories", 0},
      {"tracing already shutdown", 1},
      {"__metadata", 2},
      {"base", 8},
      {"log", 73},
      {"sequence_manager", 105},
      {"thread_pool", 120},
      {"toplevel", 123},
      {"disabled-by-default-devtools.timeline", 160},
      {"disabled-by-default-lifecycles", 179},
      {"disabled-by-default-memory-infra", 182},
      {"disabled-by-default-sequence_manager", 190},
      {"disabled-by-default-sequence_manager.debug", 191},
      {"disabled-by-default-sequence_manager.verbose_snapshots", 192},
      {"disabled-by-default-toplevel.flow", 199},
      {"disabled-by-default-toplevel.ipc", 200},
  };
  const size_t used = CategoryRegistry::GetUsedCountForTesting();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(&internal::g_categories[c.index],
              CategoryRegistry::GetCategoryByName(c.name));
    // Starts as true so that the later check passes only if the call itself writes false.
    bool created = true;
    EXPECT_EQ(&internal::g_categories[c.index], GetOrCreate(c.name, &created));
    EXPECT_FALSE(created);
  }
  // Asking for names that exist takes no free entries.
  EXPECT_EQ(used, CategoryRegistry::GetUsedCountForTesting());
}

TEST_F(CategoryRegistryTest, BuiltInNamesArePlainThenDisabledByDefault) {
  const char kPrefix[] = "disabled-by-default-";
  for (size_t i = BuiltinCategories::kNumReserved;
       i < BuiltinCategories::kCount; ++i) {
    SCOPED_TRACE(i);
    const char* name = internal::g_categories[i].name();
    ASSERT_NE(nullptr, name);
    // Both sides are booleans, so one check covers both halves: index 137 must lack the prefix and
    // index 138 must have it.
    EXPECT_EQ(i >= 138, strncmp(name, kPrefix, strlen(kPrefix)) == 0);
    // Every name is unique, so each entry is found at its own index.
    EXPECT_EQ(&internal::g_categories[i],
              CategoryRegistry::GetCategoryByName(name));
  }
  EXPECT_EQ(138u, BuiltinCategories::kFirstDisabledByDefault);
  // Holds only while no category has been created, because the first new name goes into exactly
  // this entry; tests that create names must run after this one.
  EXPECT_EQ(nullptr, internal::g_categories[BuiltinCategories::kCount].name());
}

TEST_F(CategoryRegistryTest, ANewNameGetsOneEntryWithItsState) {
  const size_t used = CategoryRegistry::GetUsedCountForTesting();
  // Two names are added below, and without room for them the exhausted entry would come back
  // instead.
  ASSERT_LT(used + 2, CategoryRegistry::kMaxCategories);
  g_initialized = 0;
  bool created = false;
  TraceCategory* first = GetOrCreate("test.new_name", &created);
  EXPECT_TRUE(created);
  // Entries are taken in order: with n used, indexes 0 to n - 1 are occupied and the new one is at
  // n.
  EXPECT_EQ(&internal::g_categories[used], first);
  EXPECT_STREQ("test.new_name", first->name());
  EXPECT_TRUE(first->IsEnabledFor(TraceCategory::kEnabledForRecordingOnly));
  EXPECT_EQ(1, g_initialized);

  TraceCategory* again = GetOrCreate("test.new_name", &created);
  EXPECT_FALSE(created);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, CategoryRegistry::GetCategoryByName("test.new_name"));
  EXPECT_EQ(used + 1, CategoryRegistry::GetUsedCountForTesting());
  // Still 1: finding an existing entry does not run the initializer, so its state is not computed
  // again.
  EXPECT_EQ(1, g_initialized);

  // Names compare byte for byte: a different case is another category.
  TraceCategory* other_case = GetOrCreate("Base", &created);
  EXPECT_TRUE(created);
  EXPECT_NE(CategoryRegistry::GetCategoryByName("base"), other_case);
  // Three requests, but only two new names, so the count rises by two.
  EXPECT_EQ(used + 2, CategoryRegistry::GetUsedCountForTesting());
  EXPECT_EQ(used + 2, CategoryRegistry::GetAllCategories().size());
}

TEST_F(CategoryRegistryTest, ResetTurnsEveryEntryOffAndKeepsTheNames) {
  TraceCategory* base = CategoryRegistry::GetCategoryByName("base");
  // State and filter bitmap are both made nonzero, so the reset has something to clear in each.
  base->set_state(TraceCategory::ENABLED_FOR_FILTERING);
  base->set_enabled_filters(0x5);
  CategoryRegistry::ResetForTesting();
  // Walks the whole array, unused entries included.
  for (const TraceCategory& category : internal::g_categories) {
    EXPECT_EQ(0, category.state());
    EXPECT_EQ(0u, category.enabled_filters());
  }
  EXPECT_EQ(base, CategoryRegistry::GetCategoryByName("base"));
}

TEST_F(CategoryRegistryTest, StatePointersAndReservedEntries) {
  const TraceCategory* log = CategoryRegistry::GetCategoryByName("log");
  EXPECT_EQ(log, CategoryRegistry::GetCategoryByStatePtr(log->state_ptr()));
  // Holds only if the state byte is at offset 0 of the entry.
  EXPECT_EQ(static_cast<const void*>(log),
            static_cast<const void*>(log->state_ptr()));
  EXPECT_TRUE(CategoryRegistry::IsValidCategoryPtr(log->state_ptr()));
  EXPECT_TRUE(CategoryRegistry::IsValidCategoryPtr(
      internal::g_categories.back().state_ptr()));
  // Inside the table, but one byte off an entry's start, so the alignment check must refuse it.
  EXPECT_FALSE(CategoryRegistry::IsValidCategoryPtr(log->state_ptr() + 1));
  // One whole entry past the last is aligned but just outside the table, so here the range check
  // must refuse it.
  EXPECT_FALSE(CategoryRegistry::IsValidCategoryPtr(
      internal::g_categories.back().state_ptr() + sizeof(TraceCategory)));
  uint8_t elsewhere = 0;
  EXPECT_FALSE(CategoryRegistry::IsValidCategoryPtr(&elsewhere));

  EXPECT_TRUE(
      CategoryRegistry::IsMetaCategory(CategoryRegistry::kCategoryExhausted));
  EXPECT_TRUE(
      CategoryRegistry::IsMetaCategory(CategoryRegistry::kCategoryMetadata));
  EXPECT_FALSE(CategoryRegistry::IsMetaCategory(log));
  EXPECT_STREQ("__metadata", CategoryRegistry::kCategoryMetadata->name());
}

// Last in the file: it leaves the table full.
TEST_F(CategoryRegistryTest, AFullTableHandsOutTheExhaustedEntry) {
  bool created = false;
  size_t used = CategoryRegistry::GetUsedCountForTesting();
  // `used` is advanced by hand, which is right only because each fill name is new and takes one
  // entry.
  for (size_t i = 0; used < CategoryRegistry::kMaxCategories; ++i, ++used) {
    ASSERT_NE(CategoryRegistry::kCategoryExhausted,
              GetOrCreate("test.fill." + std::to_string(i), &created));
    ASSERT_TRUE(created);
  }
  EXPECT_EQ(CategoryRegistry::kCategoryExhausted,
            GetOrCreate("test.one_too_many", &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(CategoryRegistry::kMaxCategories,
            CategoryRegistry::GetUsedCountForTesting());
  // The refused name is stored nowhere, so a lookup gives null and not the exhausted entry.
  EXPECT_EQ(nullptr, CategoryRegistry::GetCategoryByName("test.one_too_many"));
  // Names made before the table filled are still found.
  EXPECT_NE(nullptr, CategoryRegistry::GetCategoryByName("test.fill.0"));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
